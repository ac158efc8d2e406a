// What a user sees, end to end: tones played into the private server, captured through the
// real service into the analyser, an off-screen meter and an off-screen X–Y display.
#include <gtest/gtest.h>

#include <algorithm>

#include "capture/AudioAnalyser.h"
#include "displays/LevelMeterAu.h"
#include "displays/LumivaneAu.h"
#include "pulse/PulseHelpers.h"

using namespace lumi;
using namespace lumi::test;

namespace {

class SignalPath : public ::testing::Test {
 protected:
  void SetUp() override {
    meter.SetBounds(0, 0, 33, 193);
    display.SetBounds(0, 0, 345, 345);
    display.AGCMaxGain = 10;
    analyser.LevelMeter = &meter;
    analyser.SetDisplay(&display);
    analyser.SetAutoStart(true);
    analyser.SetOnData([this](TWaveHeader& h) {
      // Count the buffers in a row that carry the tone all through (loud in every stretch of
      // 60 frames, more than half a period of the test tones), so waits start when the sound
      // arrives, and a player that stalls on a slow machine starts the count again: a gap
      // lowers the smoothed level.
      const auto* f = reinterpret_cast<const TStereoFrame*>(h.lpData);
      const uint32_t n = h.dwBytesRecorded / 4;
      bool full = n >= 60;
      for (uint32_t from = 0; full && from + 60 <= n; from += 60) {
        int peak = 0;
        for (uint32_t i = from; i < from + 60; ++i)
          peak = std::max(peak, std::abs(f[i].Left) + std::abs(f[i].Right));
        full = peak > 1000;
      }
      buffers = full ? buffers + 1 : 0;
    });
    analyser.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return analyser.State() == TWaveInState::wsRunning; }, 3000));
  }
  // Plays `frames` and runs the event loop until `settled` buffers in a row carrying the tone
  // have been handled. The meter smooths by three quarters a buffer, so 20 of them bring the
  // level within 0.02 dB of its final value. The player keeps a generous queue so that a
  // slow (sanitizer) build does not starve it.
  void PlayAndSettle(const std::vector<TStereoFrame>& frames, int settled) {
    buffers = 0;
    Player play(frames, "lumi_null", 44100, 250);
    ASSERT_TRUE(WaitUntil([&] { return buffers >= settled; }, 12000));
  }
  std::vector<TPoint> Trace() const {
    return std::vector<TPoint>(display.Points(), display.Points() + display.PointCount());
  }

  TLevelMeterAu meter;
  TLumivaneAu display;
  TBasicAudioAnalyser analyser;
  int buffers = 0;
};

TEST_F(SignalPath, SineAtMinusSixDecibelsReadsMinusSixOnBothBars) {
  PlayAndSettle(Sine(4.0, 16384, 16384), 20);
  EXPECT_NEAR(meter.LeftdB(), -6.02, 0.05);
  EXPECT_NEAR(meter.RightdB(), -6.02, 0.05);
}

TEST_F(SignalPath, LeftOnlyToneLeavesTheRightBarAtTheFloor) {
  PlayAndSettle(Sine(4.0, 16384, 0), 20);
  EXPECT_NEAR(meter.LeftdB(), -6.02, 0.1);
  EXPECT_LE(meter.RightdB(), meter.MindB());
}

TEST_F(SignalPath, TraceShapesFollowTheStereoPicture) {
  struct Case {
    const char* name;
    int16_t left, right;
    std::function<bool(const TPoint&)> onLine;
  } cases[] = {
      {"mono: vertical", 16384, 16384, [](const TPoint& p) { return p.x == 171; }},
      {"antiphase: horizontal", 16384, -16384, [](const TPoint& p) { return p.y == 171; }},
      // Left alone runs from bottom-right to top-left: x and y move together.
      {"left only: diagonal", 16384, 0,
       [](const TPoint& p) { return std::abs((p.x - 171) - (p.y - 171)) <= 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlayAndSettle(Sine(2.5, c.left, c.right), 12);
    auto trace = Trace();
    ASSERT_GT(trace.size(), 10u);
    for (const auto& p : trace) ASSERT_TRUE(c.onLine(p)) << "(" << p.x << ", " << p.y << ")";
    // Left positive lies towards the top-left.
    if (c.right == 0) {
      auto top =
          std::min_element(trace.begin(), trace.end(), [](auto& a, auto& b) { return a.y < b.y; });
      EXPECT_LT(top->x, 171);
    }
  }
}

TEST_F(SignalPath, SettledGainPutsTheLoudestPointOnTheEdge) {
  PlayAndSettle(Sine(4.0, 16384, 16384), 20);
  // At the target gain a mono peak reaches the top or bottom edge; on the buffers drawn with
  // the raised gain it goes past it and is clipped.
  auto trace = Trace();
  ASSERT_FALSE(trace.empty());
  int extreme = 0;
  for (const auto& p : trace) extreme = std::max(extreme, std::abs(p.y - 171));
  EXPECT_GE(extreme, 170);
  EXPECT_NEAR(display.Gain(), 2.0, 0.25);  // 32768 / 16384, or 10% above it
}

}  // namespace
