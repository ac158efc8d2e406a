// Cost of the correlation by frequency per buffer of 4,410 frames (target: at most 40 µs):
// two or three transforms of 4,096 frames, the bins summed into ten bands and the smoothing. No Qt.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "displays/BandCorrelation.h"

using namespace lumi;

namespace {

void BM_BandCorrelationPerBuffer(benchmark::State& state) {
  std::vector<TStereoFrame> f(4410);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-20000, 20000);
  for (auto& x : f) x = {static_cast<int16_t>(d(rng)), static_cast<int16_t>(d(rng))};
  TBandCorrelation bands;
  bands.Add(f.data(), 4410);  // the first transform comes once the window is full
  for (auto _ : state) {
    bands.Add(f.data(), 4410);
    benchmark::DoNotOptimize(bands.Correlation(0));
  }
  state.SetItemsProcessed(state.iterations() * 4410);
}
BENCHMARK(BM_BandCorrelationPerBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
