#include "displays/Loudness.h"

#include <ebur128.h>

#include <cmath>
#include <new>

namespace lumi {

namespace {

// The reading `Get` writes, once it has written it: the call comes first, then the value.
template <typename F>
std::optional<double> Reading(ebur128_state* State, F Get) {
  double value = 0;
  if (Get(State, &value) != EBUR128_SUCCESS || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> TruePeakdB(ebur128_state* State, unsigned Channel) {
  double linear = 0;
  if (ebur128_true_peak(State, Channel, &linear) != EBUR128_SUCCESS || !(linear > 0))
    return std::nullopt;
  return 20.0 * std::log10(linear);
}

}  // namespace

struct TLoudness::TState {
  explicit TState(ebur128_state* State) : S(State) {}
  ~TState() { ebur128_destroy(&S); }
  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;
  ebur128_state* S;
};

TLoudness::TLoudness() {
  Reset();
}

TLoudness::~TLoudness() = default;

void TLoudness::Reset() {
  FState.reset();
  ebur128_state* state = ebur128_init(
      2, kRate,
      EBUR128_MODE_LRA | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
  if (state == nullptr) throw std::bad_alloc();
  FState = std::make_unique<TState>(state);
  FFrames = 0;
  FToNextStep = kHistoryStepFrames;
  FHistoryFirst = FHistoryCount = 0;
}

void TLoudness::Add(const TStereoFrame* Frames, int32_t FrameCount) {
  static_assert(sizeof(TStereoFrame) == 2 * sizeof(short), "interleaved 16-bit stereo");
  while (Frames != nullptr && FrameCount > 0) {
    // Up to the next step of the history, so that each value is taken at its own moment.
    const int32_t n = std::min(FrameCount, FToNextStep);
    ebur128_add_frames_short(FState->S, reinterpret_cast<const short*>(Frames),
                             static_cast<size_t>(n));
    FFrames += static_cast<uint64_t>(n);
    Frames += n;
    FrameCount -= n;
    FToNextStep -= n;
    if (FToNextStep == 0) {
      FToNextStep = kHistoryStepFrames;
      const double value = ShortTermLUFS().value_or(NAN);
      if (FHistoryCount < kHistoryLength) {
        FHistory[static_cast<size_t>((FHistoryFirst + FHistoryCount++) % kHistoryLength)] = value;
      } else {
        FHistory[static_cast<size_t>(FHistoryFirst)] = value;
        FHistoryFirst = (FHistoryFirst + 1) % kHistoryLength;
      }
    }
  }
}

std::optional<double> TLoudness::History(int32_t IndexFromOldest) const {
  if (IndexFromOldest < 0 || IndexFromOldest >= FHistoryCount) return std::nullopt;
  const double v =
      FHistory[static_cast<size_t>((FHistoryFirst + IndexFromOldest) % kHistoryLength)];
  return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

std::optional<double> TLoudness::MomentaryLUFS() const {
  return Reading(FState->S, ebur128_loudness_momentary);
}

std::optional<double> TLoudness::ShortTermLUFS() const {
  return Reading(FState->S, ebur128_loudness_shortterm);
}

std::optional<double> TLoudness::IntegratedLUFS() const {
  return Reading(FState->S, ebur128_loudness_global);
}

std::optional<double> TLoudness::LoudnessRangeLU() const {
  // Without a block above the absolute gate there is no programme to have a range.
  if (!IntegratedLUFS()) return std::nullopt;
  return Reading(FState->S, ebur128_loudness_range);
}

std::optional<double> TLoudness::TruePeakLeftdBTP() const {
  return TruePeakdB(FState->S, 0);
}

std::optional<double> TLoudness::TruePeakRightdBTP() const {
  return TruePeakdB(FState->S, 1);
}

}  // namespace lumi
