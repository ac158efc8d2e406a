#pragma once
// The application object. Every event passes through notify(); an error that leaves a
// handler is shown in the standard error box there and the event loop goes on.
#include <QApplication>

namespace lumi {

class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows `message` in a modal error box over the active window.
void ShowErrorBox(const std::string& message);

}  // namespace lumi
