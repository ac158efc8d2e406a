#include "platform/FrameTap.h"

#include <algorithm>

namespace lumi {

TFrameTap::TFrameTap(size_t capacity) : FCapacity(std::max<size_t>(capacity, 1)) {
  FFrames.reserve(FCapacity);
}

void TFrameTap::Push(const TStereoFrame* frames, size_t count) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(FMutex);
  if (FFrames.empty()) FFirstPushed = now;
  if (count >= FCapacity) {
    // Only the newest capacity's worth can stay.
    FOverflowed += FFrames.size() + (count - FCapacity);
    FFrames.clear();
    if (frames) frames += count - FCapacity;
    count = FCapacity;
  } else if (FFrames.size() + count > FCapacity) {
    const size_t drop = FFrames.size() + count - FCapacity;
    FFrames.erase(FFrames.begin(), FFrames.begin() + static_cast<ptrdiff_t>(drop));
    FOverflowed += drop;
  }
  if (frames)
    FFrames.insert(FFrames.end(), frames, frames + count);
  else
    FFrames.resize(FFrames.size() + count, TStereoFrame{0, 0});
}

size_t TFrameTap::Drain(std::vector<TStereoFrame>& out,
                        std::chrono::steady_clock::time_point* firstArrival) {
  std::lock_guard lock(FMutex);
  const size_t n = FFrames.size();
  if (n > 0 && firstArrival) *firstArrival = FFirstPushed;
  out.insert(out.end(), FFrames.begin(), FFrames.end());
  FFrames.clear();
  return n;
}

uint64_t TFrameTap::Overflowed() const {
  std::lock_guard lock(FMutex);
  return FOverflowed;
}

}  // namespace lumi
