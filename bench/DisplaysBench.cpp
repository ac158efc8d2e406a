// Costs of the drawn controls: the X–Y display's work per captured buffer, its paint with
// the bearing overlay and a trace, and a level meter paint. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/QtBenchmarkMain.h"
#include "displays/LevelMeterAu.h"
#include "displays/LumivaneAu.h"

using namespace lumi;

namespace {

// A stereo tone with the right channel a little behind: an ellipse, every point new.
std::vector<TStereoFrame> Tone(size_t n) {
  std::vector<TStereoFrame> f(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = 2 * M_PI * 441.0 * static_cast<double>(i) / 44100.0;
    f[i] = {static_cast<int16_t>(20000 * std::sin(t)),
            static_cast<int16_t>(15000 * std::sin(t - 0.7))};
  }
  return f;
}

// Full-scale noise: every segment of the trace long, the worst case for the polyline.
std::vector<TStereoFrame> Noise(size_t n) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-32768, 32767);
  std::vector<TStereoFrame> f(n);
  for (auto& x : f) x = {static_cast<int16_t>(d(rng)), static_cast<int16_t>(d(rng))};
  return f;
}

struct XYSetup {
  explicit XYSetup(int side, bool noise = false) {
    parent.resize(side + 20, side + 20);
    display = std::make_unique<TLumivaneAu>(&parent);
    display->NavigationOverlay = true;
    display->AGCMaxGain = 10;
    display->SetBounds(8, 8, side, side);
    buffer = noise ? Noise(4410) : Tone(4410);
    bool Continue = true;
    display->ProcessBuffer(buffer.data(), 4410, Continue);
  }
  QWidget parent;
  std::unique_ptr<TLumivaneAu> display;
  std::vector<TStereoFrame> buffer;
};

void BM_ProcessBuffer(benchmark::State& state) {
  XYSetup s(345);
  for (auto _ : state) {
    bool Continue = true;
    s.display->ProcessBuffer(s.buffer.data(), 4410, Continue);
    benchmark::DoNotOptimize(s.display->PointCount());
  }
}
BENCHMARK(BM_ProcessBuffer);

// Paint steps 2 to 5: background, overlay, trace and border in the bitmap.
void BM_ComposeXY(benchmark::State& state) {
  XYSetup s(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    s.display->ComposeFrame();
    benchmark::DoNotOptimize(s.display->Bitmap().Bits());
  }
  state.counters["points"] = s.display->PointCount();
}
BENCHMARK(BM_ComposeXY)
    ->Args({345, 0})
    ->Args({345, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMicrosecond);

// The whole paint of a shown control: compose plus the one copy to the window (repaint()
// runs paintEvent at once and flushes the offscreen backing store).
void BM_PaintXY(benchmark::State& state) {
  XYSetup s(static_cast<int>(state.range(0)));
  s.parent.show();
  QCoreApplication::processEvents();
  for (auto _ : state) s.display->repaint();
  state.counters["copies"] = s.display->CopyCount();
}
BENCHMARK(BM_PaintXY)->Arg(345)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ComposeMeter(benchmark::State& state) {
  QWidget parent;
  TLevelMeterAu meter(&parent);
  meter.SetBounds(544, 8, 33, 193);
  float level = -10.0f;
  for (auto _ : state) {
    meter.BeginUpdate();
    meter.SetLeftdB(level);
    meter.SetRightdB(level - 6.0f);
    meter.EndUpdate();
    meter.ComposeFrame();
    level = level < -50.0f ? -10.0f : level - 0.5f;
  }
}
BENCHMARK(BM_ComposeMeter)->Unit(benchmark::kMicrosecond);

void BM_PaintMeter(benchmark::State& state) {
  QWidget parent;
  parent.resize(600, 300);
  TLevelMeterAu meter(&parent);
  meter.SetBounds(544, 8, 33, 193);
  parent.show();
  QCoreApplication::processEvents();
  for (auto _ : state) meter.repaint();
}
BENCHMARK(BM_PaintMeter)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return lumi::bench::RunQtBenchmarks(argc, argv, lumi::bench::TScreen::OffscreenUnlessSet);
}
