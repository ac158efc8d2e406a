#pragma once
// The arithmetic of the drawn controls, kept apart from any widget: rounding, the X–Y
// mapping, the gain control step, the meter's dB-to-row mapping and its fall.
//
// Intermediate values are long double (80-bit extended on x86-64) and rounded once when
// stored, as the program has always computed them.
#include <cmath>
#include <cstdint>

#include "platform/Canvas.h"

namespace lumi {

// Nearest integer, an exact half going to the even neighbour. Independent of the FPU's
// rounding mode. Values beyond the 32-bit range saturate; NaN gives 0.
int32_t RoundHalfEven(long double Value);
// The same with a 64-bit result (saturating at ±2^62).
int64_t RoundHalfEven64(long double Value);
int32_t ClampToInt32(int64_t Value);

// One stereo frame to a pixel of an X–Y plot whose inner area is InnerWidth × InnerHeight:
// the centre is (InnerWidth div 2, InnerHeight div 2), the sum L + R goes up and the
// difference R − L to the right, both scaled by Scale × Gain.
TPoint MapStereoPoint(float L, float R, float Gain, float Scale, int32_t InnerWidth,
                      int32_t InnerHeight);

// MapStereoPoint for many frames at one gain, with the same results, several times faster:
// frames are mapped in double precision, whose error stays far below a millionth of a pixel
// here, and a value that lands within a millionth of an exact half (or far outside any
// bitmap) is handed to MapStereoPoint itself, so every rounding comes out the same.
class TStereoMapper {
 public:
  TStereoMapper(float Gain, float Scale, int32_t InnerWidth, int32_t InnerHeight)
      : FGain(Gain),
        FScale(Scale),
        FInnerWidth(InnerWidth),
        FInnerHeight(InnerHeight),
        FK(static_cast<double>(Scale) * Gain),  // exact: two 24-bit mantissas
        FCx(InnerWidth / 2),
        FCy(InnerHeight / 2) {}
  TPoint operator()(int32_t L, int32_t R) const {
    const double x = (R - L) * FK + FCx;
    const double y = FCy - (L + R) * FK;
    if (std::fabs(x) < 1e9 && std::fabs(y) < 1e9) {
      const int64_t ix = Floor(x), iy = Floor(y);
      const double fx = x - static_cast<double>(ix), fy = y - static_cast<double>(iy);
      if (std::fabs(fx - 0.5) >= 1e-6 && std::fabs(fy - 0.5) >= 1e-6)
        return {static_cast<int32_t>(ix + (fx > 0.5)), static_cast<int32_t>(iy + (fy > 0.5))};
    }
    return MapStereoPoint(static_cast<float>(L), static_cast<float>(R), FGain, FScale, FInnerWidth,
                          FInnerHeight);
  }

 private:
  // Within ±1e9: a truncation and a compare, where std::floor may be a library call.
  static int64_t Floor(double v) {
    const auto i = static_cast<int64_t>(v);
    return static_cast<double>(i) > v ? i - 1 : i;
  }
  float FGain, FScale;
  int32_t FInnerWidth, FInnerHeight;
  double FK, FCx, FCy;
};

// What the gain control aims at for a buffer whose loudest sample is Peak: the gain that
// brings it to full scale, at most MaxGain; 1 with the control off.
float GainTarget(float Peak, bool AGC, int32_t MaxGain);

// The gain after one buffer whose loudest sample (absolute, at least 0.01) was Peak.
// The gain drops at once to the target 32768 / Peak (at most MaxGain) and otherwise rises
// by DecayPercent percent; the raised gain may pass the target for one buffer.
float NextGain(float Gain, float Peak, bool AGC, int32_t MaxGain, int32_t DecayPercent);

// Row of a level on a meter whose inner area is InnerHeight rows high: MaxdB on row 1,
// MindB on row InnerHeight + 1. An empty range (MaxdB = MindB) puts every level above
// MaxdB below any bitmap and every other level at the top.
int32_t LevelToRow(float Level, int32_t MaxdB, int32_t MindB, int32_t InnerHeight);

// How far a meter's bars fall, in dB, between two readings of the wrapping 32-bit
// millisecond tick counter at DecayRate dB per second.
float MeterFall(int32_t DecayRate, uint32_t LastTick, uint32_t Now);

}  // namespace lumi
