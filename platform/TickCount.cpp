#include "platform/TickCount.h"

#include <chrono>

namespace lumi {

namespace {

TTickSource& CurrentSource() {
  static TTickSource source;
  return source;
}

}  // namespace

uint32_t GetTickCount32() {
  if (const TTickSource& s = CurrentSource()) return s();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());  // modulo 2^32
}

void SetTickSource(TTickSource Source) {
  CurrentSource() = std::move(Source);
}

}  // namespace lumi
