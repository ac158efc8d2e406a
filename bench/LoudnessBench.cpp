// Cost of the EBU R128 loudness per buffer of 4,410 frames (target: at most 60 µs), true peak
// included, and of its parts: libebur128 without the true peak, and the readings taken once a
// line as --measure takes them. No Qt.
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <random>
#include <vector>

#include "displays/Loudness.h"

using namespace lumi;

namespace {

std::vector<TStereoFrame> Music() {
  std::vector<TStereoFrame> f(4410);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-20000, 20000);
  for (auto& x : f) x = {static_cast<int16_t>(d(rng)), static_cast<int16_t>(d(rng))};
  return f;
}

void BM_LoudnessPerBuffer(benchmark::State& state) {
  const auto f = Music();
  TLoudness loudness;
  for (int i = 0; i < 40; ++i) loudness.Add(f.data(), 4410);  // the windows full
  for (auto _ : state) {
    loudness.Add(f.data(), 4410);
    benchmark::DoNotOptimize(loudness.Frames());
  }
  state.SetItemsProcessed(state.iterations() * 4410);
}
BENCHMARK(BM_LoudnessPerBuffer)->Unit(benchmark::kMicrosecond);

// What a --measure line or a refresh of the panel costs on top: every reading after a new
// buffer (the next reads of the same buffer are kept).
void BM_LoudnessReadings(benchmark::State& state) {
  const auto f = Music();
  TLoudness loudness;
  for (int i = 0; i < 40; ++i) loudness.Add(f.data(), 4410);
  for (auto _ : state) {
    state.PauseTiming();
    loudness.Add(f.data(), 4410);
    state.ResumeTiming();
    benchmark::DoNotOptimize(loudness.MomentaryLUFS());
    benchmark::DoNotOptimize(loudness.ShortTermLUFS());
    benchmark::DoNotOptimize(loudness.IntegratedLUFS());
    benchmark::DoNotOptimize(loudness.LoudnessRangeLU());
    benchmark::DoNotOptimize(loudness.TruePeakLeftdBTP());
    benchmark::DoNotOptimize(loudness.TruePeakRightdBTP());
  }
}
BENCHMARK(BM_LoudnessReadings)->Unit(benchmark::kMicrosecond);

// libebur128 with the same modes but the true peak, for comparison: the true peak's 4×
// oversampling is the rest.
void BM_LibraryWithoutTruePeak(benchmark::State& state) {
  const auto f = Music();
  ebur128_state* s =
      ebur128_init(2, 44100, EBUR128_MODE_LRA | EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
  for (auto _ : state) {
    ebur128_add_frames_short(s, reinterpret_cast<const short*>(f.data()), 4410);
    benchmark::ClobberMemory();
  }
  ebur128_destroy(&s);
  state.SetItemsProcessed(state.iterations() * 4410);
}
BENCHMARK(BM_LibraryWithoutTruePeak)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
