// The opt-in extras end to end: tones played into the private server, captured through the
// real service into the analyser, an off-screen X–Y display and the correlation strip.
#include <gtest/gtest.h>

#include <cmath>

#include "capture/AudioAnalyser.h"
#include "displays/LumivaneAu.h"
#include "displays/StereoStripAu.h"
#include "pulse/PulseHelpers.h"

using namespace lumi;
using namespace lumi::test;

namespace {

// A pair of sines, the right `degrees` behind the left; 50 Hz is 882 frames a period.
std::vector<TStereoFrame> Pair(double seconds, double hz, double degrees, double amp) {
  std::vector<TStereoFrame> out(static_cast<size_t>(seconds * 44100));
  for (size_t i = 0; i < out.size(); ++i) {
    const double a = 2 * M_PI * hz * static_cast<double>(i) / 44100.0;
    out[i] = {static_cast<int16_t>(std::lround(amp * std::sin(a))),
              static_cast<int16_t>(std::lround(amp * std::sin(a - degrees * M_PI / 180.0)))};
  }
  return out;
}

class Extras : public ::testing::Test {
 protected:
  void SetUp() override {
    display.SetBounds(0, 0, 345, 345);
    display.AGCMaxGain = 10;
    strip.SetBounds(0, 351, 345, TStereoStripAu::kStripHeight);
    analyser.SetDisplay(&display);
    analyser.SetAutoStart(true);
    analyser.Readings = &readings;
    strip.SetReadings(&readings);
    analyser.SetOnData([this](TWaveHeader& h) {
      const auto* f = reinterpret_cast<const TStereoFrame*>(h.lpData);
      const auto n = static_cast<int32_t>(h.dwBytesRecorded / 4);
      strip.Refresh();
      // Count the buffers that carry the tone from their first frame to their last.
      auto loud = [&](int32_t from) {
        int peak = 0;
        for (int32_t i = from; i < from + 900 && i < n; ++i)
          peak = std::max(peak, std::abs(f[i].Left) + std::abs(f[i].Right));
        return peak > 1000;
      };
      if (n >= 900 && loud(0) && loud(n - 900)) ++buffers;
    });
    analyser.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return analyser.State() == TWaveInState::wsRunning; }, 3000));
  }
  // Runs the event loop until `count` more buffers carrying the tone have been handled.
  bool Settle(int count) {
    const int start = buffers;
    return WaitUntil([&] { return buffers >= start + count; }, 8000);
  }
  // The quadrants around the centre that the trace's points reach, one bit each.
  int Quadrants() const {
    std::vector<TPoint> points = display.WholePoints();
    if (points.empty()) points.assign(display.Points(), display.Points() + display.PointCount());
    int q = 0;
    for (const TPoint& p : points) {
      if (p.x > 171 && p.y < 171) q |= 1;
      if (p.x < 171 && p.y < 171) q |= 2;
      if (p.x < 171 && p.y > 171) q |= 4;
      if (p.x > 171 && p.y > 171) q |= 8;
    }
    return q;
  }

  TLumivaneAu display;
  TReadings readings;
  TStereoStripAu strip;
  TBasicAudioAnalyser analyser;
  int buffers = 0;
};

TEST_F(Extras, FiftyHertzNinetyDegreesApartIsARingOnlyWithTheWholeBuffer) {
  Player play(Pair(6.0, 50, 90, 16000));
  ASSERT_TRUE(Settle(6));  // the gain settles
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(Settle(1));
    EXPECT_NE(Quadrants(), 0xF) << "by default 343 frames: an arc of 140 degrees";
  }
  display.WholeBuffer = true;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(Settle(1));
    EXPECT_EQ(Quadrants(), 0xF) << "the whole buffer: a closed ring";
  }
  // The pair is in quadrature: no correlation, equal peaks of 16000 (-6.2 dBFS), no clip.
  EXPECT_NEAR(strip.CorrelationValue(), 0.0f, 0.05f);
  EXPECT_NEAR(strip.PeakLeftdB(), -6.22f, 0.1f);
  EXPECT_NEAR(strip.PeakRightdB(), -6.22f, 0.1f);
  EXPECT_FALSE(strip.ClipLeftLit());
  EXPECT_FALSE(strip.ClipRightLit());
}

// The live picture on a real server, driven by its own timer: a 50 Hz pair in quadrature is a
// ring once its first buffers are played out, a mono tone a vertical streak, and after the
// sound stops the picture fades out within five time constants.
TEST_F(Extras, LivePictureDrawsTheRingAndTheStreakAndFadesOut) {
  display.SetLivePicture(true);
  auto lit = [&](int x0, int x1, int y0, int y1) {
    const TAfterglow& g = display.LiveGlow();
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (g.Intensity(x, y) > 0.05f) return true;
    return false;
  };
  auto quadrants = [&] {
    return (lit(180, 345, 0, 165) ? 1 : 0) | (lit(0, 165, 0, 165) ? 2 : 0) |
           (lit(0, 165, 180, 345) ? 4 : 0) | (lit(180, 345, 180, 345) ? 8 : 0);
  };
  {
    // In audio time, the ring is whole within 0.2 s of the tone's first frame in the picture
    // (the time the sound takes to get there is the benchmark's to measure).
    Player play(Pair(3.0, 50, 90, 16000));
    uint64_t first = 0, ring = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
          const int q = quadrants();
          if (q != 0 && first == 0) first = display.LiveFramesShown();
          if (q == 0xF) ring = display.LiveFramesShown();
          return q == 0xF;
        },
        3000))
        << "a ring: " << quadrants();
    EXPECT_LE(ring - first, 8820u) << "the ring took " << (ring - first) << " frames";
  }
  {
    Player play(Pair(3.0, 441, 0, 12000));
    ASSERT_TRUE(Settle(4));
    // Once the ring has faded (five time constants of 0.4 s), only the vertical streak.
    EXPECT_TRUE(WaitUntil([&] { return quadrants() == 0 && lit(165, 180, 0, 160); }, 4000))
        << "quadrants " << quadrants();
  }
  // The null sink goes on with silence, a dot at the centre: everything else fades out.
  const double tau = AfterglowSeconds(display.Afterglow());
  auto outsideCentre = [&] {
    return lit(0, 345, 0, 165) || lit(0, 345, 180, 345) || lit(0, 165, 0, 345) ||
           lit(180, 345, 0, 345);
  };
  EXPECT_TRUE(WaitUntil([&] { return !outsideCentre(); }, static_cast<int>(5 * tau * 1000) + 4000))
      << "the picture never faded out: " << [&] {
           const TAfterglow& g = display.LiveGlow();
           std::string out;
           for (int y = 0; y < g.Height(); y += 1)
             for (int x = 0; x < g.Width(); x += 1)
               if (g.Intensity(x, y) > 0.05f && out.size() < 300)
                 out += std::to_string(x) + "," + std::to_string(y) + "=" +
                        std::to_string(g.Intensity(x, y)) + " ";
           return out;
         }();
}

TEST_F(Extras, MonoAtFullScaleReadsPlusOneAndLightsBothClipMarks) {
  Player play(Pair(4.0, 441, 0, 32767));
  ASSERT_TRUE(Settle(6));
  // The reading is smoothed over about 300 ms: within 0.01 after some fourteen buffers.
  EXPECT_TRUE(WaitUntil([&] { return std::abs(strip.CorrelationValue() - 1.0f) < 0.01f; }, 3000))
      << strip.CorrelationValue();
  EXPECT_EQ(strip.PeakLeftdB(), 0.0f);
  EXPECT_TRUE(strip.ClipLeftLit());
  EXPECT_TRUE(strip.ClipRightLit());
}

TEST_F(Extras, AntiphaseReadsMinusOne) {
  Player play(Pair(4.0, 441, 180, 12000));
  ASSERT_TRUE(Settle(6));
  EXPECT_TRUE(WaitUntil([&] { return std::abs(strip.CorrelationValue() + 1.0f) < 0.01f; }, 3000))
      << strip.CorrelationValue();
  EXPECT_FALSE(strip.ClipLeftLit());
}

}  // namespace
