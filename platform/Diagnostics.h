#pragma once
// Opt-in timing diagnostics for measuring the running program (LUMI_DIAGNOSTICS=1). When
// off, every call is a single test of a flag. Window thread only. Times are printed as
// CLOCK_MONOTONIC seconds so an outside script can compare them with its own clock.
#include <cstdint>

namespace lumi::diag {

bool Enabled();
// A capture buffer's data notice has been taken from the queue.
void BufferTaken();
// The live picture took frames from the capture thread; the oldest of them arrived from the
// server at `arrived` (CLOCK_MONOTONIC seconds).
void LiveFramesTaken(double arrived);
// The X–Y display finished a paint showing `points` trace points.
void TracePainted(int points);
// The main window is on screen.
void WindowShown();
// Prints the summary (latency median and 95th percentile, dropped frames) to stderr. The
// latency is from a buffer's notice to the paint that shows it; the live latency from the
// arrival of a picture's oldest frame to the end of that paint.
void Report(uint64_t droppedFrames);

}  // namespace lumi::diag
