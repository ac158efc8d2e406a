// The window thread's own work for one live picture at the default size (a square of 342
// pixels inside the border) and maximised (about 1,000): a buffer handed in every sixth
// picture, one step of a 60th of a second, and the picture composed into the display's bitmap
// (what a paint does before Qt copies it), with a steady tone and with a louder, busier
// signal. The picture is first run for two seconds so that it is as full as it stays.
#include <QWidget>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/QtBenchmarkMain.h"
#include "displays/LumivaneAu.h"
#include "fakes/FakeTextEngine.h"

using namespace lumi;

namespace {

std::vector<TStereoFrame> Buffer(bool Busy, int Index) {
  std::vector<TStereoFrame> f(4410);
  std::mt19937 rng(static_cast<unsigned>(Index));
  std::normal_distribution<double> noise(0.0, 2500.0);
  for (size_t i = 0; i < f.size(); ++i) {
    const double t = (Index * 4410.0 + static_cast<double>(i)) / 44100.0;
    double l = 12000 * std::sin(2 * M_PI * 220 * t), r = 9000 * std::sin(2 * M_PI * 220 * t - 0.6);
    if (Busy) {
      l += 6000 * std::sin(2 * M_PI * 331 * t) + noise(rng);
      r += 7000 * std::sin(2 * M_PI * 497 * t + 1) + noise(rng);
    }
    f[i] = {static_cast<int16_t>(std::clamp(l, -32768.0, 32767.0)),
            static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0))};
  }
  return f;
}

struct Setup {
  Setup(bool Busy, int32_t Side) {
    display = std::make_unique<TLumivaneAu>(&parent);
    display->SetTextEngine(std::make_unique<FakeTextEngine>(6, 13));
    display->SetBounds(8, 8, Side, Side);
    display->NavigationOverlay = true;
    display->SetLivePicture(true);
    for (int i = 0; i < 10; ++i) buffers.push_back(Buffer(Busy, i));
    for (int i = 0; i < 120; ++i) Picture();
  }
  void Picture() {
    if (picture++ % 6 == 0) {
      bool go = true;
      auto& b = buffers[static_cast<size_t>(picture / 6) % buffers.size()];
      display->ProcessBuffer(b.data(), static_cast<int32_t>(b.size()), go);
    }
    display->LiveStep(1.0 / 60);
    display->ComposeFrame(1.0);
  }
  QWidget parent;
  std::unique_ptr<TLumivaneAu> display;
  std::vector<std::vector<TStereoFrame>> buffers;
  int picture = 0;
};

void BM_LivePicture(benchmark::State& state) {
  Setup s(state.range(0) != 0, static_cast<int32_t>(state.range(1)));
  for (auto _ : state) {
    s.Picture();
    benchmark::DoNotOptimize(s.display->Bitmap().Bits());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LivePicture)
    ->ArgNames({"busy", "side"})
    ->Args({0, 345})
    ->Args({1, 345})
    ->Args({1, 1002})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return lumi::bench::RunQtBenchmarks(argc, argv, lumi::bench::TScreen::OffscreenUnlessSet);
}
