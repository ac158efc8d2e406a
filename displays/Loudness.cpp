#include "displays/Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace lumi {

namespace {

// The library's call, then its value: the value must not be read before the call has
// written it (the order in which arguments are worked out is the compiler's choice).
template <typename Call>
std::optional<double> Reading(Call&& Get) {
  double value = 0;
  if (Get(&value) != EBUR128_SUCCESS || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Frames of the windows at 44,100 frames/s.
constexpr uint64_t kMomentaryFrames = TLoudness::kRate * 4 / 10;
constexpr uint64_t kShortTermFrames = TLoudness::kRate * 3;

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
  FSilentFrames = 0;
  FToNextStep = kHistoryStepFrames;
  FHistoryFirst = FHistoryCount = 0;
  FCache = {};
}

void TLoudness::Add(const TStereoFrame* Frames, int32_t FrameCount) {
  static_assert(sizeof(TStereoFrame) == 2 * sizeof(short), "interleaved 16-bit stereo");
  while (Frames != nullptr && FrameCount > 0) {
    // Up to the next step of the history, so that each value is taken at its own moment.
    const int32_t n = std::min(FrameCount, FToNextStep);
    ebur128_add_frames_short(FState->S, reinterpret_cast<const short*>(Frames),
                             static_cast<size_t>(n));
    FCache = {};
    const TStereoFrame* end = Frames + n;
    const TStereoFrame* last = end;  // one past the last frame that is not silence
    while (last != Frames && last[-1].Left == 0 && last[-1].Right == 0) --last;
    FSilentFrames = last == Frames ? FSilentFrames + static_cast<uint64_t>(n)
                                   : static_cast<uint64_t>(end - last);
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

template <typename Compute>
std::optional<double> TLoudness::Cached(TKind Kind, Compute&& Work) const {
  TCached& c = FCache[static_cast<size_t>(Kind)];
  if (!c.Known) c = {true, Work()};
  return c.Value;
}

std::optional<double> TLoudness::MomentaryLUFS() const {
  return Cached(kMomentary, [&]() -> std::optional<double> {
    if (FSilentFrames >= kMomentaryFrames) return std::nullopt;
    return Reading([&](double* v) { return ebur128_loudness_momentary(FState->S, v); });
  });
}

std::optional<double> TLoudness::ShortTermLUFS() const {
  return Cached(kShortTerm, [&]() -> std::optional<double> {
    if (FSilentFrames >= kShortTermFrames) return std::nullopt;
    return Reading([&](double* v) { return ebur128_loudness_shortterm(FState->S, v); });
  });
}

std::optional<double> TLoudness::IntegratedLUFS() const {
  return Cached(kIntegrated, [&] {
    return Reading([&](double* v) { return ebur128_loudness_global(FState->S, v); });
  });
}

std::optional<double> TLoudness::LoudnessRangeLU() const {
  return Cached(kRange, [&]() -> std::optional<double> {
    // Without a block above the absolute gate there is no programme to have a range.
    if (!IntegratedLUFS()) return std::nullopt;
    return Reading([&](double* v) { return ebur128_loudness_range(FState->S, v); });
  });
}

std::optional<double> TLoudness::TruePeakLeftdBTP() const {
  return Cached(kPeakLeft, [&] { return TruePeakdB(FState->S, 0); });
}

std::optional<double> TLoudness::TruePeakRightdBTP() const {
  return Cached(kPeakRight, [&] { return TruePeakdB(FState->S, 1); });
}

}  // namespace lumi
