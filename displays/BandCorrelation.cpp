#include "displays/BandCorrelation.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "displays/StereoMeasures.h"

namespace lumi {

namespace {
constexpr const char* kLabels[TBandCorrelation::kBandCount] = {"31", "63", "125", "250", "500",
                                                               "1k", "2k", "4k",  "8k",  "16k"};
constexpr double kNominal[TBandCorrelation::kBandCount] = {31.5, 63,   125,  250,  500,
                                                           1000, 2000, 4000, 8000, 16000};
}  // namespace

// One transform of both channels at once: left in the real part, right in the imaginary.
struct TBandCorrelation::TFftw {
  fftwf_complex* In = nullptr;
  fftwf_complex* Out = nullptr;
  fftwf_plan Plan = nullptr;
  TFftw() {
    In = fftwf_alloc_complex(kTransformSize);
    Out = fftwf_alloc_complex(kTransformSize);
    // Estimated, not measured: the program starts at once and gets the same plan every time.
    Plan = fftwf_plan_dft_1d(kTransformSize, In, Out, FFTW_FORWARD, FFTW_ESTIMATE);
  }
  ~TFftw() {
    fftwf_destroy_plan(Plan);
    fftwf_free(In);
    fftwf_free(Out);
  }
};

TBandCorrelation::TBandCorrelation() : FFft(std::make_unique<TFftw>()) {
  // A sine window: its squares at half a transform apart add up to 1, so with the
  // transforms overlapping by half every frame counts the same in the sums.
  double sumSquares = 0.0;
  for (int n = 0; n < kTransformSize; ++n) {
    FWindow[n] = static_cast<float>(std::sin(M_PI * (n + 0.5) / kTransformSize));
    sumSquares += static_cast<double>(FWindow[n]) * FWindow[n];
  }
  // One-sided bin powers to mean squares (Parseval), the window's own power taken out.
  FScale = 2.0 / (static_cast<double>(kTransformSize) * sumSquares);
  const double binHz = static_cast<double>(kSampleRate) / kTransformSize;
  for (int b = 0; b <= kBandCount; ++b) {
    const double edge = b < kBandCount ? LowEdgeHz(b) : HighEdgeHz(kBandCount - 1);
    FBinEdge[b] =
        std::min(static_cast<int32_t>(std::ceil(edge / binHz - 1e-9)), kTransformSize / 2);
  }
  FAlpha = 1.0 - std::exp(-(static_cast<double>(kHop) / kSampleRate) / kTimeConstantSeconds);
}

TBandCorrelation::~TBandCorrelation() = default;

double TBandCorrelation::CentreHz(int Band) {
  return 1000.0 * std::exp2(Band - 5);
}

double TBandCorrelation::NominalHz(int Band) {
  return Band >= 0 && Band < kBandCount ? kNominal[Band] : 0.0;
}

const char* TBandCorrelation::Label(int Band) {
  return Band >= 0 && Band < kBandCount ? kLabels[Band] : "";
}

std::string TBandCorrelation::CentreText(int Band) {
  const double hz = NominalHz(Band);
  char text[24];
  if (hz >= 1000)
    std::snprintf(text, sizeof text, "%g kHz", hz / 1000);
  else
    std::snprintf(text, sizeof text, "%g Hz", hz);
  return text;
}

std::string TBandCorrelation::TipText(int Band, bool HasSignal, float Correlation, float LevelDB) {
  const std::string centre = CentreText(Band);
  if (!HasSignal) return centre + ": no signal";
  // Never "-0.0": a level that rounds to zero reads "0.0".
  const double level = std::fabs(LevelDB) < 0.05f ? 0.0 : static_cast<double>(LevelDB);
  char text[48];
  std::snprintf(text, sizeof text, ", level %.1f dBFS", level);
  return centre + ": correlation " + CorrelationText(Correlation) + text;
}

std::string TBandCorrelation::TipText(int Band) const {
  const bool signal = HasSignal(Band);
  return TipText(Band, signal, signal ? Correlation(Band) : 0.0f, signal ? LevelDB(Band) : 0.0f);
}

double TBandCorrelation::LowEdgeHz(int Band) {
  return CentreHz(Band) / std::sqrt(2.0);
}

double TBandCorrelation::HighEdgeHz(int Band) {
  return std::min(CentreHz(Band) * std::sqrt(2.0), kSampleRate / 2.0);
}

void TBandCorrelation::Reset() {
  FWrite = 0;
  FHeld = 0;
  FPending = 0;
  FStarted = false;
  FSmoothed.fill({});
  FRecent.fill({});
  FGate.fill(false);
}

void TBandCorrelation::Add(const TStereoFrame* Frames, int32_t FrameCount) {
  if (Frames == nullptr) return;
  constexpr float kToFraction = 1.0f / 32767.0f;
  int32_t i = 0;
  while (i < FrameCount) {
    // Up to the next transform: when the window is full and kHop new frames have come; and
    // no further than the end of the ring.
    const int32_t toFull = kTransformSize - FHeld;
    const int32_t need = std::max(toFull, kHop - FPending);
    const int32_t chunk = std::min({FrameCount - i, std::max(need, 1), kTransformSize - FWrite});
    const TStereoFrame* from = Frames + i;
    float* left = FLeft.data() + FWrite;
    float* right = FRight.data() + FWrite;
    for (int32_t j = 0; j < chunk; ++j) {
      left[j] = from[j].Left * kToFraction;
      right[j] = from[j].Right * kToFraction;
    }
    FWrite = FWrite + chunk == kTransformSize ? 0 : FWrite + chunk;
    i += chunk;
    FHeld = std::min(FHeld + chunk, kTransformSize);
    FPending += chunk;
    if (FHeld == kTransformSize && FPending >= kHop) {
      Transform();
      FPending = 0;
    }
  }
}

void TBandCorrelation::Transform() {
  fftwf_complex* in = FFft->In;
  // Oldest first: from FWrite to the end of the ring, then from its start.
  const int first = kTransformSize - FWrite;
  for (int n = 0; n < first; ++n) {
    in[n][0] = FWindow[n] * FLeft[FWrite + n];
    in[n][1] = FWindow[n] * FRight[FWrite + n];
  }
  for (int n = first; n < kTransformSize; ++n) {
    in[n][0] = FWindow[n] * FLeft[n - first];
    in[n][1] = FWindow[n] * FRight[n - first];
  }
  fftwf_execute(FFft->Plan);
  const fftwf_complex* out = FFft->Out;
  for (int b = 0; b < kBandCount; ++b) {
    // With x = l + i·r, A = X(k) and B = X*(N−k): L(k) = (A + B) / 2 and R(k) = (A − B) / 2i.
    // Written out in real arithmetic (std::complex's product guards against NaNs, at a
    // price), with l = A + B and r = (A − B)·(−i), twice L and R.
    float lr = 0.0f, ll = 0.0f, rr = 0.0f;
    for (int k = FBinEdge[b]; k < FBinEdge[b + 1]; ++k) {
      const float ar = out[k][0], ai = out[k][1];
      const float br = out[kTransformSize - k][0], bi = -out[kTransformSize - k][1];
      const float lRe = ar + br, lIm = ai + bi;
      const float rRe = ai - bi, rIm = br - ar;
      ll += lRe * lRe + lIm * lIm;
      rr += rRe * rRe + rIm * rIm;
      lr += lRe * rRe + lIm * rIm;
    }
    // The factor 1/4 of L and R, and the transform's scale to mean squares.
    const double s = FScale / 4.0;
    const TSums now{lr * s, ll * s, rr * s};
    TSums& sm = FSmoothed[b];
    if (!FStarted) {
      sm = now;
    } else {
      sm.LR += FAlpha * (now.LR - sm.LR);
      sm.LL += FAlpha * (now.LL - sm.LL);
      sm.RR += FAlpha * (now.RR - sm.RR);
    }
    // The gate follows the loudest of the last few transforms, not the smoothed level, so a
    // band that falls silent loses its bar within a few hops. It opens at kNoSignaldB and
    // closes only kGateHysteresisdB below it, so a band near the floor does not flicker.
    auto& recent = FRecent[b];
    std::copy(recent.begin() + 1, recent.end(), recent.begin());
    recent.back() = (now.LL + now.RR) / 2.0;
    const double loudest = *std::max_element(recent.begin(), recent.end());
    const double threshold = FGate[b] ? kGateCloseMeanSquare : kGateOpenMeanSquare;
    FGate[b] = loudest >= threshold;
  }
  FStarted = true;
}

float TBandCorrelation::LevelDB(int Band) const {
  if (!FStarted || Band < 0 || Band >= kBandCount) return -std::numeric_limits<float>::infinity();
  const double ms = (FSmoothed[Band].LL + FSmoothed[Band].RR) / 2.0;
  if (ms <= 0.0) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(10.0 * std::log10(ms / 0.5));
}

bool TBandCorrelation::HasSignal(int Band) const {
  return FStarted && Band >= 0 && Band < kBandCount && FGate[Band];
}

float TBandCorrelation::Correlation(int Band) const {
  if (!HasSignal(Band)) return 0.0f;
  const TSums& s = FSmoothed[Band];
  // A channel 90 dB below the other is silent: what it holds is the rounding of the
  // transform that carries both, and would correlate with the other.
  constexpr double kSilentRatio = 1e-9;
  if (s.LL <= kSilentRatio * s.RR || s.RR <= kSilentRatio * s.LL) return 0.0f;
  const double c = s.LR / (std::sqrt(s.LL) * std::sqrt(s.RR));
  return static_cast<float>(std::clamp(c, -1.0, 1.0));
}

}  // namespace lumi
