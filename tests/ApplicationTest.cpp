// The application's error box: titled with the application's title, and the message shown
// as plain text whatever it holds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <memory>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "platform/ExceptionHandler.h"

using namespace lumi;

TEST(ErrorBox, ShowsTheMessageAsPlainTextUnderTheApplicationsTitle) {
  SetApplicationTitle("Lumivane - V1.0.0.1 from Ardenholt");
  // An input name from the sound server may hold anything, markup included.
  const std::string message =
      "Error 2 opening wave input - <b>Mic</b> <a href=\"http://x.example\">click</a> & <br>";
  std::unique_ptr<QMessageBox> box(CreateErrorBox(message, nullptr));
  EXPECT_EQ(box->windowTitle(), "Lumivane - V1.0.0.1 from Ardenholt");
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  auto* label = box->findChild<QLabel*>("qt_msgbox_label");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text().toStdString(), message);
  SetApplicationTitle(QString());
}

// Before any window is active (no window manager has given one focus) the box still belongs
// to the program's window, and its message goes to stderr as well.
TEST(ErrorBox, BelongsToTheMainWindowWhenNoneIsActiveAndIsWrittenToStderr) {
  QMainWindow main;
  main.show();
  ASSERT_EQ(QApplication::activeWindow(), nullptr) << "the window is activated only later";
  QWidget* shownOver = nullptr;
  bool shown = false;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    shown = box && box->isVisible();
    if (box) {
      shownOver = box->parentWidget();
      box->close();
    }
  });
  testing::internal::CaptureStderr();
  ShowErrorBox("Error 6 opening wave input - No sound server is running");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(shown);
  EXPECT_EQ(shownOver, &main);
  // (The offscreen platform may add its own lines after it.)
  EXPECT_EQ(err.rfind("lumivane: Error 6 opening wave input - No sound server is running\n", 0), 0u)
      << err;
}

// Every error line on stderr starts with the program's name spelt one way: the command
// line's, the error box's and the one written when no box can be shown.
TEST(ErrorBox, EveryErrorLineStartsWithTheSameName) {
  const std::string command = ParseCommandLine({"Lumivane", "--bogus"}).Text;
  const std::string prefix = command.substr(0, command.find(' ') + 1);
  EXPECT_EQ(prefix, "lumivane: ");

  const ErrorBox old = SetErrorBox(nullptr);
  testing::internal::CaptureStderr();
  ShowError("Error 6 opening wave input - No sound server is running");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            prefix + "Error 6 opening wave input - No sound server is running\n");
  SetErrorBox(old);

  QTimer::singleShot(0, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  testing::internal::CaptureStderr();
  ShowErrorBox("Error 2 opening wave input - gone");
  const std::string boxed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(boxed.rfind(prefix + "Error 2 opening wave input - gone\n", 0), 0u) << boxed;
}
