#pragma once
// A 32-bit millisecond tick counter that wraps around after about 49.7 days, from the
// monotonic clock. Tests replace the source to step time by hand.
#include <cstdint>
#include <functional>

namespace lumi {

using TTickSource = std::function<uint32_t()>;

uint32_t GetTickCount32();
// An empty function puts the monotonic clock back.
void SetTickSource(TTickSource Source);

// Installs a tick source for the lifetime of the object.
class ScopedTickSource {
 public:
  explicit ScopedTickSource(TTickSource Source) { SetTickSource(std::move(Source)); }
  ~ScopedTickSource() { SetTickSource(nullptr); }
  ScopedTickSource(const ScopedTickSource&) = delete;
  ScopedTickSource& operator=(const ScopedTickSource&) = delete;
};

}  // namespace lumi
