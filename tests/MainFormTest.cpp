// The whole window in-process on the offscreen platform, with the fake capture and mixer
// services: start-up, start/stop, failed opens, inputs, gain tables, DC tracking, colours,
// layout, the mixer menu and a lost device.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DisplaysTestSupport.h"
#include "app/MainForm.h"
#include "app/RadioGroup.h"
#include "app/RegistryVariables.h"
#include "displays/LED.h"
#include "displays/LevelMeterAu.h"
#include "displays/LumivaneAu.h"
#include "fakes/FakeMixer.h"
#include "fakes/FakeWaveIn.h"
#include "input/InputMixer.h"
#include "platform/ColourDialog.h"
#include "platform/ExceptionHandler.h"
#include "platform/MixerLauncher.h"
#include "platform/RegistryFile.h"
#include "platform/qt/QtNoticeDelivery.h"

using namespace lumi;

namespace {

struct ScriptedColourDialog : IColourDialog {
  std::vector<std::pair<bool, uint32_t>> answers;  // (confirmed, colour), in order
  std::vector<uint32_t> presets;
  bool Execute() override {
    presets.push_back(Color);
    auto [ok, c] = answers.empty() ? std::make_pair(false, 0u) : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    if (ok) Color = c;
    return ok;
  }
};

struct FakeLauncher : IMixerLauncher {
  bool windowOpen = false;
  std::set<std::string> installed;
  std::vector<std::string> calls;
  bool RaiseWindow(const std::string& cls) override {
    calls.push_back("raise " + cls);
    return windowOpen;
  }
  bool Start(const std::string& program, const std::vector<std::string>&) override {
    calls.push_back("start " + program);
    started = installed.count(program) > 0;
    return started;
  }
  bool StartedIsRunning() override {
    calls.push_back("running?");
    return started && stillRunning;
  }
  bool started = false;
  bool stillRunning = false;
};

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settingsDir.isValid());
    SetRegistryRootDirectory(HKEY_CURRENT_USER, settingsDir.path().toStdString());
    InitRegistryVariables("/opt/lumivane/Lumivane");
    mixer.Devices = {FakeMixer::Capture("Built-in Microphone", 0),
                     FakeMixer::Capture("USB Line In", 1)};
    SetMixerLauncher(&launcher);
    oldBox = SetErrorBox([this](const std::string& m) { errors.push_back(m); });
    InstallQtNoticeDelivery();
  }
  void TearDown() override {
    form.reset();
    RemoveQtNoticeDelivery();
    SetErrorBox(oldBox);
    SetMixerLauncher(nullptr);
    SetRegistryRootDirectory(HKEY_CURRENT_USER, "");
  }
  TFormMain& Make() {
    form = std::make_unique<TFormMain>();
    auto dialog = std::make_unique<ScriptedColourDialog>();
    colours = dialog.get();
    form->SetColourDialog(std::move(dialog));
    form->show();
    return *form;
  }
  TFormMain& Started() {
    auto& f = Make();
    EXPECT_TRUE(test::PumpUntil([&] { return f.ButtonRun->text() == "&Stop"; }));
    return f;
  }
  // One buffer of constant frames through the real capture path.
  void Feed(int16_t l, int16_t r) {
    ASSERT_TRUE(fake.FillConstant(l, r));
    QCoreApplication::processEvents();
  }
  int32_t Stored(const char* name) {
    int32_t v = -1;
    RegistryReadInteger(HKEY_CURRENT_USER, "\\Software\\Ardenholt\\Lumivane", name, v);
    return v;
  }
  QCheckBox* Box(int i) {
    return form->InputMixer->findChild<QCheckBox*>(QString("MixerWaveIn_%1").arg(i));
  }

  QTemporaryDir settingsDir;
  ScopedFakeWaveIn fake;
  ScopedFakeMixer mixer;
  FakeLauncher launcher;
  ScriptedColourDialog* colours = nullptr;
  std::vector<std::string> errors;
  ErrorBox oldBox;
  std::unique_ptr<TFormMain> form;
};

TEST_F(MainFormTest, StartsCapturingByItselfAfterTheTimersFirstTick) {
  QElapsedTimer clock;
  clock.start();
  auto& f = Make();
  EXPECT_EQ(f.windowTitle(), "Lumivane - V1.0.0.1 from Ardenholt");
  EXPECT_EQ(f.ButtonRun->text(), "&Start");
  EXPECT_EQ(f.LEDrun->Colour(), 0x008000u);
  EXPECT_TRUE(f.Timer1->isActive());
  EXPECT_EQ(f.Timer1->interval(), 100);
  EXPECT_EQ(fake.Count("Open"), 0);
  ASSERT_TRUE(test::PumpUntil([&] { return f.ButtonRun->text() == "&Stop"; }));
  EXPECT_GE(clock.elapsed(), 100);
  EXPECT_EQ(f.LEDrun->Colour(), 0x00FF00u);
  EXPECT_TRUE(f.Running());
  EXPECT_FALSE(f.Timer1->isActive());
  EXPECT_EQ(f.BasicAudioAnalyser1->DeviceID, WAVE_MAPPER);
  EXPECT_TRUE(f.ShowVolumeControls->isEnabled());
  EXPECT_FALSE(f.Open1->isVisible());
  // First run: the defaults reach the display.
  EXPECT_EQ(f.Lumivane1->BackgroundColour(), 0x404040u);
  EXPECT_EQ(f.Lumivane1->GridColour, 0x00FF00u);
  EXPECT_EQ(f.Lumivane1->TraceColour(), 0xC0FFFFu);
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainFormTest, RunButtonStopsAndStarts) {
  auto& f = Started();
  f.ButtonRun->click();
  EXPECT_EQ(f.ButtonRun->text(), "&Start");
  EXPECT_EQ(f.LEDrun->Colour(), 0x008000u);
  EXPECT_FALSE(f.BasicAudioAnalyser1->Enabled());
  EXPECT_EQ(f.LevelMeter1->LeftdB(), -60.0f);
  f.ButtonRun->click();
  ASSERT_TRUE(test::PumpUntil([&] { return f.ButtonRun->text() == "&Stop"; }));
  EXPECT_EQ(f.LEDrun->Colour(), 0x00FF00u);
}

TEST_F(MainFormTest, FailedOpenShowsTheErrorAndEveryClickRetries) {
  fake.FailOpenCode = MMSYSERR_BADDEVICEID;
  fake.FailOpenText = "There is no capture input number 5.";
  auto& f = Make();
  ASSERT_TRUE(test::PumpUntil([&] { return !errors.empty(); }));
  const std::string error = "Error 2 opening wave input - There is no capture input number 5.";
  EXPECT_EQ(errors, std::vector<std::string>{error});
  EXPECT_FALSE(f.Running());
  EXPECT_EQ(f.ButtonRun->text(), "&Start");
  EXPECT_FALSE(f.Timer1->isActive()) << "a failed automatic start is not tried again";
  const int opens = fake.Count("Open");
  f.ButtonRun->click();  // still failing: tried, and said again
  EXPECT_EQ(fake.Count("Open"), opens + 1);
  EXPECT_EQ(errors, (std::vector<std::string>{error, error}));
  EXPECT_FALSE(f.Running());
  EXPECT_EQ(f.ButtonRun->text(), "&Start");
  fake.FailOpenCode = 0;
  f.ButtonRun->click();  // one click opens
  ASSERT_TRUE(test::PumpUntil([&] { return f.ButtonRun->text() == "&Stop"; }));
  EXPECT_TRUE(f.Running());
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(MainFormTest, ChoosingAnInputSwitchesWhileRunningAndOnlyStoresWhileStopped) {
  auto& f = Started();
  ASSERT_NE(Box(1), nullptr);
  Box(1)->click();
  ASSERT_TRUE(test::PumpUntil([&] { return f.ButtonRun->text() == "&Stop"; }));
  EXPECT_EQ(f.BasicAudioAnalyser1->DeviceID, 1u);
  ASSERT_NE(fake.Current(), nullptr);
  EXPECT_EQ(fake.Current()->DeviceId, 1u);
  EXPECT_TRUE(f.Running());

  f.ButtonRun->click();  // stop
  const int opens = fake.Count("Open");
  Box(0)->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(f.BasicAudioAnalyser1->DeviceID, 0u);
  EXPECT_EQ(fake.Count("Open"), opens);
  EXPECT_EQ(f.ButtonRun->text(), "&Start");
}

TEST_F(MainFormTest, FailedOpenAfterAnInputChangeKeepsTheNewInputAndStops) {
  auto& f = Started();
  fake.DeviceCount = 1;  // input 1 has gone
  Box(1)->click();
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(f.BasicAudioAnalyser1->DeviceID, 1u);
  EXPECT_FALSE(f.Running());
  EXPECT_EQ(f.ButtonRun->text(), "&Start");
}

TEST_F(MainFormTest, GainControlTablesAndTheDecayShownFromTheStart) {
  auto& f = Make();
  EXPECT_EQ(f.RadioGroupAGCMaxGain->ItemIndex(), 1);
  EXPECT_EQ(f.RadioGroupAGCDecay->ItemIndex(), 2);
  EXPECT_EQ(f.Lumivane1->AGCMaxGain, 10);
  EXPECT_EQ(f.Lumivane1->AGCDecayPercent, 2) << "\"Slow\" shows, and the control runs at its rate";
  const int32_t gains[] = {3, 10, 30, 100, 300, 1000};
  for (int i = 0; i < 6; ++i) {
    f.RadioGroupAGCMaxGain->Item(i)->click();
    EXPECT_EQ(f.Lumivane1->AGCMaxGain, gains[i]) << "item " << i;
  }
  const int32_t decays[] = {50, 10, 2};
  for (int i = 0; i < 3; ++i) {
    f.RadioGroupAGCDecay->Item(i)->click();
    EXPECT_EQ(f.Lumivane1->AGCDecayPercent, decays[i]) << "item " << i;
  }
  EXPECT_EQ(AGCMaxGainForItem(-1), 10);
  EXPECT_EQ(AGCDecayForItem(7), 10);
}

TEST_F(MainFormTest, DcOffsetFeedbackThroughTheCapturePath) {
  auto& f = Started();
  Feed(100, -3);
  EXPECT_EQ(f.LeftOffsetTracked(), 100);
  EXPECT_EQ(f.RightOffsetTracked(), -3);
  EXPECT_EQ(f.BasicAudioAnalyser1->LeftOffset, 100);
  Feed(100, -3);  // now corrected to 0 before the handler sees it
  EXPECT_EQ(f.LeftOffsetTracked(), 100);
  EXPECT_EQ(f.RightOffsetTracked(), -3);
  EXPECT_EQ(f.FrameTotal(), 8820);
  // Stopping and starting keeps what was learnt.
  f.ButtonRun->click();
  f.ButtonRun->click();
  ASSERT_TRUE(test::PumpUntil([&] { return f.ButtonRun->text() == "&Stop"; }));
  EXPECT_EQ(f.LeftOffsetTracked(), 100);
}

TEST_F(MainFormTest, DcOffsetArithmeticTruncatesAndSlowsDown) {
  auto& f = Make();
  std::vector<TStereoFrame> frames(4410);
  TWaveHeader h;
  h.lpData = reinterpret_cast<char*>(frames.data());
  h.dwBytesRecorded = 4410 * 4;
  auto buffer = [&](int16_t a, int16_t b) {  // left alternates a and b; right stays 0
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = {i % 2 ? b : a, 0};
    f.BasicAudioAnalyser1Data(h);
  };
  buffer(-7, -8);  // mean -7.5 truncates to -7
  EXPECT_EQ(f.LeftOffsetTracked(), -7);
  for (int i = 2; i <= 9; ++i) buffer(0, 0);
  buffer(8, 8);  // the tenth buffer: 44,100 frames, divisor 4
  EXPECT_EQ(f.FrameTotal(), 44100);
  EXPECT_EQ(f.LeftOffsetTracked(), -7 + 2);
  for (int i = 11; i <= 99; ++i) buffer(0, 0);
  buffer(32, 32);  // the hundredth: 441,000 frames, divisor 16
  EXPECT_EQ(f.FrameTotal(), 441000);
  EXPECT_EQ(f.LeftOffsetTracked(), -5 + 2);
  buffer(-3, -3);  // -3 div 16 = 0
  EXPECT_EQ(f.LeftOffsetTracked(), -3);
}

TEST_F(MainFormTest, ColoursAreChosenAppliedAndSaved) {
  auto& f = Make();
  colours->answers = {{true, 0x123456}, {false, 0}, {true, 0x00AA00}};
  f.ComboBoxColours->setCurrentIndex(0);
  f.ComboBoxColoursClick(f.ComboBoxColours);
  EXPECT_EQ(colours->presets.back(), 0x404040u);
  EXPECT_EQ(f.Lumivane1->BackgroundColour(), 0x123456u);
  EXPECT_EQ(Stored("ColourBackground"), 0x123456);
  EXPECT_EQ(Stored("ColourGrid"), 0x00FF00) << "all three are saved at every choice";

  f.ComboBoxColours->setCurrentIndex(2);  // cancelled: nothing changes, still saved
  f.ComboBoxColoursClick(f.ComboBoxColours);
  EXPECT_EQ(f.Lumivane1->TraceColour(), 0xC0FFFFu);
  EXPECT_EQ(Stored("ColourTrace"), 0xC0FFFF);

  f.ComboBoxColours->setCurrentIndex(1);
  f.ComboBoxColoursClick(f.ComboBoxColours);
  EXPECT_EQ(f.Lumivane1->GridColour, 0x00AA00u);

  f.ComboBoxColours->setCurrentIndex(3);  // RESET
  f.ComboBoxColoursClick(f.ComboBoxColours);
  EXPECT_EQ(Stored("ColourBackground"), 0x404040);
  EXPECT_EQ(Stored("ColourGrid"), 0x00FF00);
  EXPECT_EQ(Stored("ColourTrace"), 0xC0FFFF);
  EXPECT_EQ(f.Lumivane1->BackgroundColour(), 0x404040u);
}

TEST_F(MainFormTest, StoredColoursAreUsedAtStartAndSavedAtExit) {
  RegistryWriteInteger(HKEY_CURRENT_USER, "\\Software\\Ardenholt\\Lumivane", "ColourTrace",
                       0x0000FF);
  auto& f = Started();
  EXPECT_EQ(f.Lumivane1->TraceColour(), 0x0000FFu);
  f.ColourGrid()->Value = 0x010203;  // as if chosen, not yet saved
  f.close();
  EXPECT_FALSE(f.BasicAudioAnalyser1->Enabled()) << "closing stops capture first";
  EXPECT_EQ(f.ButtonRun->text(), "&Start");
  form.reset();
  EXPECT_EQ(Stored("ColourGrid"), 0x010203);
  EXPECT_EQ(Stored("ColourTrace"), 0x0000FF);
}

TEST_F(MainFormTest, LayoutFollowsTheClientSize) {
  auto& f = Make();
  struct {
    int width, height, side, meterLeft, ledLeft, runLeft;
  } cases[] = {{602, 425, 342, 535, 470, 366}, {702, 425, 401, 635, 570, 466}};
  for (const auto& c : cases) {
    f.resize(c.width, c.height + f.menuBar()->height());
    ASSERT_TRUE(test::PumpUntil([&] { return f.Client()->size() == QSize(c.width, c.height); }));
    EXPECT_EQ(f.ButtonRun->x(), c.runLeft);
    EXPECT_EQ(f.Lumivane1->Width(), c.side);
    EXPECT_EQ(f.Lumivane1->Height(), c.side);
    EXPECT_EQ(f.LevelMeter1->Left(), c.meterLeft);
    EXPECT_EQ(f.LEDrun->x(), c.ledLeft);
    // The colour list keeps its place under the group box, clear of the display.
    EXPECT_EQ(f.ComboBoxColours->x(), c.runLeft);
    EXPECT_EQ(f.ComboBoxColours->x(), f.GroupBoxAGC->x());
    EXPECT_FALSE(f.ComboBoxColours->geometry().intersects(f.Lumivane1->geometry()))
        << "the colour list covers the display";
    auto* label = f.Client()->findChild<QLabel*>("LevelMeter1_0", Qt::FindDirectChildrenOnly);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->x(), c.meterLeft + 33 + 2);
  }
  // A client too small for the display is refused: the window stops at its least size, and
  // the display keeps a side.
  f.resize(40, 30 + f.menuBar()->height());
  ASSERT_TRUE(test::PumpUntil([&] { return f.Client()->size() == f.MinimumClientSize(); }));
  EXPECT_GT(f.Lumivane1->Width(), 0);
}

TEST_F(MainFormTest, VolumeControlsRaiseTheMixerOrStartOne) {
  auto& f = Make();
  launcher.windowOpen = true;
  f.ShowVolumeControls->trigger();
  EXPECT_EQ(launcher.calls, (std::vector<std::string>{"raise Pavucontrol"}));
  launcher.windowOpen = false;
  launcher.calls.clear();
  launcher.installed = {"pavucontrol"};
  f.ShowVolumeControls->trigger();
  EXPECT_EQ(launcher.calls,
            (std::vector<std::string>{"raise Pavucontrol", "running?", "start pavucontrol"}));
  // Its window cannot be found (Wayland) but the one we started still runs: no second one.
  launcher.calls.clear();
  launcher.stillRunning = true;
  f.ShowVolumeControls->trigger();
  EXPECT_EQ(launcher.calls, (std::vector<std::string>{"raise Pavucontrol", "running?"}));
  EXPECT_TRUE(errors.empty());
  // Neither program can be started: the error box says what was tried.
  launcher.calls.clear();
  launcher.stillRunning = false;
  launcher.installed.clear();
  f.ShowVolumeControls->trigger();
  EXPECT_EQ(launcher.calls,
            (std::vector<std::string>{"raise Pavucontrol", "running?", "start pavucontrol",
                                      "start pavucontrol-qt"}));
  EXPECT_EQ(errors, (std::vector<std::string>{"The volume control could not be started: tried "
                                              "\"pavucontrol\" and \"pavucontrol-qt\"."}));
}

TEST_F(MainFormTest, LostDeviceShowsTheCauseOnceAndOneClickStartsAgain) {
  auto& f = Started();
  fake.Lose("The capture input \"USB Line In\" is no longer available.");
  ASSERT_TRUE(test::PumpUntil([&] { return !errors.empty(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(errors,
            (std::vector<std::string>{
                "Capture stopped. The capture input \"USB Line In\" is no longer available."}));
  EXPECT_EQ(f.ButtonRun->text(), "&Start");
  EXPECT_EQ(f.LEDrun->Colour(), 0x008000u);
  EXPECT_FALSE(f.Running());
  f.ButtonRun->click();
  ASSERT_TRUE(test::PumpUntil([&] { return f.ButtonRun->text() == "&Stop"; }));
  EXPECT_EQ(errors.size(), 1u);
}

}  // namespace

namespace {

struct StartInputCase {
  const char* wanted;
  std::optional<uint32_t> found;
};
const StartInputCase kStartInputCases[] = {{"USB Line In", 1u}, {"Nope", std::nullopt}};
const std::vector<std::string> kNopeNotFound{
    "Error 2 opening wave input - There is no capture input \"Nope\"; "
    "the inputs are: \"Built-in Microphone\", \"USB Line In\"."};

// Makes `form` anew, readied by `prepare` and told to start with input `wanted`, shows it and
// waits until its start-up timer has run.
void ShowWithStartInput(std::unique_ptr<TFormMain>& form, const char* wanted,
                        const std::function<void(TFormMain&)>& prepare = {}) {
  form = std::make_unique<TFormMain>();
  if (prepare) prepare(*form);
  form->SetStartInput(wanted);
  form->show();
  TFormMain& f = *form;
  ASSERT_TRUE(test::PumpUntil([&] { return !f.Timer1->isActive(); }));
  QCoreApplication::processEvents();
}

// The input named on the command line: found, its box ticked and recorded from; or not
// found, with the open error that lists the inputs there are, and nothing recording.
TEST_F(MainFormTest, StartInputByNameIsTickedOrNamedInTheOpenError) {
  for (const StartInputCase& c : kStartInputCases) {
    SCOPED_TRACE(c.wanted);
    errors.clear();
    std::string asked;
    ASSERT_NO_FATAL_FAILURE(ShowWithStartInput(form, c.wanted, [&](TFormMain& f) {
      f.InputResolver = [&](const std::string& wanted, std::string& inputs) {
        asked = wanted;
        inputs = "\"Built-in Microphone\", \"USB Line In\"";
        return c.found;
      };
    }));
    TFormMain& f = *form;
    EXPECT_EQ(asked, c.wanted);
    if (c.found) {
      ASSERT_TRUE(test::PumpUntil([&] { return f.ButtonRun->text() == "&Stop"; }));
      EXPECT_EQ(f.BasicAudioAnalyser1->DeviceID, *c.found);
      ASSERT_NE(fake.Current(), nullptr);
      EXPECT_EQ(fake.Current()->DeviceId, *c.found);
      EXPECT_TRUE(Box(1)->isChecked());
      EXPECT_FALSE(Box(0)->isChecked());
      EXPECT_TRUE(errors.empty());
    } else {
      EXPECT_EQ(errors, kNopeNotFound);
      EXPECT_FALSE(f.Running());
      EXPECT_EQ(f.ButtonRun->text(), "&Start");
      EXPECT_FALSE(Box(0)->isChecked());
      EXPECT_FALSE(Box(1)->isChecked());
    }
  }
}

// Left to the program, the name is looked up by the mixer service in use (here the fake,
// whose boxes are named "Built-in Microphone" and "USB Line In").
TEST_F(MainFormTest, StartInputIsFoundThroughTheMixerService) {
  for (const StartInputCase& c : kStartInputCases) {
    SCOPED_TRACE(c.wanted);
    errors.clear();
    ASSERT_NO_FATAL_FAILURE(ShowWithStartInput(form, c.wanted));
    TFormMain& f = *form;
    if (c.found) {
      ASSERT_TRUE(test::PumpUntil([&] { return f.ButtonRun->text() == "&Stop"; }));
      ASSERT_NE(fake.Current(), nullptr);
      EXPECT_EQ(fake.Current()->DeviceId, *c.found);
      EXPECT_TRUE(Box(1)->isChecked());
      EXPECT_TRUE(errors.empty());
    } else {
      EXPECT_EQ(errors, kNopeNotFound);
      EXPECT_FALSE(f.Running());
    }
  }
}

}  // namespace
