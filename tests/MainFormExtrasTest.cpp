// The main window's opt-in extras in the "&Show" menu: where they stand, what each one
// switches, that each is remembered across a restart and written only when changed, the
// layout with the correlation strip, the strip fed through the capture path and emptied
// at every close, and that at their defaults the window is the one it has always been.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "DisplaysTestSupport.h"
#include "FormFixture.h"
#include "TestSignals.h"
#include "app/MainForm.h"
#include "app/RadioGroup.h"
#include "app/RegistryVariables.h"
#include "displays/BandCorrelationAu.h"
#include "displays/LevelMeterAu.h"
#include "displays/LoudnessPanelAu.h"
#include "displays/LumivaneAu.h"
#include "displays/StereoStripAu.h"
#include "fakes/FakeMixer.h"
#include "fakes/FakeWaveIn.h"
#include "platform/ExceptionHandler.h"
#include "platform/RegistryFile.h"
#include "platform/TickCount.h"
#include "platform/qt/QtNoticeDelivery.h"

using namespace lumi;

namespace {

constexpr const char* kKey = "\\Software\\Ardenholt\\Lumivane";

class MainFormExtrasTest : public test::FormFixture {
 protected:
  void Resize(TFormMain& f, int w, int h) {
    f.resize(w, h + f.menuBar()->height());
    ASSERT_TRUE(test::PumpUntil([&] { return f.Client()->size() == QSize(w, h); }));
  }
  int32_t Stored(const char* name) {
    int32_t v = -1;
    RegistryReadInteger(HKEY_CURRENT_USER, kKey, name, v);
    return v;
  }
  QImage Shot(TFormMain& f) {
    test::PumpPending();
    return f.grab().toImage();
  }
  // Whether the strip, as its next paint draws it, has a pixel of colour c.
  bool StripShows(TFormMain& f, TColor c) {
    f.StereoStrip->ComposeFrame();
    TCanvas& canvas = f.StereoStrip->BitmapCanvas();
    for (int y = 1; y < f.StereoStrip->Height() - 1; ++y)
      for (int x = 1; x < f.StereoStrip->Width() - 1; ++x)
        if (canvas.Pixel(x, y) == c) return true;
    return false;
  }
  QString SettingsFile() const { return settingsDir.filePath("Ardenholt/Lumivane.conf"); }
};

TEST_F(MainFormExtrasTest, MenuItemsFollowVolumeControlsBehindASeparator) {
  auto& f = Make();
  const QList<QAction*> items = f.MenuShow->actions();
  ASSERT_EQ(items.size(), 12);
  EXPECT_EQ(items[0], f.ShowVolumeControls);
  EXPECT_TRUE(items[1]->isSeparator());
  struct {
    QAction* item;
    const char* caption;
    bool checked;
  } expected[] = {{f.ShowCorrelation, "Correlation and peaks", false},
                  {f.ShowWholeBuffer, "Whole buffer", false},
                  {f.ShowBearingOverlay, "Bearing overlay", true},
                  {f.ShowAutomaticGain, "Automatic gain", true},
                  {f.ShowLivePicture, "Live picture", false}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(items[i + 2], expected[i].item);
    EXPECT_EQ(items[i + 2]->text(), expected[i].caption);
    EXPECT_TRUE(items[i + 2]->isCheckable());
    EXPECT_EQ(items[i + 2]->isChecked(), expected[i].checked) << expected[i].caption;
  }
  // Last, the afterglow of the live picture: Medium unless chosen.
  EXPECT_EQ(items[7]->menu(), f.MenuAfterglow);
  EXPECT_EQ(items[7]->text(), "Afterglow");
  const QList<QAction*> glows = f.MenuAfterglow->actions();
  ASSERT_EQ(glows.size(), 3);
  EXPECT_EQ(glows[0]->text(), "Short");
  EXPECT_EQ(glows[1]->text(), "Medium");
  EXPECT_EQ(glows[2]->text(), "Long");
  EXPECT_TRUE(glows[1]->isChecked());
  // After it, correlation by frequency, off.
  EXPECT_EQ(items[8], f.ShowBandCorrelation);
  EXPECT_EQ(items[8]->text(), "Correlation by frequency");
  EXPECT_TRUE(items[8]->isCheckable());
  EXPECT_FALSE(items[8]->isChecked());
  EXPECT_FALSE(f.BandBars->isVisible());
  // Then the loudness, off, its reset and its target, which act only while it is on.
  EXPECT_EQ(items[9], f.ShowLoudness);
  EXPECT_EQ(items[9]->text(), "Loudness");
  EXPECT_TRUE(items[9]->isCheckable());
  EXPECT_FALSE(items[9]->isChecked());
  EXPECT_EQ(items[10], f.ResetLoudness);
  EXPECT_EQ(items[10]->text(), "Reset loudness");
  EXPECT_FALSE(items[10]->isEnabled());
  EXPECT_EQ(items[11]->menu(), f.MenuLoudnessTarget);
  EXPECT_FALSE(items[11]->isEnabled());
  EXPECT_FALSE(f.LoudnessPanel->isVisible());
  EXPECT_FALSE(f.Readings().LoudnessOn()) << "not measured while off";
  // The display as the design sets it, and no strip.
  EXPECT_FALSE(f.Lumivane1->LivePicture());
  EXPECT_FALSE(f.Lumivane1->WholeBuffer);
  EXPECT_TRUE(f.Lumivane1->NavigationOverlay);
  EXPECT_TRUE(f.Lumivane1->AGC);
  EXPECT_FALSE(f.StereoStrip->isVisible());
  EXPECT_FALSE(f.BasicAudioAnalyser1->OnCapturedFrames);
}

TEST_F(MainFormExtrasTest, EachChoiceSwitchesItsPartAndIsRememberedAcrossARestart) {
  struct Case {
    const char* value;
    QAction* TFormMain::*item;
    std::function<bool(TFormMain&)> on;  // the part it switches, as it stands when chosen
  } cases[] = {
      {"ShowCorrelation", &TFormMain::ShowCorrelation,
       [](TFormMain& f) { return f.StereoStrip->isVisible(); }},
      {"WholeBuffer", &TFormMain::ShowWholeBuffer,
       [](TFormMain& f) { return f.Lumivane1->WholeBuffer; }},
      {"BearingOverlay", &TFormMain::ShowBearingOverlay,
       [](TFormMain& f) { return f.Lumivane1->NavigationOverlay; }},
      {"AutomaticGain", &TFormMain::ShowAutomaticGain,
       [](TFormMain& f) { return f.Lumivane1->AGC; }},
      {"Loudness", &TFormMain::ShowLoudness,
       [](TFormMain& f) {
         // Shown, measured and resettable together, or none of them.
         const bool shown = f.LoudnessPanel->isVisible();
         EXPECT_EQ(f.Readings().LoudnessOn(), shown);
         EXPECT_EQ(f.ResetLoudness->isEnabled(), shown);
         EXPECT_EQ(f.MenuLoudnessTarget->menuAction()->isEnabled(), shown);
         return shown;
       }},
  };
  for (const auto& c : cases) {
    auto& f = Make();
    QAction* item = f.*c.item;
    const bool before = item->isChecked();
    EXPECT_EQ(c.on(f), before) << c.value;
    item->trigger();
    EXPECT_EQ(item->isChecked(), !before) << c.value;
    EXPECT_EQ(c.on(f), !before) << c.value;
    EXPECT_EQ(Stored(c.value), before ? 0 : 1) << c.value << ": written when changed";
    form.reset();
    auto& again = Make();
    EXPECT_EQ((again.*c.item)->isChecked(), !before) << c.value << " after a restart";
    EXPECT_EQ(c.on(again), !before) << c.value << " after a restart";
    (again.*c.item)->trigger();  // back to the default for the next case
    EXPECT_EQ(Stored(c.value), before ? 1 : 0) << c.value;
    form.reset();
  }
}

TEST_F(MainFormExtrasTest, LayoutKeepsRoomForTheStrip) {
  auto& f = Make();
  f.ShowCorrelation->trigger();
  struct {
    int width, height, side;
  } cases[] = {{602, 425, 342}, {702, 425, 355}};
  for (const auto& c : cases) {
    Resize(f, c.width, c.height);
    EXPECT_EQ(f.Lumivane1->Width(), c.side);
    EXPECT_EQ(f.Lumivane1->Height(), c.side);
    EXPECT_EQ(f.StereoStrip->Left(), 8);
    EXPECT_EQ(f.StereoStrip->Top(), 8 + c.side + 6);
    EXPECT_EQ(f.StereoStrip->Width(), c.side) << "as wide as the display";
    EXPECT_EQ(f.StereoStrip->Height(), TStereoStripAu::kStripHeight);
    EXPECT_LE(f.StereoStrip->Top() + f.StereoStrip->Height(), c.height - 8);
  }
  // Off again: the layout of the design, the side limited by the height alone.
  f.ShowCorrelation->trigger();
  EXPECT_FALSE(f.StereoStrip->isVisible());
  EXPECT_EQ(f.Lumivane1->Width(), 401);
}

TEST_F(MainFormExtrasTest, StripGetsEveryBufferAndClipsBeforeTheOffsetIsRemoved) {
  auto& f = Started();
  f.ShowCorrelation->trigger();
  // A left input stuck at full scale: the offset tracking takes all of it away after the
  // first buffer, yet the captured samples still reach full scale.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(fake.FillConstant(32767, 0));
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(f.LeftOffsetTracked(), 32767);
  EXPECT_TRUE(f.StereoStrip->HasCorrelation());
  EXPECT_TRUE(f.StereoStrip->ClipLeftLit());
  EXPECT_FALSE(f.StereoStrip->ClipRightLit());
  EXPECT_EQ(f.StereoStrip->CorrelationValue(), 0.0f) << "silence after the offset: 0, not NaN";
  // Off, it asks nothing more of the capture; the readings go on, so that turned on again it
  // shows the sound of now (here in antiphase), not what it showed when it was turned off.
  f.ShowCorrelation->trigger();
  EXPECT_FALSE(f.BasicAudioAnalyser1->OnCapturedFrames);
  EXPECT_FALSE(f.StereoStrip->isVisible());
  std::vector<TStereoFrame> antiphase(4410);
  for (size_t i = 0; i < antiphase.size(); ++i) {
    const auto s = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * i / 100.0)));
    antiphase[i] = {s, static_cast<int16_t>(-s)};
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(fake.Fill(antiphase));
    QCoreApplication::processEvents();
  }
  f.ShowCorrelation->trigger();
  EXPECT_LT(f.StereoStrip->CorrelationValue(), -0.99f);
}

TEST_F(MainFormExtrasTest, StripShowsNoSignalAfterEveryClose) {
  struct Case {
    const char* what;
    std::function<void(TFormMain&)> close;
  } cases[] = {
      {"Stop", [](TFormMain& f) { f.ButtonRun->click(); }},
      {"lost input",
       [this](TFormMain&) {
         fake.Lose("The capture input \"Built-in Microphone\" is no longer available.");
         ASSERT_TRUE(test::PumpUntil([&] { return !errors.empty(); }));
         errors.clear();
       }},
  };
  // A mono sine that clips on the left: a bar, numbers, peaks and a lit clip mark.
  std::vector<TStereoFrame> frames(100);
  for (int i = 0; i < 100; ++i) {
    const auto v = static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * i / 100.0)));
    frames[static_cast<size_t>(i)] = {v, v};
  }
  frames[7].Left = 32767;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& f = Started();
    if (!f.ShowCorrelation->isChecked()) f.ShowCorrelation->trigger();  // remembered after one
    const TColor trace = f.Lumivane1->TraceColour();
    const TColor clip = ClipColourFor(f.Lumivane1->BackgroundColour());
    ASSERT_TRUE(fake.Fill(frames));
    QCoreApplication::processEvents();
    ASSERT_TRUE(f.StereoStrip->HasCorrelation() && f.StereoStrip->HasPeaks());
    ASSERT_TRUE(f.StereoStrip->ClipLeftLit());
    ASSERT_TRUE(StripShows(f, trace));
    ASSERT_TRUE(StripShows(f, clip));
    c.close(f);
    ASSERT_TRUE(test::PumpUntil([&] { return f.ButtonRun->text() == "&Start"; }));
    EXPECT_FALSE(f.StereoStrip->HasCorrelation());
    EXPECT_FALSE(f.StereoStrip->HasPeaks());
    EXPECT_FALSE(f.StereoStrip->ClipLeftLit());
    EXPECT_FALSE(StripShows(f, trace)) << "no bar, no number, no peaks";
    EXPECT_FALSE(StripShows(f, clip)) << "no clip mark";
    form.reset();
  }
}

TEST_F(MainFormExtrasTest, FullScaleSampleEverySecondReadsZeroDBFSThroughTheCapturePath) {
  // A steady -20 dBFS sine with one full-scale sample on the left a second, buffers about
  // 100 ms apart; the offset tracking moves the display's copy of that sample a few steps.
  uint32_t now = 100000;
  ScopedTickSource ticks{[&] { return now; }};
  auto& f = Started();
  f.ShowCorrelation->trigger();
  const uint32_t gaps[] = {96, 100, 104};
  for (int i = 0; i < 50; ++i) {
    std::vector<TStereoFrame> frames(4410);
    for (size_t k = 0; k < frames.size(); ++k) {
      const auto v = static_cast<int16_t>(std::lround(3277 * std::sin(2 * M_PI * k / 100.0)));
      frames[k] = {v, v};
    }
    if (i % 10 == 0) frames[321].Left = 32767;
    ASSERT_TRUE(fake.Fill(frames));
    QCoreApplication::processEvents();
    ASSERT_EQ(f.StereoStrip->PeakLeftdB(), 0.0f) << "buffer " << i;
    ASSERT_TRUE(f.StereoStrip->ClipLeftLit()) << "buffer " << i;
    ASSERT_EQ(TStereoStripAu::PeakText(f.StereoStrip->PeakRightdB()), "-20.0 dBFS") << i;
    now += gaps[i % 3];
  }
  EXPECT_NE(f.LeftOffsetTracked(), 0) << "the offset tracking was at work";
}

TEST_F(MainFormExtrasTest, ExtrasAreWrittenOnlyWhenTheUserChangesThem) {
  const std::string colours =
      "ColourBackground=dword:00404040\nColourGrid=dword:0000ff00\nColourTrace=dword:00c0ffff\n";
  struct Case {
    const char* what;
    std::string before;
    int toggles;  // of "Whole buffer"
    std::string after;
  } cases[] = {
      {"one run with the defaults", "", 0, colours},
      {"one choice changed", "", 1, "WholeBuffer=dword:00000001\n" + colours},
      {"changed and changed back", "", 2, "WholeBuffer=dword:00000000\n" + colours},
      {"stored choices stay as they are",
       "BearingOverlay=dword:00000000\nAutomaticGain=dword:00000005\n", 1,
       "BearingOverlay=dword:00000000\nAutomaticGain=dword:00000005\nWholeBuffer=dword:00000001\n" +
           colours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(SettingsFile());
    if (!c.before.empty()) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(SettingsFile()).absolutePath()));
      QFile out(SettingsFile());
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(c.before.data(), static_cast<qint64>(c.before.size()));
    }
    auto& f = Make();
    for (int i = 0; i < c.toggles; ++i) f.ShowWholeBuffer->trigger();
    form.reset();
    QFile in(SettingsFile());
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll().toStdString(), c.after);
  }
}

TEST_F(MainFormExtrasTest, LivePictureAndItsAfterglowAreRememberedAndReachTheDisplay) {
  auto& f = Make();
  f.ShowLivePicture->trigger();
  EXPECT_TRUE(f.Lumivane1->LivePicture());
  EXPECT_FALSE(f.ShowWholeBuffer->isEnabled()) << "every frame is drawn anyway";
  f.MenuAfterglow->actions()[2]->trigger();  // "Long"
  EXPECT_EQ(f.Lumivane1->Afterglow(), TAfterglowTime::Long);
  EXPECT_EQ(Stored("LivePicture"), 1);
  EXPECT_EQ(Stored("Afterglow"), 1500);
  form.reset();
  auto& again = Make();
  EXPECT_TRUE(again.Lumivane1->LivePicture());
  EXPECT_TRUE(again.ShowLivePicture->isChecked());
  EXPECT_TRUE(again.MenuAfterglow->actions()[2]->isChecked());
  EXPECT_EQ(again.Lumivane1->Afterglow(), TAfterglowTime::Long);
  again.ShowLivePicture->trigger();
  EXPECT_FALSE(again.Lumivane1->LivePicture());
  EXPECT_TRUE(again.ShowWholeBuffer->isEnabled());
  EXPECT_EQ(Stored("LivePicture"), 0);
}

// The live picture turned on from the menu in a session that started without it shows the
// ring of bearings as one that started with it does; with a mono tone its streak shows over
// the solid spoke it lies on.
TEST_F(MainFormExtrasTest, LivePictureTurnedOnFromTheMenuShowsTheOverlay) {
  auto lime = [](const QImage& shot) {
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) n += (shot.pixel(x, y) & 0xFFFFFFu) == 0x00FF00u;
    return n;
  };
  auto& f = Started();
  f.ShowLivePicture->trigger();
  ASSERT_TRUE(f.Lumivane1->LivePicture());
  test::PumpPending();
  const QImage turnedOn = f.Lumivane1->grab().toImage();
  EXPECT_GT(lime(turnedOn), 300) << "the ring and its spokes";

  // Mono: the column above and below the centre, where the solid spoke of 0 and 180 lies. A
  // period of no whole number of frames, so that the dots fill the streak.
  std::vector<TStereoFrame> mono(4410);
  for (size_t i = 0; i < mono.size(); ++i) {
    const auto s = static_cast<int16_t>(std::lround(20000 * std::sin(0.0645 * i)));
    mono[i] = {s, s};
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(fake.Fill(mono));
    QCoreApplication::processEvents();
    f.Lumivane1->LiveStep(0.1);
  }
  test::PumpPending();
  const QImage shot = f.Lumivane1->grab().toImage();
  const int cx = f.Lumivane1->InnerWidth() / 2, cy = f.Lumivane1->InnerHeight() / 2;
  int spoke = 0, streak = 0;
  for (int y = cy - 100; y <= cy + 100; ++y) {
    if (std::abs(y - cy) < 15) continue;  // the spokes start a little off the centre
    const QRgb p = shot.pixel(cx, y) & 0xFFFFFFu;
    spoke += p == 0x00FF00u;
    streak += p == 0xFFFFC0u;
  }
  EXPECT_EQ(spoke, 0);
  EXPECT_GT(streak, 150);

  form.reset();
  RegistryWriteInteger(HKEY_CURRENT_USER, kKey, "LivePicture", 1);
  auto& again = Started();
  test::PumpPending();
  EXPECT_EQ(lime(again.Lumivane1->grab().toImage()), lime(turnedOn));
}

// The afterglow is the live picture's alone: its submenu opens only while the live picture
// is on, and keeps its choice while it is off.
TEST_F(MainFormExtrasTest, TheAfterglowSubmenuOpensOnlyWithTheLivePictureOn) {
  auto& f = Make();
  QAction* afterglow = f.MenuAfterglow->menuAction();
  // Opens the Show menu, moves to "Afterglow" and presses Right, as a user does.
  auto opens = [&] {
    f.MenuShow->popup(f.mapToGlobal(QPoint(20, 20)));
    test::PumpPending();
    f.MenuShow->setActiveAction(afterglow);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(f.MenuShow, &right);
    test::PumpPending();
    const bool open = f.MenuAfterglow->isVisible();
    f.MenuAfterglow->hide();
    f.MenuShow->hide();
    test::PumpPending();
    return open;
  };
  EXPECT_FALSE(afterglow->isEnabled());
  EXPECT_FALSE(opens());
  f.ShowLivePicture->trigger();
  EXPECT_TRUE(afterglow->isEnabled());
  EXPECT_TRUE(opens());
  f.MenuAfterglow->actions()[0]->trigger();  // "Short"
  f.ShowLivePicture->trigger();
  EXPECT_FALSE(afterglow->isEnabled());
  EXPECT_FALSE(opens());
  EXPECT_TRUE(f.MenuAfterglow->actions()[0]->isChecked());
  EXPECT_EQ(Stored("Afterglow"), 100);
  // Started with the live picture on: the submenu is there at once.
  f.ShowLivePicture->trigger();
  form.reset();
  auto& again = Make();
  EXPECT_TRUE(again.MenuAfterglow->menuAction()->isEnabled());
}

TEST_F(MainFormExtrasTest, AnAfterglowOutOfTheListCountsAsMedium) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(SettingsFile()).absolutePath()));
  QFile out(SettingsFile());
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("Afterglow=dword:00000007\n");
  out.close();
  auto& f = Make();
  EXPECT_EQ(f.Lumivane1->Afterglow(), TAfterglowTime::Medium);
  EXPECT_TRUE(f.MenuAfterglow->actions()[1]->isChecked());
}

TEST_F(MainFormExtrasTest, AutomaticGainOffDrawsAtGainOne) {
  auto& f = Started();
  for (int i = 0; i < 3; ++i) {  // quiet: the gain control raises the gain
    ASSERT_TRUE(fake.FillConstant(100, -100));
    QCoreApplication::processEvents();
  }
  ASSERT_GT(f.Lumivane1->Gain(), 1.0f);
  f.ShowAutomaticGain->trigger();
  ASSERT_TRUE(fake.FillConstant(100, -100));
  QCoreApplication::processEvents();
  EXPECT_EQ(f.Lumivane1->Gain(), 1.0f);
  // Back on, the gain control takes over again.
  f.ShowAutomaticGain->trigger();
  ASSERT_TRUE(fake.FillConstant(100, -100));
  QCoreApplication::processEvents();
  EXPECT_GT(f.Lumivane1->Gain(), 1.0f);
}

TEST_F(MainFormExtrasTest, AtTheirDefaultsTheWindowIsUnchanged) {
  // Nothing stored. Each window is shot once capturing, so the button and the LED agree.
  auto& first = Started();
  const QImage plain = Shot(first);
  form.reset();
  // The defaults stored explicitly.
  for (auto [name, v] : {std::pair{"ShowCorrelation", 0},
                         {"WholeBuffer", 0},
                         {"BearingOverlay", 1},
                         {"AutomaticGain", 1}})
    RegistryWriteInteger(HKEY_CURRENT_USER, kKey, name, v);
  auto& stored = Started();
  EXPECT_EQ(Shot(stored), plain);
  // Every choice turned over and back again.
  for (QAction* item : {stored.ShowCorrelation, stored.ShowWholeBuffer, stored.ShowBearingOverlay,
                        stored.ShowAutomaticGain})
    item->trigger();
  EXPECT_NE(Shot(stored), plain);
  for (QAction* item : {stored.ShowCorrelation, stored.ShowWholeBuffer, stored.ShowBearingOverlay,
                        stored.ShowAutomaticGain})
    item->trigger();
  EXPECT_EQ(Shot(stored), plain);
}

// With nothing chosen, the X–Y display draws only the first few milliseconds of each buffer:
// a buffer that turns from mono to antiphase after 20 ms shows its vertical line and none of
// the horizontal one. Whole buffer draws both, which shows that the picture could hold it.
TEST_F(MainFormExtrasTest, ByDefaultTheDisplayDrawsOnlyTheStartOfEachBuffer) {
  auto& f = Started();
  std::vector<TStereoFrame> frames(4410);
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto s = static_cast<int16_t>(std::lround(20000 * std::sin(2 * M_PI * i / 100.0)));
    frames[i] = {s, i < 882 ? s : static_cast<int16_t>(-s)};
  }
  // Trace pixels near the vertical and the horizontal line through the centre, away from the
  // other line.
  struct Lines {
    int vertical = 0, horizontal = 0;
  };
  auto drawn = [&] {
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(fake.Fill(frames));
      QCoreApplication::processEvents();
    }
    test::PumpPending();
    const QImage shot = f.Lumivane1->grab().toImage();
    const int cx = shot.width() / 2, cy = shot.height() / 2;
    Lines out;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb p = shot.pixel(x, y);
        if (std::abs(qRed(p) - 0xFF) > 8 || std::abs(qGreen(p) - 0xFF) > 8 ||
            std::abs(qBlue(p) - 0xC0) > 8)
          continue;
        if (std::abs(x - cx) <= 4 && std::abs(y - cy) > 20) ++out.vertical;
        if (std::abs(y - cy) <= 4 && std::abs(x - cx) > 20) ++out.horizontal;
      }
    return out;
  };
  const Lines plain = drawn();
  EXPECT_GT(plain.vertical, 100) << "the mono start is drawn";
  EXPECT_EQ(plain.horizontal, 0) << "the antiphase rest is not";
  f.ShowWholeBuffer->trigger();
  const Lines whole = drawn();
  EXPECT_GT(whole.vertical, 100);
  EXPECT_GT(whole.horizontal, 100);
}

// Turned on from the Show menu: written at once, the bars under the display (and under the
// strip, when that is on) as wide as it, a green bar where the bass is, a red one where the
// highs are, none in a band with no signal; remembered across a restart, gone again at Stop,
// and off again the window is the one it was.
TEST_F(MainFormExtrasTest, CorrelationByFrequencyFromTheMenu) {
  auto& f = Started();
  EXPECT_EQ(Stored("BandCorrelation"), -1) << "not written while untouched";
  f.ShowBandCorrelation->trigger();
  EXPECT_TRUE(f.ShowBandCorrelation->isChecked());
  EXPECT_EQ(Stored("BandCorrelation"), 1);
  ASSERT_TRUE(f.BandBars->isVisible());
  const int side = f.Lumivane1->Width();
  EXPECT_LT(side, 342) << "the display makes room";
  EXPECT_EQ(f.BandBars->Left(), 8);
  EXPECT_EQ(f.BandBars->Top(), 8 + side + 6);
  EXPECT_EQ(f.BandBars->Width(), side);
  EXPECT_EQ(f.BandBars->Height(), TBandCorrelationAu::kBarsHeight);
  EXPECT_LE(f.BandBars->Top() + f.BandBars->Height(), 425 - 8);

  const auto frames = test::BassInPhaseHighsOutOfPhase();
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(fake.Fill(frames));
    QCoreApplication::processEvents();
  }
  const TBandCorrelation* bands = f.BandBars->Bands();
  ASSERT_NE(bands, nullptr);
  EXPECT_GT(bands->Correlation(2), 0.95f) << "125 Hz";
  EXPECT_LT(bands->Correlation(7), -0.95f) << "4 kHz";
  EXPECT_FALSE(bands->HasSignal(5)) << "1 kHz";
  // What the next paint draws, column by column: a green bar up at 125 Hz, a red one down
  // at 4 kHz, nothing at 1 kHz.
  f.BandBars->ComposeFrame(1.0);
  TCanvas& canvas = f.BandBars->BitmapCanvas();
  const TColor red = TBandCorrelationAu::OutOfPhaseColour(f.Lumivane1->BackgroundColour());
  const int32_t centre = f.BandBars->BarRect(2).Bottom;  // the bar up ends at the centre line
  auto columnHas = [&](int band, TColor c, bool above) {
    const int32_t w = f.BandBars->Width() - 12;
    const int32_t x0 = 6 + band * w / 10, x1 = 6 + (band + 1) * w / 10;
    int n = 0;
    for (int y = 1; y < f.BandBars->Height() - 1; ++y)
      for (int x = x0; x < x1; ++x)
        if (canvas.Pixel(x, y) == c && (above ? y < centre : y > centre)) ++n;
    return n;
  };
  EXPECT_GT(columnHas(2, TBandCorrelationAu::kInPhaseColour, true), 200);
  EXPECT_GT(columnHas(7, red, false), 200);
  for (TColor c :
       {TBandCorrelationAu::kInPhaseColour, TBandCorrelationAu::kUncorrelatedColour, red})
    EXPECT_EQ(columnHas(5, c, false) + columnHas(5, c, true), 0) << "no signal, no bar";

  // The strip on as well: the bars go under it.
  f.ShowCorrelation->trigger();
  EXPECT_EQ(f.BandBars->Top(), f.StereoStrip->Top() + TStereoStripAu::kStripHeight + 6);
  EXPECT_LE(f.BandBars->Top() + f.BandBars->Height(), 425 - 8);
  f.ShowCorrelation->trigger();

  form.reset();
  auto& again = Started();
  EXPECT_TRUE(again.ShowBandCorrelation->isChecked()) << "after a restart";
  EXPECT_TRUE(again.BandBars->isVisible());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(fake.Fill(frames));
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(again.BandBars->Bands()->HasSignal(2));
  again.ButtonRun->click();
  ASSERT_TRUE(test::PumpUntil([&] { return again.ButtonRun->text() == "&Start"; }));
  for (int b = 0; b < TBandCorrelation::kBandCount; ++b)
    EXPECT_EQ(again.BandBars->BarRect(b), (TRect{0, 0, 0, 0})) << "no bars after Stop";
  again.ButtonRun->click();
  ASSERT_TRUE(test::PumpUntil([&] { return again.ButtonRun->text() == "&Stop"; }));

  // Off again: written, hidden, the display as large as before.
  again.ShowBandCorrelation->trigger();
  EXPECT_EQ(Stored("BandCorrelation"), 0);
  EXPECT_FALSE(again.BandBars->isVisible());
  EXPECT_EQ(again.Lumivane1->Width(), 342);
}

// Off, stored or not, the window is the one it has always been, and turned on and off again
// it is that window once more.
TEST_F(MainFormExtrasTest, CorrelationByFrequencyOffLeavesTheWindowAsItWas) {
  auto& first = Started();
  const QImage plain = Shot(first);
  form.reset();
  RegistryWriteInteger(HKEY_CURRENT_USER, kKey, "BandCorrelation", 0);
  auto& stored = Started();
  EXPECT_EQ(Shot(stored), plain);
  stored.ShowBandCorrelation->trigger();
  EXPECT_NE(Shot(stored), plain);
  stored.ShowBandCorrelation->trigger();
  EXPECT_EQ(Shot(stored), plain);
}

// With the live picture on, the bars read what they read without it: every buffer once,
// with its DC offset removed, whether or not the picture takes frames from its tap (and
// whether or not it rests). Silence under a DC offset lights no bar.
TEST_F(MainFormExtrasTest, CorrelationByFrequencyReadsEveryBufferOnceWithTheLivePicture) {
  auto& f = Started();
  f.ShowLivePicture->trigger();
  f.ShowBandCorrelation->trigger();
  ASSERT_TRUE(f.Lumivane1->LiveTap());
  // Each buffer as the server delivers it: its frames through the tap a sixtieth of a second
  // at a time, with a picture after each, then the whole buffer.
  auto deliver = [&](const std::vector<TStereoFrame>& buffer) {
    for (size_t at = 0; at < buffer.size(); at += 735) {
      const std::vector<TStereoFrame> part(buffer.begin() + static_cast<long>(at),
                                           buffer.begin() + static_cast<long>(at + 735));
      ASSERT_TRUE(fake.Arrive(part));
      f.Lumivane1->LiveStep(1.0 / 60);
    }
    ASSERT_TRUE(fake.Fill(buffer));
    QCoreApplication::processEvents();
  };
  const auto frames = test::BassInPhaseHighsOutOfPhase();
  TBandCorrelation reference;
  for (int i = 0; i < 4; ++i) {
    deliver(frames);
    reference.Add(frames.data(), static_cast<int32_t>(frames.size()));
  }
  const TBandCorrelation* bands = f.BandBars->Bands();
  ASSERT_NE(bands, nullptr);
  ASSERT_TRUE(bands->HasSignal(2));
  EXPECT_GT(bands->Correlation(2), 0.95f);
  for (int b = 0; b < TBandCorrelation::kBandCount; ++b) {
    EXPECT_EQ(bands->Correlation(b), reference.Correlation(b)) << b;
    EXPECT_EQ(bands->LevelDB(b), reference.LevelDB(b)) << b;
  }

  // Silence on an input with a DC offset of 1,000 on both channels: the offset is tracked
  // and removed, and no band shows a bar.
  const std::vector<TStereoFrame> offset(4410, TStereoFrame{1000, 1000});
  for (int i = 0; i < 10; ++i) deliver(offset);
  ASSERT_EQ(f.LeftOffsetTracked(), 1000);
  for (int b = 0; b < TBandCorrelation::kBandCount; ++b)
    EXPECT_FALSE(bands->HasSignal(b)) << "band " << b;
}

}  // namespace

// At start "Slow" is the item shown, and a steady tone's gain rises at its 2 % a buffer.
TEST_F(MainFormExtrasTest, AtStartTheGainRisesAtTheRateOfTheItemShown) {
  auto& f = Started();
  ASSERT_EQ(f.RadioGroupAGCDecay->ItemIndex(), 2);
  float gain = f.Lumivane1->Gain();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(fake.FillConstant(1000, -1000));  // a target of 32.8, over the 10 allowed
    QCoreApplication::processEvents();
    EXPECT_NEAR(f.Lumivane1->Gain(), gain * 1.02f, 1e-5f) << "buffer " << i;
    gain = f.Lumivane1->Gain();
  }
}

// A stalled server delivers nothing while the input stays open: after a second every
// reading shows no signal and the title says why; the next buffer brings it all back.
TEST_F(MainFormExtrasTest, AStalledInputShowsNoSignalAndSaysSo) {
  uint32_t now = 100000;
  ScopedTickSource ticks{[&] { return now; }};
  auto& f = Started();
  const QString title = f.windowTitle();
  f.ShowCorrelation->trigger();
  f.ShowBandCorrelation->trigger();
  const auto frames = test::BassInPhaseHighsOutOfPhase();
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(fake.Fill(frames));
    QCoreApplication::processEvents();
    now += 100;
  }
  ASSERT_TRUE(f.StereoStrip->HasCorrelation());
  ASSERT_NE(f.BandBars->BarRect(2), (TRect{0, 0, 0, 0}));
  ASSERT_GT(f.LevelMeter1->LeftdB(), -30.0f);
  const int32_t traceHeight = [&] {
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    for (int32_t i = 0; i < f.Lumivane1->PointCount(); ++i) {
      top = std::min(top, f.Lumivane1->Points()[i].y);
      bottom = std::max(bottom, f.Lumivane1->Points()[i].y);
    }
    return bottom - top;
  }();
  ASSERT_GT(traceHeight, 50) << "a figure, not a dot";

  // 0.9 s without a buffer: still live.
  now += 800;
  test::PumpFor(300);
  EXPECT_FALSE(f.InputStale());
  EXPECT_EQ(f.windowTitle(), title);
  EXPECT_TRUE(f.StereoStrip->HasCorrelation());

  // 1.1 s: stale. The LED and the button still say the input is open: it is.
  now += 200;
  ASSERT_TRUE(test::PumpUntil([&] { return f.InputStale(); }));
  EXPECT_EQ(f.windowTitle(), title + TFormMain::kNotDeliveringTitle);
  EXPECT_EQ(f.ButtonRun->text(), "&Stop");
  EXPECT_FALSE(f.StereoStrip->HasCorrelation());
  EXPECT_FALSE(f.StereoStrip->HasPeaks());
  for (int b = 0; b < TBandCorrelation::kBandCount; ++b)
    EXPECT_EQ(f.BandBars->BarRect(b), (TRect{0, 0, 0, 0})) << "band " << b;
  EXPECT_EQ(f.LevelMeter1->LeftdB(), static_cast<float>(f.LevelMeter1->MindB()));
  EXPECT_EQ(f.LevelMeter1->RightdB(), static_cast<float>(f.LevelMeter1->MindB()));
  // The bars are down at once, not falling from the last level at 20 dB a second.
  test::PumpFor(200);
  EXPECT_EQ(f.LevelMeter1->ShownLeftdB(), static_cast<float>(f.LevelMeter1->MindB()));
  EXPECT_EQ(f.LevelMeter1->ShownRightdB(), static_cast<float>(f.LevelMeter1->MindB()));
  for (int32_t i = 0; i < f.Lumivane1->PointCount(); ++i)
    EXPECT_EQ(f.Lumivane1->Points()[i], f.Lumivane1->Points()[0])
        << "the trace is a dot of silence";
  EXPECT_TRUE(errors.empty()) << "no box for a stall";

  // Frames again: every reading comes back at once.
  ASSERT_TRUE(fake.Fill(frames));
  QCoreApplication::processEvents();
  EXPECT_FALSE(f.InputStale());
  EXPECT_EQ(f.windowTitle(), title);
  EXPECT_TRUE(f.StereoStrip->HasCorrelation());
  EXPECT_GT(f.LevelMeter1->LeftdB(), -30.0f);

  // Stop: nothing is expected, so nothing is stale however long it stays stopped.
  f.ButtonRun->click();
  ASSERT_TRUE(test::PumpUntil([&] { return f.ButtonRun->text() == "&Start"; }));
  now += 5000;
  test::PumpFor(300);
  EXPECT_FALSE(f.InputStale());
  EXPECT_EQ(f.windowTitle(), title);
}

// Every reading takes each buffer once, from the analyser, whatever the display does with
// it: with the whole buffer drawn or the live picture on (its frames through the tap as the
// server delivers them, with pictures between), a signal with a DC offset reads exactly as
// it does in the default mode.
TEST_F(MainFormExtrasTest, EveryReadingTakesEachBufferOnceInEveryMode) {
  struct TSeen {
    uint64_t Buffers;
    float LeftdB, Correlation, PeakLeftdB;
    std::array<float, TBandCorrelation::kBandCount> Bands;
  };
  auto run = [&](QAction* TFormMain::*mode) {
    auto& f = Started();
    if (!f.ShowBandCorrelation->isChecked()) f.ShowBandCorrelation->trigger();
    if (mode) (f.*mode)->trigger();
    auto frames = test::BassInPhaseHighsOutOfPhase();
    for (TStereoFrame& fr : frames) fr = {static_cast<int16_t>(fr.Left + 700), fr.Right};
    for (int i = 0; i < 12; ++i) {
      if (f.Lumivane1->LiveTap()) {
        for (size_t at = 0; at < frames.size(); at += 735) {
          EXPECT_TRUE(fake.Arrive({frames.begin() + static_cast<long>(at),
                                   frames.begin() + static_cast<long>(at + 735)}));
          f.Lumivane1->LiveStep(1.0 / 60);
        }
      }
      EXPECT_TRUE(fake.Fill(frames));
      QCoreApplication::processEvents();
    }
    const TReadings& r = f.Readings();
    EXPECT_NE(r.Bands(), nullptr);
    if (!r.Bands()) return TSeen{};
    TSeen seen{r.Buffers(), r.LeftdB(), r.Correlation(), r.PeakLeftdB(), {}};
    for (int b = 0; b < TBandCorrelation::kBandCount; ++b)
      seen.Bands[static_cast<size_t>(b)] = r.Bands()->Correlation(b);
    EXPECT_EQ(f.LeftOffsetTracked(), 700) << "the offset was not tracked";
    if (mode) (f.*mode)->trigger();  // back to the default for the next run
    form.reset();
    return seen;
  };
  const TSeen plain = run(nullptr);
  EXPECT_EQ(plain.Buffers, 12u);
  EXPECT_GT(plain.LeftdB, -30.0f);
  EXPECT_GT(plain.Bands[2], 0.9f) << "the bass in phase";
  EXPECT_LT(plain.Bands[7], -0.9f) << "the highs out of phase";
  for (auto mode : {&TFormMain::ShowWholeBuffer, &TFormMain::ShowLivePicture}) {
    const TSeen other = run(mode);
    EXPECT_EQ(other.Buffers, plain.Buffers);
    EXPECT_EQ(other.LeftdB, plain.LeftdB);
    EXPECT_EQ(other.Correlation, plain.Correlation);
    EXPECT_EQ(other.PeakLeftdB, plain.PeakLeftdB);
    EXPECT_EQ(other.Bands, plain.Bands);
  }
}

namespace {

// A 1 kHz tone at `dBFS` (its peak) on both channels, a buffer of 4,410 frames that joins
// itself without a seam; at -23 dBFS it reads -23.0 LUFS.
std::vector<TStereoFrame> Tone(double dBFS) {
  std::vector<TStereoFrame> frames(4410);
  const double a = 32768.0 * std::pow(10.0, dBFS / 20.0);
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto v = static_cast<int16_t>(std::lround(a * std::sin(2 * M_PI * 1000.0 * i / 44100.0)));
    frames[i] = {v, v};
  }
  return frames;
}

// A figure as the panel writes it ("-23.0 LUFS"), read back; NaN for any other text.
double Figure(const std::string& text) {
  const size_t unit = text.find(' ');
  if (unit == std::string::npos || text.size() < 2) return NAN;
  return std::stod(text.substr(0, unit));
}

// Pixels of colour c in the panel as its next paint draws it.
int PanelPixels(TFormMain& f, TColor c) {
  f.LoudnessPanel->ComposeFrame(1.0);
  TCanvas& canvas = f.LoudnessPanel->BitmapCanvas();
  int n = 0;
  for (int y = 1; y < f.LoudnessPanel->Height() - 1; ++y)
    for (int x = 1; x < f.LoudnessPanel->Width() - 1; ++x) n += canvas.Pixel(x, y) == c;
  return n;
}

}  // namespace

TEST_F(MainFormExtrasTest, LoudnessTargetFromItsSubmenuIsRemembered) {
  auto& f = Make();
  const QList<QAction*> targets = f.MenuLoudnessTarget->actions();
  ASSERT_EQ(targets.size(), 3);
  const char* captions[] = {"EBU R128 -23 LUFS", "Podcast -16 LUFS", "Streaming -14 LUFS"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(targets[i]->text(), captions[i]);
    EXPECT_EQ(targets[i]->isChecked(), i == 0);
  }
  f.ShowLoudness->trigger();
  ASSERT_TRUE(f.MenuLoudnessTarget->menuAction()->isEnabled());
  EXPECT_EQ(Stored("LoudnessTarget"), -1) << "not written while untouched";
  targets[2]->trigger();
  EXPECT_EQ(Stored("LoudnessTarget"), -14);
  EXPECT_EQ(f.LoudnessPanel->Target(), -14.0);
  targets[1]->trigger();
  EXPECT_EQ(Stored("LoudnessTarget"), -16);
  EXPECT_EQ(f.LoudnessPanel->Target(), -16.0);
  form.reset();
  auto& again = Make();
  EXPECT_TRUE(again.MenuLoudnessTarget->actions()[1]->isChecked()) << "after a restart";
  EXPECT_EQ(again.LoudnessPanel->Target(), -16.0);
  form.reset();
  // Any other number counts as EBU R128.
  RegistryWriteInteger(HKEY_CURRENT_USER, kKey, "LoudnessTarget", -18);
  auto& damaged = Make();
  EXPECT_TRUE(damaged.MenuLoudnessTarget->actions()[0]->isChecked());
  EXPECT_EQ(damaged.LoudnessPanel->Target(), -23.0);
}

// A steady tone fed through the window for four seconds: the panel reads its loudness, in
// the colour its target gives it, and marks a true peak above -1 dBTP as over.
TEST_F(MainFormExtrasTest, LoudnessPanelReadsAToneInItsTargetsColour) {
  const TColor trace = 0x00C0FFFF, red = ClipColourFor(0x00404040);
  struct Case {
    int target;  // menu item
    double dBFS;
    double lufs;
    TColor colour;
    bool over;
    std::vector<TColor> absent;
  } cases[] = {
      {0, -23, -23.0, kOnTargetColour, false, {kAboveTargetColour, red}},
      {2, -23, -23.0, trace, false, {kOnTargetColour, kAboveTargetColour, red}},
      {1, -12, -12.0, kAboveTargetColour, false, {red}},
      {1, -0.5, -0.5, kAboveTargetColour, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dBFS) + " dBFS against item " + std::to_string(c.target));
    auto& f = Started();
    if (!f.ShowLoudness->isChecked()) f.ShowLoudness->trigger();
    f.MenuLoudnessTarget->actions()[c.target]->trigger();
    ASSERT_EQ(f.LoudnessPanel->View().Integrated, "\u2014") << "no reading before a sound";
    const auto tone = Tone(c.dBFS);
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(fake.Fill(tone));
      QCoreApplication::processEvents();
    }
    const TLoudnessPanelAu::TView v = f.LoudnessPanel->View();
    // The integration's histogram has bins of 0.1 LU.
    EXPECT_NEAR(Figure(v.Integrated), c.lufs, 0.15) << v.Integrated;
    EXPECT_NEAR(Figure(v.Momentary), c.lufs, 0.15) << v.Momentary;
    EXPECT_NEAR(Figure(v.ShortTerm), c.lufs, 0.15) << v.ShortTerm;
    EXPECT_EQ(v.Integrated.substr(v.Integrated.size() - 5), " LUFS");
    EXPECT_EQ(v.IntegratedColour, c.colour);
    EXPECT_EQ(v.MomentaryColour, c.colour);
    EXPECT_EQ(v.TruePeakColour, c.over ? red : trace);
    EXPECT_GT(v.HistoryCount, 6) << "a value every half second";
    EXPECT_GT(PanelPixels(f, c.colour), 200) << "figures and graph in the colour";
    EXPECT_EQ(PanelPixels(f, red) > 0, c.over) << "the over mark";
    for (TColor other : c.absent) EXPECT_EQ(PanelPixels(f, other), 0) << std::hex << other;
    form.reset();
  }
}

// A loud part, a reset, a quiet part: the panel reads the quiet part alone, whether the
// reset came from the menu or from a click on the panel, and shows no reading at once.
TEST_F(MainFormExtrasTest, ResetFromTheMenuOrAClickStartsTheIntegrationAgain) {
  struct Case {
    const char* what;
    std::function<void(TFormMain&)> reset;
  } cases[] = {
      {"menu", [](TFormMain& f) { f.ResetLoudness->trigger(); }},
      {"click",
       [](TFormMain& f) {
         const QPointF at(f.LoudnessPanel->width() / 2.0, f.LoudnessPanel->height() / 2.0);
         QMouseEvent press(QEvent::MouseButtonPress, at, f.LoudnessPanel->mapToGlobal(at),
                           Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
         QMouseEvent release(QEvent::MouseButtonRelease, at, f.LoudnessPanel->mapToGlobal(at),
                             Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
         QCoreApplication::sendEvent(f.LoudnessPanel, &press);
         QCoreApplication::sendEvent(f.LoudnessPanel, &release);
       }},
  };
  const auto loud = Tone(-10), quiet = Tone(-30);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& f = Started();
    if (!f.ShowLoudness->isChecked()) f.ShowLoudness->trigger();
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(fake.Fill(loud));
      QCoreApplication::processEvents();
    }
    ASSERT_NEAR(Figure(f.LoudnessPanel->View().Integrated), -10.0, 0.15);
    const int paints = f.LoudnessPanel->CopyCount();
    c.reset(f);
    const TLoudnessPanelAu::TView cleared = f.LoudnessPanel->View();
    EXPECT_EQ(cleared.Integrated, "\u2014");
    EXPECT_EQ(cleared.Momentary, "\u2014");
    EXPECT_EQ(cleared.TruePeak, "\u2014");
    EXPECT_EQ(cleared.HistoryCount, 0);
    ASSERT_TRUE(test::PumpUntil([&] { return f.LoudnessPanel->CopyCount() > paints; }))
        << "repainted at once";
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(fake.Fill(quiet));
      QCoreApplication::processEvents();
    }
    EXPECT_NEAR(Figure(f.LoudnessPanel->View().Integrated), -30.0, 0.15)
        << f.LoudnessPanel->View().Integrated;
    EXPECT_LT(Figure(f.LoudnessPanel->View().TruePeak), -29.0)
        << f.LoudnessPanel->View().TruePeak << ": the loud part's peak is gone";
    form.reset();
  }
}

// Stop and a stall both clear the readings: the panel shows no reading, not the last one.
TEST_F(MainFormExtrasTest, LoudnessPanelShowsNoReadingAfterAStallOrAStop) {
  uint32_t now = 100000;
  ScopedTickSource ticks{[&] { return now; }};
  auto& f = Started();
  f.ShowLoudness->trigger();
  const auto tone = Tone(-23);
  auto feed = [&] {
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(fake.Fill(tone));
      QCoreApplication::processEvents();
      now += 100;
    }
    ASSERT_NEAR(Figure(f.LoudnessPanel->View().Momentary), -23.0, 0.15);
  };
  auto none = [&] {
    const TLoudnessPanelAu::TView v = f.LoudnessPanel->View();
    EXPECT_EQ(v.Momentary, "\u2014");
    EXPECT_EQ(v.ShortTerm, "\u2014");
    EXPECT_EQ(v.Integrated, "\u2014");
    EXPECT_EQ(v.HistoryCount, 0);
    EXPECT_EQ(PanelPixels(f, kOnTargetColour), 0) << "nothing in the target's colour";
  };
  feed();
  now += 1100;
  ASSERT_TRUE(test::PumpUntil([&] { return f.InputStale(); }));
  none();
  feed();
  f.ButtonRun->click();
  ASSERT_TRUE(test::PumpUntil([&] { return f.ButtonRun->text() == "&Start"; }));
  none();
}

// At the default size, with the strip and the bars on or off, the panel fits under them and
// nothing overlaps anything else; off, the window is the one it was, pixel for pixel.
TEST_F(MainFormExtrasTest, LoudnessPanelFitsTheDefaultWindowWithoutOverlaps) {
  auto& f = Started();
  const QImage plain = Shot(f);
  f.ShowLoudness->trigger();
  for (int extras = 0; extras < 4; ++extras) {
    SCOPED_TRACE(extras);
    if (f.ShowCorrelation->isChecked() != ((extras & 1) != 0)) f.ShowCorrelation->trigger();
    if (f.ShowBandCorrelation->isChecked() != ((extras & 2) != 0)) f.ShowBandCorrelation->trigger();
    test::PumpPending();
    ASSERT_EQ(f.Client()->size(), QSize(602, 425));
    std::vector<QWidget*> shown;
    for (QWidget* w : f.Client()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->isVisible()) shown.push_back(w);
    ASSERT_TRUE(std::count(shown.begin(), shown.end(), f.LoudnessPanel));
    EXPECT_GE(f.LoudnessPanel->height(), TLoudnessPanelAu::kPanelHeight);
    EXPECT_GE(f.Lumivane1->Width(), 150) << "the display stays usable";
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_TRUE(QRect(QPoint(0, 0), QSize(602, 425)).contains(shown[i]->geometry()))
          << shown[i]->objectName().toStdString();
      for (size_t j = i + 1; j < shown.size(); ++j)
        EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
            << shown[i]->objectName().toStdString() << " and "
            << shown[j]->objectName().toStdString();
    }
  }
  f.ShowCorrelation->trigger();
  f.ShowBandCorrelation->trigger();
  f.ShowLoudness->trigger();
  EXPECT_EQ(Shot(f), plain);
}
