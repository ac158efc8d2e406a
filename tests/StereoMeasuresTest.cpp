// The strip's arithmetic: correlation, peaks in dBFS, full-scale detection, smoothing and
// the 2 s holds on the wrapping tick counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "displays/StereoMeasures.h"

using namespace lumi;

namespace {

// A sine pair of `frames` frames: left at phase 0, right `degrees` later.
std::vector<TStereoFrame> SinePair(double hz, double degrees, int16_t ampL, int16_t ampR,
                                   int frames = 4410) {
  std::vector<TStereoFrame> out(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double a = 2 * M_PI * hz * i / 44100.0;
    out[static_cast<size_t>(i)] = {
        static_cast<int16_t>(std::lround(ampL * std::sin(a))),
        static_cast<int16_t>(std::lround(ampR * std::sin(a - degrees * M_PI / 180.0)))};
  }
  return out;
}

float CorrelationOf(const std::vector<TStereoFrame>& f) {
  return Correlation(MeasureStereo(f.data(), static_cast<int32_t>(f.size())));
}

TEST(StereoMeasures, CorrelationOfTypicalPairs) {
  struct Case {
    const char* what;
    std::vector<TStereoFrame> frames;
    float expected;
    float tolerance;
  } cases[] = {
      {"mono", SinePair(441, 0, 20000, 20000), 1.0f, 1e-6f},
      {"mono at different levels", SinePair(441, 0, 30000, 3000), 1.0f, 1e-6f},
      {"antiphase", SinePair(441, 180, 20000, 20000), -1.0f, 1e-6f},
      {"left only", SinePair(441, 0, 20000, 0), 0.0f, 0.0f},
      {"right only", SinePair(441, 0, 0, 20000), 0.0f, 0.0f},
      {"silence", std::vector<TStereoFrame>(4410, TStereoFrame{0, 0}), 0.0f, 0.0f},
      {"90 degrees apart, whole periods", SinePair(50, 90, 20000, 20000), 0.0f, 1e-3f},
      {"full scale, -32768 on both", std::vector<TStereoFrame>(4410, TStereoFrame{-32768, -32768}),
       1.0f, 0.0f},
      {"full scale, opposite ends", std::vector<TStereoFrame>(4410, TStereoFrame{-32768, 32767}),
       -1.0f, 0.0f},
  };
  for (const auto& c : cases) {
    const float r = CorrelationOf(c.frames);
    EXPECT_FALSE(std::isnan(r)) << c.what;
    EXPECT_NEAR(r, c.expected, c.tolerance) << c.what;
    EXPECT_LE(std::fabs(r), 1.0f) << c.what;
  }
}

TEST(StereoMeasures, SumsArePeaksAndExactProducts) {
  const std::vector<TStereoFrame> f = {{3, -4}, {-32768, 100}, {7, 32767}, {0, -32768}};
  const TStereoSums s = MeasureStereo(f.data(), 4);
  EXPECT_EQ(s.LR, 3 * -4 + -32768 * 100 + 7 * 32767 + 0);
  EXPECT_EQ(s.LL, 9 + 32768LL * 32768 + 49);
  EXPECT_EQ(s.RR, 16 + 10000 + 32767LL * 32767 + 32768LL * 32768);
  const TStereoPeaks p = MeasurePeaks(f.data(), 4);
  EXPECT_EQ(p.Left, 32768);
  EXPECT_EQ(p.Right, 32768);
  EXPECT_EQ(MeasurePeaks(f.data(), 1).Right, 4) << "only the frames asked for";
  EXPECT_EQ(MeasurePeaks(nullptr, 10).Left, 0);
  // No frames, or none to read: all zero, and the correlation 0.
  const TStereoSums none = MeasureStereo(nullptr, 10);
  EXPECT_EQ(none.LL, 0);
  EXPECT_EQ(Correlation(none), 0.0f);
  EXPECT_EQ(Correlation(MeasureStereo(f.data(), 0)), 0.0f);
  // Long full-scale buffers stay exact and in range.
  const std::vector<TStereoFrame> loud(441000, TStereoFrame{-32768, -32768});
  const TStereoSums big = MeasureStereo(loud.data(), 441000);
  EXPECT_EQ(big.LL, 441000LL * 32768 * 32768);
  EXPECT_EQ(Correlation(big), 1.0f);
}

TEST(StereoMeasures, PeakInDBFS) {
  struct Case {
    int32_t peak;
    float dB;
  } cases[] = {{32768, 0.0f},      {32767, 0.0f},  {16384, -6.02033f},
               {3277, -19.99920f}, {1, -90.3087f}, {32766, -0.000265f}};
  for (const auto& c : cases) EXPECT_NEAR(PeakToDBFS(c.peak), c.dB, 1e-4f) << c.peak;
  EXPECT_EQ(PeakToDBFS(32767), 0.0f);
  EXPECT_EQ(PeakToDBFS(0), -std::numeric_limits<float>::infinity());
}

TEST(StereoMeasures, FullScaleMarksOnlyTheChannelThatReachedIt) {
  struct Case {
    const char* what;
    TStereoFrame loud;
    bool left, right;
  } cases[] = {
      {"quiet", {32766, -32766}, false, false},   {"left +32767", {32767, 0}, true, false},
      {"left -32768", {-32768, 5}, true, false},  {"left -32767", {-32767, 5}, true, false},
      {"right -32768", {0, -32768}, false, true}, {"both", {32767, -32768}, true, true},
  };
  for (const auto& c : cases) {
    std::vector<TStereoFrame> f(4410, TStereoFrame{100, -100});
    f[4409] = c.loud;  // the very last frame counts
    const TClipFlags flags = FindFullScale(f.data(), 4410);
    EXPECT_EQ(flags.Left, c.left) << c.what;
    EXPECT_EQ(flags.Right, c.right) << c.what;
  }
  EXPECT_FALSE(FindFullScale(nullptr, 5).Left);
}

TEST(StereoMeasures, EveryPeakThatLightsTheClipMarkReadsZeroDBFS) {
  for (const int32_t peak : {32765, 32766, 32767, 32768}) {
    EXPECT_EQ(ReachesFullScale(peak), PeakToDBFS(peak) == 0.0f) << peak;
    EXPECT_EQ(ReachesFullScale(peak), peak >= 32767) << peak;
  }
}

TEST(StereoMeasures, CorrelationSmoothingTakesAbout300ms) {
  TCorrelationSmoother s;
  EXPECT_EQ(s.Add(-1.0f, 4410), -1.0f) << "the first value is taken as it comes";
  // A step from -1 to +1: after 300 ms (three buffers) 1/e of the step is left.
  for (int i = 0; i < 3; ++i) s.Add(1.0f, 4410);
  EXPECT_NEAR(s.Value(), 1.0f - 2.0f / std::exp(1.0f), 1e-4f);
  for (int i = 0; i < 30; ++i) s.Add(1.0f, 4410);
  EXPECT_NEAR(s.Value(), 1.0f, 1e-4f);
  EXPECT_LE(s.Value(), 1.0f);
  // A NaN that came from elsewhere counts as 0 and never sticks.
  s.Add(std::numeric_limits<float>::quiet_NaN(), 4410);
  EXPECT_FALSE(std::isnan(s.Value()));
  s.Reset();
  EXPECT_EQ(s.Add(0.25f, 4410), 0.25f);
}

TEST(StereoMeasures, PeakHoldKeepsTheHighestForTwoSeconds) {
  TPeakHold h;
  EXPECT_TRUE(h.Empty());
  struct Step {
    uint32_t now;
    float in, held;
  } steps[] = {
      {1000, -6.0f, -6.0f},    // first value
      {1100, -20.0f, -6.0f},   // lower: held
      {2999, -20.0f, -6.0f},   // 1,999 ms: still held
      {3000, -20.0f, -20.0f},  // 2,000 ms: the hold ends, the present peak shows
      {3100, -3.0f, -3.0f},    // higher: at once, and a new hold starts
      {5000, -30.0f, -3.0f},  {5100, -30.0f, -30.0f},
  };
  for (const auto& s : steps) {
    h.Add(s.in, s.now);
    EXPECT_EQ(h.Value(), s.held) << "at " << s.now;
  }
}

TEST(StereoMeasures, PeakHoldIsTheMaximumOfTheLastTwoSeconds) {
  // A peak repeated once a second, equal or a step lower (as offset tracking moves the same
  // input peak), keeps the figure up for two seconds after its latest repeat.
  TPeakHold h;
  EXPECT_EQ(h.Value(), -std::numeric_limits<float>::infinity()) << "nothing yet";
  struct Step {
    uint32_t now;
    float in, held;
  } steps[] = {
      {1000, -1.0f, -1.0f},   {1100, -20.0f, -1.0f},  {2000, -1.1f, -1.0f},
      {2999, -20.0f, -1.0f},  {3000, -20.0f, -1.1f},  // the first peak is 2 s old, not the second
      {3500, -1.1f, -1.1f},   {5400, -20.0f, -1.1f},  // an equal peak holds from its own arrival
      {5500, -20.0f, -20.0f}, {5600, -30.0f, -20.0f}, {7499, -30.0f, -20.0f},
      {7500, -30.0f, -30.0f},
  };
  for (const auto& s : steps) {
    h.Add(s.in, s.now);
    EXPECT_EQ(h.Value(), s.held) << "at " << s.now;
  }
  h.Reset();
  EXPECT_TRUE(h.Empty());
  h.Add(-40.0f, 7700);
  EXPECT_EQ(h.Value(), -40.0f) << "after a reset nothing earlier counts";
}

TEST(StereoMeasures, PeakHoldIsTwoSecondsWhateverTheBufferLength) {
  // Buffers of 10 ms, each peak a little lower than the one before: all 200 of the last two
  // seconds stay candidates, and the oldest of them is the maximum.
  TPeakHold h;
  for (int i = 0; i < 1000; ++i) {
    h.Add(-0.01f * static_cast<float>(i), 5000u + 10u * static_cast<uint32_t>(i));
    const int oldest = std::max(0, i - 199);
    ASSERT_FLOAT_EQ(h.Value(), -0.01f * static_cast<float>(oldest)) << "buffer " << i;
  }
  // Rising peaks leave one candidate at a time; the hold still ends 2 s after the highest.
  for (int i = 0; i < 300; ++i)
    h.Add(static_cast<float>(i), 20000u + 10u * static_cast<uint32_t>(i));
  EXPECT_EQ(h.Value(), 299.0f);
  h.Add(-5.0f, 20000u + 2990u + 1999u);
  EXPECT_EQ(h.Value(), 299.0f);
  h.Add(-5.0f, 20000u + 2990u + 2000u);
  EXPECT_EQ(h.Value(), -5.0f);
}

TEST(StereoMeasures, HoldsRunAcrossTheTickCountersWrap) {
  TPeakHold h;
  h.Add(-1.0f, 0xFFFFFF00u);
  h.Add(-50.0f, 0x00000100u);  // 512 ms later, across the wrap
  EXPECT_EQ(h.Value(), -1.0f);
  h.Add(-50.0f, 0xFFFFFF00u + 2000u);
  EXPECT_EQ(h.Value(), -50.0f);

  TClipHold c;
  EXPECT_FALSE(c.Lit(0));
  c.Trigger(0xFFFFFC00u);
  EXPECT_TRUE(c.Lit(0xFFFFFC00u));
  EXPECT_TRUE(c.Lit(0xFFFFFC00u + 1999u));
  EXPECT_EQ(c.Remaining(0xFFFFFC00u + 1500u), 500u);
  EXPECT_FALSE(c.Lit(0xFFFFFC00u + 2000u));
  EXPECT_EQ(c.Remaining(0xFFFFFC00u + 2000u), 0u);
  c.Trigger(10);
  c.Reset();
  EXPECT_FALSE(c.Lit(10));
}

}  // namespace
