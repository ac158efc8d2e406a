// Drawing at a device pixel ratio above 1: the bitmap holds device pixels, everything is
// placed in logical pixels as at 1, and lines and text are drawn at the device resolution
// (sharp), not drawn at 1 and enlarged (blocky).
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <memory>
#include <vector>

#include "displays/LevelMeterAu.h"
#include "displays/LumivaneAu.h"
#include "fakes/FakeTextEngine.h"
#include "platform/Canvas.h"
#include "platform/qt/QtTextEngine.h"

using namespace lumi;

namespace {

constexpr TColor kBack = 0x00102030;
constexpr TColor kInk = 0x00A0B0C0;

// A canvas over a device bitmap of 2 device pixels to a logical one.
struct ScaledCanvas {
  explicit ScaledCanvas(int32_t logicalW, int32_t logicalH, double scale = 2.0) {
    canvas.SetScale(scale);
    bmp.SetSize(canvas.DeviceSize(logicalW), canvas.DeviceSize(logicalH));
    canvas.Brush.Color = kBack;
    canvas.FillRect({0, 0, logicalW, logicalH});
    canvas.Pen.Color = kInk;
  }
  bool Ink(int32_t dx, int32_t dy) const {
    return bmp.Contains(dx, dy) && PixelToColor(bmp.ScanLine(dy)[dx]) == kInk;
  }
  // The rows of device column `dx` that hold ink.
  std::vector<int32_t> InkRows(int32_t dx) const {
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < bmp.Height(); ++y)
      if (Ink(dx, y)) rows.push_back(y);
    return rows;
  }
  TBitmap bmp;
  TCanvas canvas{bmp};
};

TEST(HiDpiCanvas, DeviceSizesRoundTheScaledLogicalOnes) {
  TBitmap bmp;
  TCanvas c(bmp);
  EXPECT_EQ(c.DeviceSize(345), 345) << "1 by default";
  const struct {
    double scale;
    int32_t logical, device;
  } cases[] = {{2, 345, 690}, {1.25, 345, 431}, {1.5, 345, 518}, {1.5, 3, 5}, {2, -3, -6}};
  for (const auto& k : cases) {
    c.SetScale(k.scale);
    EXPECT_EQ(c.DeviceSize(k.logical), k.device) << k.scale << " " << k.logical;
  }
  c.SetScale(0);
  EXPECT_EQ(c.Scale(), 1.0) << "no ratio of zero";
}

// A one-pixel line covers, along an axis, exactly the device squares of the pixels it
// covers at 1: two device pixels wide, the end pixel still left out, in either direction.
TEST(HiDpiCanvas, AxisLinesCoverTheSquaresOfTheirPixels) {
  const struct {
    TPoint from, to;
    TRect squares;  // logical pixels covered at 1, as a rectangle
  } cases[] = {
      {{2, 3}, {8, 3}, {2, 3, 8, 4}},  // rightwards: 2..7
      {{8, 3}, {2, 3}, {3, 3, 9, 4}},  // leftwards: 8 down to 3
      {{4, 1}, {4, 7}, {4, 1, 5, 7}},  // down
      {{4, 7}, {4, 1}, {4, 2, 5, 8}},  // up
  };
  for (const auto& k : cases) {
    ScaledCanvas s(12, 10);
    s.canvas.MoveTo(k.from.x, k.from.y);
    s.canvas.LineTo(k.to.x, k.to.y);
    for (int32_t y = 0; y < s.bmp.Height(); ++y)
      for (int32_t x = 0; x < s.bmp.Width(); ++x) {
        const bool inside = x / 2 >= k.squares.Left && x / 2 < k.squares.Right &&
                            y / 2 >= k.squares.Top && y / 2 < k.squares.Bottom;
        ASSERT_EQ(s.Ink(x, y), inside) << "device " << x << "," << y << " from " << k.from.x << ","
                                       << k.from.y << " to " << k.to.x << "," << k.to.y;
      }
  }
}

// A slanted line is drawn between the device positions of its ends: each device column
// holds two pixels, one row further down than the last, where an enlarged drawing at 1 would
// repeat each 2 x 2 square (the same rows in two neighbouring columns).
TEST(HiDpiCanvas, SlantedLinesAreDrawnAtTheDeviceResolution) {
  ScaledCanvas s(12, 12);
  s.canvas.MoveTo(0, 0);
  s.canvas.LineTo(6, 6);
  for (int32_t x = 0; x < 12; ++x) EXPECT_EQ(s.InkRows(x), (std::vector<int32_t>{x, x + 1})) << x;
  EXPECT_TRUE(s.InkRows(12).empty()) << "the end pixel is left out";
}

TEST(HiDpiCanvas, DotsAreAsLongAsALogicalPixel) {
  ScaledCanvas s(12, 4);
  s.canvas.Brush.Color = kBack;
  s.canvas.Pen.Style = psDot;
  s.canvas.MoveTo(0, 1);
  s.canvas.LineTo(10, 1);
  for (int32_t x = 0; x < 20; ++x) {
    const bool on = (x / 2) % 2 == 0;
    EXPECT_EQ(s.Ink(x, 2), on) << x;
    EXPECT_EQ(s.Ink(x, 3), on) << x;
  }
}

TEST(HiDpiCanvas, FillsPixelsAndTextBoxesCoverDeviceSquares) {
  ScaledCanvas s(12, 10);
  s.canvas.Brush.Color = kInk;
  s.canvas.FillRect({1, 2, 3, 3});
  EXPECT_EQ(s.InkRows(1), std::vector<int32_t>{});
  EXPECT_EQ(s.InkRows(2), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(s.InkRows(5), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(s.InkRows(6), std::vector<int32_t>{});
  s.canvas.SetPixel(8, 8, kInk);
  EXPECT_EQ(s.InkRows(16), (std::vector<int32_t>{16, 17}));
  EXPECT_EQ(s.InkRows(17), (std::vector<int32_t>{16, 17}));
  EXPECT_EQ(s.canvas.Pixel(8, 8), kInk) << "pixels are read at logical positions";

  // Text: the box of logical metrics (2 cells of 3 × 4) in device pixels, the glyph blocks
  // scaled with it.
  FakeTextEngine text(3, 4);
  ScaledCanvas t(12, 10);
  t.canvas.SetTextEngine(&text);
  t.canvas.Brush.Color = 0x00010101;
  t.canvas.Font.Color = kInk;
  t.canvas.TextOut(1, 1, "ab");
  EXPECT_EQ(t.canvas.TextWidth("ab"), 6) << "metrics stay logical";
  EXPECT_EQ(t.InkRows(2), (std::vector<int32_t>{2, 3, 4, 5, 6, 7}));  // block of 2 × 3, doubled
  EXPECT_EQ(t.InkRows(5), (std::vector<int32_t>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(t.InkRows(6), std::vector<int32_t>{}) << "the gap between the cells";
  EXPECT_EQ(t.InkRows(8), (std::vector<int32_t>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(PixelToColor(t.bmp.ScanLine(9)[6]), 0x00010101u) << "the box, under the gap";
}

// The desktop font rendered at the device size: its ink is about twice as wide and high,
// and it is not the 1× rendering enlarged (which repeats every column and row in pairs).
TEST(HiDpiText, GlyphsAreRenderedAtTheDeviceSize) {
  QtTextEngine engine;
  auto ink = [&](double scale, TBitmap& bmp) {
    TCanvas c(bmp, &engine);
    c.SetScale(scale);
    bmp.SetSize(c.DeviceSize(60), c.DeviceSize(20));
    c.Brush.Color = clWhite;
    c.FillRect({0, 0, 60, 20});
    c.Font.Color = clBlack;
    c.TextOut(2, 2, "270");
    QRect box;
    for (int32_t y = 0; y < bmp.Height(); ++y)
      for (int32_t x = 0; x < bmp.Width(); ++x)
        if (PixelToColor(bmp.ScanLine(y)[x]) != clWhite) box |= QRect(x, y, 1, 1);
    return box;
  };
  TBitmap one, two;
  const QRect at1 = ink(1.0, one), at2 = ink(2.0, two);
  ASSERT_FALSE(at1.isEmpty());
  EXPECT_NEAR(at2.width(), 2 * at1.width(), 3);
  EXPECT_NEAR(at2.height(), 2 * at1.height(), 3);
  bool pairedColumns = true;
  for (int32_t x = at2.left(); x + 1 <= at2.right() && pairedColumns; x += 2)
    for (int32_t y = at2.top(); y <= at2.bottom(); ++y)
      if (two.ScanLine(y)[x] != two.ScanLine(y)[x + 1]) pairedColumns = false;
  EXPECT_FALSE(pairedColumns) << "an enlarged 1x rendering";
}

// Whole controls: at any ratio the picture is the 1× picture with every logical pixel
// filling its square of device pixels, wherever it is made of fills and lines along the
// axes (the meter; the border). At 1.25 and 1.5 the squares are one or two pixels wide.
TEST(HiDpiControls, TheMeterIsItsPictureAtOneInDeviceSquares) {
  QWidget parent;
  TLevelMeterAu m(&parent);
  m.SetBounds(8, 8, 33, 193);
  m.SetDecayRate(0);
  m.SetLeftdB(-12);
  m.SetRightdB(-31);
  m.ComposeFrame(1.0);
  const TBitmap at1 = m.Bitmap();
  for (double scale : {2.0, 1.5, 1.25}) {
    TBitmap probe;
    TCanvas c(probe);
    c.SetScale(scale);
    m.ComposeFrame(scale);
    const TBitmap& scaled = m.Bitmap();
    ASSERT_EQ(scaled.Width(), c.DeviceSize(33)) << scale;
    ASSERT_EQ(scaled.Height(), c.DeviceSize(193)) << scale;
    // The logical pixel whose square holds each device row and column.
    auto logical = [&](int32_t device, int32_t size) {
      int32_t v = 0;
      while (v + 1 < size && c.DeviceSize(v + 1) <= device) ++v;
      return v;
    };
    int differ = 0;
    for (int32_t y = 0; y < scaled.Height(); ++y) {
      const int32_t ly = logical(y, 193);
      for (int32_t x = 0; x < scaled.Width(); ++x)
        if (scaled.ScanLine(y)[x] != at1.ScanLine(ly)[logical(x, 33)]) ++differ;
    }
    EXPECT_EQ(differ, 0) << "at " << scale;
  }
}

// The X–Y display keeps its figures in logical pixels (the square, the points of the
// trace), draws its trace at the device resolution and keeps a stored overlay per ratio.
TEST(HiDpiControls, TheXyDisplayPlacesEverythingInLogicalPixels) {
  QWidget parent;
  TLumivaneAu d(&parent);
  d.SetTextEngine(std::make_unique<FakeTextEngine>(6, 13));
  d.SetBounds(8, 8, 345, 345);
  std::vector<TStereoFrame> frames(4410);
  for (size_t i = 0; i < frames.size(); ++i)
    frames[i] = {static_cast<int16_t>((i % 50) * 400 - 10000), static_cast<int16_t>(i % 7 * 900)};
  bool go = true;
  d.ProcessBuffer(frames.data(), static_cast<int32_t>(frames.size()), go);
  d.ComposeFrame(1.0);
  const TBitmap at1 = d.Bitmap();
  d.ComposeFrame(2.0);
  const TBitmap at2 = d.Bitmap();
  ASSERT_EQ(at2.Width(), 690);
  EXPECT_EQ(d.SquareSize(), 343);
  // Every point of the trace that is trace-coloured at 1 is so within its device square at
  // 2 (where in the square depends on the way the line leaves it; the last one is left out).
  int checked = 0;
  for (int32_t i = 0; i + 1 < d.PointCount(); ++i) {
    const TPoint p = d.Points()[i];
    if (PixelToColor(at1.ScanLine(p.y)[p.x]) != d.TraceColour()) continue;
    bool found = false;
    for (int32_t k = 0; k < 4; ++k)
      found =
          found || PixelToColor(at2.ScanLine(2 * p.y + k / 2)[2 * p.x + k % 2]) == d.TraceColour();
    EXPECT_TRUE(found) << "point " << i << " at " << p.x << "," << p.y;
    ++checked;
  }
  EXPECT_GT(checked, 0);
  // The border: the left column and the top row, two device pixels thick.
  for (int32_t y = 0; y < 688; ++y) {
    EXPECT_EQ(PixelToColor(at2.ScanLine(y)[0]), clBlack) << y;
    EXPECT_EQ(PixelToColor(at2.ScanLine(y)[1]), clBlack) << y;
  }
  // Back at 1, the stored overlay of 2 is not used: the same picture as before.
  d.ComposeFrame(1.0);
  EXPECT_TRUE(std::equal(at1.Bits(), at1.Bits() + 345 * 345, d.Bitmap().Bits()));
}

}  // namespace
