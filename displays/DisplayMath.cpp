#include "displays/DisplayMath.h"

#include <cmath>
#include <limits>

namespace lumi {

namespace {
constexpr int64_t kWideLimit = int64_t{1} << 62;
}

int64_t RoundHalfEven64(long double Value) {
  if (std::isnan(Value)) return 0;
  if (Value >= static_cast<long double>(kWideLimit)) return kWideLimit;
  if (Value <= -static_cast<long double>(kWideLimit)) return -kWideLimit;
  const long double low = std::floor(Value);
  const long double frac = Value - low;  // exact
  int64_t r = static_cast<int64_t>(low);
  if (frac > 0.5L || (frac == 0.5L && (r & 1) != 0)) ++r;
  return r;
}

int32_t ClampToInt32(int64_t Value) {
  if (Value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (Value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(Value);
}

int32_t RoundHalfEven(long double Value) {
  return ClampToInt32(RoundHalfEven64(Value));
}

TPoint MapStereoPoint(float L, float R, float Gain, float Scale, int32_t InnerWidth,
                      int32_t InnerHeight) {
  const int32_t cx = InnerWidth / 2;
  const int32_t cy = InnerHeight / 2;
  const long double k = static_cast<long double>(Scale) * Gain;
  const long double x = (static_cast<long double>(R) - L) * k + cx;
  const long double y = cy - (static_cast<long double>(L) + R) * k;
  return {RoundHalfEven(x), RoundHalfEven(y)};
}

float GainTarget(float Peak, bool AGC, int32_t MaxGain) {
  if (!AGC) return 1.0f;
  float target = static_cast<float>(32768.0L / Peak);
  if (static_cast<long double>(MaxGain) < target) target = static_cast<float>(MaxGain);
  return target;
}

float NextGain(float Gain, float Peak, bool AGC, int32_t MaxGain, int32_t DecayPercent) {
  if (!AGC) return 1.0f;
  const float target = GainTarget(Peak, AGC, MaxGain);
  if (target >= Gain) {
    return static_cast<float>(static_cast<long double>(Gain) * (100.0L + DecayPercent) / 100.0L);
  }
  return target;
}

int32_t LevelToRow(float Level, int32_t MaxdB, int32_t MindB, int32_t InnerHeight) {
  const int64_t range = int64_t{MindB} - MaxdB;
  const long double above = (static_cast<long double>(Level) - MaxdB) * InnerHeight;
  long double offset;
  if (range != 0) {
    offset = above / range;
  } else {
    offset = above > 0 ? std::numeric_limits<long double>::infinity() : 0.0L;
  }
  return ClampToInt32(RoundHalfEven64(offset) + 1);
}

float MeterFall(int32_t DecayRate, uint32_t LastTick, uint32_t Now) {
  const uint32_t elapsed = Now - LastTick;  // modulo 2^32: the counter wraps
  // A 64-bit product: in 32 bits it turns negative after about 30 hours without a drawing
  // (a minimised window), and a negative fall would lift both bars to the top.
  const int64_t product = int64_t{DecayRate} * int64_t{elapsed};
  return static_cast<float>(static_cast<long double>(product) / 1000.0L);
}

}  // namespace lumi
