#include "displays/LoudnessText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumi {

// The clip mark's red, defined with the strip (declared here without the strip's Qt header).
TColor ClipColourFor(TColor Background);

namespace {

std::string OneDecimal(std::optional<double> Value, const char* Unit) {
  if (!Value || !std::isfinite(*Value)) return kNoLoudnessText;
  // Values that round to zero read "0.0", never "-0.0".
  const double v = std::fabs(*Value) < 0.05 ? 0.0 : *Value;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", v, Unit);
  return text;
}

}  // namespace

std::string LufsText(std::optional<double> LUFS) {
  return OneDecimal(LUFS, "LUFS");
}

std::string LuText(std::optional<double> LU) {
  return OneDecimal(LU, "LU");
}

std::string DbtpText(std::optional<double> dBTP) {
  return OneDecimal(dBTP, "dBTP");
}

std::optional<double> MaxTruePeak(std::optional<double> Left, std::optional<double> Right) {
  if (!Left) return Right;
  if (!Right) return Left;
  return std::max(*Left, *Right);
}

const char* LoudnessTargetCaption(int Index) {
  static constexpr const char* kCaptions[kLoudnessTargetCount] = {
      "EBU R128 -23 LUFS", "Podcast -16 LUFS", "Streaming -14 LUFS"};
  return kCaptions[std::clamp(Index, 0, kLoudnessTargetCount - 1)];
}

int LoudnessTargetIndex(int32_t StoredLUFS) {
  for (int i = 0; i < kLoudnessTargetCount; ++i)
    if (kLoudnessTargets[i] == StoredLUFS) return i;
  return 0;
}

TLoudnessZone ZoneOf(std::optional<double> LUFS, double TargetLUFS) {
  if (!LUFS || !std::isfinite(*LUFS)) return TLoudnessZone::None;
  if (*LUFS > TargetLUFS + kTargetToleranceLU) return TLoudnessZone::Above;
  if (*LUFS < TargetLUFS - kTargetToleranceLU) return TLoudnessZone::Below;
  return TLoudnessZone::OnTarget;
}

bool TruePeakOver(std::optional<double> dBTP) {
  return dBTP && *dBTP > kTruePeakOverdBTP;
}

TColor ZoneColour(TLoudnessZone Zone, TColor Trace) {
  switch (Zone) {
    case TLoudnessZone::OnTarget:
      return kOnTargetColour;
    case TLoudnessZone::Above:
      return kAboveTargetColour;
    default:
      return Trace;
  }
}

TColor TruePeakColour(std::optional<double> dBTP, TColor Trace, TColor Background) {
  return TruePeakOver(dBTP) ? ClipColourFor(Background) : Trace;
}

}  // namespace lumi
