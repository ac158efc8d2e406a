#include "app/Application.h"

#include <QMessageBox>
#include <memory>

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

namespace {
QString& Title() {
  static QString title;
  return title;
}
}  // namespace

void SetApplicationTitle(const QString& title) {
  Title() = title;
}

QString ApplicationTitle() {
  return Title().isEmpty() ? QApplication::applicationName() : Title();
}

QMessageBox* CreateErrorBox(const std::string& message, QWidget* parent) {
  auto* box = new QMessageBox(QMessageBox::Critical, ApplicationTitle(), QString(), QMessageBox::Ok,
                              parent);
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(message));
  return box;
}

void ShowErrorBox(const std::string& message) {
  std::unique_ptr<QMessageBox> box(CreateErrorBox(message, QApplication::activeWindow()));
  box->exec();
}

}  // namespace lumi
