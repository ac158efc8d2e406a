// The application's error box: titled with the application's title, and the message shown
// as plain text whatever it holds.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <memory>

#include "app/Application.h"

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
