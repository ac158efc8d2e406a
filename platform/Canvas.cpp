#include "platform/Canvas.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace lumi {

namespace {

using i128 = __int128;

// Fills [l, r) × [t, b) with one pixel value, clipped to the bitmap.
void FillArea(TBitmap& bmp, int64_t l, int64_t t, int64_t r, int64_t b, uint32_t pixel) {
  l = std::max<int64_t>(l, 0);
  t = std::max<int64_t>(t, 0);
  r = std::min<int64_t>(r, bmp.Width());
  b = std::min<int64_t>(b, bmp.Height());
  if (l >= r || t >= b) return;
  for (int64_t y = t; y < b; ++y) {
    uint32_t* row = bmp.ScanLine(static_cast<int32_t>(y));
    std::fill(row + l, row + r, pixel);
  }
}

}  // namespace

void TBitmap::SetSize(int32_t Width, int32_t Height) {
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  if (Width == FWidth && Height == FHeight) return;
  FPixels.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), 0xFF000000u);
  FWidth = Width;
  FHeight = Height;
}

void TCanvas::SetScale(double Value) {
  FScale = Value > 0 && std::isfinite(Value) ? Value : 1.0;
  FLineWidth = std::max(1, static_cast<int32_t>(std::floor(FScale + 0.5)));
}

int64_t TCanvas::Device(int64_t v) const {
  if (FScale == 1.0) return v;
  return static_cast<int64_t>(std::floor(static_cast<double>(v) * FScale + 0.5));
}

int32_t TCanvas::DeviceSize(int32_t v) const {
  return static_cast<int32_t>(std::clamp<int64_t>(Device(v), INT32_MIN, INT32_MAX));
}

void TCanvas::LineTo(int32_t x, int32_t y) {
  Line(FPenPos, {x, y}, 0);
  FPenPos = {x, y};
}

void TCanvas::Polyline(const TPoint* Points, int32_t Count) {
  if (Points == nullptr || Count < 2) return;
  uint64_t phase = 0;
  for (int32_t i = 1; i < Count; ++i) phase = Line(Points[i - 1], Points[i], phase);
}

void TCanvas::RestorePolyline(const TPoint* Points, int32_t Count, const TBitmap& Source) {
  if (Source.Width() != FBitmap.Width() || Source.Height() != FBitmap.Height()) return;
  FRestoreFrom = &Source;
  Polyline(Points, Count);
  FRestoreFrom = nullptr;
}

uint64_t TCanvas::Line(TPoint From, TPoint To, uint64_t Phase) {
  if (FScale == 1.0) return DeviceLine(From, To, Phase, 1);
  const int64_t dx = static_cast<int64_t>(To.x) - From.x;
  const int64_t dy = static_cast<int64_t>(To.y) - From.y;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  // Along the major axis each end is the side of its pixel's square that the line starts
  // from (the far side when it runs towards smaller coordinates); across it, the square's
  // near side, and the line is as thick as the square of its first pixel. So a line along
  // an axis covers exactly the squares of the pixels it covers at a scale of 1, as a fill
  // does, while a slanted one runs between device positions.
  constexpr int64_t kMaxThick = 64;
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, INT32_MIN + kMaxThick, INT32_MAX - kMaxThick));
  };
  auto major = [&](int32_t v, int64_t d) {
    return clamp(d < 0 ? Device(int64_t{v} + 1) - 1 : Device(v));
  };
  auto minor = [&](int32_t v) { return clamp(Device(v)); };
  const TPoint from =
      xMajor ? TPoint{major(From.x, dx), minor(From.y)} : TPoint{minor(From.x), major(From.y, dy)};
  const TPoint to =
      xMajor ? TPoint{major(To.x, dx), minor(To.y)} : TPoint{minor(To.x), major(To.y, dy)};
  const int64_t across = xMajor ? From.y : From.x;
  const int64_t thick = std::clamp<int64_t>(Device(across + 1) - Device(across), 1, kMaxThick);
  // Parallel lines side by side across the minor axis; dots as long as a pixel is wide.
  uint64_t after = Phase;
  for (int32_t k = 0; k < thick; ++k) {
    const TPoint a = xMajor ? TPoint{from.x, from.y + k} : TPoint{from.x + k, from.y};
    const TPoint b = xMajor ? TPoint{to.x, to.y + k} : TPoint{to.x + k, to.y};
    after = DeviceLine(a, b, Phase, static_cast<uint64_t>(FLineWidth));
  }
  return after;
}

// Bresenham along the major axis: at step t (0 ≤ t < n, n = major length, so the end pixel
// is left out) the minor offset is t·dminor/dmajor rounded to nearest, halves away from the
// start. The steps that land inside the bitmap are found first, so a line reaching far
// outside costs no more than one that stays inside.
uint64_t TCanvas::DeviceLine(TPoint From, TPoint To, uint64_t Phase, uint64_t Dash) {
  const int64_t dx = static_cast<int64_t>(To.x) - From.x;
  const int64_t dy = static_cast<int64_t>(To.y) - From.y;
  const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  const bool xMajor = adx >= ady;
  const int64_t dmaj = xMajor ? adx : ady;
  const int64_t dmin = xMajor ? ady : adx;
  const int64_t n = dmaj;
  if (n == 0 || FBitmap.Empty()) return Phase + static_cast<uint64_t>(n);

  const int64_t maj0 = xMajor ? From.x : From.y;
  const int64_t min0 = xMajor ? From.y : From.x;
  const int64_t smaj = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const int64_t smin = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const int64_t majLimit = xMajor ? FBitmap.Width() : FBitmap.Height();
  const int64_t minLimit = xMajor ? FBitmap.Height() : FBitmap.Width();

  // 2·t·dmin + dmaj stays inside 64 bits for any line shorter than 2^30 pixels, so the wide
  // division (a library call) is only needed for the rare line that reaches far outside.
  const bool narrow = dmaj < (int64_t{1} << 30);
  auto minorAt = [&](int64_t t) -> int64_t {
    if (narrow) return (2 * t * dmin + dmaj) / (2 * dmaj);
    return static_cast<int64_t>((i128(2) * t * dmin + dmaj) / (i128(2) * dmaj));
  };

  // Steps whose major coordinate is inside.
  int64_t tLo = 0, tHi = n - 1;
  if (smaj > 0) {
    tLo = std::max(tLo, -maj0);
    tHi = std::min(tHi, majLimit - 1 - maj0);
  } else {
    tLo = std::max(tLo, maj0 - (majLimit - 1));
    tHi = std::min(tHi, maj0);
  }
  if (tLo > tHi) return Phase + static_cast<uint64_t>(n);

  // The minor offset grows with t; keep the steps whose minor coordinate is inside.
  const int64_t mLo = smin > 0 ? -min0 : min0 - (minLimit - 1);
  const int64_t mHi = smin > 0 ? minLimit - 1 - min0 : min0;
  if (minorAt(tLo) < mLo) {
    int64_t a = tLo, b = tHi + 1;  // first t with minorAt(t) >= mLo, in (a, b]
    while (b - a > 1) {
      const int64_t m = a + (b - a) / 2;
      (minorAt(m) >= mLo ? b : a) = m;
    }
    tLo = b;
  }
  if (tLo <= tHi && minorAt(tHi) > mHi) {
    int64_t a = tLo - 1, b = tHi;  // last t with minorAt(t) <= mHi, in [a, b)
    while (b - a > 1) {
      const int64_t m = a + (b - a) / 2;
      (minorAt(m) <= mHi ? a : b) = m;
    }
    tHi = a;
  }
  if (tLo > tHi) return Phase + static_cast<uint64_t>(n);

  const uint32_t on = ColorToPixel(Pen.Color);
  const uint32_t off = Pen.Style == psDot ? ColorToPixel(Brush.Color) : on;
  const int64_t twoMaj = 2 * dmaj, twoMin = 2 * dmin;
  int64_t m, rem;
  if (narrow) {
    const int64_t num = 2 * tLo * dmin + dmaj;
    m = num / twoMaj;
    rem = num % twoMaj;
  } else {
    const i128 num = i128(2) * tLo * dmin + dmaj;
    m = static_cast<int64_t>(num / twoMaj);
    rem = static_cast<int64_t>(num % twoMaj);
  }
  // Walk an index into the pixels instead of working out each pixel's row afresh: a step
  // along the major axis moves by one pixel or one row, a step across it by the other.
  const int64_t stride = FBitmap.Width();
  const int64_t a0 = maj0 + smaj * tLo, b0 = min0 + smin * m;
  int64_t at = xMajor ? b0 * stride + a0 : a0 * stride + b0;
  const int64_t majStep = xMajor ? smaj : smaj * stride;
  const int64_t minStep = xMajor ? smin * stride : smin;
  uint32_t* pixels = FBitmap.Bits();
  auto walk = [&](auto&& pixelAt) {
    for (int64_t t = tLo; t <= tHi; ++t) {
      pixels[at] = pixelAt(at, t);
      at += majStep;
      rem += twoMin;
      if (rem >= twoMaj) {
        rem -= twoMaj;
        at += minStep;
      }
    }
  };
  if (FRestoreFrom) {
    const uint32_t* source = FRestoreFrom->Bits();
    walk([source](int64_t i, int64_t) { return source[i]; });
  } else if (on == off) {
    walk([on](int64_t, int64_t) { return on; });
  } else {
    walk([&](int64_t, int64_t t) {
      const uint64_t step = Phase + static_cast<uint64_t>(t);
      return ((Dash == 1 ? step : step / Dash) & 1u) ? off : on;
    });
  }
  return Phase + static_cast<uint64_t>(n);
}

void TCanvas::FillRect(const TRect& Rect) {
  FillArea(FBitmap, Device(Rect.Left), Device(Rect.Top), Device(Rect.Right), Device(Rect.Bottom),
           ColorToPixel(Brush.Color));
}

int32_t TCanvas::TextWidth(std::string_view Text) {
  return FTextEngine ? FTextEngine->TextWidth(Text) : 0;
}

int32_t TCanvas::TextHeight(std::string_view Text) {
  return FTextEngine ? FTextEngine->TextHeight(Text) : 0;
}

void TCanvas::TextOut(int32_t x, int32_t y, std::string_view Text) {
  if (!FTextEngine) return;
  const int64_t w = FTextEngine->TextWidth(Text);
  const int64_t h = FTextEngine->TextHeight(Text);
  if (FScale == 1.0) {
    FillArea(FBitmap, x, y, x + w, y + h, ColorToPixel(Brush.Color));
    if (!FBitmap.Empty()) FTextEngine->DrawText(FBitmap, x, y, Text, Font.Color);
    return;
  }
  FillArea(FBitmap, Device(x), Device(y), Device(x + w), Device(y + h), ColorToPixel(Brush.Color));
  if (!FBitmap.Empty())
    FTextEngine->DrawTextScaled(FBitmap, DeviceSize(x), DeviceSize(y), Text, Font.Color, FScale);
}

TColor TCanvas::Pixel(int32_t x, int32_t y) const {
  // The device pixel at the logical one's top-left corner.
  const int32_t dx = DeviceSize(x), dy = DeviceSize(y);
  if (!FBitmap.Contains(dx, dy)) return clInvalid;
  return PixelToColor(FBitmap.ScanLine(dy)[dx]);
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor Colour) {
  // The whole square of device pixels.
  FillArea(FBitmap, Device(x), Device(y), Device(int64_t{x} + 1), Device(int64_t{y} + 1),
           ColorToPixel(Colour));
}

}  // namespace lumi
