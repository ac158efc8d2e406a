#pragma once
// TAfterglow: the picture of the X–Y display's live mode, kept apart from any widget. Every
// captured frame is a dot, spread bilinearly over the four pixels around its sub-pixel
// position, added to an intensity picture that fades exponentially with the afterglow time;
// the picture is shown as a blend from the background to the trace colour.
//
// Units. Positions are in pixels of the picture, pixel centres at whole numbers: a dot at
// (3, 5) lies wholly on pixel (3, 5), one at (3.25, 5) puts 3/4 of its weight there and 1/4
// on (4, 5). Intensity is in dots: a fresh dot weighs 1 in all. Times are in seconds.
//
// Fading is continuous in time, not in frames: Fade(dt) multiplies by exp(-dt / tau), and a
// plotted frame captured before the newest one starts out as faded as it would be had it been
// plotted at its own moment. So a picture after one second is the same whether the window
// draws 30 or 144 times a second. Intensities below about 1/65536 of a dot (invisible) are
// set to 0 as they fade, so a picture left alone returns to exactly the background.
//
// Everything runs on the window thread; nothing is locked. No Qt in here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Canvas.h"
#include "platform/WaveTypes.h"

namespace lumi {

// The user's choice of afterglow. Medium is the default, and any value out of range (say
// from a damaged settings file) counts as Medium.
enum class TAfterglowTime : uint8_t { Short, Medium, Long };

// The time constant: 0.1, 0.4 or 1.5 seconds.
double AfterglowSeconds(TAfterglowTime Time);
// "Short", "Medium" or "Long".
const char* AfterglowCaption(TAfterglowTime Time);

class TAfterglow {
 public:
  // The largest width or height; larger sizes are taken as this.
  static constexpr int32_t kMaxSide = 8192;
  // Intensities that fade below this many dots become 0.
  static constexpr float kFloor = 1.0f / 65536.0f;
  // 1 − (1 − u)³ = ½ at u = 1 − ∛½.
  static constexpr float kHalfWay = 0.20629947f;

  TAfterglow() = default;
  TAfterglow(int32_t Width, int32_t Height) { SetSize(Width, Height); }

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // A new size, in pixels, clears the picture; the same size keeps it. Negative sizes are
  // taken as 0 (an empty picture, where plotting and rendering do nothing).
  void SetSize(int32_t Width, int32_t Height);
  // Back to nothing: every pixel 0, the background.
  void Clear();

  TAfterglowTime Time() const { return FTime; }
  // Takes effect at the next Fade or Plot; the picture is kept.
  void SetTime(TAfterglowTime Value) { FTime = Value; }
  double TimeConstant() const { return AfterglowSeconds(FTime); }

  // Every frame the window draws: Fade by the seconds since the last frame, then Plot the
  // captured frames that arrived meanwhile.
  //
  // Multiplies every pixel by exp(-Seconds / tau). 0 seconds changes nothing; negative or
  // NaN seconds count as 0; +infinity clears.
  void Fade(double Seconds);
  // The same fade, as every reading of the picture sees it (Intensity, Peak, Render, dots
  // plotted after it), but the pass over the pixels is left to the next RenderBlocks, which
  // reads them anyway: a picture drawn after every step is faded and drawn in one pass over
  // what is lit, not two. Until then LitBox and LitBlocks may still hold blocks that this
  // fade takes to 0. Small pictures, and a fade left waiting so long that it would cost
  // precision, are faded at once.
  void FadeLater(double Seconds);
  // Carries out a fade left waiting, if any (the state Fade leaves).
  void Settle();
  // Adds one dot per point at (Xs[i], Ys[i]). FrameSeconds is the time between two points
  // (1/44,100 for captured frames): the last point is the newest and weighs 1, each earlier
  // one exp(-age / tau); dots that would weigh less than kFloor are left out. With
  // FrameSeconds 0 (or negative or NaN) every dot weighs 1. The share of a dot that falls
  // on a pixel outside the picture is dropped, as are dots with a coordinate that is NaN or
  // infinite. Count ≤ 0 plots nothing.
  // Newest, when given, is the weight of the last point instead of 1 (it was captured some
  // time before now), the others scaled alike.
  void Plot(const float* Xs, const float* Ys, int32_t Count, double FrameSeconds = 0.0,
            double Newest = 1.0);
  // Plot for captured frames, mapped as the X–Y display maps them (MapStereoPoint) but not
  // rounded: x = Width div 2 + (R − L)·Scale·Gain, y = Height div 2 − (L + R)·Scale·Gain.
  void PlotFrames(const TStereoFrame* Frames, int32_t Count, float Gain, float Scale,
                  double FrameSeconds = 0.0);

  // Rows are cut into blocks of this many columns; each block of each row is noted as lit
  // or dark, so that fading and drawing touch only the lit ones.
  static constexpr int32_t kBlockColumns = 16;

  // The part of the picture that may be lit: columns [Left, Right), rows [Top, Bottom);
  // every pixel outside it is 0. Empty when nothing is lit. It grows with each dot and
  // shrinks as rows and blocks of 16 columns fade out (and wholly when all of them have).
  struct TBox {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return Left >= Right || Top >= Bottom; }
    // The smallest box holding both.
    TBox United(const TBox& Other) const;
    friend bool operator==(const TBox&, const TBox&) = default;
  };
  TBox LitBox() const;

  // The blocks of row y that may be lit, MaskWords() bits to a row: block b (columns
  // [b·kBlockColumns, (b + 1)·kBlockColumns)) is bit b % 64 of word b / 64. A block whose
  // bit is clear is all 0; a set bit is cleared by the first fade that leaves its block 0.
  // y must be inside the picture.
  const uint64_t* LitBlocks(int32_t y) const {
    return FLit.data() + static_cast<size_t>(y) * FMaskWords;
  }
  int32_t MaskWords() const { return FMaskWords; }

  // The intensity of one pixel in dots; 0 outside the picture.
  float Intensity(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0.0f;
    return FPixels[static_cast<size_t>(y) * FStride + x] * FPending;
  }
  // The sum over the picture, in dots.
  double TotalIntensity() const;

  // The intensity, in dots, at which the blend reaches the trace colour; 4 by default.
  // Values that are not positive and finite leave it as it was.
  float Saturation() const { return FSaturation; }
  void SetSaturation(float Dots);
  // How far a pixel of intensity I is blended from the background (0) to the trace colour
  // (1): 1 − (1 − u)³ with u = I / Saturation, capped at 1. Steepest at 0, it flattens out
  // smoothly into the trace colour and stays there for any larger intensity.
  float BlendFraction(float Intensity) const;
  // The least intensity, in dots, that Render shows otherwise than as the background (by a
  // colour level in any channel); +infinity when none does (the two colours are one).
  float VisibleFrom(TColor Background, TColor Trace) const;
  // The largest intensity of the picture, in dots.
  float Peak() const;
  // The intensity, in dots, at which the blend fraction reaches one half.
  float HalfLit() const { return FSaturation * kHalfWay; }
  // Draws the picture: Height rows of Width pixels, the first at Pixels, Stride pixels from
  // one row to the next. Pixels are 0xFFRRGGBB (as TBitmap holds them); the colours are
  // TColor, 0x00BBGGRR. Each channel is background + (trace − background) × the blend
  // fraction, rounded: exactly the background at 0 and exactly the trace colour from the
  // saturation on.
  void Render(TColor Background, TColor Trace, uint32_t* Pixels, ptrdiff_t Stride) const;
  // The same into Bitmap with the picture's top-left corner at (Left, Top); what would fall
  // outside the bitmap is left out.
  void Render(TColor Background, TColor Trace, TBitmap& Bitmap, int32_t Left, int32_t Top) const;
  // The same for the picture's pixels inside Region only (in the picture's coordinates).
  void Render(TColor Background, TColor Trace, TBitmap& Bitmap, int32_t Left, int32_t Top,
              const TBox& Region) const;
  // A run of columns [From, To) of row y, as RenderBlocks draws them.
  struct TSpan {
    int32_t y, From, To;
  };
  // Draws into Bitmap (the picture's top-left corner at its origin), in rows [Top, Bottom),
  // only the blocks lit now or set in Also (a mask laid out as LitBlocks, MaskWords() words
  // a row for every row of the picture: say, the blocks lit when the bitmap was last drawn),
  // and appends the runs of columns drawn to Spans. Every other pixel of those rows is 0
  // now, and was when Also was taken, so it shows the background as it did. A fade left
  // waiting (FadeLater) is carried out on the way, each row just before it is drawn.
  // AfterRow, when given, is called with each row's runs as soon as they are drawn, while
  // the row's intensities are at hand (to draw something over them).
  using TRowDone = std::function<void(int32_t y, const TSpan* First, const TSpan* Last)>;
  void RenderBlocks(TColor Background, TColor Trace, TBitmap& Bitmap, int32_t Top, int32_t Bottom,
                    const uint64_t* Also, std::vector<TSpan>& Spans, const TRowDone& AfterRow = {});

 private:
  void Deposit(float x, float y, float Weight);
  // Notes pixel (x, y), inside the picture, as lit.
  void MarkLit(int32_t x, int32_t y) {
    const auto b = static_cast<uint32_t>(x) / kBlockColumns;
    FLit[static_cast<size_t>(y) * FMaskWords + b / 64] |= uint64_t{1} << (b % 64);
  }
  // Row y's intensities, or null when the row is all 0.
  const float* Row(int32_t y) const;
  // The part of the picture still lit after a fade, gathered row by row.
  struct TLit {
    int32_t Top, Bottom, First, Last;  // rows [Top, Bottom), blocks [First, Last]
  };
  TLit NoneLit() const { return {FHeight, 0, FMaskWords * 64, -1}; }
  // Fades row y's lit blocks by Factor, noting those that go dark and what is left in Lit.
  void FadeRow(int32_t y, float Factor, TLit& Lit);
  // Fades rows [From, To) by Factor.
  void FadeRows(int32_t From, int32_t To, float Factor, TLit& Lit);
  // The lit box narrowed to what a fade of every lit row left.
  void Narrow(const TLit& Lit);
  // Fades every lit row by Factor (a fade left waiting included in it) at once.
  void FadeNow(float Factor);

  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FStride = 0;  // floats from one row to the next: Width rounded up to a block
  // Row after row; the padding at each row's end stays 0.
  std::vector<float> FPixels;
  // Rows outside [FTop, FBottom) are all 0, so fading skips them.
  int32_t FTop = 0;
  int32_t FBottom = 0;
  // Columns outside [FLeft, FRight) are all 0.
  int32_t FLeft = 0;
  int32_t FRight = 0;
  int32_t FMaskWords = 0;      // words of FLit a row
  std::vector<uint64_t> FLit;  // the blocks that may be lit, as LitBlocks gives them
  // The fade left waiting: every stored value times this is the pixel's intensity, in
  // (0, 1]; 1 when none waits.
  float FPending = 1.0f;
  TAfterglowTime FTime = TAfterglowTime::Medium;
  float FSaturation = 4.0f;
};

}  // namespace lumi
