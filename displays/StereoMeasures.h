#pragma once
// The arithmetic behind the correlation and peak strip, kept apart from any widget: one
// pass over a buffer for the correlation sums, one for the peaks, the correlation and its
// smoothing, peaks in dBFS, full-scale detection and the 2 s hold of peaks and clip marks
// on the wrapping 32-bit millisecond tick counter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WaveTypes.h"

namespace lumi {

// Sums of one buffer. The products are exact in 64 bits: 4,410 frames of 32768² stay far
// below 2^63, and so do buffers a thousand times longer.
struct TStereoSums {
  int64_t LR = 0;
  int64_t LL = 0;
  int64_t RR = 0;
};

TStereoSums MeasureStereo(const TStereoFrame* Frames, int32_t FrameCount);

// Each channel's largest |sample| in one buffer, 0 … 32768.
struct TStereoPeaks {
  int32_t Left = 0;
  int32_t Right = 0;
};

TStereoPeaks MeasurePeaks(const TStereoFrame* Frames, int32_t FrameCount);

// A peak that reached full scale: +32767 or −32768 (or −32767, the negative mirror of
// +32767), every peak that reads 0.0 dBFS.
constexpr bool ReachesFullScale(int32_t Peak) {
  return Peak >= 32767;
}

// Σ(L·R) / √(ΣL²·ΣR²), in −1 … +1; 0 when either channel is silent (never NaN).
float Correlation(const TStereoSums& Sums);

// True when any sample of the channel reached full scale (ReachesFullScale of its peak).
struct TClipFlags {
  bool Left = false;
  bool Right = false;
};
TClipFlags FindFullScale(const TStereoFrame* Frames, int32_t FrameCount);

// A peak (|sample|, 0 … 32768) in dBFS: 32767 and above are 0.0, 0 is −infinity.
float PeakToDBFS(int32_t Peak);

// A correlation as the strip and the band tooltips write it: two decimals with a sign
// ("+0.87", "-1.00"); values that round to zero read "0.00", never "-0.00".
std::string CorrelationText(float Value);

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

// The largest value added during the last kHoldMs: a sliding maximum over the values of the
// buffers that came in that time, each stamped with its arrival. A value equal to or a
// little below the held one keeps it for another kHoldMs after its own arrival, so a peak
// that repeats a step lower never lets the figure drop while it repeats. The hold is a time,
// whatever the length of the buffers. Times are readings of the wrapping 32-bit tick counter.
class TPeakHold {
 public:
  static constexpr uint32_t kHoldMs = 2000;
  void Add(float Value, uint32_t Now);
  // The largest value of the kHoldMs up to the last Add; −infinity while empty.
  float Value() const;
  bool Empty() const { return FCount == 0; }
  void Reset() { FCount = 0; }

 private:
  struct TEntry {
    uint32_t Time;
    float Value;
  };
  TEntry& At(size_t Index) { return FRing[(FFirst + Index) & (FRing.size() - 1)]; }
  const TEntry& At(size_t Index) const { return FRing[(FFirst + Index) & (FRing.size() - 1)]; }
  void Grow();

  // A queue, oldest first, of the values that are larger than every value added after
  // them, so the oldest is the maximum. A ring whose size is a power of two; it grows when
  // full and never shrinks, so a steady stream of buffers allocates nothing.
  std::vector<TEntry> FRing;
  size_t FFirst = 0;
  size_t FCount = 0;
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
