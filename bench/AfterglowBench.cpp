// Costs of the live picture per drawn frame: fade by a 60th of a second and plot the 735
// frames captured meanwhile (44,100 a second), and drawing the picture into a bitmap; at the
// usual square of 342 pixels and at 1,000. The picture is first run for two seconds so that
// it is as full as it stays.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "displays/Afterglow.h"

using namespace lumi;

namespace {

constexpr int32_t kFramesPerDrawing = 735;
constexpr double kFrameSeconds = 1.0 / 44100.0;
constexpr double kDrawingSeconds = kFramesPerDrawing * kFrameSeconds;

// One second of capture: a slow tone (an ellipse) or full-scale noise (a cloud over the
// whole square, every row of the picture lit: the most to fade).
std::vector<TStereoFrame> Signal(bool Noise) {
  std::vector<TStereoFrame> f(44100);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> d(-32768, 32767);
  for (size_t i = 0; i < f.size(); ++i) {
    const double t = 2 * M_PI * 50.0 * static_cast<double>(i) / 44100.0;
    f[i] = Noise ? TStereoFrame{static_cast<int16_t>(d(rng)), static_cast<int16_t>(d(rng))}
                 : TStereoFrame{static_cast<int16_t>(20000 * std::sin(t)),
                                static_cast<int16_t>(15000 * std::sin(t - 0.7))};
  }
  return f;
}

struct Live {
  Live(int32_t Side, bool Noise)
      : glow(Side, Side), signal(Signal(Noise)), scale(static_cast<float>(Side / 131072.0)) {
    for (int i = 0; i < 120; ++i) Step();
  }
  void Step() {
    glow.Fade(kDrawingSeconds);
    glow.PlotFrames(signal.data() + next, kFramesPerDrawing, 1.0f, scale, kFrameSeconds);
    next = (next + kFramesPerDrawing) % (44100 - kFramesPerDrawing);
  }
  TAfterglow glow;
  std::vector<TStereoFrame> signal;
  float scale;
  size_t next = 0;
};

// Both picture sizes, each with a tone and with full-scale noise.
void SidesAndSignals(benchmark::internal::Benchmark* b) {
  b->ArgNames({"side", "noise"})
      ->Args({342, 0})
      ->Args({342, 1})
      ->Args({1000, 0})
      ->Args({1000, 1})
      ->Unit(benchmark::kMicrosecond);
}

void BM_FadeAndPlot(benchmark::State& state) {
  Live live(static_cast<int32_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    live.Step();
    benchmark::ClobberMemory();
  }
  state.counters["dots"] = live.glow.TotalIntensity();
}
BENCHMARK(BM_FadeAndPlot)->Apply(SidesAndSignals);

void BM_Render(benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0));
  Live live(side, state.range(1) != 0);
  TBitmap bitmap;
  bitmap.SetSize(side, side);
  for (auto _ : state) {
    live.glow.Render(0x00404040, 0x00c0ffff, bitmap, 0, 0);
    benchmark::DoNotOptimize(bitmap.Bits());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Render)->Apply(SidesAndSignals);

}  // namespace

BENCHMARK_MAIN();
