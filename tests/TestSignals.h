#pragma once
// Sounds the display tests feed, as captured buffers of 44,100 frames a second.
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/WaveTypes.h"

namespace lumi::test {

// A buffer of 100 Hz in phase under 4 kHz out of phase, both whole periods in 4,410 frames,
// so that buffer after buffer the sound goes on without a seam.
inline std::vector<TStereoFrame> BassInPhaseHighsOutOfPhase() {
  std::vector<TStereoFrame> frames(4410);
  for (size_t i = 0; i < frames.size(); ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    const double bass = 8000 * std::sin(2 * M_PI * 100 * t);
    const double high = 6000 * std::sin(2 * M_PI * 4000 * t);
    frames[i] = {static_cast<int16_t>(std::lround(bass + high)),
                 static_cast<int16_t>(std::lround(bass - high))};
  }
  return frames;
}

}  // namespace lumi::test
