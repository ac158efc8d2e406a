// Inputs that come and go on a real server of the test's own: every box records the input
// its caption names, a number read before the list changed never records another input,
// the list follows the server, and a device lost and found again two hundred times leaves
// nothing behind.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/MainForm.h"
#include "app/RegistryVariables.h"
#include "capture/AudioAnalyser.h"
#include "capture/WaveIn.h"
#include "displays/LED.h"
#include "input/InputMixer.h"
#include "platform/ExceptionHandler.h"
#include "platform/RegistryFile.h"
#include "platform/pulse/PulseMixer.h"
#include "platform/pulse/PulseWaveIn.h"
#include "platform/pulse/SourceDirectory.h"
#include "pulse/PulseHelpers.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace lumi;
using namespace lumi::test;

namespace {

size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// Frames of a tone on one channel only: left for `left`, else right.
std::vector<TStereoFrame> OneSided(bool left, double seconds = 30.0) {
  std::vector<TStereoFrame> out = Sine(seconds, 12000, 12000);
  for (auto& f : out) (left ? f.Right : f.Left) = 0;
  return out;
}

// The whole window on the test's own server, with the real input list.
// `ServerAtStart` false: the server's address is known but nothing runs there until the test
// starts it.
template <bool ServerAtStart>
class InputsPulseOn : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWaveInService(&svc);
    oldBox = SetErrorBox([this](const std::string& m) { errors.push_back(m); });
    ASSERT_TRUE(settingsDir.isValid());
    SetRegistryRootDirectory(HKEY_CURRENT_USER, settingsDir.path().toStdString());
    InitRegistryVariables("/opt/lumivane/Lumivane");
  }
  void TearDown() override {
    form.reset();
    SetMixerService(nullptr);
    mixer.reset();
    SetWaveInService(nullptr);
    SetErrorBox(oldBox);
    SetRegistryRootDirectory(HKEY_CURRENT_USER, "");
  }
  // A null sink of its own, whose monitor is an input "Monitor of DESCRIPTION".
  int LoadSink(const std::string& name, const std::string& description) {
    THelperProcess p;
    p.setEnv("PULSE_SERVER", server.server);
    p.start("pactl",
            {"load-module", "module-null-sink", QString::fromStdString("sink_name=" + name),
             "rate=44100", "format=s16le", "channels=2",
             QString::fromStdString("sink_properties=device.description=" + description)});
    p.waitForFinished(5000);
    return p.exitCode() == 0 ? p.readAllStandardOutput().trimmed().toInt() : -1;
  }
  bool Unload(int module) { return server.Pactl({"unload-module", QString::number(module)}) == 0; }

  TFormMain& Make() {
    mixer = std::make_unique<PulseMixer>(connection);
    SetMixerService(mixer.get());
    form = std::make_unique<TFormMain>();
    form->show();
    return *form;
  }
  QCheckBox* BoxCaptioned(const QString& caption) {
    for (QCheckBox* b : form->InputMixer->findChildren<QCheckBox*>())
      if (b->toolTip() == caption) return b;
    return nullptr;
  }
  QStringList Captions() {
    QStringList out;
    for (QCheckBox* b : form->InputMixer->findChildren<QCheckBox*>()) out << b->toolTip();
    return out;
  }
  // Buffers taken after this call, as captured.
  void Record() {
    taken.clear();
    TBasicAudioAnalyser& a = *form->BasicAudioAnalyser1;
    auto handler = a.OnData();
    if (recording) return;
    recording = true;
    a.SetOnData([this, handler](TWaveHeader& h) {
      const auto* p = reinterpret_cast<const TStereoFrame*>(h.lpData);
      taken.emplace_back(p, p + h.dwBytesRecorded / 4);
      handler(h);
    });
  }
  // The loudest sample of each channel over the last buffer.
  std::pair<int, int> Peaks() {
    int l = 0, r = 0;
    if (taken.empty()) return {0, 0};
    for (const auto& f : taken.back()) {
      l = std::max(l, std::abs(int{f.Left}));
      r = std::max(r, std::abs(int{f.Right}));
    }
    return {l, r};
  }
  bool Hears(bool left) {
    return WaitUntil(
        [&] {
          const auto [l, r] = Peaks();
          return left ? l > 8000 && r < 200 : r > 8000 && l < 200;
        },
        6000);
  }

  PrivateServer server{ServerAtStart};
  ScopedEnv env{"PULSE_SERVER", server.server};  // before the connection's thread starts
  // An application is recorded through PipeWire's own socket on a PipeWire stack.
  ScopedEnv pipewireEnv{"PIPEWIRE_RUNTIME_DIR", server.runtime};
  std::shared_ptr<PulseConnection> connection = std::make_shared<PulseConnection>();
  PulseWaveIn svc{connection};
  std::unique_ptr<PulseMixer> mixer;
  QTemporaryDir settingsDir;
  std::vector<std::string> errors;
  ErrorBox oldBox;
  std::vector<std::vector<TStereoFrame>> taken;
  bool recording = false;
  std::unique_ptr<TFormMain> form;
};
using InputsPulse = InputsPulseOn<true>;
using InputsPulseLater = InputsPulseOn<false>;

TEST_F(InputsPulse, EveryBoxRecordsTheInputItsCaptionNames) {
  ASSERT_TRUE(server.started);
  ASSERT_GE(LoadSink("lumi_a", "Tone-A"), 0);
  ASSERT_GE(LoadSink("lumi_b", "Tone-B"), 0);
  Player a(OneSided(true), "lumi_a", 44100, 50);
  Player b(OneSided(false), "lumi_b", 44100, 50);
  auto& f = Make();
  ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Stop"; }, 5000));
  Record();
  for (const auto& [caption, left] :
       {std::pair{"Monitor of Tone-A", true}, std::pair{"Monitor of Tone-B", false},
        std::pair{"Monitor of Tone-A", true}}) {
    SCOPED_TRACE(caption);
    QCheckBox* box = BoxCaptioned(caption);
    ASSERT_NE(box, nullptr) << Captions().join(", ").toStdString();
    box->click();
    ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Stop"; }, 5000));
    taken.clear();
    EXPECT_TRUE(Hears(left)) << "peaks " << Peaks().first << ", " << Peaks().second;
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// File > "Record an application" on the real server: two players in one output, each chosen
// from the menu is heard alone, and an input box goes back to the output's mix.
TEST_F(InputsPulse, AnApplicationChosenFromTheMenuIsRecordedAlone) {
  ASSERT_TRUE(server.started);
  Player left(OneSided(true), "lumi_null", 44100, 50, "Lumi Left Player");
  Player right(OneSided(false), "lumi_null", 44100, 50, "Lumi Right Player");
  auto& f = Make();
  ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Stop"; }, 5000));
  Record();
  auto item = [&](const QString& caption) -> QAction* {
    emit f.MenuRecordApp->aboutToShow();
    for (QAction* a : f.MenuRecordApp->actions())
      if (a->text().startsWith(caption)) return a;
    return nullptr;
  };
  // Our recording streams of one application on the server (PipeWire lists its graph's
  // capture streams as source outputs too).
  auto ours = [&] {
    QString out;
    server.Pactl({"list", "source-outputs"}, &out);
    return out.count("media.name = \"Lumivane application capture\"");
  };
  ASSERT_TRUE(
      WaitUntil([&] { return item("Lumi Left Player") && item("Lumi Right Player"); }, 5000));
  for (const auto& [caption, isLeft] :
       {std::pair{"Lumi Left Player", true}, std::pair{"Lumi Right Player", false}}) {
    SCOPED_TRACE(caption);
    item(caption)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Stop"; }, 5000));
    taken.clear();
    EXPECT_TRUE(Hears(isLeft)) << "peaks " << Peaks().first << ", " << Peaks().second;
    EXPECT_TRUE(WaitUntil([&] { return ours() == 1; }, 3000)) << ours() << " streams of ours";
    EXPECT_TRUE(f.windowTitle().contains(QString(" - \"") + caption))
        << f.windowTitle().toStdString();
  }
  QCheckBox* box = BoxCaptioned("Monitor of Test-Output");
  ASSERT_NE(box, nullptr) << Captions().join(", ").toStdString();
  box->click();
  taken.clear();
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto [l, r] = Peaks();
        return l > 8000 && r > 8000;
      },
      6000))
      << "the mix of both; peaks " << Peaks().first << ", " << Peaks().second;
  EXPECT_TRUE(WaitUntil([&] { return ours() == 0; }, 3000)) << ours() << " streams left";
  EXPECT_EQ(f.RecordedApp(), std::nullopt);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(InputsPulse, ANumberReadBeforeTheListChangedNeverRecordsAnotherInput) {
  ASSERT_TRUE(server.started);
  const int moduleA = LoadSink("lumi_a", "Tone-A");
  ASSERT_GE(moduleA, 0);
  ASSERT_GE(LoadSink("lumi_b", "Tone-B"), 0);
  Player b(OneSided(false), "lumi_b", 44100, 50);
  auto& f = Make();
  ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Stop"; }, 5000));
  QCheckBox* boxA = BoxCaptioned("Monitor of Tone-A");
  QCheckBox* boxB = BoxCaptioned("Monitor of Tone-B");
  ASSERT_NE(boxA, nullptr);
  ASSERT_NE(boxB, nullptr);
  const uint32_t numberA = static_cast<uint32_t>(TInputMixer2::TagOf(boxA));

  // Between the list's scan and the click, A goes and C comes (no event is handled in
  // between, so the list still shows A).
  ASSERT_TRUE(Unload(moduleA));
  ASSERT_GE(LoadSink("lumi_c", "Tone-C"), 0);
  Player c(OneSided(true), "lumi_c", 44100, 50);
  boxA->click();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "Error 2 opening wave input - The capture input \"Monitor of Tone-A\" is no longer "
            "available.");
  EXPECT_EQ(f.BasicAudioAnalyser1->DeviceID, numberA);
  EXPECT_EQ(f.ButtonRun->text(), "&Start");
  f.ButtonRun->click();  // A is still gone: said again, nothing else recorded
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(f.ButtonRun->text(), "&Start");

  // The list catches up: A's box is gone, C has one under a number never given before.
  ASSERT_TRUE(WaitUntil([&] { return BoxCaptioned("Monitor of Tone-C") != nullptr; }, 5000))
      << Captions().join(", ").toStdString();
  EXPECT_EQ(BoxCaptioned("Monitor of Tone-A"), nullptr);
  QCheckBox* boxC = BoxCaptioned("Monitor of Tone-C");
  EXPECT_NE(static_cast<uint32_t>(TInputMixer2::TagOf(boxC)), numberA);
  // B's box still records B.
  BoxCaptioned("Monitor of Tone-B")->click();
  f.ButtonRun->click();
  ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Stop"; }, 5000));
  Record();
  EXPECT_TRUE(Hears(false));
  EXPECT_EQ(errors.size(), 2u) << errors.back();
}

TEST_F(InputsPulse, TheListFollowsTheServerAndTheTickedInputStaysTicked) {
  ASSERT_TRUE(server.started);
  auto& f = Make();
  ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Stop"; }, 5000));
  const QStringList before = Captions();
  ASSERT_TRUE(before.contains("Test-Microphone")) << before.join(", ").toStdString();
  QCheckBox* mic = BoxCaptioned("Test-Microphone");
  mic->click();
  ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Stop"; }, 5000));

  // An input that appears gets a box, in the server's order (after those there were).
  const int module = LoadSink("lumi_usb", "USB-Interface");
  ASSERT_GE(module, 0);
  ASSERT_TRUE(WaitUntil([&] { return Captions().size() == before.size() + 1; }, 5000));
  EXPECT_EQ(Captions().mid(0, before.size()), before);
  EXPECT_EQ(Captions().back(), "Monitor of USB-Interface");
  EXPECT_TRUE(BoxCaptioned("Test-Microphone")->isChecked()) << "the ticked input stays ticked";
  EXPECT_EQ(f.ButtonRun->text(), "&Stop") << "recording goes on";

  // It goes away again, and so does its box.
  ASSERT_TRUE(Unload(module));
  ASSERT_TRUE(WaitUntil([&] { return Captions() == before; }, 5000))
      << Captions().join(", ").toStdString();
  EXPECT_TRUE(BoxCaptioned("Test-Microphone")->isChecked());

  // The ticked input goes while it records: one message, Start, dark LED; its box goes.
  ASSERT_EQ(server.Pactl({"unload-module", "module-remap-source"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Start"; }, 5000));
  ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }, 2000));
  ASSERT_TRUE(WaitUntil([&] { return !Captions().contains("Test-Microphone"); }, 5000));
  EXPECT_EQ(errors, std::vector<std::string>{"Capture stopped. The capture input "
                                             "\"Test-Microphone\" is no longer available."});
  EXPECT_EQ(f.LEDrun->Colour(), 0x008000u);
  // It comes back: its box comes back ticked, and one click records from it.
  ASSERT_EQ(server.Pactl({"load-module", "module-remap-source", "source_name=lumi_mic",
                          "master=lumi_null.monitor",
                          "source_properties=device.description=Test-Microphone"}),
            0);
  ASSERT_TRUE(WaitUntil([&] { return BoxCaptioned("Test-Microphone") != nullptr; }, 5000));
  EXPECT_TRUE(BoxCaptioned("Test-Microphone")->isChecked());
  f.ButtonRun->click();
  ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Stop"; }, 5000));
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(InputsPulseLater, StartedWithoutAServerTheListFillsWhenOneComesAndEmptiesWhenItGoes) {
  PrivateServer& later = server;
  auto& f = Make();
  ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }, 5000)) << "the start says why it fails";
  EXPECT_TRUE(Captions().isEmpty());
  ASSERT_TRUE(later.Start());
  ASSERT_TRUE(WaitUntil([&] { return Captions().contains("Test-Microphone"); }, 8000))
      << "the list never filled";
  EXPECT_TRUE(Captions().contains("Monitor of Test-Output"));
  later.Stop();
  ASSERT_TRUE(WaitUntil([&] { return Captions().isEmpty(); }, 8000))
      << Captions().join(", ").toStdString();
  EXPECT_EQ(f.InputMixer->height(), 44);
}

// Unplugging and plugging an input back two hundred times while recording: each loss is
// freed once its close is handled, so devices, streams and memory stay flat.
TEST(InputsReplug, TwoHundredUnplugsWhileRecordingLeaveNothingBehind) {
  PrivateServer server;
  ScopedEnv env{"PULSE_SERVER", server.server};  // before the connection's thread starts
  PulseWaveIn svc{std::make_shared<PulseConnection>()};
  ASSERT_TRUE(server.started);
  SetWaveInService(&svc);
  auto load = [&] {
    THelperProcess p;
    p.setEnv("PULSE_SERVER", server.server);
    p.start("pactl",
            {"load-module", "module-null-sink", "sink_name=lumi_usb", "rate=44100", "format=s16le",
             "channels=2", "sink_properties=device.description=USB-Interface"});
    p.waitForFinished(5000);
    return p.readAllStandardOutput().trimmed().toInt();
  };
  int module = load();
  const uint32_t number = NumberOf("lumi_usb.monitor", svc.Connection());
  ASSERT_NE(number, WAVE_MAPPER);
  int closes = 0;
  {
    TWaveIn w;
    w.SetAutoStart(true);
    w.SetOnClose([&](TWaveIn*) { ++closes; });
    w.DeviceID = number;
    size_t heapAt20 = 0;
    size_t mostDevices = 0, mostStreams = 0;
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_NO_THROW(w.SetEnabled(true));
      ASSERT_TRUE(WaitUntil([&] { return w.State() == TWaveInState::wsRunning; }, 5000));
      ASSERT_EQ(server.Pactl({"unload-module", QString::number(module)}), 0);
      ASSERT_TRUE(WaitUntil([&] { return closes == round + 1; }, 5000));
      ASSERT_FALSE(w.LostCause().empty());
      const PulseWaveIn::Counts held = svc.Held();
      mostDevices = std::max(mostDevices, held.Devices);
      mostStreams = std::max(mostStreams, held.Streams);
      module = load();
      ASSERT_GT(module, 0);
      // Some servers list a new sink's monitor a moment after the load returns.
      ASSERT_TRUE(WaitForSource("lumi_usb.monitor", svc.Connection()).has_value());
      if (round == 20) heapAt20 = HeapInUse();
    }
    EXPECT_EQ(mostDevices, 0u) << "a lost device is freed once its close is handled";
    EXPECT_EQ(mostStreams, 0u);
    const size_t heapAtEnd = HeapInUse();
    EXPECT_LT(heapAtEnd, heapAt20 + 256 * 1024)
        << "heap grew from " << heapAt20 << " to " << heapAtEnd << " bytes in 180 unplugs";
    RecordProperty("HeapAfter20", std::to_string(heapAt20));
    RecordProperty("HeapAfter200", std::to_string(heapAtEnd));
    std::printf("replug: heap %zu bytes after 20 rounds, %zu after %d\n", heapAt20, heapAtEnd,
                kRounds);
  }
  SetWaveInService(nullptr);
}

}  // namespace
