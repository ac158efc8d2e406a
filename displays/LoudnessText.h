#pragma once
// The loudness panel's texts and colours, worked out without Qt: the numbers as the panel
// writes them ("-23.0 LUFS", "3.2 LU", "-1.5 dBTP"; "—" for no reading, never "-inf"), the
// targets the user picks from, and which colour a reading takes against its target. Pure
// functions; any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Canvas.h"

namespace lumi {

// Readings that are no reading: an em dash.
inline constexpr const char* kNoLoudnessText = "\u2014";

// LUFS, one decimal ("-23.0 LUFS").
std::string LufsText(std::optional<double> LUFS);
// Loudness range, LU ("3.2 LU").
std::string LuText(std::optional<double> LU);
// True peak, dBTP ("-1.5 dBTP").
std::string DbtpText(std::optional<double> dBTP);
// The higher of the two channels' true peaks; none while neither has one.
std::optional<double> MaxTruePeak(std::optional<double> Left, std::optional<double> Right);

// The targets, in LUFS, in the order of their menu items, and the items' captions.
inline constexpr int kLoudnessTargetCount = 3;
inline constexpr int32_t kLoudnessTargets[kLoudnessTargetCount] = {-23, -16, -14};
const char* LoudnessTargetCaption(int Index);
// The item of a stored target; any other number counts as the first (-23 LUFS).
int LoudnessTargetIndex(int32_t StoredLUFS);

// Where a reading lies against the target: within ±kTargetToleranceLU of it, above, or
// below (and no reading at all).
inline constexpr double kTargetToleranceLU = 1.0;
enum class TLoudnessZone { None, Below, OnTarget, Above };
TLoudnessZone ZoneOf(std::optional<double> LUFS, double TargetLUFS);

// A true peak above this is over (dBTP).
inline constexpr double kTruePeakOverdBTP = -1.0;
bool TruePeakOver(std::optional<double> dBTP);

inline constexpr TColor kOnTargetColour = 0x0040D040;     // green
inline constexpr TColor kAboveTargetColour = 0x0000D0FF;  // amber
// The colour of a loudness reading: green on target, amber above, the trace's colour below
// (and for no reading).
TColor ZoneColour(TLoudnessZone Zone, TColor Trace);
// The colour of the true-peak maximum: the clip mark's red (against Background) when over,
// the trace's colour otherwise.
TColor TruePeakColour(std::optional<double> dBTP, TColor Trace, TColor Background);

}  // namespace lumi
