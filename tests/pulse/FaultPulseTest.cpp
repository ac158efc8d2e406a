// The whole window against a real PulseAudio server of its own when things go wrong: the
// server dies, the recorded source goes away, a device number that does not exist, and a
// source that runs at 48 kHz. The input selector lists a scripted set of inputs (the fake
// mixer); capture goes through the real service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/MainForm.h"
#include "app/RegistryVariables.h"
#include "capture/AudioAnalyser.h"
#include "displays/LED.h"
#include "displays/LevelMeterAu.h"
#include "fakes/FakeMixer.h"
#include "input/InputMixer.h"
#include "platform/ExceptionHandler.h"
#include "platform/RegistryFile.h"
#include "platform/pulse/PulseWaveIn.h"
#include "platform/pulse/SourceDirectory.h"
#include "pulse/PulseHelpers.h"

using namespace lumi;
using namespace lumi::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kLedOpen = 0x00FF00;
constexpr uint32_t kLedClosed = 0x008000;
// No turn of the event loop may take longer than this while a fault is handled; it proves
// the window never blocks on a dead server, not that it is fast.
constexpr auto kLongestStall = std::chrono::milliseconds(1000);

// Runs the event loop for `ms`, so that anything deferred (a second error, a late notice)
// has its chance to show.
void Pump(int ms) {
  WaitUntil([] { return false; }, ms);
}

// Measures the longest gap between turns of the event loop while it is started.
class Heartbeat {
 public:
  Heartbeat() {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      longest = std::max(longest, now - last);
      last = now;
    });
  }
  void Start() {
    last = Clock::now();
    timer.start();
  }
  // For the test's own blocking steps (pactl, restarting a server), which are not the
  // window's doing.
  void Pause() { timer.stop(); }
  std::chrono::milliseconds Longest() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
  }

 private:
  QTimer timer;
  Clock::time_point last;
  Clock::duration longest{};
};

// Turns a hang into a loud failure: the test's own server is stopped and the process ends.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, std::string serverDir)
      : thread([this, limit, serverDir] {
          std::unique_lock lock(m);
          if (cv.wait_for(lock, limit, [this] { return done; })) return;
          std::fprintf(stderr, "FaultPulse: the test hung for %llds; stopping\n",
                       static_cast<long long>(limit.count()));
          const std::string stop =
              "bash '" + ServerScript().toStdString() + "' stop '" + serverDir + "'";
          [[maybe_unused]] int rc = std::system(stop.c_str());
          std::_Exit(3);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_all();
    thread.join();
  }

 private:
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread thread;
};

// True once `pid` has exited (a zombie counts: its sockets are closed).
// Calls `onPaint` whenever the watched widget paints.
class PaintWatch : public QObject {
 public:
  PaintWatch(QObject* parent, std::function<void()> onPaint)
      : QObject(parent), OnPaint(std::move(onPaint)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) OnPaint();
    return false;
  }

 private:
  std::function<void()> OnPaint;
};

bool Exited(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
         line[close + 2] == 'X';
}

// Sends `sig` to the process in DIR/NAME.pid and waits, bounded, until it has exited.
bool SignalAndWait(const std::string& dir, const std::string& name, int sig) {
  std::ifstream pidFile(dir + "/" + name + ".pid");
  pid_t pid = 0;
  if (!(pidFile >> pid) || pid <= 0) return false;
  if (kill(pid, sig) != 0) return Exited(pid);
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!Exited(pid) && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return Exited(pid);
}

class FaultPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started) << "the test's own server did not start";
    SetWaveInService(&svc);
    oldBox = SetErrorBox([this](const std::string& m) { errors.push_back(m); });
    ASSERT_TRUE(settingsDir.isValid());
    SetRegistryRootDirectory(HKEY_CURRENT_USER, settingsDir.path().toStdString());
    InitRegistryVariables("/opt/lumivane/Lumivane");
    ClockTheSink();
  }
  void TearDown() override {
    form.reset();  // closes its device while the service is still installed
    SetWaveInService(nullptr);
    SetErrorBox(oldBox);
    SetRegistryRootDirectory(HKEY_CURRENT_USER, "");
    StopReader();
    SignalServer(SIGCONT);  // a stopped process ends only once it runs again
    // Stop the server here: the stop script waits for its processes to be reaped, which
    // can take seconds; an exited process is enough. Then the script has nothing left to do.
    std::vector<std::string> names = {"parec"};
    names.insert(names.end(), ServerProcesses().begin(), ServerProcesses().end());
    for (const std::string& name : names) {
      if (SignalAndWait(ServerDir(), name, SIGTERM))
        std::remove((ServerDir() + "/" + name + ".pid").c_str());
    }
  }

  // Sends `sig` to each of the server's processes; false when there was none.
  bool SignalServer(int sig) {
    bool any = false;
    for (const std::string& name : ServerProcesses()) {
      std::ifstream pidFile(ServerDir() + "/" + name + ".pid");
      pid_t pid = 0;
      if (pidFile >> pid && pid > 0 && kill(pid, sig) == 0) any = true;
    }
    return any;
  }
  // "unix:DIR/pulse.sock" -> DIR, where the start script keeps its pid files.
  std::string ServerDir() const {
    if (server.server.size() < 5) return {};
    std::string dir = server.server.substr(5);
    return dir.substr(0, dir.rfind('/'));
  }
  // A reader with a short latency on the null sink's monitor, so that the sink renders in
  // small blocks and a new recording gets its first buffer at once, not after seconds.
  void ClockTheSink() {
    StopReader();
    reader = std::make_unique<THelperProcess>();
    reader->discardOutput();
    reader->start("parec", {"--raw", "--latency-msec=10", "--device=lumi_null.monitor"});
    reader->waitForStarted(3000);
  }
  void StopReader() {
    if (!reader) return;
    reader->kill();
    reader->waitForFinished(3000);
    reader.reset();
  }
  // The server dies at once, as by a crash or an out-of-memory kill.
  void KillServer() {
    killed.clear();
    for (const std::string& name : ServerProcesses()) {
      std::ifstream pidFile(ServerDir() + "/" + name + ".pid");
      pid_t pid = 0;
      if (!(pidFile >> pid)) continue;
      killed.push_back(pid);
      ASSERT_TRUE(SignalAndWait(ServerDir(), name, SIGKILL)) << name << " outlived SIGKILL";
    }
    ASSERT_FALSE(killed.empty()) << "no pid file for the test's server";
  }
  // A new server at the same address, with the same sinks and sources.
  void RestartServer() {
    // A new daemon refuses to start while the old one's pid still exists, even as a zombie.
    const auto end = Clock::now() + std::chrono::seconds(10);
    for (pid_t pid : killed)
      while (kill(pid, 0) == 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    THelperProcess p;
    p.start("bash", {ServerScript(), "start", QString::fromStdString(ServerDir())});
    ASSERT_TRUE(p.waitForFinished(15000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    ClockTheSink();
  }
  // The device number of a source: the one the program gives it for its whole life.
  int NumberOf(const std::string& name) {
    const auto entry = WaitForSource(name, svc.Connection());
    return entry ? static_cast<int>(entry->Number) : -1;
  }
  // The selector lists the microphone under its real number.
  FakeMixer::Device Microphone() {
    return FakeMixer::Capture("Test-Microphone", static_cast<uint32_t>(NumberOf("lumi_mic")));
  }
  // The capture streams of this process that the server has, by `pactl list source-outputs`
  // (-1 when pactl fails).
  int OurStreams() {
    QString out;
    if (server.Pactl({"list", "source-outputs"}, &out) != 0) return -1;
    const QString pid = QString("application.process.id = \"%1\"").arg(getpid());
    int n = 0;
    for (const QString& output : out.split("Source Output #"))
      n += output.contains("media.name = \"Lumivane capture\"") && output.contains(pid);
    return n;
  }
  int SourceCount() {
    EXPECT_GE(NumberOf("lumi_mic"), 0) << "the server's list was never read";
    return static_cast<int>(svc.Connection().Directory().Present().size());
  }

  TFormMain& Make(const std::function<void(TFormMain&)>& beforeFirstTick = {}) {
    form = std::make_unique<TFormMain>();
    // The start timer ticks only from the event loop, so this runs before capture starts.
    if (beforeFirstTick) beforeFirstTick(*form);
    form->show();
    return *form;
  }
  // Waits until the automatic start records and buffers arrive.
  TFormMain& Started() {
    auto& f = Make();
    EXPECT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Stop"; }, 5000));
    const int32_t frames = f.FrameTotal();
    EXPECT_TRUE(WaitUntil([&] { return f.FrameTotal() >= frames + 2 * 4410; }, 5000))
        << "no buffers arrive from the default input";
    return f;
  }
  QCheckBox* Box(int i) {
    return form->InputMixer->findChild<QCheckBox*>(QString("MixerWaveIn_%1").arg(i));
  }
  // Real sound arrives: a loud tone played into the null sink shows on the meter.
  void ExpectToneOnTheMeter(TFormMain& f) {
    Player play(Sine(2.0, 16384, 16384));
    EXPECT_TRUE(WaitUntil([&] { return f.LevelMeter1->LeftdB() > -12.0f; }, 5000))
        << "meter reads " << f.LevelMeter1->LeftdB() << " dB";
  }
  // The window shows a stopped capture, and says why exactly once.
  void ExpectStoppedWithOneCause(TFormMain& f, const std::string& cause) {
    ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Start"; }, 5000))
        << "the window never noticed the loss";
    ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }, 2000)) << "no cause was shown";
    Pump(300);
    ASSERT_EQ(errors.size(), 1u) << errors.back();
    EXPECT_EQ(errors[0].rfind("Capture stopped. " + cause, 0), 0u) << errors[0];
    EXPECT_EQ(f.LEDrun->Colour(), kLedClosed);
    EXPECT_FALSE(f.Running());
    EXPECT_FALSE(f.BasicAudioAnalyser1->Enabled());
    EXPECT_EQ(f.BasicAudioAnalyser1->State(), TWaveInState::wsClosed);
    EXPECT_EQ(f.LevelMeter1->LeftdB(), static_cast<float>(f.LevelMeter1->MindB()));
  }
  void ExpectRecording(TFormMain& f) {
    ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Stop"; }, 5000));
    EXPECT_EQ(f.LEDrun->Colour(), kLedOpen);
    EXPECT_TRUE(f.Running());
    ExpectToneOnTheMeter(f);
  }

  PrivateServer server;                          // before the watchdog, which needs its address
  ScopedEnv env{"PULSE_SERVER", server.server};  // before the connection's thread starts
  PulseWaveIn svc{std::make_shared<PulseConnection>()};
  Watchdog watchdog{std::chrono::seconds(40), ServerDir()};
  ScopedFakeMixer mixer;
  QTemporaryDir settingsDir;
  std::vector<std::string> errors;
  ErrorBox oldBox;
  Heartbeat heartbeat;
  std::unique_ptr<THelperProcess> reader;
  std::vector<pid_t> killed;
  std::unique_ptr<TFormMain> form;  // last, so it goes first
};

TEST_F(FaultPulse, KilledServerStopsCaptureOnceAndOneClickStartsAgainOnANewServer) {
  mixer.Devices = {Microphone()};
  auto& f = Started();
  ASSERT_NO_FATAL_FAILURE(KillServer());
  heartbeat.Start();
  ASSERT_NO_FATAL_FAILURE(ExpectStoppedWithOneCause(f, "The sound server connection was lost"));
  EXPECT_LT(heartbeat.Longest(), kLongestStall);

  heartbeat.Pause();
  ASSERT_NO_FATAL_FAILURE(RestartServer());
  f.ButtonRun->click();
  ASSERT_NO_FATAL_FAILURE(ExpectRecording(f));
  EXPECT_EQ(errors.size(), 1u) << errors.back();
}

TEST_F(FaultPulse, StartWithTheServerDownNamesTheCauseAndTheClickSequenceRecovers) {
  mixer.Devices = {Microphone()};
  auto& f = Started();
  ASSERT_NO_FATAL_FAILURE(KillServer());
  heartbeat.Start();
  ASSERT_NO_FATAL_FAILURE(ExpectStoppedWithOneCause(f, "The sound server connection was lost"));

  f.ButtonRun->click();  // nothing answers
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].rfind("Error 6 opening wave input - No sound server is running (", 0), 0u)
      << errors[1];
  EXPECT_FALSE(f.Running());
  EXPECT_EQ(f.ButtonRun->text(), "&Start");
  EXPECT_EQ(f.LEDrun->Colour(), kLedClosed);
  EXPECT_FALSE(f.BasicAudioAnalyser1->Enabled()) << "a failed open leaves nothing enabled";
  f.ButtonRun->click();  // every click tries again, and says so again
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[2], errors[1]);
  Pump(200);
  EXPECT_LT(heartbeat.Longest(), kLongestStall);

  heartbeat.Pause();
  ASSERT_NO_FATAL_FAILURE(RestartServer());
  f.ButtonRun->click();  // one click once the server is back
  ASSERT_NO_FATAL_FAILURE(ExpectRecording(f));
  EXPECT_EQ(errors.size(), 3u) << errors.back();
}

// A server that accepts connections and never answers (stopped, or hung): the window still
// shows and repaints at once, every open gives up after a second with the reason, and once
// the server runs again one click records, with no restart of the program.
TEST_F(FaultPulse, AStoppedServerNeverFreezesTheWindowAndOneClickRecordsOnceItRuns) {
  constexpr auto kAnswer = std::chrono::milliseconds(1500);  // a second of waiting, and slack
  const std::string noAnswer = "Error 6 opening wave input - The sound server does not answer.";
  ASSERT_TRUE(SignalServer(SIGSTOP));
  heartbeat.Start();
  const auto start = Clock::now();
  std::optional<Clock::time_point> painted;
  auto& f = Make([&](TFormMain& form) {
    auto* watch = new PaintWatch(&form, [&] {
      if (!painted) painted = Clock::now();
    });
    form.installEventFilter(watch);
  });
  ASSERT_TRUE(WaitUntil([&] { return painted.has_value(); }, 5000)) << "never painted";
  EXPECT_LT(*painted - start, std::chrono::milliseconds(1000));
  ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }, 5000)) << "the automatic start hangs";
  EXPECT_EQ(errors, std::vector<std::string>{noAnswer});
  Pump(100);
  EXPECT_LT(heartbeat.Longest(), kAnswer);
  heartbeat.Pause();
  EXPECT_EQ(f.ButtonRun->text(), "&Start");
  EXPECT_EQ(f.LEDrun->Colour(), kLedClosed);

  const auto click = Clock::now();
  f.ButtonRun->click();
  const auto answered = Clock::now() - click;
  EXPECT_LT(answered, kAnswer);
  auto ms = [](Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  std::printf("stopped server: painted %lld ms after start, longest stall %lld ms, click %lld ms\n",
              ms(*painted - start), static_cast<long long>(heartbeat.Longest().count()),
              ms(answered));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1], noAnswer);
  EXPECT_FALSE(f.BasicAudioAnalyser1->Enabled());

  ASSERT_TRUE(SignalServer(SIGCONT));
  ClockTheSink();
  f.ButtonRun->click();
  ASSERT_NO_FATAL_FAILURE(ExpectRecording(f));
  EXPECT_EQ(errors.size(), 2u) << errors.back();
}

// Starts that time out while the server is stopped (as it seems while a source wakes from
// suspend or a hung server recovers) asked for streams that the server creates once it runs
// again. None of them may stay there: after the next click the server has the one stream
// that records, and no other of the program's.
TEST_F(FaultPulse, StartsThatTimedOutLeaveNoStreamOnTheServerOnceItAnswersAgain) {
  const std::string noAnswer = "Error 6 opening wave input - The sound server does not answer.";
  mixer.Devices = {Microphone()};
  auto& f = Started();
  f.ButtonRun->click();
  ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Start"; }, 5000));
  ASSERT_TRUE(WaitUntil([&] { return OurStreams() == 0; }, 5000)) << OurStreams();

  ASSERT_TRUE(SignalServer(SIGSTOP));
  f.ButtonRun->click();
  f.ButtonRun->click();
  ASSERT_EQ(errors, (std::vector<std::string>{noAnswer, noAnswer}));
  ASSERT_TRUE(SignalServer(SIGCONT));
  ClockTheSink();
  f.ButtonRun->click();
  ASSERT_NO_FATAL_FAILURE(ExpectRecording(f));
  // The server answers the requests it had queued in order, long before the tone has played.
  EXPECT_TRUE(WaitUntil([&] { return OurStreams() == 1; }, 5000));
  Pump(300);
  EXPECT_EQ(OurStreams(), 1) << "streams given up on stay on the server";
  EXPECT_EQ(svc.Held().Streams, 1u);
  EXPECT_EQ(errors.size(), 2u) << errors.back();
}

TEST_F(FaultPulse, UnloadedSourceStopsCaptureNamingItAndOneClickStartsAgainWhenItIsBack) {
  const int mic = NumberOf("lumi_mic");
  const int monitor = NumberOf("lumi_null.monitor");
  ASSERT_GE(mic, 0);
  ASSERT_GE(monitor, 0);
  mixer.Devices = {FakeMixer::Capture("Monitor of Test-Output", static_cast<uint32_t>(monitor)),
                   FakeMixer::Capture("Test-Microphone", static_cast<uint32_t>(mic))};
  auto& f = Started();
  ASSERT_NE(Box(1), nullptr);
  Box(1)->click();
  ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Stop"; }, 5000));
  ASSERT_EQ(f.BasicAudioAnalyser1->DeviceID, static_cast<uint32_t>(mic));
  const int32_t frames = f.FrameTotal();
  ASSERT_TRUE(WaitUntil([&] { return f.FrameTotal() >= frames + 4410; }, 5000));

  ASSERT_EQ(server.Pactl({"unload-module", "module-remap-source"}), 0);
  heartbeat.Start();
  ASSERT_NO_FATAL_FAILURE(ExpectStoppedWithOneCause(
      f, "The capture input \"Test-Microphone\" is no longer available."));
  EXPECT_LT(heartbeat.Longest(), kLongestStall);

  heartbeat.Pause();
  ASSERT_EQ(server.Pactl({"load-module", "module-remap-source", "source_name=lumi_mic",
                          "master=lumi_null.monitor",
                          "source_properties=device.description=Test-Microphone"}),
            0);
  ASSERT_EQ(NumberOf("lumi_mic"), mic) << "the input is back under its old number";
  f.ButtonRun->click();
  ASSERT_NO_FATAL_FAILURE(ExpectRecording(f));
  EXPECT_EQ(f.BasicAudioAnalyser1->DeviceID, static_cast<uint32_t>(mic));
  EXPECT_EQ(errors.size(), 1u) << errors.back();
}

TEST_F(FaultPulse, MissingDeviceNumberNamesTheCauseAndEveryClickTriesAgain) {
  const int count = SourceCount();
  ASSERT_GT(count, 0);
  constexpr uint32_t kNeverGiven = 9999;
  mixer.Devices = {Microphone(), FakeMixer::Capture("Unplugged Interface", kNeverGiven)};
  auto& f = Started();
  const std::string expected = "Error 2 opening wave input - There is no capture input number " +
                               std::to_string(kNeverGiven) + "; the sound server has " +
                               std::to_string(count) + ".";
  heartbeat.Start();
  ASSERT_NE(Box(1), nullptr);
  Box(1)->click();
  ASSERT_EQ(errors, std::vector<std::string>{expected});
  EXPECT_EQ(f.BasicAudioAnalyser1->DeviceID, kNeverGiven) << "stays selected";
  EXPECT_TRUE(Box(1)->isChecked());
  EXPECT_FALSE(f.Running());
  EXPECT_EQ(f.ButtonRun->text(), "&Start");
  EXPECT_EQ(f.LEDrun->Colour(), kLedClosed);
  EXPECT_FALSE(f.BasicAudioAnalyser1->Enabled());

  // A new input does not take the missing number: the click still names the cause.
  heartbeat.Pause();
  ASSERT_EQ(
      server.Pactl({"load-module", "module-remap-source", "source_name=lumi_late",
                    "master=lumi_null.monitor", "source_properties=device.description=Late-Input"}),
      0);
  ASSERT_NE(NumberOf("lumi_late"), static_cast<int>(kNeverGiven));
  heartbeat.Start();
  f.ButtonRun->click();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors.back(), expected.substr(0, expected.rfind(';')) + "; the sound server has " +
                               std::to_string(count + 1) + ".");
  EXPECT_FALSE(f.Running());
  EXPECT_EQ(f.ButtonRun->text(), "&Start");
  EXPECT_LT(heartbeat.Longest(), kLongestStall);

  // The user picks an input that exists: it records at once.
  Box(0)->click();
  EXPECT_FALSE(f.Running()) << "capture was stopped, so choosing only selects";
  f.ButtonRun->click();
  ASSERT_NO_FATAL_FAILURE(ExpectRecording(f));
  EXPECT_EQ(errors.size(), 2u) << errors.back();
}

// A 1 kHz tone at 48 kHz: 48 frames a period there, 44.1 frames a period once converted to
// 44.1 kHz, so a buffer of 4,410 frames holds exactly 100 periods (200 zero crossings). Taken
// without conversion it would hold about 92 periods. The right channel is exactly minus half the
// left, which conversion keeps to within rounding.
TEST_F(FaultPulse, SourceAt48kHzIsRecordedConvertedTo44100Hz) {
  ASSERT_EQ(
      server.Pactl({"load-module", "module-null-sink", "sink_name=lumi_48k", "rate=48000",
                    "format=s16le", "channels=2", "sink_properties=device.description=Studio-48k"}),
      0);
  const int hz48 = NumberOf("lumi_48k.monitor");
  ASSERT_GE(hz48, 0);
  mixer.Devices = {Microphone(),
                   FakeMixer::Capture("Monitor of Studio-48k", static_cast<uint32_t>(hz48))};

  struct Taken {
    std::vector<TStereoFrame> frames;  // as captured, before the DC correction
    uint32_t bytes = 0;
    float meterL = 0, meterR = 0;  // the meter after this buffer
  };
  std::vector<Taken> taken;
  auto& f = Make([&](TFormMain& w) {
    TBasicAudioAnalyser& a = *w.BasicAudioAnalyser1;
    auto handler = a.OnData();
    a.SetOnData([&, handler](TWaveHeader& h) {
      if (a.DeviceID == static_cast<uint32_t>(hz48)) {
        Taken t;
        const auto* p = reinterpret_cast<const TStereoFrame*>(h.lpData);
        for (uint32_t i = 0; i < h.dwBytesRecorded / 4; ++i)
          t.frames.push_back({static_cast<int16_t>(p[i].Left + a.LeftOffset),
                              static_cast<int16_t>(p[i].Right + a.RightOffset)});
        t.bytes = h.dwBytesRecorded;
        t.meterL = w.LevelMeter1->LeftdB();
        t.meterR = w.LevelMeter1->RightdB();
        taken.push_back(std::move(t));
      }
      handler(h);
    });
  });
  ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Stop"; }, 5000));

  std::vector<TStereoFrame> tone(48000 * 4);
  for (size_t i = 0; i < tone.size(); ++i) {
    const auto half =
        static_cast<int16_t>(std::lround(8192 * std::sin(2 * M_PI * (i % 48) / 48.0)));
    tone[i] = {static_cast<int16_t>(2 * half), static_cast<int16_t>(-half)};
  }
  Player play(tone, "lumi_48k", 48000);
  ASSERT_NE(Box(1), nullptr);
  Box(1)->click();
  ASSERT_TRUE(WaitUntil([&] { return f.ButtonRun->text() == "&Stop"; }, 5000));

  // A buffer wholly inside the tone: every stretch of a period reaches near the crest.
  auto inTone = [](const Taken& t) {
    if (t.frames.size() != 4410) return false;
    for (size_t s = 0; s + 45 <= t.frames.size(); s += 45) {
      int peak = 0;
      for (size_t i = s; i < s + 45; ++i) peak = std::max(peak, std::abs(int{t.frames[i].Left}));
      if (peak < 12000) return false;
    }
    return true;
  };
  // Fifteen tone buffers in a row: long enough for the meter's smoothing to settle.
  auto run = [&] {
    int n = 0;
    for (auto& t : taken) n = inTone(t) ? n + 1 : 0;
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return run() >= 15; }, 8000))
      << "buffers from the 48 kHz input: " << taken.size();
  EXPECT_TRUE(errors.empty()) << errors.front();

  int streak = 0;
  for (size_t b = 0; b < taken.size(); ++b) {
    const Taken& t = taken[b];
    SCOPED_TRACE("buffer " + std::to_string(b));
    EXPECT_EQ(t.bytes, 4410u * 4);
    if (!inTone(t)) {
      streak = 0;
      continue;
    }
    ++streak;
    int crossings = 0, peak = 0;
    long double sumL = 0, sumR = 0;
    size_t firstMismatch = SIZE_MAX;
    for (size_t i = 0; i < t.frames.size(); ++i) {
      const int l = t.frames[i].Left, r = t.frames[i].Right;
      if (i > 0 && (t.frames[i - 1].Left < 0) != (l < 0)) ++crossings;
      peak = std::max(peak, std::abs(l));
      sumL += static_cast<long double>(l) * l;
      sumR += static_cast<long double>(r) * r;
      if (std::abs(2 * r + l) > 3 && firstMismatch == SIZE_MAX) firstMismatch = i;
    }
    EXPECT_EQ(firstMismatch, SIZE_MAX)
        << "frame " << firstMismatch << ": " << t.frames[firstMismatch].Left << ", "
        << t.frames[firstMismatch].Right << " is not a sample pair of the tone";
    EXPECT_NEAR(crossings, 200, 2) << "the tone's pitch changed: not converted to 44.1 kHz";
    EXPECT_NEAR(peak, 16384, 300);
    const auto scale = static_cast<long double>(t.frames.size()) * 32767.0L * 32767.0L;
    EXPECT_NEAR(MeanSquareToDB(static_cast<float>(sumL / scale)), -6.02, 0.1);
    EXPECT_NEAR(MeanSquareToDB(static_cast<float>(sumR / scale)), -12.04, 0.1);
    if (streak >= 12) {  // the meter's smoothing has settled on the tone
      EXPECT_NEAR(t.meterL, -6.02, 0.2);
      EXPECT_NEAR(t.meterR, -12.04, 0.2);
    }
    if (HasFailure()) break;  // one buffer's account is enough
  }
}

}  // namespace
