/*
 * Checks the arithmetic behind the displays on fixed numbers: rounding, the place of a stereo
 * sample, the automatic gain, the row of a level and the fall of a meter. The expected points and
 * rows depend on the rounding rule tested first, so a change there shows up in the later groups as
 * well. The functions get all they need as arguments; the gain tests feed each result into the
 * next call, as successive buffers would. Exact comparisons are used where the result must be one
 * particular float, tolerances where the expected decimal is itself rounded.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "displays/DisplayMath.h"

using namespace lumi;

namespace {

TEST(DisplayMathRound, HalvesGoToTheEvenNeighbour) {
  struct Case {
    long double in;
    int32_t out;
  };
  // 127.5 and 128.5 both give 128, which neither rounding up nor rounding away from zero would do.
  // The values just beside a half go to the nearest integer as usual.
  for (const Case c :
       {Case{0.5L, 0}, Case{1.5L, 2}, Case{2.5L, 2}, Case{-0.5L, 0}, Case{-1.5L, -2},
        Case{-2.5L, -2}, Case{127.5L, 128}, Case{128.5L, 128}, Case{129.5L, 130}, Case{126.5L, 126},
        Case{0.4999999L, 0}, Case{0.5000001L, 1}, Case{-0.5000001L, -1}, Case{-0.497L, 0},
        Case{342.497L, 342}, Case{7.0L, 7}}) {
    EXPECT_EQ(RoundHalfEven(c.in), c.out) << static_cast<double>(c.in);
  }
}

TEST(DisplayMathRound, DoesNotDependOnTheRoundingMode) {
  // The mode belongs to the thread and would change the arithmetic of later tests, so it is saved
  // here and restored at the end. The checks between are EXPECT, which lets a failure still reach
  // the restore.
  const int old = std::fegetround();
  std::fesetround(FE_UPWARD);
  EXPECT_EQ(RoundHalfEven(2.5L), 2);
  EXPECT_EQ(RoundHalfEven(2.2L), 2);
  std::fesetround(FE_DOWNWARD);
  EXPECT_EQ(RoundHalfEven(3.5L), 4);
  EXPECT_EQ(RoundHalfEven(-2.2L), -2);
  std::fesetround(old);
}

TEST(DisplayMathRound, OutOfRangeSaturatesAndNanIsZero) {
  // Converting a floating value that does not fit to an integer is undefined in C++, so the limits
  // have to be applied before the conversion.
  EXPECT_EQ(RoundHalfEven(1e30L), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(RoundHalfEven(-1e30L), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(RoundHalfEven(std::numeric_limits<long double>::infinity()),
            std::numeric_limits<int32_t>::max());
  EXPECT_EQ(RoundHalfEven(std::numeric_limits<long double>::quiet_NaN()), 0);
  // 2^32 + 0.5 does not fit in 32 bits; the tie goes to the even 2^32.
  EXPECT_EQ(RoundHalfEven64(4294967296.5L), 4294967296);
}

// A 345 × 345 display: inner 343 × 343, scale 343 / 2^17, centre (171, 171).
TEST(DisplayMathMap, WorkedExampleAt345) {
  const float scale = static_cast<float>(343.0L / 131072.0L);
  struct Case {
    float l, r;
    TPoint p;
  };
  // x is the centre plus (r - l) × gain × scale, y the centre minus (l + r) × gain × scale. For
  // (0, 16384) the offset is 42.875, so 213.875 and 128.125 give (214, 128). Inputs beyond 16
  // bits, such as 55000, are mapped without clamping.
  for (const Case c :
       {Case{1000, 1000, {171, 166}}, Case{16384, 0, {128, 128}}, Case{0, 16384, {214, 128}},
        Case{16384, -16384, {85, 171}}, Case{-32768, 32767, {342, 171}},
        Case{-32767, -32767, {171, 342}}, Case{32767, 32767, {171, 0}},
        Case{32767, -32767, {0, 171}}, Case{-55000, 0, {315, 315}}, Case{55000, 0, {27, 27}},
        Case{0, -55000, {27, 315}}, Case{0, 55000, {315, 27}}}) {
    EXPECT_EQ(MapStereoPoint(c.l, c.r, 1.0f, scale, 343, 343), c.p) << c.l << "," << c.r;
  }
}

// A 258 × 258 display: inner 256, scale 1/512; the sums land on exact halves.
TEST(DisplayMathMap, ExactHalvesAt258GoToEven) {
  const float scale = static_cast<float>(256.0L / 131072.0L);
  EXPECT_EQ(MapStereoPoint(0, 256, 1.0f, scale, 256, 256), (TPoint{128, 128}));  // 128.5, 127.5
  EXPECT_EQ(MapStereoPoint(0, 768, 1.0f, scale, 256, 256), (TPoint{130, 126}));  // 129.5, 126.5
  EXPECT_EQ(MapStereoPoint(256, 0, 1.0f, scale, 256, 256), (TPoint{128, 128}));  // 127.5, 127.5
  EXPECT_EQ(MapStereoPoint(0, 256, 3.0f, scale, 256, 256), (TPoint{130, 126}));  // gain counts
}

TEST(DisplayMathMap, CentreIsInnerSizeHalvedDownAndScaleZeroMapsToIt) {
  EXPECT_EQ(MapStereoPoint(12345, -321, 7.0f, 0.0f, 343, 100), (TPoint{171, 50}));
  EXPECT_EQ(MapStereoPoint(12345, -321, 7.0f, 0.0f, 0, 0), (TPoint{0, 0}));
  EXPECT_EQ(MapStereoPoint(1, 1, 1.0f, 0.0f, -1, -1), (TPoint{0, 0}));  // truncates to 0
}

// Under a steady signal the gain alternates between the target and the target raised
// once: 1.1, 1.0000305, 1.1000335, 1.0000305, …
TEST(DisplayMathGain, SteadyFullScaleSignalAlternates) {
  float g = 1.0f;
  const float expected[] = {1.1f, 1.0000305f, 1.1000335f, 1.0000305f, 1.1000335f, 1.0000305f};
  // The target is 32768 / 32767. A gain at or below it is raised by 10 percent, even past it; a
  // gain above it drops straight to it.
  for (const float want : expected) {
    g = NextGain(g, 32767.0f, true, 10, 10);
    EXPECT_NEAR(g, want, 2e-7f);
  }
  // The target itself, held as a float.
  EXPECT_EQ(NextGain(2.0f, 32767.0f, true, 10, 10), static_cast<float>(32768.0L / 32767.0L));
  EXPECT_EQ(NextGain(1.0f, 32767.0f, true, 10, 10), static_cast<float>(110.0L / 100.0L));
}

TEST(DisplayMathGain, SilenceClimbsToMaxGainThenAlternates) {
  float g = 1.0f;
  // 1.1^24 is about 9.85 and 1.1^25 about 10.83. The maximum limits the target, not the raised
  // gain, so the gain can pass it for one buffer.
  for (int i = 1; i <= 24; ++i) {
    g = NextGain(g, 0.01f, true, 10, 10);
    EXPECT_LT(g, 10.0f) << i;
  }
  g = NextGain(g, 0.01f, true, 10, 10);  // the 25th buffer passes the cap for once
  EXPECT_NEAR(g, 10.83f, 0.005f);
  g = NextGain(g, 0.01f, true, 10, 10);
  EXPECT_EQ(g, 10.0f);
  for (int i = 0; i < 4; ++i) {
    g = NextGain(g, 0.01f, true, 10, 10);
    EXPECT_EQ(g, 11.0f);
    g = NextGain(g, 0.01f, true, 10, 10);
    EXPECT_EQ(g, 10.0f);
  }
}

TEST(DisplayMathGain, LouderSignalDropsAtOnceQuieterRisesByThePercent) {
  EXPECT_EQ(NextGain(10.0f, 16384.0f, true, 20, 10), 2.0f);  // down to the target at once
  // The target is 32768 / 16384 = 2, and 1.5 raised by 25 percent is still below it.
  EXPECT_NEAR(NextGain(1.5f, 16384.0f, true, 20, 25), 1.875f, 1e-7f);
  EXPECT_EQ(NextGain(5.0f, 1.0f, true, 4, 10), 4.0f);  // target capped at the maximum
  // With the flag off the gain is 1 whatever the old gain and the signal.
  EXPECT_EQ(NextGain(7.5f, 16384.0f, false, 20, 10), 1.0f);
  EXPECT_EQ(NextGain(7.5f, 0.01f, false, 20, 10), 1.0f);
}

TEST(DisplayMathLevel, RowsOfA193PixelMeter) {
  struct Case {
    float level;
    int32_t row;
  };
  // H = 191: the multiples of 10 dB from 0 to -60.
  for (const Case c : {Case{0, 1}, Case{-10, 33}, Case{-20, 65}, Case{-30, 97}, Case{-40, 128},
                       Case{-50, 160}, Case{-60, 192}, Case{10, -31}, Case{-70, 224}}) {
    // For -10 dB, 10 × 191 / 60 = 31.83 rounds to 32, and the top row 1 makes it 33. Levels
    // outside the range give rows outside the meter.
    EXPECT_EQ(LevelToRow(c.level, 0, -60, 191), c.row) << c.level;
  }
}

TEST(DisplayMathLevel, RowsOfA32PixelMeterRoundHalvesToEven) {
  // The 1 is added after rounding: 2.5 gives 2, then 3, whereas rounding 3.5 would give 4.
  EXPECT_EQ(LevelToRow(-5.0f, 0, -60, 30), 3);   // 2.5 -> 2
  EXPECT_EQ(LevelToRow(-15.0f, 0, -60, 30), 9);  // 7.5 -> 8
  EXPECT_EQ(LevelToRow(-60.0f, 0, -60, 30), 31);
  EXPECT_EQ(LevelToRow(0.0f, 0, -60, 30), 1);
}

TEST(DisplayMathLevel, EmptyRangeAndExtremesDoNotOverflow) {
  EXPECT_EQ(LevelToRow(-15.0f, -10, -10, 30), 1);
  EXPECT_EQ(LevelToRow(-10.0f, -10, -10, 30), 1);
  // With top and bottom equal there is no slope to divide by: a level at or below them gives row
  // 1, one above gives the largest row.
  EXPECT_EQ(LevelToRow(5.0f, -10, -10, 30), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(LevelToRow(-3e38f, 0, -60, 191), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(LevelToRow(3e38f, 0, -60, 191), std::numeric_limits<int32_t>::min());
}

TEST(DisplayMathFall, RateTimesElapsedTicks) {
  // The rate is per second and ticks are milliseconds: 20 × 100 / 1000 = 2.
  EXPECT_EQ(MeterFall(20, 1000, 1100), 2.0f);
  EXPECT_EQ(MeterFall(20, 1000, 1125), 2.5f);
  EXPECT_EQ(MeterFall(20, 1000, 1000), 0.0f);
  EXPECT_NEAR(MeterFall(3, 0, 1), 0.003f, 1e-9f);
}

TEST(DisplayMathFall, CountsAcrossTheCounterWrap) {
  // From 0xFFFFFFF0 to 0x50 is 0x60 = 96 ms.
  EXPECT_NEAR(MeterFall(20, 0xFFFFFFF0u, 0x00000050u), 1.92f, 1e-6f);
  // Unsigned subtraction wraps, so 0 - 0xFFFFFFFF is one tick.
  EXPECT_EQ(MeterFall(20, 0xFFFFFFFFu, 0u), 0.02f);
}

TEST(DisplayMathFall, LongGapsStillFall) {
  // 30 hours without a drawing: 20 × 108,000,000 ms passes 2^31 but must not turn into a rise.
  const uint32_t gap = 30u * 3600u * 1000u;
  // The product is 2,160,000,000, which would be negative in a signed 32-bit integer.
  EXPECT_EQ(MeterFall(20, 5, 5 + gap), 2160000.0f);
  EXPECT_GT(MeterFall(20, 0, 0xFFFFFFFFu), 0.0f);
}

}  // namespace
