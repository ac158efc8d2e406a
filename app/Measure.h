#pragma once
// --measure SECONDS: the window's readings on standard output with no window and no display.
// Records the chosen input for SECONDS and prints one JSON object a buffer (a tenth of a
// second), one line each:
//   {"t":0.100,"left_db":-12.345,"right_db":-12.400,"correlation":0.987,
//    "peak_left_db":-3.010,"peak_right_db":-3.200,"clip":false,
//    "momentary_lufs":-23.012,"short_term_lufs":-23.004,"integrated_lufs":-22.998,
//    "loudness_range_lu":1.200,"true_peak_left_dbtp":-19.870,"true_peak_right_dbtp":-19.870,
//    "bands":[{"hz":31.500,"db":-40.120,"correlation":0.990},…]}
// t is seconds since the first buffer; left_db and right_db are the meter's smoothed levels;
// correlation, the peaks (held 2 s) and clip are the correlation strip's; bands are the ten
// octave bands, each with its level in dBFS and its correlation, null for "no signal". The
// loudness is EBU R128's (see TLoudness): momentary (400 ms), short-term (3 s) and integrated
// loudness since the start in LUFS, the loudness range in LU and each channel's highest true
// peak since the start in dBTP, null where there is no reading (digital silence). A
// level or peak of silence (−infinity, and digital silence on the meter) is null. Numbers
// have three decimals and a point, whatever the locale.
// While the input delivers nothing for a second (a stalled server) every line's readings are
// null, one line a tenth of a second, and t counts on; a line on standard error says so once.
// Errors (no sound server, no such input, a lost input, a line that cannot be written) print
// one line each on standard error. Runs its own event loop on the calling thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/AudioSinks.h"

namespace lumi {

class TBandCorrelation;
class TReadings;

// The JSON object of one reading, without a newline.
// A reading that does not exist (NaN, ±infinity) is written null.
struct TMeasureReading {
  double Time = 0;  // seconds the lines before this one stand for
  float LeftdB = 0, RightdB = 0;
  float Correlation = 0;
  float PeakLeftdB = 0, PeakRightdB = 0;  // −infinity: silence
  bool Clip = false;
  // The loudness; nullopt: no reading.
  std::optional<double> MomentaryLUFS, ShortTermLUFS, IntegratedLUFS;
  std::optional<double> LoudnessRangeLU;
  std::optional<double> TruePeakLeftdBTP, TruePeakRightdBTP;
};
// The line's reading at Now (the tick counter) from the readings: every reading null while
// they are stale or have no buffer.
TMeasureReading MeasureReadingOf(const TReadings& Readings, double Time, uint32_t Now);
// Bands: nullptr while there is nothing to read (every band null).
std::string MeasureJson(const TMeasureReading& Reading, const TBandCorrelation* Bands);

// Runs the measurement; returns the exit status: 0 when SECONDS were measured, 1 on an
// error (its line already written to standard error).
int RunMeasure(int& argc, char** argv, double Seconds, const std::string& Input);

}  // namespace lumi
