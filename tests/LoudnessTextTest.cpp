// The loudness panel's texts and colour choices, on their own: numbers as written, no
// reading as a dash (never "-inf"), the targets as stored, and which reading takes which
// colour at the edges of the target's ±1 LU and of -1 dBTP.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "displays/LoudnessText.h"
#include "displays/StereoStripAu.h"

using namespace lumi;

namespace {

TEST(LoudnessText, NumbersAsWritten) {
  const std::optional<double> none;
  struct {
    std::string got, want;
  } cases[] = {
      {LufsText(-23.0), "-23.0 LUFS"}, {LufsText(-23.04), "-23.0 LUFS"},
      {LufsText(-8.96), "-9.0 LUFS"},  {LufsText(-0.04), "0.0 LUFS"},
      {LufsText(none), "\u2014"},      {LufsText(-INFINITY), "\u2014"},
      {LufsText(NAN), "\u2014"},       {LuText(3.25), "3.2 LU"},
      {LuText(0.0), "0.0 LU"},         {LuText(none), "\u2014"},
      {DbtpText(-1.46), "-1.5 dBTP"},  {DbtpText(0.72), "0.7 dBTP"},
      {DbtpText(none), "\u2014"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(LoudnessText, TruePeakMaximumIsTheHigherChannel) {
  EXPECT_EQ(MaxTruePeak(-3.0, -1.5), -1.5);
  EXPECT_EQ(MaxTruePeak(-0.5, -7.0), -0.5);
  EXPECT_EQ(MaxTruePeak(std::nullopt, -7.0), -7.0);
  EXPECT_EQ(MaxTruePeak(-4.0, std::nullopt), -4.0);
  EXPECT_EQ(MaxTruePeak(std::nullopt, std::nullopt), std::nullopt);
}

TEST(LoudnessText, TargetsAsStoredAndCaptioned) {
  struct {
    int32_t stored;
    int index;
  } cases[] = {{-23, 0}, {-16, 1}, {-14, 2}, {0, 0}, {-24, 0}, {14, 0}, {-15, 0}};
  for (const auto& c : cases) EXPECT_EQ(LoudnessTargetIndex(c.stored), c.index) << c.stored;
  EXPECT_STREQ(LoudnessTargetCaption(0), "EBU R128 -23 LUFS");
  EXPECT_STREQ(LoudnessTargetCaption(1), "Podcast -16 LUFS");
  EXPECT_STREQ(LoudnessTargetCaption(2), "Streaming -14 LUFS");
}

TEST(LoudnessText, ColourByTargetAndOver) {
  const TColor trace = 0x00C0FFFF, background = 0x00404040;
  struct {
    std::optional<double> lufs;
    double target;
    TColor colour;
  } zones[] = {
      {-23.0, -23, kOnTargetColour},
      {-22.0, -23, kOnTargetColour},
      {-24.0, -23, kOnTargetColour},
      {-21.9, -23, kAboveTargetColour},
      {-24.1, -23, trace},
      {-23.0, -14, trace},
      {-10.0, -16, kAboveTargetColour},
      {-14.5, -14, kOnTargetColour},
      {std::nullopt, -23, trace},
  };
  for (const auto& z : zones)
    EXPECT_EQ(ZoneColour(ZoneOf(z.lufs, z.target), trace), z.colour)
        << z.lufs.value_or(NAN) << " against " << z.target;
  EXPECT_EQ(ZoneOf(std::nullopt, -23), TLoudnessZone::None);
  const TColor red = ClipColourFor(background);
  struct {
    std::optional<double> dBTP;
    TColor colour;
  } peaks[] = {{-1.0, trace}, {-0.99, red}, {0.5, red}, {-20.0, trace}, {std::nullopt, trace}};
  for (const auto& p : peaks)
    EXPECT_EQ(TruePeakColour(p.dBTP, trace, background), p.colour) << p.dBTP.value_or(NAN);
  // On a red background the over mark still stands out from it.
  EXPECT_NE(TruePeakColour(0.0, trace, clRed), clRed);
}

}  // namespace
