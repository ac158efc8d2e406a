#pragma once
// The arithmetic behind the correlation and peak strip, kept apart from any widget: one
// pass over a buffer for the correlation sums and the peaks, the correlation and its
// smoothing, peaks in dBFS, full-scale detection and the 2 s hold of peaks and clip marks
// on the wrapping 32-bit millisecond tick counter.
#include <cstdint>

#include "platform/WaveTypes.h"

namespace lumi {

// Sums and peaks of one buffer. The products are exact in 64 bits: 4,410 frames of
// 32768² stay far below 2^63, and so do buffers a thousand times longer.
struct TStereoSums {
  int64_t LR = 0;
  int64_t LL = 0;
  int64_t RR = 0;
  int32_t PeakLeft = 0;  // largest |sample|, 0 … 32768
  int32_t PeakRight = 0;
};

TStereoSums MeasureStereo(const TStereoFrame* Frames, int32_t FrameCount);

// Σ(L·R) / √(ΣL²·ΣR²), in −1 … +1; 0 when either channel is silent (never NaN).
float Correlation(const TStereoSums& Sums);

// True when any sample of the channel reached full scale: +32767 or −32768 (or −32767,
// the negative mirror of +32767, which reads as 0.0 dBFS as well).
struct TClipFlags {
  bool Left = false;
  bool Right = false;
};
TClipFlags FindFullScale(const TStereoFrame* Frames, int32_t FrameCount);

// A peak (|sample|, 0 … 32768) in dBFS: 32767 and above are 0.0, 0 is −infinity.
float PeakToDBFS(int32_t Peak);

// Exponential smoothing with a time constant of about 300 ms, stepped once per buffer of
// FrameCount frames at 44,100 frames a second. The first value is taken as it comes.
class TCorrelationSmoother {
 public:
  static constexpr double kTimeConstantSeconds = 0.3;
  float Add(float Value, int32_t FrameCount);
  float Value() const { return FValue; }
  void Reset() { FStarted = false, FValue = 0.0f; }

 private:
  bool FStarted = false;
  float FValue = 0.0f;
};

// A value held for HoldMs: a higher value replaces it at once; a lower one only when the
// held value is HoldMs old. Times are readings of the wrapping 32-bit tick counter.
class TPeakHold {
 public:
  static constexpr uint32_t kHoldMs = 2000;
  void Add(float Value, uint32_t Now);
  float Value() const { return FValue; }
  bool Empty() const { return !FStarted; }
  void Reset() { FStarted = false; }

 private:
  bool FStarted = false;
  float FValue = 0.0f;
  uint32_t FSince = 0;
};

// A mark that lights when Trigger is called and stays lit for kHoldMs after the last one.
class TClipHold {
 public:
  static constexpr uint32_t kHoldMs = 2000;
  void Trigger(uint32_t Now) { FLit = true, FSince = Now; }
  bool Lit(uint32_t Now) const { return FLit && Now - FSince < kHoldMs; }
  // Milliseconds until the mark goes dark (0 when dark).
  uint32_t Remaining(uint32_t Now) const { return Lit(Now) ? kHoldMs - (Now - FSince) : 0; }
  void Reset() { FLit = false; }

 private:
  bool FLit = false;
  uint32_t FSince = 0;
};

}  // namespace lumi
