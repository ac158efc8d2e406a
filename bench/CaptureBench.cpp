// Per-buffer cost of the capture path: offset removal, levels, smoothing, meter writes and
// the data event, for one 4,410-frame buffer; and the bare float-sum chain for comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "capture/AudioAnalyser.h"
#include "fakes/FakeWaveIn.h"

using namespace lumi;

namespace {

struct NullMeter : ILevelMeter {
  float l = 0, r = 0;
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void SetLeftdB(float v) override { l = v; }
  void SetRightdB(float v) override { r = v; }
  int32_t MindB() const override { return -60; }
};

class BenchAnalyser : public TBasicAudioAnalyser {
 public:
  void Handle(TWaveHeader* h) {
    FCurrentHeader = h;
    BufferFilled();
  }
};

std::vector<TStereoFrame> Noise() {
  std::vector<TStereoFrame> f(4410);
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> d(-20000, 20000);
  for (auto& x : f) x = {static_cast<int16_t>(d(rng)), static_cast<int16_t>(d(rng))};
  return f;
}

void BM_AnalyserBuffer(benchmark::State& state) {
  ScopedFakeWaveIn fake;
  NullMeter meter;
  BenchAnalyser a;
  a.LevelMeter = &meter;
  a.PeakLevel = state.range(0) != 0;
  int64_t sum = 0;
  a.SetOnData([&](TWaveHeader& h) { sum += h.dwBytesRecorded; });
  a.SetAutoStart(true);
  a.SetEnabled(true);
  a.NoticeWindow().DispatchAll();
  const auto noise = Noise();
  TWaveHeader* h = a.Header(0);
  h->dwBytesRecorded = h->dwBufferLength;
  for (auto _ : state) {
    std::memcpy(h->lpData, noise.data(), noise.size() * 4);
    a.Handle(h);
    fake.Current()->Queue.clear();
  }
  benchmark::DoNotOptimize(sum);
  state.SetLabel(a.PeakLevel ? "peak" : "mean square");
}
BENCHMARK(BM_AnalyserBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Only the chain of float additions the mean square needs, with float rounding after each.
void BM_BareFloatSumChain(benchmark::State& state) {
  const auto noise = Noise();
  for (auto _ : state) {
    float sumL = 1e-8f, sumR = 1e-8f;
    for (const auto& f : noise) {
      sumL += static_cast<float>(f.Left * f.Left);
      sumR += static_cast<float>(f.Right * f.Right);
    }
    benchmark::DoNotOptimize(sumL);
    benchmark::DoNotOptimize(sumR);
  }
}
BENCHMARK(BM_BareFloatSumChain)->Unit(benchmark::kMicrosecond);

// The same chain with each exact square added in extended precision, as the analyser does.
void BM_ExtendedSumChain(benchmark::State& state) {
  const auto noise = Noise();
  for (auto _ : state) {
    float sumL = 1e-8f, sumR = 1e-8f;
    for (const auto& f : noise) {
      sumL = static_cast<float>(static_cast<long double>(sumL) + f.Left * f.Left);
      sumR = static_cast<float>(static_cast<long double>(sumR) + f.Right * f.Right);
    }
    benchmark::DoNotOptimize(sumL);
    benchmark::DoNotOptimize(sumR);
  }
}
BENCHMARK(BM_ExtendedSumChain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
