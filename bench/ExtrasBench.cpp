// Costs of the opt-in extras: the correlation and peak arithmetic per buffer (target: at
// most 10 µs for 4,410 frames), the strip's whole per-buffer work and its paint, and the
// X–Y display with the whole buffer: ProcessBuffer and the composed paint at 345 × 345 and
// 1,000 × 1,000, next to the default for comparison. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/QtBenchmarkMain.h"
#include "displays/LumivaneAu.h"
#include "displays/StereoMeasures.h"
#include "displays/StereoStripAu.h"
#include "platform/TickCount.h"

using namespace lumi;

namespace {

enum Signal { kTone, kRing, kNoise, kProgramTone };
const char* const kSignalNames[] = {"tone 441 Hz", "ring 50 Hz", "noise",
                                    "441 + 662 Hz (whole_program.py)"};

// kTone: 441 Hz with the right a little behind, an ellipse that repeats every 100 frames;
// kRing: 50 Hz in quadrature, a circle gone round five times; kNoise: full-scale noise;
// kProgramTone: the tone bench/whole_program.py plays, 441 Hz at -6 dBFS on the left and
// 662 Hz at -9 dBFS on the right, a figure that nearly repeats every 200 frames.
std::vector<TStereoFrame> Frames(Signal s, size_t n = 4410) {
  std::vector<TStereoFrame> f(n);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-32768, 32767);
  for (size_t i = 0; i < n; ++i) {
    const double k = static_cast<double>(i) / 44100.0;
    switch (s) {
      case kTone:
        f[i] = {static_cast<int16_t>(20000 * std::sin(2 * M_PI * 441 * k)),
                static_cast<int16_t>(15000 * std::sin(2 * M_PI * 441 * k - 0.7))};
        break;
      case kRing:
        f[i] = {static_cast<int16_t>(20000 * std::sin(2 * M_PI * 50 * k)),
                static_cast<int16_t>(20000 * std::cos(2 * M_PI * 50 * k))};
        break;
      case kNoise:
        f[i] = {static_cast<int16_t>(d(rng)), static_cast<int16_t>(d(rng))};
        break;
      case kProgramTone:
        f[i] = {static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * 441 * k))),
                static_cast<int16_t>(std::lround(11469 * std::sin(2 * M_PI * 662 * k)))};
        break;
    }
  }
  return f;
}

// The strip's arithmetic for one buffer: sums, correlation, peaks and full scale.
void BM_CorrelationAndPeaks(benchmark::State& state) {
  const auto f = Frames(kNoise);
  for (auto _ : state) {
    const TStereoSums s = MeasureStereo(f.data(), 4410);
    benchmark::DoNotOptimize(Correlation(s));
    const TStereoPeaks p = MeasurePeaks(f.data(), 4410);
    benchmark::DoNotOptimize(PeakToDBFS(p.Left) + PeakToDBFS(p.Right));
    benchmark::DoNotOptimize(ReachesFullScale(p.Left) || ReachesFullScale(p.Right));
  }
}
BENCHMARK(BM_CorrelationAndPeaks)->Unit(benchmark::kMicrosecond);

// What the strip does per buffer in the program: peaks and clip marks of the captured
// frames, the correlation, smoothing, holds and repaint request.
void BM_StripBuffer(benchmark::State& state) {
  QWidget parent;
  TStereoStripAu strip(&parent);
  strip.SetBounds(8, 356, 342, TStereoStripAu::kStripHeight);
  TReadings readings;
  strip.SetReadings(&readings);
  const auto f = Frames(kTone);
  for (auto _ : state) {
    readings.AddCaptured(f.data(), 4410, GetTickCount32());
    readings.AddOffsetFree(f.data(), 4410, -12, -12);
    strip.Refresh();
  }
  benchmark::DoNotOptimize(strip.CorrelationValue());
}
BENCHMARK(BM_StripBuffer)->Unit(benchmark::kMicrosecond);

void BM_ComposeStrip(benchmark::State& state) {
  QWidget parent;
  TStereoStripAu strip(&parent);
  strip.SetBounds(8, 356, static_cast<int>(state.range(0)), TStereoStripAu::kStripHeight);
  auto f = Frames(kTone);
  f[10].Left = 32767;
  TReadings readings;
  strip.SetReadings(&readings);
  readings.AddCaptured(f.data(), 4410, GetTickCount32());
  readings.AddOffsetFree(f.data(), 4410, -12, -12);
  strip.Refresh();
  for (auto _ : state) {
    strip.ComposeFrame();
    benchmark::DoNotOptimize(strip.Bitmap().Bits());
  }
}
BENCHMARK(BM_ComposeStrip)->Arg(342)->Arg(1000)->Unit(benchmark::kMicrosecond);

struct XY {
  XY(int side, bool whole, Signal s) : buffer(Frames(s)) {
    parent.resize(side + 20, side + 20);
    display = std::make_unique<TLumivaneAu>(&parent);
    display->NavigationOverlay = true;
    display->AGCMaxGain = 10;
    display->WholeBuffer = whole;
    display->SetBounds(8, 8, side, side);
    for (int i = 0; i < 4; ++i) Feed();  // the gain settles
  }
  void Feed() {
    bool Continue = true;
    display->ProcessBuffer(buffer.data(), 4410, Continue);
  }
  int64_t Points() const {
    return display->WholeBuffer ? static_cast<int64_t>(display->WholePoints().size())
                                : display->PointCount();
  }
  QWidget parent;
  std::unique_ptr<TLumivaneAu> display;
  std::vector<TStereoFrame> buffer;
};

// Args: side, whole buffer (0/1), signal.
void BM_XYProcessBuffer(benchmark::State& state) {
  XY s(static_cast<int>(state.range(0)), state.range(1) != 0, static_cast<Signal>(state.range(2)));
  for (auto _ : state) s.Feed();
  state.counters["points"] = static_cast<double>(s.Points());
  state.SetLabel(kSignalNames[state.range(2)]);
}

// Paint steps 2 to 5 after each buffer, as the program paints once per buffer.
void BM_XYBufferAndCompose(benchmark::State& state) {
  XY s(static_cast<int>(state.range(0)), state.range(1) != 0, static_cast<Signal>(state.range(2)));
  for (auto _ : state) {
    s.Feed();
    s.display->ComposeFrame();
    benchmark::DoNotOptimize(s.display->Bitmap().Bits());
  }
  state.counters["points"] = static_cast<double>(s.Points());
  state.SetLabel(kSignalNames[state.range(2)]);
}

void XYArgs(benchmark::internal::Benchmark* b) {
  for (int side : {345, 1000})
    for (int whole : {0, 1})
      for (int signal : {kTone, kRing, kNoise, kProgramTone}) b->Args({side, whole, signal});
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_XYProcessBuffer)->Apply(XYArgs);
BENCHMARK(BM_XYBufferAndCompose)->Apply(XYArgs);

}  // namespace

int main(int argc, char** argv) {
  return lumi::bench::RunQtBenchmarks(argc, argv, lumi::bench::TScreen::OffscreenUnlessSet);
}
