#include "displays/LivePicture.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace lumi {

int TStepPacer::Next(double Now, double Period) {
  if (!(Period > 0.0)) Period = 1.0 / 60;
  FDue += Period;
  if (FDue < Now) FDue = Now + Period;
  return static_cast<int>(std::max<long>(0, std::lround((FDue - Now) * 1000.0)));
}

void TLivePicture::SetSize(int32_t Width, int32_t Height) {
  if (Width == FGlow.Width() && Height == FGlow.Height()) return;
  FGlow.SetSize(Width, Height);
  FHeld = false;
}

void TLivePicture::SetTime(TAfterglowTime Value) {
  FGlow.SetTime(Value);
  FGlow.SetSaturation(static_cast<float>(4.0 * AfterglowSeconds(Value) / 0.4));
  FVisibleFrom = FGlow.VisibleFrom(FBackground, FTrace);
}

void TLivePicture::Queue(const float* Xs, const float* Ys, size_t Count, double Captured) {
  if (FPendPos > 0) {
    FPendX.erase(FPendX.begin(), FPendX.begin() + static_cast<ptrdiff_t>(FPendPos));
    FPendY.erase(FPendY.begin(), FPendY.begin() + static_cast<ptrdiff_t>(FPendPos));
    size_t kept = 0;
    for (const TMark& m : FMarks)
      if (m.End > FPendPos) FMarks[kept++] = {m.End - FPendPos, m.Captured};
    FMarks.resize(kept);
    FPendPos = 0;
  }
  if (Count == 0 || Xs == nullptr || Ys == nullptr) return;
  FPendX.insert(FPendX.end(), Xs, Xs + Count);
  FPendY.insert(FPendY.end(), Ys, Ys + Count);
  FMarks.push_back({FPendX.size(), Captured});
}

void TLivePicture::DropQueue() {
  FPendX.clear();
  FPendY.clear();
  FPendPos = 0;
  FMarks.clear();
}

void TLivePicture::Clear() {
  DropQueue();
  FShownAt = std::numeric_limits<double>::quiet_NaN();
  FGlow.Clear();
}

bool TLivePicture::Step(double Seconds, bool TakeAll, double Now) {
  if (!(Seconds > 0)) Seconds = 0;
  Seconds = std::min(Seconds, 1.0);
  // With capture times, the picture shows the moment its newest dot was captured, not the
  // moment of the step: a step that comes a little later after a delivery shows the same
  // picture, not a dimmer one (steps and deliveries at slightly different paces would make
  // it pulse). A step with nothing new holds the picture up to kHold, then fades on.
  double at = Now;
  if (TakeAll && std::isfinite(Now)) {
    double newest = -std::numeric_limits<double>::infinity();
    for (const TMark& m : FMarks)
      if (m.End > FPendPos && std::isfinite(m.Captured)) newest = std::max(newest, m.Captured);
    if (std::isfinite(newest))
      at = std::min(newest, Now);
    else if (std::isfinite(FShownAt))
      at = std::min(Now, std::max(FShownAt, Now - kHold));  // nothing new: held, then on
    if (std::isfinite(FShownAt)) at = std::max(at, std::min(FShownAt, Now - kHold));
    if (std::isfinite(FShownAt) && at >= FShownAt && Now - FShownAt <= 1.0) Seconds = at - FShownAt;
  } else {
    at = std::numeric_limits<double>::quiet_NaN();
  }
  FShownAt = at;
  // Carried out as the next Compose draws the picture, in the same pass.
  FGlow.FadeLater(Seconds);
  const size_t left = Pending();
  size_t take = left;
  if (TakeAll) {
    // Run by run, each aged from its own capture to the picture's moment.
    for (const TMark& m : FMarks) {
      if (m.End <= FPendPos) continue;
      const double age = at - m.Captured;  // NaN when either is not known
      const double newest = age > 0.0 ? std::exp(-age / FGlow.TimeConstant()) : 1.0;
      FGlow.Plot(FPendX.data() + FPendPos, FPendY.data() + FPendPos,
                 static_cast<int32_t>(m.End - FPendPos), kFrameSeconds, newest);
      FPendPos = m.End;
    }
  } else {
    take = std::min(left, static_cast<size_t>(std::llround(Seconds / kFrameSeconds)));
    if (left - take > kBufferFrames) take = left - kBufferFrames;
    if (take > 0)
      FGlow.Plot(FPendX.data() + FPendPos, FPendY.data() + FPendPos, static_cast<int32_t>(take),
                 kFrameSeconds);
    FPendPos += take;
  }
  FFramesShown += take;
  if (Pending() > 0) return true;
  if (take > 0) {
    // The box of the dots just plotted.
    const size_t first = FPendPos - take;
    const auto [l, r] = std::minmax_element(FPendX.begin() + first, FPendX.begin() + FPendPos);
    const auto [t, b] = std::minmax_element(FPendY.begin() + first, FPendY.begin() + FPendPos);
    return !Settled(*l, *t, *r, *b);
  }
  if (FGlow.LitBox().Empty()) return false;
  if (FGlow.Peak() >= FVisibleFrom) return true;
  // Nothing left that shows: the rest goes at once, without changing a pixel.
  FGlow.Clear();
  return false;
}

bool TLivePicture::Settled(float Left, float Top, float Right, float Bottom) const {
  const TAfterglow::TBox lit = FGlow.LitBox();
  const int64_t area = static_cast<int64_t>(lit.Right - lit.Left) * (lit.Bottom - lit.Top);
  if (lit.Empty() || area > kSteadyArea) return false;
  const float full = FGlow.Saturation();
  for (int32_t y = lit.Top; y < lit.Bottom; ++y)
    for (int32_t x = lit.Left; x < lit.Right; ++x) {
      const float v = FGlow.Intensity(x, y);
      if (v < FVisibleFrom) continue;
      // Shown: it must be in the trace colour and among the pixels the step's dots touched.
      if (v < full || x < Left - 1 || x > Right + 1 || y < Top - 1 || y > Bottom + 1) return false;
    }
  return true;
}

void TLivePicture::SetColours(TColor Background, TColor Trace) {
  if (Background == FBackground && Trace == FTrace) return;
  FBackground = Background;
  FTrace = Trace;
  FVisibleFrom = FGlow.VisibleFrom(FBackground, FTrace);
  FHeld = false;
}

void TLivePicture::SetOverlay(const TBitmap& Overlay) {
  FOverlayWidth = Overlay.Width();
  FOverlayHeight = Overlay.Height();
  FOverlayX.clear();
  FOverlayPixels.clear();
  FOverlayRows.assign(static_cast<size_t>(FOverlayHeight) + 1, 0);
  const uint32_t background = ColorToPixel(FBackground);
  for (int32_t y = 0; y < FOverlayHeight; ++y) {
    const uint32_t* row = Overlay.ScanLine(y);
    for (int32_t x = 0; x < FOverlayWidth; ++x)
      if (row[x] != background) {
        FOverlayX.push_back(x);
        FOverlayPixels.push_back(row[x]);
      }
    FOverlayRows[static_cast<size_t>(y) + 1] = static_cast<uint32_t>(FOverlayX.size());
  }
  FHeld = false;
}

TAfterglow::TBox TLivePicture::Changed() const {
  if (!FHeld) return {0, 0, Width(), Height()};
  return FGlow.LitBox().United(FHeldBox);
}

void TLivePicture::ChangedBands(int32_t BandRows, std::vector<TAfterglow::TBox>& Boxes) const {
  Boxes.clear();
  const TAfterglow::TBox changed = Changed();
  if (changed.Empty()) return;
  const int32_t words = FGlow.MaskWords();
  if (!FHeld || FHeldLit.size() != static_cast<size_t>(words) * FGlow.Height()) {
    Boxes.push_back(changed);
    return;
  }
  constexpr int32_t kBlock = TAfterglow::kBlockColumns;
  BandRows = std::max(BandRows, 1);
  for (int32_t top = changed.Top; top < changed.Bottom; top += BandRows) {
    const int32_t bottom = std::min(top + BandRows, changed.Bottom);
    int32_t first = words * 64, last = -1;  // the outermost blocks lit then or now
    for (int32_t y = top; y < bottom; ++y) {
      const uint64_t* lit = FGlow.LitBlocks(y);
      const uint64_t* held = FHeldLit.data() + static_cast<size_t>(y) * words;
      for (int32_t w = 0; w < words; ++w) {
        const uint64_t bits = lit[w] | held[w];
        if (bits == 0) continue;
        first = std::min(first, w * 64 + std::countr_zero(bits));
        last = std::max(last, w * 64 + 63 - std::countl_zero(bits));
      }
    }
    if (last < 0) continue;
    Boxes.push_back({first * kBlock, top, std::min((last + 1) * kBlock, Width()), bottom});
  }
}

TAfterglow::TBox TLivePicture::Compose(TBitmap& Out) {
  const size_t maskSize = static_cast<size_t>(FGlow.MaskWords()) * FGlow.Height();
  const bool whole = !FHeld || FHeldBitmap != &Out || FHeldWidth != Out.Width() ||
                     FHeldHeight != Out.Height() || FHeldLit.size() != maskSize;
  const TAfterglow::TBox lit = FGlow.LitBox();
  const TAfterglow::TBox region =
      whole ? TAfterglow::TBox{0, 0, Out.Width(), Out.Height()} : lit.United(FHeldBox);
  FHeld = true;
  FHeldBitmap = &Out;
  FHeldWidth = Out.Width();
  FHeldHeight = Out.Height();
  FHeldBox = lit;
  FSpans.clear();
  // The overlay goes over the picture where it fits the bitmap and the picture is not lit
  // half way: each row's as soon as the row is drawn, while its intensities are in the cache.
  const bool overlaid = FOverlayWidth == Out.Width() && FOverlayHeight == Out.Height();
  const float halfLit = FGlow.HalfLit();
  // Row y's overlay pixels whose columns lie in [Left, Right).
  const auto over = [&](int32_t y, int32_t Left, int32_t Right) {
    const uint32_t* overlay = FOverlayPixels.data();
    uint32_t* bits = Out.ScanLine(y);
    const int32_t* x = FOverlayX.data();
    const auto row = static_cast<size_t>(y);
    for (uint32_t i = FOverlayRows[row], end = FOverlayRows[row + 1]; i < end; ++i)
      if (x[i] >= Left && x[i] < Right && FGlow.Intensity(x[i], y) < halfLit)
        bits[x[i]] = overlay[i];
  };
  if (!region.Empty()) {
    if (whole) {
      FGlow.Settle();
      FGlow.Render(FBackground, FTrace, Out, 0, 0);
      if (overlaid)
        for (int32_t y = 0; y < Out.Height(); ++y) over(y, 0, Out.Width());
    } else {
      TAfterglow::TRowDone overRow;
      if (overlaid)
        overRow = [&](int32_t y, const TAfterglow::TSpan* First, const TAfterglow::TSpan* Last) {
          for (; First != Last; ++First) over(y, First->From, First->To);
        };
      FGlow.RenderBlocks(FBackground, FTrace, Out, region.Top, region.Bottom, FHeldLit.data(),
                         FSpans, overRow);
    }
  }
  // Blocks of columns not lit now and not when the bitmap was composed show the background
  // (and the overlay) as they did.
  if (maskSize > 0) FHeldLit.assign(FGlow.LitBlocks(0), FGlow.LitBlocks(0) + maskSize);
  return region;
}

}  // namespace lumi
