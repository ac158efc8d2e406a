// Correlation by octave band: steady signals of 10 s, read buffer by buffer and checked band
// by band against the truth computed here from the same 16-bit samples, with a transform of
// the whole signal (0.1 Hz resolution) and the bands cut exactly at their edges.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "displays/BandCorrelation.h"
#include "displays/StereoMeasures.h"

using namespace lumi;

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 10 * kRate;
constexpr int kBands = TBandCorrelation::kBandCount;
using Shape = std::function<double(double hz)>;

// Which band a frequency falls in, or −1.
int BandOf(double hz) {
  for (int b = 0; b < kBands; ++b)
    if (hz >= TBandCorrelation::LowEdgeHz(b) && hz < TBandCorrelation::HighEdgeHz(b)) return b;
  return -1;
}

Shape Pink(double from, double to) {
  return [=](double hz) { return hz >= from && hz < to ? 1.0 / std::sqrt(hz) : 0.0; };
}

// A noise of 10 s with random phases and Gaussian amplitudes from `seed`, shaped by `left`
// and `right` (the same noise, each channel its own gain per frequency, a negative one
// inverts).
std::pair<std::vector<double>, std::vector<double>> Noise(uint32_t seed, const Shape& left,
                                                          const Shape& right) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss;
  const int bins = kFrames / 2 + 1;
  std::vector<std::pair<double, double>> spectrum(static_cast<size_t>(bins));
  for (auto& s : spectrum) s = {gauss(random), gauss(random)};
  std::pair<std::vector<double>, std::vector<double>> out;
  for (auto [shape, channel] : {std::pair{&left, &out.first}, std::pair{&right, &out.second}}) {
    fftw_complex* in = fftw_alloc_complex(static_cast<size_t>(bins));
    channel->assign(kFrames, 0.0);
    for (int k = 0; k < bins; ++k) {
      const double g = k == 0 ? 0.0 : (*shape)(k * static_cast<double>(kRate) / kFrames);
      in[k][0] = g * spectrum[static_cast<size_t>(k)].first;
      in[k][1] = g * spectrum[static_cast<size_t>(k)].second;
    }
    fftw_plan plan = fftw_plan_dft_c2r_1d(kFrames, in, channel->data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    fftw_free(in);
  }
  return out;
}

// Both channels scaled together so that the louder has an RMS of `rms` (of full scale).
std::vector<TStereoFrame> ToFrames(const std::vector<double>& l, const std::vector<double>& r,
                                   double rms = 0.1) {
  double sl = 0, sr = 0;
  for (size_t i = 0; i < l.size(); ++i) sl += l[i] * l[i], sr += r[i] * r[i];
  const double scale = rms * 32767.0 / std::sqrt(std::max(sl, sr) / static_cast<double>(l.size()));
  std::vector<TStereoFrame> out(l.size());
  for (size_t i = 0; i < l.size(); ++i)
    out[i] = {static_cast<int16_t>(std::clamp(std::lround(l[i] * scale), -32767L, 32767L)),
              static_cast<int16_t>(std::clamp(std::lround(r[i] * scale), -32767L, 32767L))};
  return out;
}

struct TTruth {
  double Correlation[kBands] = {};
  double LeveldB[kBands] = {};
};

// The truth of the whole signal: per band Σ L·R / √(Σ L²·Σ R²) and the level, from the bins
// of a transform of all 10 s that lie between the band's edges.
TTruth TruthOf(const std::vector<TStereoFrame>& frames) {
  const int bins = kFrames / 2 + 1;
  std::vector<double> l(kFrames), r(kFrames);
  for (int i = 0; i < kFrames; ++i)
    l[i] = frames[i].Left / 32767.0, r[i] = frames[i].Right / 32767.0;
  fftw_complex* fl = fftw_alloc_complex(static_cast<size_t>(bins));
  fftw_complex* fr = fftw_alloc_complex(static_cast<size_t>(bins));
  for (auto [x, f] : {std::pair{&l, fl}, std::pair{&r, fr}}) {
    fftw_plan plan = fftw_plan_dft_r2c_1d(kFrames, x->data(), f, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
  }
  double lr[kBands] = {}, ll[kBands] = {}, rr[kBands] = {};
  for (int k = 1; k < bins; ++k) {
    const int b = BandOf(k * static_cast<double>(kRate) / kFrames);
    if (b < 0) continue;
    lr[b] += fl[k][0] * fr[k][0] + fl[k][1] * fr[k][1];
    ll[b] += fl[k][0] * fl[k][0] + fl[k][1] * fl[k][1];
    rr[b] += fr[k][0] * fr[k][0] + fr[k][1] * fr[k][1];
  }
  fftw_free(fl);
  fftw_free(fr);
  TTruth t;
  const double n2 = static_cast<double>(kFrames) * kFrames;
  for (int b = 0; b < kBands; ++b) {
    t.Correlation[b] = ll[b] > 0 && rr[b] > 0 ? lr[b] / std::sqrt(ll[b] * rr[b]) : 0.0;
    // One-sided bins to a mean square (Parseval), the mean of both channels, in dB.
    const double ms = (ll[b] + rr[b]) / 2.0 * 2.0 / n2;
    t.LeveldB[b] = 10.0 * std::log10(ms / 0.5 + 1e-30);
  }
  return t;
}

struct TSignal {
  const char* what;
  std::vector<TStereoFrame> frames;
  // Two unrelated noises: every band near 0, but how near one reading can be is a matter of
  // statistics. Over 0.3 s a band of B Hz gives some 0.6·B independent pairs of values, so
  // the readings of the 31 Hz band (22 Hz wide) scatter by about ±0.27 around 0, whatever the
  // analysis; the 2 kHz band's and those above by less than ±0.035. These are checked reading
  // by reading within ±0.1 of 0; in the bands below, the mean of the readings is.
  bool unrelated = false;
};

std::vector<TSignal> Signals() {
  std::vector<TSignal> s;
  const Shape pink = Pink(20, 20000);
  auto [mono, mono2] = Noise(1, pink, pink);
  s.push_back({"mono pink noise", ToFrames(mono, mono2)});
  const Shape minus = [&](double hz) { return -pink(hz); };
  auto [inv, inv2] = Noise(2, pink, minus);
  s.push_back({"pink noise, right inverted", ToFrames(inv, inv2)});
  auto [a, unused1] = Noise(3, pink, pink);
  auto [b, unused2] = Noise(4, pink, pink);
  s.push_back({"two independent pink noises", ToFrames(a, b), true});
  const Shape bass = Pink(20, 200), highs = Pink(2000, 20000);
  const Shape mixL = [&](double hz) { return bass(hz) + highs(hz); };
  const Shape mixR = [&](double hz) { return bass(hz) - highs(hz); };
  auto [mixl, mixr] = Noise(5, mixL, mixR);
  s.push_back({"bass below 200 Hz in phase, highs above 2 kHz out of phase", ToFrames(mixl, mixr)});
  std::vector<TStereoFrame> tone(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const double p = 2 * M_PI * 1000.0 * i / kRate;
    tone[i] = {static_cast<int16_t>(std::lround(16000 * std::sin(p))),
               static_cast<int16_t>(std::lround(16000 * std::sin(p - M_PI / 2)))};
  }
  s.push_back({"1 kHz tone, right 90 degrees late", tone});
  return s;
}

TEST(BandCorrelation, BandsAndEdges) {
  const char* labels[] = {"31", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"};
  for (int b = 0; b < kBands; ++b) {
    EXPECT_STREQ(TBandCorrelation::Label(b), labels[b]);
    EXPECT_NEAR(TBandCorrelation::HighEdgeHz(b) / TBandCorrelation::LowEdgeHz(b),
                b == kBands - 1 ? 22050.0 / (16000 / std::sqrt(2.0)) : 2.0, 1e-9);
    if (b > 0) {
      EXPECT_DOUBLE_EQ(TBandCorrelation::LowEdgeHz(b), TBandCorrelation::HighEdgeHz(b - 1));
    }
  }
  EXPECT_NEAR(TBandCorrelation::LowEdgeHz(0), 31.25 / std::sqrt(2.0), 1e-9);
  EXPECT_DOUBLE_EQ(TBandCorrelation::NominalHz(0), 31.5);
  EXPECT_DOUBLE_EQ(TBandCorrelation::NominalHz(9), 16000);
}

// Every reading from the first second on, band by band: where the truth has a level of
// −50 dBFS or more the band has a signal and reads the truth; below −70 dBFS it has none.
TEST(BandCorrelation, SteadySignalsReadTheTruthInEveryBand) {
  for (const TSignal& signal : Signals()) {
    SCOPED_TRACE(signal.what);
    const TTruth truth = TruthOf(signal.frames);
    TBandCorrelation bands;
    TCorrelationSmoother whole;
    double worst[kBands] = {}, sum[kBands] = {}, squares[kBands] = {};
    int checked = 0;
    for (int start = 0; start + 4410 <= kFrames; start += 4410) {
      bands.Add(&signal.frames[start], 4410);
      whole.Add(Correlation(MeasureStereo(&signal.frames[start], 4410)), 4410);
      if (start < kRate) continue;
      ++checked;
      for (int b = 0; b < kBands; ++b) {
        if (truth.LeveldB[b] >= -50) {
          ASSERT_TRUE(bands.HasSignal(b))
              << "band " << b << " at " << start << ": " << bands.LevelDB(b) << " dBFS";
          const double c = bands.Correlation(b);
          sum[b] += c;
          squares[b] += c * c;
          if (!signal.unrelated)
            worst[b] = std::max(worst[b], std::fabs(c - truth.Correlation[b]));
          else if (TBandCorrelation::CentreHz(b) >= 2000)
            worst[b] = std::max(worst[b], std::fabs(c));
          EXPECT_NEAR(bands.LevelDB(b), truth.LeveldB[b], 4.0) << "band " << b;
        } else if (truth.LeveldB[b] < -70) {
          EXPECT_FALSE(bands.HasSignal(b))
              << "band " << b << " at " << start << ": " << bands.LevelDB(b) << " dBFS";
          EXPECT_EQ(bands.Correlation(b), 0.0f);
        }
      }
    }
    EXPECT_EQ(checked, 90);
    std::string table;
    for (int b = 0; b < kBands; ++b) {
      char cell[160];
      const double mean = sum[b] / checked;
      const double spread = std::sqrt(std::max(squares[b] / checked - mean * mean, 0.0));
      if (truth.LeveldB[b] >= -50)
        std::snprintf(cell, sizeof cell,
                      "%s: %+.3f (truth %+.3f, worst %.3f, mean %+.3f, sd %.3f, %.1f dBFS)\n",
                      TBandCorrelation::Label(b), bands.Correlation(b), truth.Correlation[b],
                      worst[b], mean, spread, bands.LevelDB(b));
      else
        std::snprintf(cell, sizeof cell, "%s: no signal (%.1f dBFS, truth %.1f)\n",
                      TBandCorrelation::Label(b), bands.LevelDB(b), truth.LeveldB[b]);
      table += cell;
      EXPECT_LE(worst[b], signal.unrelated ? 0.1 : 0.05) << "band " << TBandCorrelation::Label(b);
      if (signal.unrelated) {
        EXPECT_NEAR(mean, 0.0, 0.1) << "band " << TBandCorrelation::Label(b);
      }
    }
    std::printf("%s (whole sound %+.3f)\n%s", signal.what, whole.Value(), table.c_str());
    if (std::string(signal.what).rfind("bass", 0) == 0) {
      // The whole-sound figure hides both: it sits between the bands'.
      EXPECT_GT(whole.Value(), -0.5f);
      EXPECT_LT(whole.Value(), 0.5f);
    }
  }
}

// A steady signal in one band alone, in phase or inverted: that band and its neighbours, where
// the signal reaches them, read at most 0.1 less than its truth (+1 or −1).
TEST(BandCorrelation, ASignalInOneBandReadsItsTruthThereAndInItsNeighbours) {
  for (int band = 0; band < kBands; ++band)
    for (const double sign : {1.0, -1.0}) {
      SCOPED_TRACE(std::string(TBandCorrelation::Label(band)) +
                   (sign > 0 ? " in phase" : " inverted"));
      const Shape in = [&](double hz) { return BandOf(hz) == band ? 1.0 / std::sqrt(hz) : 0.0; };
      const Shape other = [&](double hz) { return sign * in(hz); };
      auto [l, r] = Noise(10 + static_cast<uint32_t>(band), in, other);
      const auto frames = ToFrames(l, r);
      TBandCorrelation bands;
      int neighbours = 0;
      for (int start = 0; start + 4410 <= 3 * kRate; start += 4410) {
        bands.Add(&frames[start], 4410);
        if (start < kRate) continue;
        ASSERT_TRUE(bands.HasSignal(band));
        for (int b = std::max(band - 1, 0); b <= std::min(band + 1, kBands - 1); ++b) {
          if (!bands.HasSignal(b)) continue;
          neighbours += b != band;
          EXPECT_LE(std::fabs(bands.Correlation(b) - sign), 0.1) << "band " << b;
        }
      }
      EXPECT_GT(neighbours, 0) << "the signal reaches no neighbour: nothing checked there";
    }
}

TEST(BandCorrelation, SilenceAndOneChannelHaveNoCorrelation) {
  TBandCorrelation bands;
  EXPECT_FALSE(bands.HasReading());
  std::vector<TStereoFrame> silence(4410, TStereoFrame{0, 0});
  bands.Add(silence.data(), 4410);
  EXPECT_TRUE(bands.HasReading());
  for (int b = 0; b < kBands; ++b) {
    EXPECT_FALSE(bands.HasSignal(b));
    EXPECT_EQ(bands.Correlation(b), 0.0f);
    EXPECT_TRUE(std::isinf(bands.LevelDB(b)));
  }
  // The left channel alone: a level, but nothing to correlate with.
  std::vector<TStereoFrame> left(4410);
  for (int i = 0; i < 4410; ++i)
    left[i] = {static_cast<int16_t>(std::lround(20000 * std::sin(2 * M_PI * 1000.0 * i / kRate))),
               0};
  bands.Reset();
  bands.Add(left.data(), 4410);
  EXPECT_TRUE(bands.HasSignal(5));
  EXPECT_EQ(bands.Correlation(5), 0.0f);
}

// Readings do not depend on how the frames are cut into buffers, and the smoothing takes
// about 0.3 s: a switch from +1 to −1 has crossed 0 after 0.3 s and is past −0.8 after 1 s.
TEST(BandCorrelation, BufferSizesAndTheTimeConstant) {
  const auto frames = Signals()[0].frames;
  TBandCorrelation whole, pieces;
  whole.Add(frames.data(), 3 * kRate);
  for (int i = 0; i < 3 * kRate;) {
    const int n = std::min(1 + (i * 7919) % 3001, 3 * kRate - i);
    pieces.Add(&frames[i], n);
    i += n;
  }
  for (int b = 0; b < kBands; ++b) {
    EXPECT_FLOAT_EQ(whole.Correlation(b), pieces.Correlation(b));
    EXPECT_FLOAT_EQ(whole.LevelDB(b), pieces.LevelDB(b));
  }
  std::vector<TStereoFrame> flipped(frames.begin(), frames.begin() + kRate);
  for (auto& f : flipped) f.Right = static_cast<int16_t>(-f.Right);
  whole.Add(flipped.data(), TBandCorrelation::kTransformSize + 3 * kRate / 10);
  for (int b = 0; b < kBands; ++b) EXPECT_LT(whole.Correlation(b), 0.1f) << b;
  whole.Add(&flipped[TBandCorrelation::kTransformSize + 3 * kRate / 10],
            kRate - TBandCorrelation::kTransformSize - 3 * kRate / 10);
  for (int b = 0; b < kBands; ++b) EXPECT_LT(whole.Correlation(b), -0.8f) << b;
}

}  // namespace

namespace {

// A mono sine of `hz` whose level in dBFS (0 dB: a full-scale sine) is level(t) at t seconds.
std::vector<TStereoFrame> Sine(double hz, double seconds,
                               const std::function<double(double)>& level) {
  std::vector<TStereoFrame> frames(static_cast<size_t>(seconds * 44100));
  for (size_t i = 0; i < frames.size(); ++i) {
    const double t = i / 44100.0;
    const auto v = static_cast<int16_t>(
        std::lround(32767 * std::pow(10.0, level(t) / 20) * std::sin(2 * M_PI * hz * t)));
    frames[i] = {v, v};
  }
  return frames;
}

// Feeds `frames` a hop at a time; returns the band's gate after each hop.
std::vector<bool> GateByHop(TBandCorrelation& bands, const std::vector<TStereoFrame>& frames,
                            int band) {
  std::vector<bool> gate;
  for (size_t at = 0; at + TBandCorrelation::kHop <= frames.size(); at += TBandCorrelation::kHop) {
    bands.Add(frames.data() + at, TBandCorrelation::kHop);
    gate.push_back(bands.HasSignal(band));
  }
  return gate;
}

}  // namespace

// A bass at -20 dBFS that stops: its bar goes within half a second, not when the smoothed
// level has fallen 40 dB.
TEST(BandCorrelationGate, ABandLosesItsBarWithinHalfASecondOfItsSoundStopping) {
  TBandCorrelation bands;
  const auto bass = GateByHop(bands, Sine(63, 2.0, [](double) { return -20.0; }), 1);
  ASSERT_TRUE(bass.back());
  const auto after = GateByHop(bands, std::vector<TStereoFrame>(44100, {0, 0}), 1);
  const double hopSeconds = TBandCorrelation::kHop / 44100.0;
  size_t firstOff = 0;
  while (firstOff < after.size() && after[firstOff]) ++firstOff;
  EXPECT_LE((firstOff + 1) * hopSeconds, 0.5)
      << "bar still shown " << (firstOff + 1) * hopSeconds << " s on";
  for (size_t i = firstOff; i < after.size(); ++i) EXPECT_FALSE(after[i]) << "hop " << i;
  EXPECT_GT(bands.LevelDB(1), -60.0f) << "while the smoothed level is still above the floor";
}

// A band whose level wobbles by ±2 dB around the floor (3 times a second) keeps its bar once
// it has one: no flicker.
TEST(BandCorrelationGate, ABandNearTheFloorDoesNotFlicker) {
  TBandCorrelation bands;
  const auto gate = GateByHop(
      bands, Sine(125, 3.0, [](double t) { return -60.0 + 2.0 * std::sin(2 * M_PI * 3 * t); }), 2);
  int changes = 0;
  for (size_t i = 1; i < gate.size(); ++i) changes += gate[i] != gate[i - 1];
  EXPECT_LE(changes, 1) << "on and off " << changes << " times in 3 s";
  EXPECT_TRUE(gate.back());
}

namespace {

TEST(BandCorrelationTip, CentresAsTheTooltipNamesThem) {
  const char* expected[kBands] = {"31.5 Hz", "63 Hz", "125 Hz", "250 Hz", "500 Hz",
                                  "1 kHz",   "2 kHz", "4 kHz",  "8 kHz",  "16 kHz"};
  for (int b = 0; b < kBands; ++b) EXPECT_EQ(TBandCorrelation::CentreText(b), expected[b]);
}

TEST(BandCorrelationTip, TextOfABandWithASignalAndWithout) {
  struct {
    int band;
    bool signal;
    float correlation, level;
    const char* text;
  } cases[] = {
      {5, true, 0.874f, -23.44f, "1 kHz: correlation +0.87, level -23.4 dBFS"},
      {0, true, -0.996f, -59.96f, "31.5 Hz: correlation -1.00, level -60.0 dBFS"},
      {1, true, -0.004f, -0.04f, "63 Hz: correlation 0.00, level 0.0 dBFS"},
      {9, true, 0.3f, 2.06f, "16 kHz: correlation +0.30, level 2.1 dBFS"},
      {2, false, 0.9f, -20.0f, "125 Hz: no signal"},
      {6, false, 0.0f, -INFINITY, "2 kHz: no signal"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TBandCorrelation::TipText(c.band, c.signal, c.correlation, c.level), c.text);
}

// The analysis's own tooltip: no signal before a reading and in a silent band; a band with
// sound gives its correlation and level as read.
TEST(BandCorrelationTip, TheAnalysisWritesItsReading) {
  TBandCorrelation bands;
  EXPECT_EQ(bands.TipText(5), "1 kHz: no signal") << "before the first reading";
  std::vector<TStereoFrame> tone(4410);
  for (int i = 0; i < 4410; ++i) {
    const auto v =
        static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * 1000.0 * i / kRate)));
    tone[static_cast<size_t>(i)] = {v, static_cast<int16_t>(-v)};
  }
  for (int k = 0; k < 4; ++k) bands.Add(tone.data(), 4410);
  ASSERT_TRUE(bands.HasSignal(5));
  char level[32];
  std::snprintf(level, sizeof level, "%.1f", static_cast<double>(bands.LevelDB(5)));
  EXPECT_EQ(bands.TipText(5), std::string("1 kHz: correlation -1.00, level ") + level + " dBFS");
  EXPECT_EQ(bands.TipText(1), "63 Hz: no signal");
}

}  // namespace
