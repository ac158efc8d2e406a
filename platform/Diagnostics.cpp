#include "platform/Diagnostics.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace lumi::diag {

namespace {

struct State {
  bool On = std::getenv("LUMI_DIAGNOSTICS") != nullptr;
  double PendingSince = -1;  // when the newest unpainted buffer was taken
  bool FirstTrace = false;
  bool Shown = false;
  std::vector<float> LatencyMs;
  State() {
    if (On) LatencyMs.reserve(1 << 16);
  }
};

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

void TracePainted(int points) {
  State& s = S();
  if (!s.On) return;
  const double now = Now();
  if (s.PendingSince >= 0) {
    if (s.LatencyMs.size() < s.LatencyMs.capacity())
      s.LatencyMs.push_back(static_cast<float>((now - s.PendingSince) * 1000.0));
    s.PendingSince = -1;
  }
  if (!s.FirstTrace && points > 2) {
    s.FirstTrace = true;
    std::fprintf(stderr, "diag: first-trace %.6f\n", now);
  }
}

void WindowShown() {
  State& s = S();
  if (!s.On || s.Shown) return;
  s.Shown = true;
  std::fprintf(stderr, "diag: window-shown %.6f\n", Now());
}

void Report(uint64_t droppedFrames) {
  State& s = S();
  if (!s.On) return;
  std::vector<float> v = s.LatencyMs;
  std::sort(v.begin(), v.end());
  const float median = v.empty() ? 0 : v[v.size() / 2];
  const float p95 = v.empty() ? 0 : v[v.size() * 95 / 100];
  std::fprintf(stderr, "diag: latency-ms median %.3f p95 %.3f n %zu\n", median, p95, v.size());
  std::fprintf(stderr, "diag: dropped-frames %llu\n",
               static_cast<unsigned long long>(droppedFrames));
}

}  // namespace lumi::diag
