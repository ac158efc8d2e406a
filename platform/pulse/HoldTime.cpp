#include "platform/pulse/HoldTime.h"

#include <algorithm>

namespace lumi {

int HoldMs(std::span<const THoldDevice> devices) {
  int hold = 0;
  for (const THoldDevice& d : devices) {
    if (!d.Running) continue;
    if (!d.Queued || d.BytesPerSecond == 0 || d.Length <= d.Fill) return 0;
    if (d.Tapped && !d.TapResting) return 0;
    auto ms = static_cast<int>(
        std::min<uint64_t>(1000, uint64_t{d.Length - d.Fill} * 1000 / d.BytesPerSecond));
    if (ms == 0) return 0;
    if (d.Tapped) ms = std::min(ms, kRestingTapMs);
    hold = hold == 0 ? ms : std::min(hold, ms);
  }
  return hold;
}

}  // namespace lumi
