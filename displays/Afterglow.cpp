#include "displays/Afterglow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace lumi {

namespace {

// On x86-64 the blend loop is built twice, for AVX2 (eight pixels a step) and for any
// x86-64 (four); the loader picks the one the processor runs. The arithmetic is the same
// (no fused multiply-add), so the pixels are too. Not under the thread sanitizer, whose
// runtime is not up yet when the loader picks.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define LUMI_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define LUMI_WIDE_VECTORS
#endif

// Rows are padded to whole blocks, and the hot loops run over blocks of a fixed length, so
// that the compiler turns each block into a few vector instructions even at -O2.
constexpr int32_t kBlock = TAfterglow::kBlockColumns;

// Picks A where Mask is all ones and B where it is 0: branch-free, so that the loops below
// stay one straight run of vector instructions.
inline float Select(uint32_t Mask, float A, float B) {
  return std::bit_cast<float>((std::bit_cast<uint32_t>(A) & Mask) |
                              (std::bit_cast<uint32_t>(B) & ~Mask));
}
inline uint32_t MaskOf(bool Condition) {
  return Condition ? ~0u : 0u;
}

// Fades one block; true when any pixel of it is left above 0.
inline bool FadeBlock(float* p, float Factor) {
  uint32_t any = 0;
  for (int32_t j = 0; j < kBlock; ++j) {
    const float v = Select(MaskOf(p[j] * Factor >= TAfterglow::kFloor), p[j] * Factor, 0.0f);
    p[j] = v;
    any |= std::bit_cast<uint32_t>(v);
  }
  return any != 0;
}

// Fades the blocks of one row that Mask (Words words) notes as lit, and clears the bits of
// those left all 0. First and Last take in the outermost blocks left lit; true when any is.
LUMI_WIDE_VECTORS bool FadeLitBlocks(float* Row, uint64_t* Mask, int32_t Words, float Factor,
                                     int32_t& First, int32_t& Last) {
  bool lit = false;
  for (int32_t w = 0; w < Words; ++w) {
    uint64_t left = Mask[w];
    for (uint64_t bits = left; bits != 0; bits &= bits - 1) {
      const int b = std::countr_zero(bits);
      if (!FadeBlock(Row + static_cast<ptrdiff_t>(w * 64 + b) * kBlock, Factor))
        left &= ~(uint64_t{1} << b);
    }
    Mask[w] = left;
    if (left == 0) continue;
    lit = true;
    First = std::min(First, w * 64 + std::countr_zero(left));
    Last = std::max(Last, w * 64 + 63 - std::countl_zero(left));
  }
  return lit;
}

// The blend curve on an intensity already divided by the saturation: u capped to 0 … 1 (a
// NaN counts as 0), then 1 − (1 − u)³.
inline float Curve(float u) {
  u = Select(MaskOf(u > 0.0f), Select(MaskOf(u < 1.0f), u, 1.0f), 0.0f);
  const float s = 1.0f - u;
  return 1.0f - s * s * s;
}

// The two colours as three float channels each, in the pixel's order red, green, blue.
struct TBlend {
  float Base[3];  // the background channel + 0.5, so that truncating rounds
  float Span[3];  // trace − background
  float Inverse;  // 1 / saturation
  TBlend(TColor Background, TColor Trace, float Saturation) : Inverse(1.0f / Saturation) {
    for (int c = 0; c < 3; ++c) {
      const auto b = static_cast<float>((Background >> (8 * c)) & 0xFFu);
      const auto t = static_cast<float>((Trace >> (8 * c)) & 0xFFu);
      Base[c] = b + 0.5f;
      Span[c] = t - b;
    }
  }
  // t = 0 gives b + 0.5 and t = 1 exactly the trace channel + 0.5 (every value here is a
  // small whole number or half), so both ends truncate to the colours themselves. The
  // conversions go through int32, which the vector unit does in one step.
  uint32_t Pixel(float Intensity) const {
    const float t = Curve(Intensity * Inverse);
    const auto r = static_cast<uint32_t>(static_cast<int32_t>(Base[0] + Span[0] * t));
    const auto g = static_cast<uint32_t>(static_cast<int32_t>(Base[1] + Span[1] * t));
    const auto b = static_cast<uint32_t>(static_cast<int32_t>(Base[2] + Span[2] * t));
    return 0xFF000000u | (r << 16) | (g << 8) | b;
  }
};

// Count pixels of one row; a null row is all 0, the background.
LUMI_WIDE_VECTORS void RenderRow(const float* Row, int32_t Count, const TBlend& Blend,
                                 uint32_t* Out) {
  if (Row == nullptr) {
    std::fill(Out, Out + Count, Blend.Pixel(0.0f));
    return;
  }
  // Most of a live picture is dark: a block with no intensity is the background, without
  // blending pixel by pixel (intensities are never negative: a block is dark when every
  // pixel's bits are 0).
  const uint32_t background = Blend.Pixel(0.0f);
  int32_t x = 0;
  for (; x + kBlock <= Count; x += kBlock) {
    // The bits ORed together, which the vectoriser does a block at a time (a float
    // maximum it would not reorder).
    uint32_t any = 0;
    for (int32_t j = 0; j < kBlock; ++j) any |= std::bit_cast<uint32_t>(Row[x + j]);
    if (any == 0) {
      std::fill(Out + x, Out + x + kBlock, background);
      continue;
    }
    for (int32_t j = 0; j < kBlock; ++j) Out[x + j] = Blend.Pixel(Row[x + j]);
  }
  for (; x < Count; ++x) Out[x] = Blend.Pixel(Row[x]);
}

}  // namespace

double AfterglowSeconds(TAfterglowTime Time) {
  switch (Time) {
    case TAfterglowTime::Short:
      return 0.1;
    case TAfterglowTime::Long:
      return 1.5;
    case TAfterglowTime::Medium:
      break;
  }
  return 0.4;
}

const char* AfterglowCaption(TAfterglowTime Time) {
  switch (Time) {
    case TAfterglowTime::Short:
      return "Short";
    case TAfterglowTime::Long:
      return "Long";
    case TAfterglowTime::Medium:
      break;
  }
  return "Medium";
}

void TAfterglow::SetSize(int32_t Width, int32_t Height) {
  Width = std::clamp(Width, 0, kMaxSide);
  Height = std::clamp(Height, 0, kMaxSide);
  if (Width == FWidth && Height == FHeight) return;
  FWidth = Width;
  FHeight = Height;
  FStride = (Width + kBlock - 1) / kBlock * kBlock;
  FPixels.assign(Width > 0 && Height > 0 ? static_cast<size_t>(FStride) * Height : 0, 0.0f);
  FMaskWords = (FStride / kBlock + 63) / 64;
  FLit.assign(static_cast<size_t>(FMaskWords) * Height, 0);
  FTop = FHeight;
  FBottom = 0;
  FLeft = FWidth;
  FRight = 0;
  FPending = 1.0f;
}

void TAfterglow::Clear() {
  std::fill(FPixels.begin(), FPixels.end(), 0.0f);
  std::fill(FLit.begin(), FLit.end(), 0);
  FTop = FHeight;
  FBottom = 0;
  FLeft = FWidth;
  FRight = 0;
  FPending = 1.0f;
}

TAfterglow::TBox TAfterglow::TBox::United(const TBox& Other) const {
  if (Empty()) return Other;
  if (Other.Empty()) return *this;
  return {std::min(Left, Other.Left), std::min(Top, Other.Top), std::max(Right, Other.Right),
          std::max(Bottom, Other.Bottom)};
}

TAfterglow::TBox TAfterglow::LitBox() const {
  if (FTop >= FBottom || FLeft >= FRight) return {};
  return {FLeft, FTop, FRight, FBottom};
}

void TAfterglow::FadeRow(int32_t y, float Factor, TLit& Lit) {
  float* row = FPixels.data() + static_cast<size_t>(y) * FStride;
  uint64_t* mask = FLit.data() + static_cast<size_t>(y) * FMaskWords;
  if (!FadeLitBlocks(row, mask, FMaskWords, Factor, Lit.First, Lit.Last)) return;
  Lit.Top = std::min(Lit.Top, y);
  Lit.Bottom = std::max(Lit.Bottom, y + 1);
}

void TAfterglow::FadeRows(int32_t From, int32_t To, float Factor, TLit& Lit) {
  for (int32_t y = From; y < To; ++y) FadeRow(y, Factor, Lit);
}

void TAfterglow::Narrow(const TLit& Lit) {
  FTop = Lit.Top;
  FBottom = Lit.Bottom;
  if (FTop >= FBottom) {
    FLeft = FWidth;
    FRight = 0;
    return;
  }
  FLeft = std::max(FLeft, Lit.First * kBlock);
  FRight = std::min(FRight, (Lit.Last + 1) * kBlock);
}

void TAfterglow::Fade(double Seconds) {
  if (!(Seconds > 0.0) || FTop >= FBottom) return;
  // Only the blocks noted as lit: the rest is 0 already. A block that fades out is noted
  // dark, and the box narrows to the rows and blocks still lit.
  FadeNow(static_cast<float>(std::exp(-Seconds / TimeConstant()) * FPending));
}

void TAfterglow::FadeNow(float Factor) {
  FPending = 1.0f;
  TLit lit = NoneLit();
  FadeRows(FTop, FBottom, Factor, lit);
  Narrow(lit);
}

void TAfterglow::FadeLater(double Seconds) {
  if (!(Seconds > 0.0)) return;
  if (FTop >= FBottom) {
    FPending = 1.0f;  // nothing stored that it would apply to
    return;
  }
  const double factor = std::exp(-Seconds / TimeConstant()) * FPending;
  // A small picture costs little to fade and is what the live picture's checks for a
  // settled picture look at box by box; a factor this small would leave new dots weighing
  // a thousand times their stored value.
  constexpr int64_t kEagerArea = 16384;
  constexpr double kLeastPending = 1.0 / 1024;
  const int64_t area = static_cast<int64_t>(FRight - FLeft) * (FBottom - FTop);
  if (area <= kEagerArea || factor < kLeastPending)
    FadeNow(static_cast<float>(factor));
  else
    FPending = static_cast<float>(factor);
}

void TAfterglow::Settle() {
  if (FPending != 1.0f) FadeNow(FPending);
}

inline void TAfterglow::Deposit(float x, float y, float Weight) {
  // Also false for NaN. Within these bounds the conversions cannot overflow.
  if (!(x > -1.0f && x < static_cast<float>(FWidth) && y > -1.0f &&
        y < static_cast<float>(FHeight)))
    return;
  // Floor through truncation of a positive number; in double so that adding 1 is exact.
  const int32_t x0 = static_cast<int32_t>(static_cast<double>(x) + 1.0) - 1;
  const int32_t y0 = static_cast<int32_t>(static_cast<double>(y) + 1.0) - 1;
  // Exact from 0 on; just below 0 it may round to 1, which only moves a share of 0.
  const float fx = x - static_cast<float>(x0);
  const float fy = y - static_cast<float>(y0);
  const float top = Weight * (1.0f - fy), bottom = Weight * fy;
  float* p = FPixels.data();
  // The top-left pixel; one row or column less than the first when the dot straddles the
  // edge, so only offsets that the checks below allow are ever used.
  const ptrdiff_t at = static_cast<ptrdiff_t>(y0) * FStride + x0;
  if (x0 >= 0 && y0 >= 0 && x0 + 1 < FWidth && y0 + 1 < FHeight) {
    p[at] += top * (1.0f - fx);
    p[at + 1] += top * fx;
    p[at + FStride] += bottom * (1.0f - fx);
    p[at + FStride + 1] += bottom * fx;
    MarkLit(x0, y0);
    MarkLit(x0 + 1, y0);
    MarkLit(x0, y0 + 1);
    MarkLit(x0 + 1, y0 + 1);
    FTop = std::min(FTop, y0);
    FBottom = std::max(FBottom, y0 + 2);
    FLeft = std::min(FLeft, x0);
    FRight = std::max(FRight, x0 + 2);
    return;
  }
  // On the edge: only the shares on pixels of the picture.
  const bool left = x0 >= 0, right = x0 + 1 < FWidth;
  if (y0 >= 0) {
    if (left) p[at] += top * (1.0f - fx), MarkLit(x0, y0);
    if (right) p[at + 1] += top * fx, MarkLit(x0 + 1, y0);
  }
  if (y0 + 1 < FHeight) {
    if (left) p[at + FStride] += bottom * (1.0f - fx), MarkLit(x0, y0 + 1);
    if (right) p[at + FStride + 1] += bottom * fx, MarkLit(x0 + 1, y0 + 1);
  }
  FTop = std::min(FTop, std::max(y0, 0));
  FBottom = std::max(FBottom, std::min(y0 + 2, FHeight));
  FLeft = std::min(FLeft, std::max(x0, 0));
  FRight = std::max(FRight, std::min(x0 + 2, FWidth));
}

namespace {

// The weight of each earlier frame: exp(-FrameSeconds / tau) times the next one's; 1 when
// all weigh the same.
double AgeStep(double FrameSeconds, double Tau) {
  return FrameSeconds > 0.0 ? std::exp(-FrameSeconds / Tau) : 1.0;
}

}  // namespace

void TAfterglow::Plot(const float* Xs, const float* Ys, int32_t Count, double FrameSeconds,
                      double Newest) {
  if (Count <= 0 || Xs == nullptr || Ys == nullptr || FPixels.empty()) return;
  const double step = AgeStep(FrameSeconds, TimeConstant());
  // Newest first; the weight runs in double so that thousands of steps stay exact enough.
  // Dots lighter than the floor would be gone at the next fade, so the rest is left out.
  double w = Newest >= 0.0 && Newest <= 1.0 ? Newest : 1.0;
  // Stored as they will read once a fade left waiting is carried out.
  const double stored = 1.0 / FPending;
  for (int32_t i = Count - 1; i >= 0 && w >= kFloor; --i, w *= step)
    Deposit(Xs[i], Ys[i], static_cast<float>(w * stored));
}

void TAfterglow::PlotFrames(const TStereoFrame* Frames, int32_t Count, float Gain, float Scale,
                            double FrameSeconds) {
  if (Count <= 0 || Frames == nullptr || FPixels.empty()) return;
  const double step = AgeStep(FrameSeconds, TimeConstant());
  const double k = static_cast<double>(Scale) * Gain;
  const double cx = FWidth / 2, cy = FHeight / 2;
  double w = 1.0;
  const double stored = 1.0 / FPending;
  for (int32_t i = Count - 1; i >= 0 && w >= kFloor; --i, w *= step) {
    const int32_t L = Frames[i].Left, R = Frames[i].Right;
    Deposit(static_cast<float>((R - L) * k + cx), static_cast<float>(cy - (L + R) * k),
            static_cast<float>(w * stored));
  }
}

double TAfterglow::TotalIntensity() const {
  double sum = 0.0;
  for (const float v : FPixels) sum += v;
  return sum * FPending;
}

void TAfterglow::SetSaturation(float Dots) {
  if (Dots > 0.0f && std::isfinite(Dots)) FSaturation = Dots;
}

float TAfterglow::VisibleFrom(TColor Background, TColor Trace) const {
  const TBlend blend(Background, Trace, FSaturation);
  const uint32_t background = blend.Pixel(0.0f);
  if (blend.Pixel(FSaturation) == background) return std::numeric_limits<float>::infinity();
  // The blend only grows with the intensity: halve the span between a value shown as the
  // background and one shown otherwise until they are neighbouring floats.
  float low = 0.0f, high = FSaturation;
  for (int i = 0; i < 64; ++i) {
    const float mid = low + (high - low) / 2;
    if (mid <= low || mid >= high) break;
    (blend.Pixel(mid) == background ? low : high) = mid;
  }
  return high;
}

float TAfterglow::Peak() const {
  float most = 0.0f;
  for (int32_t y = FTop; y < FBottom; ++y) {
    const float* row = FPixels.data() + static_cast<size_t>(y) * FStride;
    for (int32_t x = FLeft; x < FRight; ++x) most = std::max(most, row[x]);
  }
  return most * FPending;
}

float TAfterglow::BlendFraction(float Intensity) const {
  return Curve(Intensity * (1.0f / FSaturation));
}

const float* TAfterglow::Row(int32_t y) const {
  return y >= FTop && y < FBottom ? FPixels.data() + static_cast<size_t>(y) * FStride : nullptr;
}

void TAfterglow::Render(TColor Background, TColor Trace, uint32_t* Pixels, ptrdiff_t Stride) const {
  if (Pixels == nullptr) return;
  // A fade left waiting reads as a saturation that much higher.
  const TBlend blend(Background, Trace, FSaturation / FPending);
  for (int32_t y = 0; y < FHeight; ++y) RenderRow(Row(y), FWidth, blend, Pixels + y * Stride);
}

void TAfterglow::Render(TColor Background, TColor Trace, TBitmap& Bitmap, int32_t Left,
                        int32_t Top) const {
  Render(Background, Trace, Bitmap, Left, Top, TBox{0, 0, FWidth, FHeight});
}

void TAfterglow::Render(TColor Background, TColor Trace, TBitmap& Bitmap, int32_t Left, int32_t Top,
                        const TBox& Region) const {
  // In 64 bits: Left or Top may be anywhere in the 32-bit range.
  const auto from = static_cast<int32_t>(
      std::clamp<int64_t>(std::max<int64_t>(-int64_t{Left}, Region.Left), 0, FWidth));
  const auto to = static_cast<int32_t>(std::clamp<int64_t>(
      std::min<int64_t>(int64_t{Bitmap.Width()} - Left, Region.Right), 0, FWidth));
  const auto first = static_cast<int32_t>(
      std::clamp<int64_t>(std::max<int64_t>(-int64_t{Top}, Region.Top), 0, FHeight));
  const auto last = static_cast<int32_t>(std::clamp<int64_t>(
      std::min<int64_t>(int64_t{Bitmap.Height()} - Top, Region.Bottom), 0, FHeight));
  if (from >= to) return;
  const TBlend blend(Background, Trace, FSaturation / FPending);
  for (int32_t y = first; y < last; ++y) {
    const float* row = Row(y);
    RenderRow(row != nullptr ? row + from : nullptr, to - from, blend,
              Bitmap.ScanLine(Top + y) + (Left + from));
  }
}

void TAfterglow::RenderBlocks(TColor Background, TColor Trace, TBitmap& Bitmap, int32_t Top,
                              int32_t Bottom, const uint64_t* Also, std::vector<TSpan>& Spans,
                              const TRowDone& AfterRow) {
  const int32_t width = std::min(FWidth, Bitmap.Width());
  Top = std::max(Top, 0);
  Bottom = std::min({Bottom, FHeight, Bitmap.Height()});
  if (width <= 0 || Also == nullptr || Top >= Bottom) return Settle();
  // A fade left waiting: the lit rows outside those drawn fade here, the others just before
  // they are drawn, while they are at hand.
  const float pending = FPending;
  TLit still = NoneLit();  // what the fade leaves lit
  if (pending != 1.0f) {
    FadeRows(FTop, std::min(Top, FBottom), pending, still);
    FadeRows(std::max(Bottom, FTop), FBottom, pending, still);
  }
  // AfterRow reads only rows faded by then.
  FPending = 1.0f;
  const TBlend blend(Background, Trace, FSaturation);
  for (int32_t y = Top; y < Bottom; ++y) {
    const uint64_t* lit = LitBlocks(y);
    const uint64_t* also = Also + static_cast<size_t>(y) * FMaskWords;
    const size_t first = Spans.size();
    for (int32_t w = 0; w < FMaskWords; ++w) {
      uint64_t bits = lit[w] | also[w];
      while (bits != 0) {
        // A run of n blocks from block b on.
        const int b = std::countr_zero(bits);
        const int n = std::countr_one(bits >> b);
        bits &= n >= 64 ? 0 : ~(((uint64_t{1} << n) - 1) << b);
        const int32_t from = (w * 64 + b) * kBlock;
        if (from >= width) break;
        const int32_t to = std::min((w * 64 + b + n) * kBlock, width);
        if (Spans.size() > first && Spans.back().To == from)
          Spans.back().To = to;
        else
          Spans.push_back({y, from, to});
      }
    }
    // Blocks that this fade takes to 0 are drawn all the same: they show the background now.
    if (pending != 1.0f && y >= FTop && y < FBottom) FadeRow(y, pending, still);
    const float* row = Row(y);
    uint32_t* out = Bitmap.ScanLine(y);
    for (size_t i = first; i < Spans.size(); ++i) {
      const TSpan& s = Spans[i];
      RenderRow(row != nullptr ? row + s.From : nullptr, s.To - s.From, blend, out + s.From);
    }
    if (AfterRow && Spans.size() > first)
      AfterRow(y, Spans.data() + first, Spans.data() + Spans.size());
  }
  if (pending != 1.0f) Narrow(still);
}

}  // namespace lumi
