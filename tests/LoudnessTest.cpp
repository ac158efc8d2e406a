// The loudness against the EBU's test signals (Tech 3341 for the loudness and the true peak,
// Tech 3342 for the loudness range), synthesised here at 44,100 Hz, stereo, 16-bit, and fed
// in buffers of 4,410 frames as the analyser hands them on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "displays/Loudness.h"

using namespace lumi;

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBuffer = 4410;

// A part of a signal: a 1 kHz sine on each channel with its peak at the given dBFS (below
// -200: digital silence), for the given seconds.
struct TPart {
  double LeftdBFS, RightdBFS;
  double Seconds;
};
TPart Both(double dBFS, double Seconds) {
  return {dBFS, dBFS, Seconds};
}

int16_t Sample(double Amplitude, double Phase) {
  // Full scale is 32,768, as libebur128 reads 16-bit samples.
  const double v = std::lround(Amplitude * 32768.0 * std::sin(Phase));
  return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

double Amplitude(double dBFS) {
  return dBFS < -200 ? 0.0 : std::pow(10.0, dBFS / 20.0);
}

// The parts one after another, the sine's phase running on across them.
std::vector<TStereoFrame> Tone(const std::vector<TPart>& Parts) {
  std::vector<TStereoFrame> f;
  int64_t n = 0;
  for (const TPart& p : Parts) {
    const double l = Amplitude(p.LeftdBFS), r = Amplitude(p.RightdBFS);
    const int64_t end = n + std::llround(p.Seconds * kRate);
    for (; n < end; ++n) {
      const double phase = 2 * M_PI * static_cast<double>(n % 441) * 10 / 441;  // 1 kHz
      f.push_back({Sample(l, phase), Sample(r, phase)});
    }
  }
  return f;
}

// Feeds the frames in buffers; After(seconds fed so far) runs after each.
void Feed(TLoudness& Loudness, const std::vector<TStereoFrame>& Frames,
          const std::function<void(double)>& After = {}) {
  for (size_t i = 0; i < Frames.size(); i += kBuffer) {
    const auto n = static_cast<int32_t>(std::min<size_t>(kBuffer, Frames.size() - i));
    Loudness.Add(Frames.data() + i, n);
    if (After) After(static_cast<double>(i + static_cast<size_t>(n)) / kRate);
  }
}

// A reading within [Expected - Below, Expected + Above].
void ExpectReading(const std::optional<double>& Reading, double Expected, double Below,
                   double Above, const char* What) {
  ASSERT_TRUE(Reading.has_value()) << What << ": no reading";
  EXPECT_GE(*Reading, Expected - Below) << What;
  EXPECT_LE(*Reading, Expected + Above) << What;
}

TEST(Loudness, SteadySinesReadTheirLevel) {
  for (const double dBFS : {-23.0, -33.0}) {
    SCOPED_TRACE(dBFS);
    TLoudness l;
    Feed(l, Tone({Both(dBFS, 20)}));
    ExpectReading(l.MomentaryLUFS(), dBFS, 0.1, 0.1, "momentary");
    ExpectReading(l.ShortTermLUFS(), dBFS, 0.1, 0.1, "short-term");
    ExpectReading(l.IntegratedLUFS(), dBFS, 0.1, 0.1, "integrated");
  }
}

// The quiet parts fall under the relative gate (or the absolute one), so the integrated
// loudness is that of the loud part alone, or of the two loud parts together.
TEST(Loudness, GatedSequencesIntegrateToMinus23) {
  const std::vector<TPart> sequences[] = {
      {Both(-36, 10), Both(-23, 60), Both(-36, 10)},
      {Both(-72, 10), Both(-36, 10), Both(-23, 60), Both(-36, 10), Both(-72, 10)},
      {Both(-26, 20), Both(-20, 20.1), Both(-26, 20)},
  };
  for (const auto& s : sequences) {
    SCOPED_TRACE(s.size());
    TLoudness l;
    Feed(l, Tone(s));
    ExpectReading(l.IntegratedLUFS(), -23, 0.1, 0.1, "integrated");
  }
}

// Periods that fill the window exactly: every window holds one of them whole, so the
// reading stays at -23 wherever the window starts.
TEST(Loudness, AlternatingLevelsHoldTheWindowsAtMinus23) {
  const struct {
    const char* what;
    double loudSeconds, quietSeconds;
    int repeats;
    double from;  // seconds
    std::optional<double> (TLoudness::*reading)() const;
  } cases[] = {
      {"short-term", 1.34, 1.66, 5, 3.0, &TLoudness::ShortTermLUFS},
      {"momentary", 0.18, 0.22, 25, 1.0, &TLoudness::MomentaryLUFS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TPart> parts;
    for (int i = 0; i < c.repeats; ++i) {
      parts.push_back(Both(-20, c.loudSeconds));
      parts.push_back(Both(-30, c.quietSeconds));
    }
    TLoudness l;
    int checked = 0;
    Feed(l, Tone(parts), [&](double t) {
      if (t < c.from - 1e-9) return;
      SCOPED_TRACE(t);
      ExpectReading((l.*c.reading)(), -23, 0.1, 0.1, c.what);
      ++checked;
    });
    EXPECT_GE(checked, 90) << "the windows were read all along";
  }
}

TEST(Loudness, LoudnessRangeOfTheFourSequences) {
  const struct {
    std::vector<TPart> parts;
    double lu;
  } cases[] = {
      {{Both(-20, 20), Both(-30, 20)}, 10},
      {{Both(-20, 20), Both(-15, 20)}, 5},
      {{Both(-40, 20), Both(-20, 20)}, 20},
      {{Both(-50, 20), Both(-35, 20), Both(-20, 20), Both(-35, 20), Both(-50, 20)}, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lu);
    TLoudness l;
    Feed(l, Tone(c.parts));
    ExpectReading(l.LoudnessRangeLU(), c.lu, 1, 1, "loudness range");
  }
}

// A sine at a quarter of the sample rate with a 45° phase: its samples are all at 1/√2 of
// its peak, 3 dB under the true peak the oversampling finds between them.
TEST(Loudness, TruePeakOfEachChannelBetweenTheSamples) {
  const struct {
    double truePeakdBTP;
    bool left;
  } cases[] = {{-6, true}, {-6, false}, {3, true}, {3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.truePeakdBTP) + (c.left ? " left" : " right"));
    // The other channel a quiet 1 kHz sine, whose true peak is about its sample peak.
    const double a = Amplitude(c.truePeakdBTP), quiet = Amplitude(-30);
    std::vector<TStereoFrame> f(static_cast<size_t>(kRate) * 2);
    for (size_t n = 0; n < f.size(); ++n) {
      const int16_t peaky = Sample(a, M_PI / 2 * static_cast<double>(n % 4) + M_PI / 4);
      const int16_t other = Sample(quiet, 2 * M_PI * static_cast<double>(n % 441) * 10 / 441);
      f[n] = c.left ? TStereoFrame{peaky, other} : TStereoFrame{other, peaky};
    }
    TLoudness l;
    Feed(l, f);
    const auto peak = c.left ? l.TruePeakLeftdBTP() : l.TruePeakRightdBTP();
    const auto other = c.left ? l.TruePeakRightdBTP() : l.TruePeakLeftdBTP();
    ExpectReading(peak, c.truePeakdBTP, 0.4, 0.2, "true peak");
    ExpectReading(other, -30, 0.4, 0.2, "the other channel");
  }
}

TEST(Loudness, DigitalSilenceHasNoReadings) {
  TLoudness l;
  auto none = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_FALSE(l.MomentaryLUFS());
    EXPECT_FALSE(l.ShortTermLUFS());
    EXPECT_FALSE(l.IntegratedLUFS());
    EXPECT_FALSE(l.LoudnessRangeLU());
    EXPECT_FALSE(l.TruePeakLeftdBTP());
    EXPECT_FALSE(l.TruePeakRightdBTP());
  };
  none("before any frame");
  Feed(l, Tone({Both(-300, 10)}));
  EXPECT_EQ(l.Frames(), 10u * kRate);
  none("after 10 s of digital silence");

  // Sound and then silence: the windows hold silence alone, the integration the sound.
  // (The filters ring on after the sound for a while, far below any level.)
  Feed(l, Tone({Both(-23, 20), Both(-300, 3.1)}));
  EXPECT_FALSE(l.MomentaryLUFS()) << *l.MomentaryLUFS();
  EXPECT_FALSE(l.ShortTermLUFS()) << *l.ShortTermLUFS();
  ExpectReading(l.IntegratedLUFS(), -23, 0.1, 0.1, "integrated");
}

TEST(Loudness, ResetStartsTheIntegrationAgain) {
  TLoudness l;
  Feed(l, Tone({Both(-13, 10)}));
  ExpectReading(l.IntegratedLUFS(), -13, 0.1, 0.1, "before the reset");
  l.Reset();
  EXPECT_EQ(l.Frames(), 0u);
  EXPECT_EQ(l.HistoryCount(), 0);
  EXPECT_FALSE(l.IntegratedLUFS());
  EXPECT_FALSE(l.TruePeakLeftdBTP());
  // Without the reset the loud part would gate this one out, and the range would span both.
  Feed(l, Tone({Both(-33, 10)}));
  ExpectReading(l.IntegratedLUFS(), -33, 0.1, 0.1, "the quiet part alone");
  ExpectReading(l.LoudnessRangeLU(), 0, 0.1, 1, "its range");
  ExpectReading(l.TruePeakLeftdBTP(), -33, 0.4, 0.2, "its true peak");
}

// A value every 0.5 s, each the short-term loudness of its moment, the last 5 minutes kept.
TEST(Loudness, HistoryStepsEveryHalfSecondAndKeepsFiveMinutes) {
  TLoudness l;
  // Two seconds of silence, then a level that changes every 0.7 s, so that no two steps
  // read alike for long.
  std::vector<TPart> parts{Both(-300, 2)};
  for (int i = 0; i < 460; ++i) parts.push_back(Both(-20 - (i * 7 % 19), 0.7));
  std::vector<std::optional<double>> expected;  // the short-term loudness at each step
  double lastStep = 0;
  Feed(l, Tone(parts), [&](double t) {
    if (t - lastStep >= 0.5 - 1e-9) {
      lastStep = t;
      expected.push_back(l.ShortTermLUFS());
    }
    if (expected.size() == 6 && l.HistoryCount() == 6) {
      EXPECT_FALSE(l.History(0)) << "silence";
      ASSERT_TRUE(l.History(5));
      EXPECT_EQ(*l.History(5), *expected[5]);
    }
    ASSERT_EQ(l.HistoryCount(), std::min<int32_t>(static_cast<int32_t>(expected.size()), 600));
  });
  ASSERT_GT(expected.size(), 640u) << "longer than the 5 minutes kept";
  ASSERT_EQ(l.HistoryCount(), TLoudness::kHistoryLength);
  const size_t first = expected.size() - 600;
  for (int32_t i = 0; i < 600; ++i) {
    ASSERT_TRUE(l.History(i)) << i;
    EXPECT_EQ(*l.History(i), *expected[first + static_cast<size_t>(i)]) << i;
  }
  EXPECT_FALSE(l.History(600));
  EXPECT_FALSE(l.History(-1));
}

}  // namespace
