#include "app/Application.h"

#include <QMessageBox>

#include "platform/ExceptionHandler.h"

namespace lumi {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    ShowError("An unexpected error occurred.");
  }
  return false;
}

void ShowErrorBox(const std::string& message) {
  QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                        QString::fromStdString(message));
}

}  // namespace lumi
