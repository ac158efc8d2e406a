#include "platform/Diagnostics.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/NumberText.h"

namespace lumi::diag {

namespace {

struct State {
  bool On = std::getenv("LUMI_DIAGNOSTICS") != nullptr;
  double PendingSince = -1;  // when the newest unpainted buffer was taken
  bool FirstTrace = false;
  bool Shown = false;
  std::vector<float> LatencyMs;
  double LiveSince = -1;  // when the oldest frame of the unpainted live picture arrived
  std::vector<float> LiveLatencyMs;
  uint64_t LivePictures = 0, LiveMerged = 0, LiveLost = 0;
  uint64_t Paints = 0;       // paints of the X-Y display
  double LastPaint = -1;     // when the last one ended
  std::vector<float> GapMs;  // between the ends of two paints
  State() {
    if (On) LatencyMs.reserve(1 << 16);
    if (On) LiveLatencyMs.reserve(1 << 18);
    if (On) GapMs.reserve(1 << 18);
  }
};

// Read by scripts: a point before the decimals whatever the user's locale.
const char* Fixed(double Value, int Decimals) {
  static thread_local std::string texts[4];
  static thread_local int next = 0;
  std::string& t = texts[next++ % 4];
  t = FixedText(Value, Decimals);
  return t.c_str();
}

State& S() {
  static State s;
  return s;
}

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

bool Enabled() {
  return S().On;
}

void BufferTaken() {
  if (!S().On) return;
  S().PendingSince = Now();
}

void LiveFramesTaken(double arrived, size_t frames, size_t period) {
  State& s = S();
  if (!s.On) return;
  ++s.LivePictures;
  if (frames * 2 > period * 3) ++s.LiveMerged;
  if (s.LiveSince < 0 || arrived < s.LiveSince) s.LiveSince = arrived;
}

void LiveFramesLost(uint64_t frames) {
  State& s = S();
  if (!s.On) return;
  s.LiveLost += frames;
}

void TracePainted(int points) {
  State& s = S();
  if (!s.On) return;
  const double now = Now();
  ++s.Paints;
  if (s.LastPaint >= 0 && s.GapMs.size() < s.GapMs.capacity())
    s.GapMs.push_back(static_cast<float>((now - s.LastPaint) * 1000.0));
  s.LastPaint = now;
  if (s.PendingSince >= 0) {
    if (s.LatencyMs.size() < s.LatencyMs.capacity())
      s.LatencyMs.push_back(static_cast<float>((now - s.PendingSince) * 1000.0));
    s.PendingSince = -1;
  }
  if (s.LiveSince >= 0) {
    if (s.LiveLatencyMs.size() < s.LiveLatencyMs.capacity())
      s.LiveLatencyMs.push_back(static_cast<float>((now - s.LiveSince) * 1000.0));
    s.LiveSince = -1;
  }
  if (!s.FirstTrace && points > 2) {
    s.FirstTrace = true;
    std::fprintf(stderr, "diag: first-trace %s\n", Fixed(now, 6));
  }
}

void WindowShown() {
  State& s = S();
  if (!s.On || s.Shown) return;
  s.Shown = true;
  std::fprintf(stderr, "diag: window-shown %s\n", Fixed(Now(), 6));
}

void ExitStep(const char* step) {
  // Read again rather than from the state: the last steps run while statics are destroyed.
  if (std::getenv("LUMI_DIAGNOSTICS") == nullptr) return;
  std::fprintf(stderr, "diag: exit-step %s %s\n", step, Fixed(Now(), 6));
}

void Report(uint64_t droppedFrames) {
  State& s = S();
  if (!s.On) return;
  std::vector<float> v = s.LatencyMs;
  std::sort(v.begin(), v.end());
  const float median = v.empty() ? 0 : v[v.size() / 2];
  const float p95 = v.empty() ? 0 : v[v.size() * 95 / 100];
  std::fprintf(stderr, "diag: latency-ms median %s p95 %s n %zu\n", Fixed(median, 3), Fixed(p95, 3),
               v.size());
  std::vector<float> live = s.LiveLatencyMs;
  std::sort(live.begin(), live.end());
  if (!live.empty())
    std::fprintf(stderr, "diag: live-latency-ms median %s p95 %s n %zu\n",
                 Fixed(live[live.size() / 2], 3), Fixed(live[live.size() * 95 / 100], 3),
                 live.size());
  std::vector<float> gaps = s.GapMs;
  std::sort(gaps.begin(), gaps.end());
  auto at = [&](size_t percent) { return gaps.empty() ? 0.0f : gaps[gaps.size() * percent / 100]; };
  std::fprintf(stderr, "diag: paints %llu gap-ms p5 %s median %s p95 %s\n",
               static_cast<unsigned long long>(s.Paints), Fixed(at(5), 3), Fixed(at(50), 3),
               Fixed(at(95), 3));
  // The intervals in 2 ms bins, from under 10 ms to 30 ms and over.
  if (!gaps.empty()) {
    int bins[12] = {};
    for (float g : gaps) bins[std::clamp(static_cast<int>((g - 8.0f) / 2.0f), 0, 11)]++;
    std::fprintf(stderr, "diag: gap-histogram");
    for (int i = 0; i < 12; ++i) std::fprintf(stderr, " %d:%d", 8 + 2 * i, bins[i]);
    std::fprintf(stderr, "\n");
    // The pace against a 60 Hz screen: paints a second and the share of intervals within
    // 2 ms of a sixtieth of a second.
    double span = 0;
    size_t near = 0;
    for (float g : s.GapMs) {
      span += g;
      if (std::abs(g - 1000.0f / 60.0f) <= 2.0f) ++near;
    }
    std::fprintf(stderr, "diag: paints-per-second %s within-2ms-of-60hz %s%%\n",
                 Fixed(1000.0 * static_cast<double>(gaps.size()) / span, 2),
                 Fixed(100.0 * static_cast<double>(near) / static_cast<double>(gaps.size()), 2));
  }
  if (s.LivePictures > 0)
    std::fprintf(stderr, "diag: live-pictures %llu merged %llu lost-frames %llu\n",
                 static_cast<unsigned long long>(s.LivePictures),
                 static_cast<unsigned long long>(s.LiveMerged),
                 static_cast<unsigned long long>(s.LiveLost));
  std::fprintf(stderr, "diag: dropped-frames %llu\n",
               static_cast<unsigned long long>(droppedFrames));
}

}  // namespace lumi::diag
