// TLoudness against the reference reading of EBU Tech 3341: a 1 kHz stereo sine at -23 dBFS
// reads -23.0 LUFS momentary, short-term and integrated, and a true peak of -23 dBTP; no
// sound, or digital silence, is no reading at all.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "displays/Loudness.h"

using namespace lumi;

namespace {

std::vector<TStereoFrame> Sine(double dBFS) {
  std::vector<TStereoFrame> frames(4410);
  const double a = 32768.0 * std::pow(10.0, dBFS / 20.0);
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto v = static_cast<int16_t>(std::lround(a * std::sin(2 * M_PI * 1000.0 * i / 44100.0)));
    frames[i] = {v, v};
  }
  return frames;
}

TEST(Loudness, ReadsTheReferenceSine) {
  TLoudness l;
  EXPECT_FALSE(l.MomentaryLUFS());
  EXPECT_FALSE(l.IntegratedLUFS());
  EXPECT_FALSE(l.LoudnessRangeLU());
  const auto tone = Sine(-23);
  for (int i = 0; i < 40; ++i) l.Add(tone.data(), 4410);
  ASSERT_TRUE(l.MomentaryLUFS() && l.ShortTermLUFS() && l.IntegratedLUFS());
  EXPECT_NEAR(*l.MomentaryLUFS(), -23.0, 0.1);
  EXPECT_NEAR(*l.ShortTermLUFS(), -23.0, 0.1);
  EXPECT_NEAR(*l.IntegratedLUFS(), -23.0, 0.1);  // the histogram's bins are 0.1 LU
  ASSERT_TRUE(l.LoudnessRangeLU());
  EXPECT_NEAR(*l.LoudnessRangeLU(), 0.0, 0.2);
  ASSERT_TRUE(l.TruePeakLeftdBTP());
  EXPECT_NEAR(*l.TruePeakLeftdBTP(), -23.0, 0.1);
  ASSERT_GT(l.HistoryCount(), 6);
  EXPECT_NEAR(l.History(l.HistoryCount() - 1).value_or(0), -23.0, 0.1);
  // Reset, then digital silence: no reading.
  l.Reset();
  const std::vector<TStereoFrame> silence(4410, TStereoFrame{0, 0});
  for (int i = 0; i < 10; ++i) l.Add(silence.data(), 4410);
  EXPECT_FALSE(l.MomentaryLUFS());
  EXPECT_FALSE(l.IntegratedLUFS());
  EXPECT_FALSE(l.TruePeakLeftdBTP());
}

}  // namespace
