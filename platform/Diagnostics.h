#pragma once
// Opt-in timing diagnostics for measuring the running program (LUMI_DIAGNOSTICS=1). When
// off, every call is a single test of a flag. Window thread only. Times are printed as
// CLOCK_MONOTONIC seconds so an outside script can compare them with its own clock.
#include <cstddef>
#include <cstdint>

namespace lumi::diag {

bool Enabled();
// A capture buffer's data notice has been taken from the queue.
void BufferTaken();
// The live picture took `frames` frames from the capture thread for one picture; the oldest
// of them arrived from the server at `arrived` (CLOCK_MONOTONIC seconds). `period` is the
// frames of one refresh period: a picture with more than one and a half periods' worth has
// merged frames that a faster window would have shown in a picture of their own.
void LiveFramesTaken(double arrived, size_t frames, size_t period);
// `frames` more frames were lost to a full frame tap (the live picture took none for a
// second) since the last call.
void LiveFramesLost(uint64_t frames);
// The X–Y display finished a paint showing `points` trace points.
void TracePainted(int points);
// The main window is on screen.
void WindowShown();
// A step on the way out has finished (`step`: a short name without spaces), printed at once
// so that a program that lingers after its window shows which step it lingered in.
void ExitStep(const char* step);
// Prints the summary (latency median and 95th percentile, dropped frames) to stderr. The
// latency is from a buffer's notice to the paint that shows it; the live latency from the
// arrival of a picture's oldest frame to the end of that paint.
void Report(uint64_t droppedFrames);

}  // namespace lumi::diag
