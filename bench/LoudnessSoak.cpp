// The loudness fed 24 hours of a changing sound (LoudnessSoak [HOURS]) as fast as it goes, in
// buffers of 4,410 frames, every reading taken once a second of sound, with the resident
// memory (VmRSS of /proc/self/status) before and after, and every 6 hours of sound between:
// the gating works on histograms, so it stays flat. No Qt.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "displays/Loudness.h"

using namespace lumi;

namespace {

std::string ResidentMemory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 6));
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 24;
  const auto buffers = static_cast<int64_t>(hours * 3600 * 10);
  // A 1 kHz sine (ten periods in 441 frames) under noise, its level swinging from -60 to
  // -10 dBFS over ten minutes and the two channels apart by up to 6 dB.
  std::vector<float> sine(441);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<float>(std::sin(2 * M_PI * 10 * static_cast<double>(i) / 441));
  std::vector<TStereoFrame> f(4410);
  uint32_t noise = 1;
  TLoudness loudness;
  double sink = 0;
  std::printf("VmRSS before: %s\n", ResidentMemory().c_str());
  const auto start = std::chrono::steady_clock::now();
  for (int64_t b = 0; b < buffers; ++b) {
    const double t = static_cast<double>(b) / 10;
    const double level = std::pow(10.0, (-35 + 25 * std::sin(2 * M_PI * t / 600)) / 20);
    const double apart = std::pow(10.0, (-3 + 3 * std::sin(2 * M_PI * t / 97)) / 20);
    for (size_t i = 0; i < f.size(); ++i) {
      noise = noise * 1664525u + 1013904223u;
      const double n = (static_cast<int32_t>(noise >> 16) - 32768) * 0.01;
      const double s = 32767 * level * sine[i % 441];
      f[i] = {static_cast<int16_t>(std::lround(s + n)),
              static_cast<int16_t>(std::lround(s * apart - n))};
    }
    loudness.Add(f.data(), 4410);
    if (b % 10 == 9) {
      sink += loudness.MomentaryLUFS().value_or(0) + loudness.ShortTermLUFS().value_or(0) +
              loudness.IntegratedLUFS().value_or(0) + loudness.LoudnessRangeLU().value_or(0) +
              loudness.TruePeakLeftdBTP().value_or(0) + loudness.TruePeakRightdBTP().value_or(0);
    }
    if ((b + 1) % (6 * 36000) == 0)
      std::printf("VmRSS after %.0f h of sound: %s\n", static_cast<double>(b + 1) / 36000,
                  ResidentMemory().c_str());
    std::fflush(stdout);  // the figures as they come, also into a file
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("VmRSS after: %s\n", ResidentMemory().c_str());
  std::printf(
      "%.2f h of sound in %.1f s (%.1f us a buffer); integrated %.3f LUFS, range %.3f LU"
      " (checksum %.1f)\n",
      hours, seconds, seconds * 1e6 / static_cast<double>(buffers),
      loudness.IntegratedLUFS().value_or(NAN), loudness.LoudnessRangeLU().value_or(NAN), sink);
  return 0;
}
