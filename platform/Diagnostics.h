#pragma once
// Opt-in timing diagnostics for measuring the running program (LUMI_DIAGNOSTICS=1). When
// off, every call is a single test of a flag. Window thread only. Times are printed as
// CLOCK_MONOTONIC seconds so an outside script can compare them with its own clock.
#include <cstdint>

namespace lumi::diag {

bool Enabled();
// A capture buffer's data notice has been taken from the queue.
void BufferTaken();
// The X–Y display finished a paint showing `points` trace points.
void TracePainted(int points);
// The main window is on screen.
void WindowShown();
// Prints the summary (latency median and 95th percentile, dropped frames) to stderr.
void Report(uint64_t droppedFrames);

}  // namespace lumi::diag
