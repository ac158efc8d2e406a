#pragma once
// The application object. Every event passes through notify(); an error that leaves a
// handler is shown in the standard error box there and the event loop goes on.
#include <QApplication>

class QMessageBox;

namespace lumi {

class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The application's title, set from the main window's caption. It is kept here rather than
// as Qt's application display name, which Qt would append to the title of every other
// window (the About box, the colour dialog) on X11 and Wayland.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// The error box for `message`, titled with the application's title. The message is plain
// text: it may carry names from the sound server, which must not become markup or links.
QMessageBox* CreateErrorBox(const std::string& message, QWidget* parent);
// The window an error box belongs to: the active window, else the program's visible main
// window; nullptr when there is neither.
QWidget* ErrorBoxParent();
// Shows `message` in a modal error box over ErrorBoxParent(), and writes it to stderr.
void ShowErrorBox(const std::string& message);

}  // namespace lumi
