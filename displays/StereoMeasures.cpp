#include "displays/StereoMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace lumi {

TStereoSums MeasureStereo(const TStereoFrame* Frames, int32_t FrameCount) {
  TStereoSums s;
  if (Frames == nullptr) return s;
  int64_t lr = 0, ll = 0, rr = 0;
  for (int32_t i = 0; i < FrameCount; ++i) {
    const int32_t l = Frames[i].Left;
    const int32_t r = Frames[i].Right;
    lr += l * r;  // each product fits 32 bits: at most 32768²
    ll += l * l;
    rr += r * r;
  }
  s.LR = lr;
  s.LL = ll;
  s.RR = rr;
  return s;
}

TStereoPeaks MeasurePeaks(const TStereoFrame* Frames, int32_t FrameCount) {
  TStereoPeaks p;
  if (Frames == nullptr) return p;
  int32_t pl = 0, pr = 0;
  for (int32_t i = 0; i < FrameCount; ++i) {
    const int32_t l = Frames[i].Left;
    const int32_t r = Frames[i].Right;
    pl = std::max(pl, l < 0 ? -l : l);
    pr = std::max(pr, r < 0 ? -r : r);
  }
  p.Left = pl;
  p.Right = pr;
  return p;
}

float Correlation(const TStereoSums& Sums) {
  if (Sums.LL <= 0 || Sums.RR <= 0) return 0.0f;
  // The product of the two sums can pass 2^63; the roots are taken apart in extended
  // precision instead.
  const long double c =
      static_cast<long double>(Sums.LR) /
      (std::sqrt(static_cast<long double>(Sums.LL)) * std::sqrt(static_cast<long double>(Sums.RR)));
  return static_cast<float>(std::clamp(c, -1.0L, 1.0L));
}

TClipFlags FindFullScale(const TStereoFrame* Frames, int32_t FrameCount) {
  const TStereoPeaks p = MeasurePeaks(Frames, FrameCount);
  return {ReachesFullScale(p.Left), ReachesFullScale(p.Right)};
}

float PeakToDBFS(int32_t Peak) {
  if (Peak <= 0) return -std::numeric_limits<float>::infinity();
  if (Peak >= 32767) return 0.0f;
  return static_cast<float>(20.0L * std::log10(Peak / 32767.0L));
}

float TCorrelationSmoother::Add(float Value, int32_t FrameCount) {
  if (!std::isfinite(Value)) Value = 0.0f;
  if (!FStarted) {
    FStarted = true;
    FValue = Value;
    return FValue;
  }
  const double dt = std::max(FrameCount, 0) / 44100.0;
  const double a = 1.0 - std::exp(-dt / kTimeConstantSeconds);
  FValue = static_cast<float>(FValue + a * (Value - FValue));
  return FValue;
}

void TPeakHold::Add(float Value, uint32_t Now) {
  // Out of the window: values older than the hold.
  while (FCount > 0 && Now - At(0).Time >= kHoldMs) {
    FFirst = (FFirst + 1) & (FRing.size() - 1);
    --FCount;
  }
  // No longer the maximum of any window to come: values not above the new one.
  while (FCount > 0 && At(FCount - 1).Value <= Value) --FCount;
  if (FCount == FRing.size()) Grow();
  At(FCount++) = {Now, Value};
}

float TPeakHold::Value() const {
  return FCount > 0 ? At(0).Value : -std::numeric_limits<float>::infinity();
}

void TPeakHold::Grow() {
  // Twenty buffers a hold at ten a second; room for shorter buffers comes when needed.
  std::vector<TEntry> ring(FRing.empty() ? 32 : FRing.size() * 2);
  for (size_t i = 0; i < FCount; ++i) ring[i] = At(i);
  FRing = std::move(ring);
  FFirst = 0;
}

std::string CorrelationText(float Value) {
  char text[16];
  if (std::fabs(Value) < 0.005f)
    std::snprintf(text, sizeof text, "0.00");
  else
    std::snprintf(text, sizeof text, "%+.2f", static_cast<double>(Value));
  return text;
}

}  // namespace lumi
