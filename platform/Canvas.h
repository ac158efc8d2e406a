#pragma once
// An off-screen drawing surface of our own: a 32-bit bitmap and a canvas that draws on it
// with the few GDI-like operations the drawn controls use (pen, brush, font colour, filled
// rectangles, Bresenham lines, polylines, text through a replaceable text engine, pixels).
//
// Colours in the interface are TColor, 0x00BBGGRR. Pixels are stored as 0xFFRRGGBB, the
// layout of QImage::Format_RGB32, so the Qt layer can wrap the memory without copying.
// Everything outside the bitmap is clipped. No Qt in here.
//
// On a high-density screen the bitmap holds device pixels while the canvas is still driven
// in logical ones: with a scale of 2, each logical pixel is a 2 x 2 square, a one-pixel line
// is two device pixels wide but drawn between the device positions of its ends (so a
// slanted line is sharp, not a staircase of squares), and text is rendered at the device
// size. At a scale of 1 (the default) logical and device pixels are the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace lumi {

using TColor = uint32_t;  // 0x00BBGGRR

constexpr TColor clBlack = 0x00000000;
constexpr TColor clWhite = 0x00FFFFFF;
constexpr TColor clSilver = 0x00C0C0C0;
constexpr TColor clLime = 0x0000FF00;
constexpr TColor clBlue = 0x00FF0000;
constexpr TColor clRed = 0x000000FF;
// What Pixel() reads outside the bitmap.
constexpr TColor clInvalid = 0xFFFFFFFF;

// A pixel position. Trivial on purpose: `new TPoint[n]` leaves the memory as it is.
struct TPoint {
  int32_t x;
  int32_t y;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// (Left, Top, Right, Bottom); the right and bottom edges are not part of it.
struct TRect {
  int32_t Left;
  int32_t Top;
  int32_t Right;
  int32_t Bottom;
  friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr uint32_t ColorToPixel(TColor c) {
  return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr TColor PixelToColor(uint32_t p) {
  return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

class TBitmap {
 public:
  TBitmap() = default;
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  // Nothing happens when the size is already the same; otherwise the contents are
  // undefined afterwards. Negative sizes are taken as 0.
  void SetSize(int32_t Width, int32_t Height);
  uint32_t* Bits() { return FPixels.data(); }
  const uint32_t* Bits() const { return FPixels.data(); }
  uint32_t* ScanLine(int32_t y) { return FPixels.data() + static_cast<size_t>(y) * FWidth; }
  const uint32_t* ScanLine(int32_t y) const {
    return FPixels.data() + static_cast<size_t>(y) * FWidth;
  }
  int32_t BytesPerLine() const { return FWidth * 4; }
  bool Contains(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < FWidth && y < FHeight;
  }

 private:
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::vector<uint32_t> FPixels;
};

// Measures and draws text in one fixed font. DrawText draws the glyphs only, in the given
// colour, with the text's top-left corner at (x, y), clipped to the bitmap.
class ITextEngine {
 public:
  virtual ~ITextEngine() = default;
  virtual int32_t TextWidth(std::string_view Text) = 0;
  virtual int32_t TextHeight(std::string_view Text) = 0;
  virtual void DrawText(TBitmap& Bitmap, int32_t x, int32_t y, std::string_view Text,
                        TColor Colour) = 0;
  // The same on a bitmap of device pixels, `Scale` of them to a logical one, with (x, y) in
  // device pixels; the glyphs are rendered at the device size. By default the glyphs of
  // DrawText, unscaled.
  virtual void DrawTextScaled(TBitmap& Bitmap, int32_t x, int32_t y, std::string_view Text,
                              TColor Colour, double Scale) {
    (void)Scale;
    DrawText(Bitmap, x, y, Text, Colour);
  }
  // Changes whenever the metrics may have changed (another font), so callers can cache.
  virtual uint64_t FontKey() const = 0;
};

// A text engine in the desktop's user-interface font at 8 points, for a drawn control. The
// adaptor library the program links defines it (platform/qt: Qt's text drawing), as a
// backend defines the service it provides; a control may be given another one (tests use a
// fake). Window thread.
std::unique_ptr<ITextEngine> CreateTextEngine();
// The same font at PointSize points (bold if asked), for figures read from a distance.
std::unique_ptr<ITextEngine> CreateTextEngine(int32_t PointSize, bool Bold);

enum TPenStyle : uint8_t { psSolid, psDot };

struct TPen {
  TColor Color = clBlack;
  TPenStyle Style = psSolid;  // always one logical pixel wide
};
struct TBrush {
  TColor Color = clWhite;  // always solid
};
struct TFont {
  TColor Color = clBlack;
};

class TCanvas {
 public:
  explicit TCanvas(TBitmap& Bitmap, ITextEngine* TextEngine = nullptr)
      : FBitmap(Bitmap), FTextEngine(TextEngine) {}

  TPen Pen;
  TBrush Brush;
  TFont Font;

  TBitmap& Bitmap() { return FBitmap; }
  ITextEngine* TextEngine() const { return FTextEngine; }

  // Device pixels per logical pixel (the screen's device pixel ratio); 1 by default. Every
  // coordinate given to the canvas is logical; the bitmap should be DeviceSize() of the
  // logical size.
  double Scale() const { return FScale; }
  void SetScale(double Value);
  // The device coordinate of the logical one: v × Scale, rounded.
  int32_t DeviceSize(int32_t v) const;
  void SetTextEngine(ITextEngine* Value) { FTextEngine = Value; }

  TPoint PenPos() const { return FPenPos; }
  void MoveTo(int32_t x, int32_t y) { FPenPos = {x, y}; }
  // From the current position to (x, y), the end pixel left out; (x, y) becomes current.
  void LineTo(int32_t x, int32_t y);
  // Lines from each point to the next; only the very last pixel is left out and the
  // current position stays. Fewer than two points draw nothing. A dotted pattern runs on
  // from one segment to the next.
  void Polyline(const TPoint* Points, int32_t Count);
  // Puts back, from `Source` (same size as the bitmap), exactly the pixels that Polyline
  // through the same points draws: undoes a polyline drawn over a picture kept in Source.
  void RestorePolyline(const TPoint* Points, int32_t Count, const TBitmap& Source);
  // Fills with the brush colour; an empty or inverted rectangle fills nothing.
  void FillRect(const TRect& Rect);

  // Text in the font colour on a box of the brush colour. Without a text engine text has
  // no size and draws nothing.
  int32_t TextWidth(std::string_view Text);
  int32_t TextHeight(std::string_view Text);
  void TextOut(int32_t x, int32_t y, std::string_view Text);

  TColor Pixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, TColor Colour);

 private:
  // Draws one segment; returns the pattern phase after it (for dotted pens).
  uint64_t Line(TPoint From, TPoint To, uint64_t Phase);
  // One segment in device pixels, one pixel wide; a dotted pattern switches every `Dash`
  // pixels.
  uint64_t DeviceLine(TPoint From, TPoint To, uint64_t Phase, uint64_t Dash);
  int64_t Device(int64_t v) const;  // DeviceSize without a limit

  TBitmap& FBitmap;
  ITextEngine* FTextEngine;
  double FScale = 1.0;
  int32_t FLineWidth = 1;  // device pixels in a logical one, rounded: the length of a dot
  TPoint FPenPos{0, 0};
  const TBitmap* FRestoreFrom = nullptr;  // while RestorePolyline runs
};

}  // namespace lumi
