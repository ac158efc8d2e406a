// The live picture's driver on its own, on a clock the test sets: it rests while nobody can
// see the display (no steps, no tap) and starts again from an empty picture, a settled picture
// wakes at the first frame unlike those that settled it, the timer keeps the screen's period,
// and frame-driven steps come only from the window's frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "displays/LiveDriver.h"

using namespace lumi;

namespace {

struct FakeClient : TLiveDriver::IClient {
  struct TStep {
    double Seconds, Now;
    bool TakeAll;
  };
  std::vector<TStep> Steps;
  size_t Queued = 0;
  std::vector<double> Captured;
  std::optional<int> Timer;  // the timer's wait while it runs
  int Requests = 0;          // frames asked of the window
  bool HasWindow = true;
  int Rests = 0, Wakes = 0, Clears = 0, Repaints = 0;
  std::shared_ptr<TFrameTap> Attached;
  std::optional<std::pair<TStereoFrame, TStereoFrame>> Armed;
  // What each step answers, and what it does first (as the capture thread may meanwhile).
  bool More = true;
  std::function<void()> DuringStep;

  void QueueFrames(const TStereoFrame*, size_t Count, double At) override {
    Queued += Count;
    Captured.push_back(At);
  }
  bool StepPicture(double Seconds, bool TakeAll, double Now) override {
    Steps.push_back({Seconds, Now, TakeAll});
    if (DuringStep) DuringStep();
    return More;
  }
  void StartTimer(int Milliseconds) override { Timer = Milliseconds; }
  void StopTimer() override { Timer.reset(); }
  bool RequestFrame() override {
    if (HasWindow) ++Requests;
    return HasWindow;
  }
  void PostRest() override { ++Rests; }
  void PostWake() override { ++Wakes; }
  void AttachTap(const std::shared_ptr<TFrameTap>& Tap) override { Attached = Tap; }
  void ClearPicture() override { ++Clears; }
  void Repaint() override { ++Repaints; }
  void WakeArmed(TStereoFrame Low, TStereoFrame High) override { Armed = {{Low, High}}; }
};

class LiveDriverTest : public ::testing::Test {
 protected:
  // The tap's time point for `seconds` on the test's clock.
  static TFrameTap::TClock::time_point At(double seconds) {
    return TFrameTap::TClock::time_point(std::chrono::duration_cast<TFrameTap::TClock::duration>(
        std::chrono::duration<double>(seconds)));
  }
  void Push(const std::vector<TStereoFrame>& frames) {
    ASSERT_NE(driver.Tap(), nullptr);
    driver.Tap()->Push(frames.data(), frames.size(), At(now));
  }
  // Live on a source, stepping.
  void StartLive() {
    driver.SetLive(true);
    driver.SetSource(true);
    driver.FramesArrived();
    ASSERT_TRUE(driver.Stepping());
  }
  // The timer's wait passes and it fires.
  void Fire(TLiveDriver& d) {
    ASSERT_TRUE(client.Timer.has_value()) << "no step is due";
    now += *client.Timer / 1000.0;
    d.TimerDue();
  }

  double now = 100.0;
  FakeClient client;
  TLiveDriver driver{client, [this] { return now; }};
};

// Hidden or not exposed, from the event loop's next round: no steps, the tap off the source,
// nothing that arrives wakes it. Back, it starts at once from an empty picture with a new tap.
TEST_F(LiveDriverTest, NobodySeesItItRestsWithoutATapAndStartsCleanWhenBack) {
  const struct {
    const char* name;
    std::function<void(TLiveDriver&)> away, back;
  } cases[] = {
      {"hidden", [](TLiveDriver& d) { d.Hidden(); }, [](TLiveDriver& d) { d.Shown(); }},
      {"not exposed", [](TLiveDriver& d) { d.Exposed(false); },
       [](TLiveDriver& d) { d.Exposed(true); }},
      {"hidden and not exposed, shown",
       [](TLiveDriver& d) {
         d.Exposed(false);
         d.Hidden();
       },
       [](TLiveDriver& d) { d.Shown(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client = FakeClient{};
    TLiveDriver d(client, [this] { return now; });
    d.SetLive(true);
    d.SetSource(true);
    d.FramesArrived();
    ASSERT_TRUE(d.Stepping());
    const std::shared_ptr<TFrameTap> first = client.Attached;
    ASSERT_NE(first, nullptr);

    c.away(d);
    EXPECT_EQ(client.Rests, 1) << "one rest posted";
    EXPECT_TRUE(d.Stepping()) << "rested before the event loop's next round";
    d.RestDue();
    EXPECT_TRUE(d.Resting());
    EXPECT_FALSE(d.Stepping());
    EXPECT_FALSE(client.Timer.has_value()) << "the timer still runs";
    EXPECT_EQ(d.Tap(), nullptr);
    EXPECT_EQ(client.Attached, nullptr) << "the tap is still on the source";
    d.FramesArrived();
    EXPECT_FALSE(d.Stepping()) << "frames woke a display nobody sees";

    const int clears = client.Clears;
    const size_t steps = client.Steps.size();
    c.back(d);
    EXPECT_FALSE(d.Resting());
    EXPECT_TRUE(d.Stepping());
    EXPECT_TRUE(client.Timer.has_value());
    EXPECT_GT(client.Clears, clears) << "not from an empty picture";
    EXPECT_EQ(client.Steps.size(), steps);
    EXPECT_GT(client.Repaints, 0);
    ASSERT_NE(client.Attached, nullptr);
    EXPECT_EQ(client.Attached, d.Tap());
    EXPECT_NE(client.Attached, first) << "the tap from before the rest";

    // Away and back before the event loop comes round: no rest at all.
    c.away(d);
    c.back(d);
    d.RestDue();
    EXPECT_FALSE(d.Resting());
    EXPECT_TRUE(d.Stepping());
    EXPECT_NE(client.Attached, nullptr);
  }
}

// A step that leaves the picture settled stops the steps and arms the tap with the range of
// the frames it drained: frames inside it neither wake nor pile up; the first outside wakes.
TEST_F(LiveDriverTest, SettledItWakesAtTheFirstFrameUnlikeThoseThatSettledIt) {
  const struct {
    const char* name;
    TStereoFrame frame;
    bool wakes;
  } cases[] = {
      {"the same silence", {0, 0}, false},
      {"inside the range", {-3, 2}, false},
      {"left above", {4, 0}, true},
      {"right below", {0, -3}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client = FakeClient{};
    TLiveDriver d(client, [this] { return now; });
    d.SetLive(true);
    d.SetSource(true);
    std::vector<TStereoFrame> settling(735, TStereoFrame{0, 0});
    settling[10] = {-3, 2};
    settling[20] = {3, -2};
    d.Tap()->Push(settling.data(), settling.size(), At(now));
    d.FramesArrived();
    client.More = false;
    Fire(d);
    EXPECT_EQ(client.Queued, settling.size());
    ASSERT_EQ(client.Captured.size(), 1u);
    EXPECT_NEAR(client.Captured[0], now - client.Steps.back().Seconds, 1e-6)
        << "the capture time is not on the driver's clock";
    EXPECT_TRUE(client.Steps.back().TakeAll);
    EXPECT_FALSE(d.Stepping());
    EXPECT_FALSE(client.Timer.has_value());
    ASSERT_TRUE(client.Armed.has_value());
    EXPECT_EQ(client.Armed->first.Left, -3);
    EXPECT_EQ(client.Armed->first.Right, -2);
    EXPECT_EQ(client.Armed->second.Left, 3);
    EXPECT_EQ(client.Armed->second.Right, 2);
    ASSERT_TRUE(d.WakeArmed());

    const std::vector<TStereoFrame> more(735, c.frame);
    d.Tap()->Push(more.data(), more.size(), At(now));
    EXPECT_EQ(client.Wakes, c.wakes ? 1 : 0);
    EXPECT_EQ(d.Tap()->Pending(), c.wakes) << "kept or dropped wrongly";
    EXPECT_EQ(d.WakeArmed(), !c.wakes);
    if (!c.wakes) continue;
    d.FramesArrived();  // the posted wake
    EXPECT_TRUE(d.Stepping());
    client.More = true;
    Fire(d);
    EXPECT_EQ(client.Queued, settling.size() + more.size());
  }
}

// A frame pushed after the step drained the tap but before the wake was armed is checked by
// no one: the steps go on to show it.
TEST_F(LiveDriverTest, AFramePushedBeforeTheArmingKeepsTheStepsGoing) {
  StartLive();
  client.More = false;
  const std::vector<TStereoFrame> click(1, TStereoFrame{9000, 9000});
  client.DuringStep = [&] { Push(click); };
  Fire(driver);
  EXPECT_TRUE(driver.Stepping());
  EXPECT_TRUE(client.Timer.has_value());
  EXPECT_FALSE(driver.WakeArmed());
  client.DuringStep = nullptr;
  client.More = true;
  Fire(driver);
  EXPECT_EQ(client.Queued, 1u);
}

// The timer's waits are whole milliseconds, yet the steps keep the period on average and
// never drift; a late step counts anew, and a new screen's period applies from now.
TEST_F(LiveDriverTest, TimerStepsKeepThePeriod) {
  const struct {
    double period;
    int shortest, longest;
  } cases[] = {{1.0 / 60, 16, 17}, {1.0 / 144, 6, 7}, {1.0 / 50, 20, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    client = FakeClient{};
    TLiveDriver d(client, [this] { return now; });
    d.SetPeriod(c.period);
    d.SetLive(true);
    const double start = now;
    d.FramesArrived();
    constexpr int kSteps = 600;
    for (int i = 0; i < kSteps; ++i) {
      ASSERT_TRUE(client.Timer.has_value());
      EXPECT_GE(*client.Timer, c.shortest);
      EXPECT_LE(*client.Timer, c.longest);
      const double before = now;
      now += *client.Timer / 1000.0;
      d.TimerDue();
      ASSERT_EQ(client.Steps.size(), static_cast<size_t>(i + 1));
      EXPECT_DOUBLE_EQ(client.Steps.back().Seconds, now - before);
      EXPECT_EQ(client.Steps.back().Now, now);
      EXPECT_FALSE(client.Steps.back().TakeAll) << "no tap";
    }
    EXPECT_NEAR(now - start, kSteps * c.period, 0.001) << "the steps drift";
    // A step 100 ms late: the next wait is a whole period from it.
    now += 0.1;
    d.TimerDue();
    EXPECT_EQ(*client.Timer, static_cast<int>(std::lround(c.period * 1000)));
  }
  // Another screen's period, from now.
  StartLive();
  driver.NewPeriod(1.0 / 30);
  ASSERT_TRUE(client.Timer.has_value());
  EXPECT_EQ(*client.Timer, 33);
  EXPECT_EQ(driver.Interval(), 33);
}

// Frame driven, each of the window's frames asked for is one step, timed by the clock, and
// asks for the next; a frame not asked for, or a window that went, steps nothing. Without a
// window to ask the timer paces.
TEST_F(LiveDriverTest, FrameDrivenEachFrameAskedForIsOneStep) {
  driver.SetFrameDriven(true);
  StartLive();
  EXPECT_EQ(client.Requests, 1);
  EXPECT_FALSE(client.Timer.has_value()) << "a timer besides the frames";
  for (int i = 0; i < 3; ++i) {
    now += 0.007 * (i + 1);  // a compositor's frames need not keep the screen's period
    EXPECT_TRUE(driver.FrameDue());
    ASSERT_EQ(client.Steps.size(), static_cast<size_t>(i + 1));
    EXPECT_NEAR(client.Steps.back().Seconds, 0.007 * (i + 1), 1e-9);
    EXPECT_EQ(client.Requests, i + 2);
  }
  // A step that settles the picture asks for no frame: the next steps nothing.
  client.More = false;
  now += 1.0 / 60;
  EXPECT_TRUE(driver.FrameDue());
  ASSERT_FALSE(driver.Stepping());
  EXPECT_EQ(client.Requests, 4);
  EXPECT_FALSE(driver.FrameDue()) << "a frame not asked for stepped";
  EXPECT_EQ(client.Steps.size(), 4u);

  // The window goes with a frame asked for; a new one never gets asked: the timer paces.
  client.More = true;
  driver.FramesArrived();
  const size_t steps = client.Steps.size();
  driver.FrameRequestLost();
  EXPECT_FALSE(driver.FrameDue());
  EXPECT_EQ(client.Steps.size(), steps);
  client.HasWindow = false;
  driver.SetLive(false);
  driver.SetLive(true);
  driver.FramesArrived();
  EXPECT_TRUE(client.Timer.has_value()) << "no window and no timer";
}

}  // namespace
