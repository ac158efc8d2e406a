// File > "Record an application" on fake services: the applications that play, one item each,
// kept current; a choice made from the menu records that application alone; while it plays
// nothing the title says whom the window waits for; an input box, or Start after Stop, goes
// back to the input.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>

#include "FormFixture.h"
#include "input/InputMixer.h"

namespace lumi::test {
namespace {

const TPlayingApp kPlayer{ApplicationDevice(0), "Music Player \u2014 Song", "Music Player", "mp"};
const TPlayingApp kEditor{ApplicationDevice(1), "Editor", "Editor", "editor"};

class RecordApp : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    fake.DeviceCount = WAVE_MAPPER - 1;  // application devices open too
    mixer.Devices = {FakeMixer::Capture("Built-in Microphone", 0),
                     FakeMixer::Capture("Line In", 1)};
    mixer.Apps = {kPlayer, kEditor};
  }
  // The submenu's items as the user sees them when opening it.
  QList<QAction*> Items() {
    QMenu* m = form->MenuRecordApp;
    emit m->aboutToShow();
    return m->actions();
  }
  QAction* Item(const QString& text) {
    for (QAction* a : Items())
      if (a->text() == text) return a;
    return nullptr;
  }
  QCheckBox* Box(int i) {
    return form->InputMixer->findChild<QCheckBox*>(QString("MixerWaveIn_%1").arg(i));
  }
  // The device the capture opened last and runs on.
  uint32_t Recording() {
    PumpUntil([&] { return fake.Current() && form->Running(); });
    return fake.Current() ? fake.Current()->DeviceId : WAVE_MAPPER - 2;
  }
  void ServerChanges() {
    mixer.Changed();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
};

TEST_F(RecordApp, TheMenuListsWhatPlaysAndAChoiceRecordsIt) {
  auto& f = Started();
  const QString plain = f.windowTitle();
  EXPECT_EQ(f.MenuRecordApp->menuAction()->text(), "Record an application");
  EXPECT_TRUE(f.MenuFile->actions().contains(f.MenuRecordApp->menuAction()));
  ASSERT_EQ(Items().size(), 2);
  EXPECT_EQ(Items()[0]->text(), QString::fromUtf8("Music Player \u2014 Song"));
  EXPECT_EQ(Items()[1]->text(), "Editor");
  ASSERT_TRUE(Box(1));
  Box(1)->click();  // Line In
  EXPECT_EQ(Recording(), 1u);

  Item("Editor")->trigger();
  EXPECT_EQ(Recording(), ApplicationDevice(1));
  EXPECT_TRUE(Item("Editor")->isChecked());
  EXPECT_FALSE(Box(0)->isChecked());
  EXPECT_FALSE(Box(1)->isChecked());
  EXPECT_EQ(f.windowTitle(), plain + " - \"Editor\"");

  // The editor stops playing: the list follows, the capture goes on, the title says so.
  mixer.Apps = {kPlayer};
  ServerChanges();
  ASSERT_EQ(Items().size(), 1);
  EXPECT_TRUE(f.WaitingForApp());
  EXPECT_EQ(f.windowTitle(), plain + " - waiting for \"Editor\"");
  EXPECT_EQ(Recording(), ApplicationDevice(1));
  EXPECT_TRUE(errors.empty());
  // And it plays again.
  mixer.Apps = {kPlayer, kEditor};
  ServerChanges();
  EXPECT_EQ(f.windowTitle(), plain + " - \"Editor\"");

  // An input box goes back to that input.
  Box(0)->click();
  EXPECT_EQ(Recording(), 0u);
  EXPECT_EQ(f.windowTitle(), plain);
  EXPECT_FALSE(Item("Editor")->isChecked());
  EXPECT_EQ(f.RecordedApp(), std::nullopt);
}

TEST_F(RecordApp, StartAfterStopGoesBackToTheInput) {
  auto& f = Started();
  const QString plain = f.windowTitle();
  Box(1)->click();
  EXPECT_EQ(Recording(), 1u);
  Item(QString::fromUtf8("Music Player \u2014 Song"))->trigger();
  EXPECT_EQ(Recording(), ApplicationDevice(0));
  f.ButtonRun->click();  // Stop
  EXPECT_FALSE(f.Running());
  f.ButtonRun->click();  // Start
  EXPECT_EQ(Recording(), 1u);
  EXPECT_TRUE(Box(1)->isChecked());
  EXPECT_EQ(f.windowTitle(), plain);
}

TEST_F(RecordApp, NothingPlaysNothingToChoose) {
  mixer.Apps.clear();
  auto& f = Started();
  const QList<QAction*> items = Items();
  ASSERT_EQ(items.size(), 1);
  EXPECT_FALSE(items[0]->isEnabled());
  EXPECT_EQ(f.RecordedApp(), std::nullopt);
  EXPECT_EQ(Recording(), WAVE_MAPPER);
}

}  // namespace
}  // namespace lumi::test
