#pragma once
// TLoudness: the loudness of the sound as EBU R128 and ITU-R BS.1770-4 measure it, through
// libebur128 (K-weighting, gating, loudness range, 4× oversampled true peak): momentary
// (400 ms) and short-term (3 s) loudness, integrated loudness and loudness range since the
// start or the last reset, and each channel's highest true peak in that time. Fed the
// frames as captured (44,100 frames/s, stereo, 16-bit), each once. Memory stays flat
// however long it runs: the gating works on histograms, not on a list of every block.
// A reading that is not defined (nothing above the absolute gate yet, digital silence) is
// no reading (nullopt), never −infinity or a floor: a window that holds digital silence alone
// has none, although the filters still ring on from the sound before it (at some −260 LUFS). No Qt;
// one thread, the one that feeds it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/WaveTypes.h"

namespace lumi {

class TLoudness {
 public:
  static constexpr int32_t kRate = 44100;
  // The short-term history: a value every kHistoryStepFrames (0.5 s), the last
  // kHistoryLength of them (5 minutes).
  static constexpr int32_t kHistoryStepFrames = kRate / 2;
  static constexpr int32_t kHistoryLength = 600;

  TLoudness();
  ~TLoudness();
  TLoudness(const TLoudness&) = delete;
  TLoudness& operator=(const TLoudness&) = delete;

  void Add(const TStereoFrame* Frames, int32_t FrameCount);
  // Integration, loudness range, true peaks and the windows start again; the history too.
  void Reset();

  // LUFS.
  std::optional<double> MomentaryLUFS() const;
  std::optional<double> ShortTermLUFS() const;
  std::optional<double> IntegratedLUFS() const;
  // LU.
  std::optional<double> LoudnessRangeLU() const;
  // dBTP, 0 dBTP being a sample at full scale.
  std::optional<double> TruePeakLeftdBTP() const;
  std::optional<double> TruePeakRightdBTP() const;

  // Frames added since the start or the last reset.
  uint64_t Frames() const { return FFrames; }
  // The short-term history, oldest first: HistoryCount() values, each a short-term loudness
  // at the end of a 0.5 s step (nullopt for no reading).
  int32_t HistoryCount() const { return FHistoryCount; }
  std::optional<double> History(int32_t IndexFromOldest) const;

 private:
  struct TState;  // libebur128's state, owned
  std::unique_ptr<TState> FState;
  uint64_t FFrames = 0;
  uint64_t FSilentFrames = 0;  // the digital silence at the end of what was added
  int32_t FToNextStep = kHistoryStepFrames;
  std::array<double, kHistoryLength> FHistory{};  // NaN: no reading
  int32_t FHistoryFirst = 0, FHistoryCount = 0;
  // Each reading as last worked out, until the next Add or Reset: the window and its paint
  // read them more than once a buffer, and the short-term one sums 3 s of samples.
  enum TKind { kMomentary, kShortTerm, kIntegrated, kRange, kPeakLeft, kPeakRight, kKinds };
  struct TCached {
    bool Known = false;
    std::optional<double> Value;
  };
  mutable std::array<TCached, kKinds> FCache{};
  template <typename Compute>
  std::optional<double> Cached(TKind Kind, Compute&& Work) const;
};

}  // namespace lumi
