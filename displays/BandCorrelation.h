#pragma once
// The correlation of left and right in ten octave bands, 31.5 Hz to 16 kHz, kept apart from
// any widget: a short-time Fourier transform of the frames as they come (4,096 frames a
// transform, about 93 ms, a new one every 2,048 frames, with a sine window, so that every
// frame weighs the same), the bins summed per band into Σ L·R, Σ L² and Σ R², each sum smoothed
// with the same 0.3 s time constant as the whole-sound correlation, and per band Σ L·R / √(Σ L²·Σ
// R²) from the smoothed sums.
//
// A band shows no correlation ("no signal") while none of its last kGateTransforms
// transforms (about 0.14 s) reaches kNoSignaldB, and once shown, until none reaches
// kGateHysteresisdB below that: a band loses its bar about a quarter of a second after its
// sound stops, and a band near the floor does not flicker.
// Window thread (or whichever one thread owns the object); nothing is allocated after the
// constructor. The constructor and destructor use FFTW's planner, which is not thread-safe:
// construct and destroy these on one thread at a time.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/WaveTypes.h"

namespace lumi {

class TBandCorrelation {
 public:
  static constexpr int kBandCount = 10;
  // 44,100 frames a second; transforms overlap by half. A power of two: FFTW takes 4,096
  // frames in less than half the time of 4,410, and the bins (10.8 Hz) still put two in the
  // lowest band.
  static constexpr int kSampleRate = 44100;
  static constexpr int kTransformSize = 4096;
  static constexpr int kHop = kTransformSize / 2;
  static constexpr double kTimeConstantSeconds = 0.3;
  // Below this band level (dBFS, a full-scale sine at 0 dB as on the meter) a band shows no
  // correlation.
  static constexpr double kNoSignaldB = -60.0;
  static constexpr double kGateHysteresisdB = 6.0;
  static constexpr int kGateTransforms = 3;

  TBandCorrelation();
  ~TBandCorrelation();
  TBandCorrelation(const TBandCorrelation&) = delete;
  TBandCorrelation& operator=(const TBandCorrelation&) = delete;

  // The frames of a buffer, in order, any count (0 and nullptr do nothing). Readings change
  // once for every kHop frames, after the first kTransformSize.
  void Add(const TStereoFrame* Frames, int32_t FrameCount);
  // Forgets every frame and reading, as before the first.
  void Reset();

  // A reading exists once kTransformSize frames have come.
  bool HasReading() const { return FStarted; }
  // The band's smoothed level in dBFS: the mean of both channels' mean squares in the band,
  // 10 × log10(ms ÷ 0.5) with samples as fractions of 32767 (−infinity for silence).
  float LevelDB(int Band) const;
  // Whether the band has a signal, by the gate above (its level of the last few transforms).
  bool HasSignal(int Band) const;
  // The band's correlation, −1 … +1; 0 while it has no signal or one channel is silent
  // (90 dB or more below the other in the band).
  float Correlation(int Band) const;

  // The band's centre in Hz: 1000 × 2^(Band − 5), 31.25 … 16,000.
  static double CentreHz(int Band);
  // The nominal centre as labels and reports give it: 31.5, 63, 125, … 16,000.
  static double NominalHz(int Band);
  // The label under a band's bar: "31", "63", "125", … "1k", … "16k".
  static const char* Label(int Band);
  // The nominal centre with its unit, as the band's tooltip names it: "31.5 Hz", "63 Hz",
  // … "1 kHz", … "16 kHz".
  static std::string CentreText(int Band);
  // A band's tooltip: its centre, then its correlation ("+0.87") and level in dBFS to a
  // tenth ("1 kHz: correlation +0.87, level -23.4 dBFS"), or "no signal" for a band
  // without one ("63 Hz: no signal"). LevelDB is read only with a signal.
  static std::string TipText(int Band, bool HasSignal, float Correlation, float LevelDB);
  // The same for this analysis as it reads now; no signal before the first reading.
  std::string TipText(int Band) const;
  // The edges of a band in Hz, at the octave's √2 points around CentreHz; the top band ends
  // at half the sample rate.
  static double LowEdgeHz(int Band);
  static double HighEdgeHz(int Band);

 private:
  void Transform();

  struct TFftw;
  std::unique_ptr<TFftw> FFft;
  // The last kTransformSize frames, oldest first from FWrite, as fractions of full scale.
  std::array<float, kTransformSize> FLeft{};
  std::array<float, kTransformSize> FRight{};
  int32_t FWrite = 0;    // where the next frame goes
  int32_t FHeld = 0;     // frames held, up to kTransformSize
  int32_t FPending = 0;  // frames since the last transform
  bool FStarted = false;
  std::array<float, kTransformSize> FWindow{};
  std::array<int32_t, kBandCount + 1> FBinEdge{};  // band b: bins FBinEdge[b] … FBinEdge[b+1]−1
  double FScale = 0.0;                             // bin sums to mean squares
  double FAlpha = 0.0;                             // smoothing step per transform
  struct TSums {
    double LR = 0.0, LL = 0.0, RR = 0.0;
  };
  std::array<TSums, kBandCount> FSmoothed{};
  // Each band's mean square in its last kGateTransforms transforms, oldest first, and its gate.
  std::array<std::array<double, kGateTransforms>, kBandCount> FRecent{};
  std::array<bool, kBandCount> FGate{};
  // The gate's thresholds as mean squares (0.5 × 10^(dB/10), a full-scale sine at 0 dB).
  static constexpr double kGateOpenMeanSquare = 0.5e-6;                         // −60 dB
  static constexpr double kGateCloseMeanSquare = 0.5e-6 * 0.25118864315095801;  // −66 dB
};

}  // namespace lumi
