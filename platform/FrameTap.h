#pragma once
// Fresh frames from the capture thread to the window thread, as they arrive from the
// server and before the buffer they also go into is full: the live picture reads them here,
// a fraction of a buffer after they were captured, each chunk with the time it was captured.
//
// A single-producer single-consumer ring on atomics: Push on the capture thread, Drain on
// the window thread (one thread each at a time); neither waits for the other. A push that
// finds the ring full keeps what fits and counts the rest as lost: the buffers lose nothing.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/WaveTypes.h"

namespace lumi {

class TFrameTap {
 public:
  using TClock = std::chrono::steady_clock;
  // A run of frames pushed at once: how many, and when the last of them was captured.
  struct TChunk {
    size_t Frames = 0;
    TClock::time_point Captured;
  };

  // Holds at most `capacity` frames (one second by default) and 4,096 chunks.
  explicit TFrameTap(size_t capacity = 44100);

  // Appends `count` frames, the last of them captured at `captured` (its arrival, unless
  // the server tells better); `frames` == nullptr appends silence (a hole in the stream).
  void Push(const TStereoFrame* frames, size_t count, TClock::time_point captured);
  void Push(const TStereoFrame* frames, size_t count) { Push(frames, count, TClock::now()); }
  // Moves every frame pushed since the last call to the end of `out`, and when `chunks` is
  // given, appends one entry per chunk they came in, oldest first; returns how many frames.
  size_t Drain(std::vector<TStereoFrame>& out, std::vector<TChunk>* chunks = nullptr);
  // The same, giving `firstArrival`, when frames were drained, the capture time of the first
  // chunk among them.
  size_t Drain(std::vector<TStereoFrame>& out, TClock::time_point* firstArrival);
  // When the last frame of a chunk was captured, from what the server tells when it is
  // read: at Now the newest frame in hand left the source SourceLatency seconds after its
  // capture, and FramesAfter frames (received, not yet read) came after the chunk's last.
  // Without the server's figure (SourceLatency NaN or negative), or with one that would put
  // the capture more than a second back (implausible: a stale or broken report), it is Now,
  // the arrival. Never later than Now. FrameRate in frames a second (0 counts as 44,100).
  // Pure arithmetic: any thread.
  static TClock::time_point CaptureTime(TClock::time_point Now, double SourceLatency,
                                        size_t FramesAfter, uint32_t FrameRate = 44100);

  // Frames lost to a full ring since the tap was made. Any thread.
  uint64_t Overflowed() const { return FLost.load(std::memory_order_relaxed); }

  // A reader that rests while the frames change nothing it shows asks to be woken by the
  // first frame outside what it has seen: while armed, the first push with a frame whose
  // left or right sample lies outside [Low, High] (per channel, inclusive; Low above High:
  // any frame) calls the wake function once, on the capture thread, disarms, and keeps the
  // push; pushes whose frames all lie inside are not kept (nor counted as lost). The
  // function should only post to the reader's thread. Window thread.
  void SetWake(std::function<void()> wake);
  void ArmWake(TStereoFrame low, TStereoFrame high);
  void DisarmWake() { FArmed.store(false, std::memory_order_relaxed); }
  // Whether frames wait to be drained. Window thread (the reader's).
  bool Pending() const;
  bool WakeArmed() const { return FArmed.load(std::memory_order_relaxed); }

 private:
  static constexpr size_t kChunks = 4096;
  struct TMark {
    uint64_t End;  // the frame count after the chunk
    TClock::time_point Captured;
  };

  const size_t FCapacity;
  std::unique_ptr<TStereoFrame[]> FFrames;
  std::array<TMark, kChunks> FMarks{};
  // Counters that only grow: frames and chunks written (by the producer) and taken (by the
  // consumer). Slot i is i modulo the size.
  std::atomic<uint64_t> FWritten{0}, FTaken{0};
  std::atomic<uint64_t> FMarksWritten{0}, FMarksTaken{0};
  std::atomic<uint64_t> FLost{0};

  // Whether a frame outside the armed range wakes the reader; the range packed as
  // four int16 (low left, low right, high left, high right).
  std::atomic<bool> FArmed{false};
  std::atomic<uint64_t> FWakeRange{0};
  std::mutex FWakeLock;  // held while the wake function is called or changed
  std::function<void()> FWake;
  // Whether the frames are to be kept: false when they all lie in the armed range.
  bool CheckWake(const TStereoFrame* frames, size_t count);
};

}  // namespace lumi
