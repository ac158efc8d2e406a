// The capture device on a real PulseAudio server: tones through the null sink, buffer
// continuity, prompt close and a server or source that goes away.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include "capture/WaveIn.h"
#include "platform/ExceptionHandler.h"
#include "platform/pulse/PulseWaveIn.h"
#include "pulse/PulseHelpers.h"
#include "pulse/StreamLatency.h"

using namespace lumi;
using namespace lumi::test;

namespace {

struct Captured {
  std::vector<std::vector<TStereoFrame>> buffers;
  std::vector<std::thread::id> threads;
  int opens = 0, closes = 0;
};

std::unique_ptr<TWaveIn> MakeRecorder(Captured& c) {
  auto w = std::make_unique<TWaveIn>();
  w->SetAutoStart(true);
  w->SetOnOpen([&c](TWaveIn*) { ++c.opens; });
  w->SetOnClose([&c](TWaveIn*) { ++c.closes; });
  w->SetOnData([&c](TWaveHeader& h) {
    auto* f = reinterpret_cast<TStereoFrame*>(h.lpData);
    c.buffers.emplace_back(f, f + h.dwBytesRecorded / 4);
    c.threads.push_back(std::this_thread::get_id());
  });
  return w;
}

// Two seconds of a ramp in steps of 2 on the left, its negation on the right. Odd values
// only: never silence, and every value can be negated.
std::vector<TStereoFrame> OddRamp() {
  std::vector<TStereoFrame> ramp(44100 * 2);
  for (size_t i = 0; i < ramp.size(); ++i) {
    const auto v = static_cast<int16_t>(static_cast<uint16_t>(i * 2 + 1));
    ramp[i] = {v, static_cast<int16_t>(-v)};
  }
  return ramp;
}

TEST(CapturePulse, SourcesAreListedWithMonitorsAndTheDefault) {
  PulseConnection& connection = *ProgramConnection();
  const auto monitor = WaitForSource("lumi_null.monitor", connection);
  ASSERT_TRUE(monitor.has_value());
  EXPECT_TRUE(monitor->Monitor);
  EXPECT_EQ(monitor->MonitorOfSink, "lumi_null");
  EXPECT_EQ(connection.Directory().DefaultSource(), "lumi_mic");
  EXPECT_EQ(FindInput(connection.Directory(), "@DEFAULT_MONITOR@"), monitor->Number);
}

TEST(CapturePulse, ToneArrivesInFullBuffersOnTheOwningThread) {
  Captured c;
  auto w = MakeRecorder(c);
  w->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return w->State() == TWaveInState::wsRunning; }, 3000));
  // A square wave of period 90 frames: any 4,410 frames hold 49 whole periods, so the mean
  // of a buffer inside the tone is exactly 0 and its peak exactly the amplitude.
  std::vector<TStereoFrame> square(88200);
  for (size_t i = 0; i < square.size(); ++i)
    square[i] = (i % 90) < 45 ? TStereoFrame{16384, -8192} : TStereoFrame{-16384, 8192};
  Player play(square);
  // Wait until buffers that are wholly inside the tone have arrived.
  auto loud = [&] {
    int n = 0;
    for (auto& b : c.buffers) {
      bool inside = true;
      for (auto& f : b) inside &= std::abs(f.Left) == 16384;
      n += inside;
    }
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return loud() >= 5; }, 5000)) << "buffers: " << c.buffers.size();
  w->SetEnabled(false);
  for (auto& id : c.threads) EXPECT_EQ(id, std::this_thread::get_id());
  int checked = 0;
  for (auto& b : c.buffers) {
    ASSERT_EQ(b.size(), 4410u);
    bool inside = true;
    long long sumL = 0, sumR = 0;
    for (auto& f : b) {
      inside &= std::abs(f.Left) == 16384 && std::abs(f.Right) == 8192;
      sumL += f.Left;
      sumR += f.Right;
    }
    if (!inside) continue;  // silence, or the tone's start or end
    EXPECT_EQ(sumL, 0);
    EXPECT_EQ(sumR, 0);
    ++checked;
  }
  EXPECT_GE(checked, 5);
}

TEST(CapturePulse, RampCrossesBufferBoundariesWithoutLossOrRepeat) {
  Captured c;
  auto w = MakeRecorder(c);
  w->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return w->State() == TWaveInState::wsRunning; }, 3000));
  const std::vector<TStereoFrame> ramp = OddRamp();
  // A generous queue for the player: one that runs dry on a slow (sanitizer) build makes the
  // server rewind its sink, and the monitor then skips or repeats what it had sent.
  Player play(ramp, "lumi_null", 44100, 250);
  // Keep the event loop running: buffers are only handed back between events.
  ASSERT_TRUE(WaitUntil([&] { return c.buffers.size() >= 30; }, 8000));
  w->SetEnabled(false);
  std::vector<TStereoFrame> all;
  for (auto& b : c.buffers) all.insert(all.end(), b.begin(), b.end());
  // The server may cut a few milliseconds at the very start of a playback (the sink rewinds
  // under the monitor), so follow the ramp from its first sample that arrived.
  size_t start = 0;
  while (start < all.size() && (all[start].Left == 0 || all[start].Right != -all[start].Left))
    ++start;
  ASSERT_LT(start, all.size()) << "the ramp never arrived";
  // Silence is never part of the ramp (its values are odd): it is the player falling behind
  // on a busy machine, or the end of playback. Across it the ramp must go on where it was.
  size_t run = 1;
  size_t last = start;
  for (size_t i = start + 1; i < all.size(); ++i) {
    if (all[i].Left == 0 && all[i].Right == 0) continue;
    ASSERT_EQ(static_cast<uint16_t>(all[i].Left - all[last].Left), 2u) << "break at frame " << i;
    ASSERT_EQ(all[i].Right, static_cast<int16_t>(-all[i].Left));
    last = i;
    ++run;
  }
  EXPECT_GT(run, ramp.size() - 4410)
      << "most of the ramp arrived, in order, across " << run / 4410 << " buffer boundaries";
}

// A live picture's tap gets every frame the buffers get, in the same order, and gets them a
// fraction of a buffer at a time: the server delivers in sixtieths of a second while it is on.
TEST(CapturePulse, ATapGetsTheBuffersFramesAheadOfTheirBuffer) {
  Captured c;
  auto w = MakeRecorder(c);
  auto tap = std::make_shared<TFrameTap>();
  w->SetFrameTap(tap);
  w->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return w->State() == TWaveInState::wsRunning; }, 3000));
  const std::vector<TStereoFrame> ramp = OddRamp();
  Player play(ramp);
  std::vector<TStereoFrame> tapped;
  int deliveries = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (tap->Drain(tapped) > 0) ++deliveries;
        return c.buffers.size() >= 12;
      },
      8000));
  w->SetEnabled(false);
  tap->Drain(tapped);
  std::vector<TStereoFrame> all;
  for (auto& b : c.buffers) all.insert(all.end(), b.begin(), b.end());
  ASSERT_GE(tapped.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(tapped[i].Left, all[i].Left) << "frame " << i;
    ASSERT_EQ(tapped[i].Right, all[i].Right) << "frame " << i;
  }
  EXPECT_GE(deliveries, 2 * static_cast<int>(c.buffers.size()))
      << "the tap got its frames a buffer at a time";
  EXPECT_EQ(tap->Overflowed(), 0u);
}

// The server delivers in short fragments only while a tap takes the frames as they come: not
// before a tap is attached, nor while its reader rests waiting to be woken (silence), and
// again once a sound wakes it.
TEST(CapturePulse, ATapWhoseReaderRestsIsFedInTheUsualFragments) {
  Captured c;
  auto w = MakeRecorder(c);
  w->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return w->State() == TWaveInState::wsRunning; }, 3000));
  const auto fragmentUs = [] {
    THelperProcess p;
    p.start("pactl", {"list", "source-outputs"});
    p.waitForFinished(5000);
    return StreamFragmentUs(QString::fromLocal8Bit(p.readAllStandardOutput()), getpid());
  };
  long last = -1;
  const auto waitFor = [&](const std::function<bool(long)>& want) {
    return WaitUntil([&] { return want(last = fragmentUs()); }, 5000);
  };
  ASSERT_TRUE(waitFor([](long f) { return f > 0; })) << "the server lists no stream of ours";
  const long usual = last;
  const auto isShort = [usual](long f) { return f > 0 && f < usual * 2 / 3; };
  const auto isUsual = [usual](long f) { return std::labs(f - usual) <= usual / 10; };

  auto tap = std::make_shared<TFrameTap>();
  w->SetFrameTap(tap);
  EXPECT_TRUE(waitFor(isShort)) << "tapped: " << last << " µs, untapped " << usual << " µs";
  tap->ArmWake({0, 0}, {0, 0});  // at rest in the silence of the idle sink
  EXPECT_TRUE(waitFor(isUsual)) << "resting: " << last << " µs, untapped " << usual << " µs";
  EXPECT_TRUE(tap->WakeArmed()) << "the idle sink is not silent";
  Player play(OddRamp());
  EXPECT_TRUE(WaitUntil([&] { return !tap->WakeArmed(); }, 3000)) << "the sound did not wake it";
  EXPECT_TRUE(waitFor(isShort)) << "woken: " << last << " µs, untapped " << usual << " µs";
  w->SetEnabled(false);
}

TEST(CapturePulse, CloseWhileQueuedReturnsPromptlyWithBothBuffersHandedBack) {
  Captured c;
  auto w = MakeRecorder(c);
  w->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return c.buffers.size() >= 2; }, 5000));
  const auto t0 = std::chrono::steady_clock::now();
  w->SetEnabled(false);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::milliseconds(TWaveIn::kCloseWaitMs)) << "closed by its own notice";
  EXPECT_EQ(c.closes, 1);
  std::set<TWaveHeader*> back;
  while (auto n = w->NoticeWindow().Take(NoticeKind::Data, std::chrono::milliseconds(0)))
    back.insert(n->Header);
  EXPECT_EQ(back, (std::set<TWaveHeader*>{w->Header(0), w->Header(1)}));
}

TEST(CapturePulse, MissingDeviceNumberNamesTheCause) {
  Captured c;
  auto w = MakeRecorder(c);
  w->DeviceID = 77;
  try {
    w->SetEnabled(true);
    FAIL() << "opened a device that does not exist";
  } catch (const EWaveInError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Error 2 opening wave input - There is no capture input number 77", 0),
              0u)
        << e.what();
  }
  // A device chosen by number records too.
  w->DeviceID = NumberOf("lumi_mic");
  w->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return c.buffers.size() >= 1; }, 5000));
}

// The loop's wait fails (poll() with an error other than an interruption): every open device
// is lost with that cause, and the thread goes on, so the next open records.
TEST(CapturePulse, AFailedWaitLosesEveryDeviceWithItsCauseAndTheNextOpenRecords) {
  auto connection = std::make_shared<PulseConnection>();
  PulseWaveIn svc{connection};
  SetWaveInService(&svc);
  Captured c;
  auto w = MakeRecorder(c);
  w->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return c.buffers.size() >= 1; }, 5000));
  connection->Loop().FailNextWait(EBADF);
  ASSERT_TRUE(WaitUntil([&] { return c.closes == 1; }, 5000)) << "the failure went unheard";
  EXPECT_EQ(w->State(), TWaveInState::wsClosed);
  EXPECT_NE(w->LostCause().find("The sound server connection failed (Bad file descriptor)"),
            std::string::npos)
      << w->LostCause();
  const size_t before = c.buffers.size();
  w->SetEnabled(true);
  EXPECT_TRUE(WaitUntil([&] { return c.buffers.size() >= before + 2; }, 5000))
      << "the capture thread did not go on";
  EXPECT_EQ(c.opens, 2);
  w.reset();
  SetWaveInService(nullptr);
}

class ServerLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started) << "the second private server did not start";
    SetWaveInService(&svc);
    old = SetErrorBox([this](const std::string& m) { errors.push_back(m); });
  }
  void TearDown() override {
    SetWaveInService(nullptr);
    SetErrorBox(old);
  }
  PrivateServer server;
  ScopedEnv env{"PULSE_SERVER", server.server};  // before the connection's thread starts
  PulseWaveIn svc{std::make_shared<PulseConnection>()};
  std::vector<std::string> errors;
  ErrorBox old;
};

TEST_F(ServerLossTest, KilledServerEndsInACloseNotAHang) {
  Captured c;
  auto w = MakeRecorder(c);
  w->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return c.buffers.size() >= 1; }, 5000));
  server.Stop();
  ASSERT_TRUE(WaitUntil([&] { return c.closes == 1; }, 5000));
  EXPECT_EQ(w->State(), TWaveInState::wsClosed);
  EXPECT_NE(w->LostCause().find("sound server"), std::string::npos) << w->LostCause();
  EXPECT_FALSE(w->Enabled());
  try {
    w->SetEnabled(true);
    FAIL() << "opened with no server";
  } catch (const EWaveInError& e) {
    EXPECT_NE(std::string(e.what()).find("No sound server"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(errors.empty());
}

// The connection goes while an Open waits for the server to create its stream: the loop's
// wait fails (the connection is dropped at once), or the server is killed. The connection
// then frees its context while the Open still has it; the Open reports the lost connection
// and reads nothing freed (the sanitizer builds watch that). After a failed wait the server
// is still there, and the next open records.
TEST_F(ServerLossTest, ConnectionLostWhileAnOpenWaitsForItsStreamIsReported) {
  const std::string lost = "Error 6 opening wave input - The sound server connection was lost.";
  struct Case {
    const char* name;
    std::function<void()> before;  // right before the Open
    std::function<void()> during;  // on another thread while the Open waits
    bool serverStays;
  };
  const Case cases[] = {
      // The loop is idle, so the next wait is the one after it has sent the Open's request.
      {"failed wait", [&] { svc.Connection().Loop().FailNextWait(EBADF); }, nullptr, true},
      // Stopped, the server cannot answer before it dies.
      {"killed server", [&] { ASSERT_TRUE(server.Signal(SIGSTOP)); },
       [&] {
         std::this_thread::sleep_for(std::chrono::milliseconds(400));
         server.Signal(SIGKILL);
       },
       false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ASSERT_NE(NumberOf("lumi_mic", svc.Connection()), WAVE_MAPPER) << "the server is not listed";
    WaitUntil([] { return false; }, 200);  // whatever the listing stirred up has passed
    Captured c;
    auto w = MakeRecorder(c);
    tc.before();
    std::thread other;
    if (tc.during) other = std::thread(tc.during);
    std::string error;
    try {
      w->SetEnabled(true);
    } catch (const EWaveInError& e) {
      error = e.what();
    }
    if (other.joinable()) other.join();
    EXPECT_EQ(error, lost);
    EXPECT_EQ(c.opens, 0);
    EXPECT_EQ(svc.Held().Devices, 0u);
    if (!tc.serverStays) continue;
    w->SetEnabled(false);
    w->SetEnabled(true);
    EXPECT_TRUE(WaitUntil([&] { return c.buffers.size() >= 2; }, 5000))
        << "no recording after the connection came back";
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ServerLossTest, UnloadedSourceEndsInACloseWithItsName) {
  Captured c;
  auto w = MakeRecorder(c);
  w->DeviceID = NumberOf("lumi_mic", svc.Connection());
  w->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return c.buffers.size() >= 1; }, 5000));
  ASSERT_EQ(server.Pactl({"unload-module", "module-remap-source"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return c.closes == 1; }, 5000));
  EXPECT_NE(w->LostCause().find("Test-Microphone"), std::string::npos) << w->LostCause();
  // Recording can start again on what the server still has.
  w->DeviceID = WAVE_MAPPER;
  w->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return c.opens == 2; }, 5000));
}

}  // namespace
