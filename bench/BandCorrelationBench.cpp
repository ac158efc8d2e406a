// Cost of the correlation by frequency per buffer of 4,410 frames (target: at most 40 µs):
// two or three transforms of 4,096 frames, the bins summed into ten bands and the smoothing. No Qt.
#include <benchmark/benchmark.h>
#include <fftw3.h>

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

// The transform alone, for comparison: a buffer of 4,410 frames takes 2,205 / 2,048 of them.
void BM_TransformAlone(benchmark::State& state) {
  fftwf_complex* in = fftwf_alloc_complex(TBandCorrelation::kTransformSize);
  fftwf_complex* out = fftwf_alloc_complex(TBandCorrelation::kTransformSize);
  fftwf_plan plan =
      fftwf_plan_dft_1d(TBandCorrelation::kTransformSize, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
  for (int i = 0; i < TBandCorrelation::kTransformSize; ++i) in[i][0] = in[i][1] = (i % 17) / 17.0f;
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out[1][0]);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(BM_TransformAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
