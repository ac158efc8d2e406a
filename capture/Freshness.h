#pragma once
// Whether the readings are of the sound of now. Recording starts the count and every buffer
// restarts it; once nothing has come for kStaleMs while recording (a stalled sound server, a
// device that stopped delivering) the readings are stale, until the next buffer. The first
// buffer gets kStartMs more: a new stream's first fragment can take nearly two seconds. Times are
// readings of the wrapping 32-bit millisecond tick counter (GetTickCount32). One thread:
// whichever one the buffers are handled on.
#include <cstdint>

namespace lumi {

class TFreshness {
 public:
  static constexpr uint32_t kStaleMs = 1000;
  static constexpr uint32_t kStartMs = 2000;

  // Recording starts (the device opened): nothing has come yet, and the count runs.
  void Start(uint32_t Now) { FRecording = true, FLast = Now + kStartMs; }
  // Recording ends: nothing is expected, so nothing is stale.
  void Stop() { FRecording = false; }
  // A buffer arrived.
  void Fed(uint32_t Now) { FLast = Now; }

  bool Recording() const { return FRecording; }
  // Differences of the wrapping counter, read as signed: before the first buffer FLast lies
  // ahead of Now.
  bool Stale(uint32_t Now) const {
    return FRecording && static_cast<int32_t>(Now - FLast) >= static_cast<int32_t>(kStaleMs);
  }

 private:
  bool FRecording = false;
  uint32_t FLast = 0;
};

}  // namespace lumi
