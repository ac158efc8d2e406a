#pragma once
// Fresh frames from the capture thread to the window thread, as they arrive from the
// server and before the buffer they also go into is full: the live picture reads them here,
// a fraction of a buffer after they were captured. Thread-safe; Push on the capture thread,
// Drain on the window thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/WaveTypes.h"

namespace lumi {

class TFrameTap {
 public:
  // Holds at most `capacity` frames (one second by default). When the window thread takes
  // none for that long, the oldest give way and are counted; the buffers lose nothing.
  explicit TFrameTap(size_t capacity = 44100);

  // Appends `count` frames; `frames` == nullptr appends silence (a hole in the stream).
  void Push(const TStereoFrame* frames, size_t count);
  // Moves every frame pushed since the last call to the end of `out`; returns how many.
  // `firstArrival`, when given and frames were drained, gets the time the oldest of them was
  // pushed.
  size_t Drain(std::vector<TStereoFrame>& out,
               std::chrono::steady_clock::time_point* firstArrival = nullptr);
  // Frames that gave way before they were drained.
  uint64_t Overflowed() const;

 private:
  mutable std::mutex FMutex;
  std::vector<TStereoFrame> FFrames;  // oldest first
  size_t FCapacity;
  uint64_t FOverflowed = 0;
  std::chrono::steady_clock::time_point FFirstPushed;  // of the oldest frame held
};

}  // namespace lumi
