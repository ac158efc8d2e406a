#include "app/Application.h"

#include <QMainWindow>
#include <QMessageBox>
#include <cstdio>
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

QWidget* ErrorBoxParent() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  // With no window manager, or before the window manager has activated it, no window is
  // active: the box still belongs over the program's window, not loose on the screen.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return nullptr;
}

void ShowErrorBox(const std::string& message) {
  // Whoever started the program (a terminal, the session's log) reads the reason too, even
  // when the box never reaches the screen.
  std::fprintf(stderr, "lumivane: %s\n", message.c_str());
  std::unique_ptr<QMessageBox> box(CreateErrorBox(message, ErrorBoxParent()));
  box->exec();
}

}  // namespace lumi
