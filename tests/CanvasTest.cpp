#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "fakes/FakeTextEngine.h"
#include "platform/Canvas.h"
#include "platform/qt/QtTextEngine.h"

using namespace lumi;

namespace {

constexpr TColor kBack = 0x00102030;
constexpr TColor kInk = 0x00A0B0C0;
constexpr TColor kBrush = 0x00405060;

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(20, 16); }
  void Reset(int32_t w, int32_t h) {
    bmp.SetSize(w, h);
    canvas.Pen.Color = kBack;
    canvas.Brush.Color = kBack;
    canvas.Pen.Style = psSolid;
    canvas.FillRect({0, 0, w, h});
    canvas.Pen.Color = kInk;
    canvas.Brush.Color = kBrush;
  }
  // Pixels that are not the background.
  std::vector<TPoint> Drawn() const {
    std::vector<TPoint> out;
    for (int32_t y = 0; y < bmp.Height(); ++y)
      for (int32_t x = 0; x < bmp.Width(); ++x)
        if (canvas.Pixel(x, y) != kBack) out.push_back({x, y});
    return out;
  }

  TBitmap bmp;
  TCanvas canvas{bmp};
};

TEST(CanvasColour, PixelLayoutIsQtRgb32) {
  // 0x00BBGGRR in, 0xFFRRGGBB stored, so QImage::Format_RGB32 reads the same colour.
  EXPECT_EQ(ColorToPixel(0x00112233), 0xFF332211u);
  EXPECT_EQ(PixelToColor(0xFF332211u), 0x00112233u);
  TBitmap bmp;
  bmp.SetSize(2, 1);
  TCanvas c(bmp);
  c.SetPixel(1, 0, 0x000000FF);  // pure red
  const QImage img(reinterpret_cast<const uchar*>(bmp.Bits()), 2, 1, bmp.BytesPerLine(),
                   QImage::Format_RGB32);
  EXPECT_EQ(img.pixelColor(1, 0), QColor(255, 0, 0));
}

TEST(CanvasBitmap, SameSizeKeepsContentsNegativeIsEmpty) {
  TBitmap bmp;
  bmp.SetSize(3, 2);
  TCanvas c(bmp);
  c.SetPixel(2, 1, kInk);
  bmp.SetSize(3, 2);
  EXPECT_EQ(c.Pixel(2, 1), kInk);
  bmp.SetSize(-4, 5);
  EXPECT_EQ(bmp.Width(), 0);
  EXPECT_TRUE(bmp.Empty());
}

TEST_F(CanvasTest, FillRectLeavesOutRightAndBottomEdge) {
  canvas.FillRect({2, 3, 5, 7});
  for (int32_t y = 0; y < bmp.Height(); ++y) {
    for (int32_t x = 0; x < bmp.Width(); ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 3 && y < 7;
      EXPECT_EQ(canvas.Pixel(x, y), inside ? kBrush : kBack) << x << "," << y;
    }
  }
}

TEST_F(CanvasTest, EmptyInvertedAndOutsideRectanglesFillNothing) {
  for (const TRect r : {TRect{5, 5, 5, 9}, TRect{8, 3, 4, 9}, TRect{3, 9, 8, 2},
                        TRect{-10, -10, 0, 40}, TRect{20, 0, 30, 16}, TRect{0, 16, 20, 99}}) {
    canvas.FillRect(r);
    EXPECT_TRUE(Drawn().empty()) << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
  }
}

TEST_F(CanvasTest, FillRectIsClippedToTheBitmap) {
  canvas.FillRect({-5, 14, 3, 1000});
  const auto drawn = Drawn();
  ASSERT_EQ(drawn.size(), 6u);  // x 0..2, y 14..15
  for (const TPoint p : drawn) EXPECT_TRUE(p.x <= 2 && p.y >= 14);
}

TEST_F(CanvasTest, LineLeavesOutEndPixelAndMovesPosition) {
  struct Case {
    TPoint from, to;
  };
  for (const Case c : {Case{{2, 5}, {9, 5}}, Case{{9, 5}, {2, 5}}, Case{{4, 1}, {4, 12}},
                       Case{{4, 12}, {4, 1}}, Case{{1, 1}, {11, 11}}, Case{{11, 1}, {1, 11}}}) {
    Reset(20, 16);
    canvas.MoveTo(c.from.x, c.from.y);
    canvas.LineTo(c.to.x, c.to.y);
    EXPECT_EQ(canvas.PenPos(), c.to);
    const int32_t n = std::max(std::abs(c.to.x - c.from.x), std::abs(c.to.y - c.from.y));
    const int32_t sx = (c.to.x > c.from.x) - (c.to.x < c.from.x);
    const int32_t sy = (c.to.y > c.from.y) - (c.to.y < c.from.y);
    EXPECT_EQ(Drawn().size(), static_cast<size_t>(n));
    for (int32_t t = 0; t < n; ++t) {
      EXPECT_EQ(canvas.Pixel(c.from.x + sx * t, c.from.y + sy * t), kInk);
    }
    EXPECT_EQ(canvas.Pixel(c.to.x, c.to.y), kBack);
  }
}

TEST_F(CanvasTest, ZeroLengthLineDrawsNothing) {
  canvas.MoveTo(3, 3);
  canvas.LineTo(3, 3);
  EXPECT_TRUE(Drawn().empty());
}

// Any slope: one pixel per step along the longer axis, each next to the one before, each
// within half a pixel of the ideal line, starting at the start and stopping short of the end.
TEST(CanvasLine, SteepAndShallowLinesFollowTheIdealLine) {
  const TPoint from{20, 20};
  for (const TPoint to : {TPoint{27, 23}, TPoint{23, 35}, TPoint{5, 29}, TPoint{29, 6},
                          TPoint{11, 14}, TPoint{39, 38}, TPoint{20, 3}, TPoint{0, 21}}) {
    TBitmap bmp;
    bmp.SetSize(40, 40);
    TCanvas c(bmp);
    c.Brush.Color = clBlack;
    c.FillRect({0, 0, 40, 40});
    c.Pen.Color = clWhite;
    c.MoveTo(from.x, from.y);
    c.LineTo(to.x, to.y);
    const int32_t dx = to.x - from.x, dy = to.y - from.y;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const int32_t n = std::max(std::abs(dx), std::abs(dy));
    int lit = 0;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 40; ++x) lit += c.Pixel(x, y) == clWhite;
    EXPECT_EQ(lit, n) << to.x << "," << to.y;
    EXPECT_EQ(c.Pixel(from.x, from.y), clWhite);
    EXPECT_EQ(c.Pixel(to.x, to.y), clBlack);
    // Along the major axis every step has exactly one pixel, near the ideal minor value.
    for (int32_t t = 0; t < n; ++t) {
      const double ideal = (xMajor ? from.y + double(dy) * t / std::abs(dx)
                                   : from.x + double(dx) * t / std::abs(dy));
      const int32_t major = xMajor ? from.x + (dx > 0 ? t : -t) : from.y + (dy > 0 ? t : -t);
      int found = 0;
      for (int32_t m = 0; m < 40; ++m) {
        const TColor px = xMajor ? c.Pixel(major, m) : c.Pixel(m, major);
        if (px == clWhite) {
          ++found;
          EXPECT_LE(std::abs(m - ideal), 0.5) << "step " << t;
        }
      }
      EXPECT_EQ(found, 1) << "step " << t;
    }
  }
}

// Clipping must not move a single pixel: the part of a line inside a small bitmap matches
// the same line drawn on a bigger bitmap.
TEST(CanvasLine, ClippedLineMatchesUnclippedPixels) {
  const int32_t off = 30;
  for (const auto& seg : std::vector<std::pair<TPoint, TPoint>>{{{-25, -7}, {40, 18}},
                                                                {{35, -20}, {-12, 29}},
                                                                {{-3, 40}, {15, -30}},
                                                                {{7, 5}, {60, 9}}}) {
    TBitmap small, big;
    small.SetSize(20, 16);
    big.SetSize(20 + 2 * off, 16 + 2 * off);
    TCanvas cs(small), cb(big);
    for (TCanvas* c : {&cs, &cb}) {
      c->Brush.Color = clBlack;
      c->FillRect({0, 0, 1000, 1000});
      c->Pen.Color = clWhite;
    }
    cs.MoveTo(seg.first.x, seg.first.y);
    cs.LineTo(seg.second.x, seg.second.y);
    cb.MoveTo(seg.first.x + off, seg.first.y + off);
    cb.LineTo(seg.second.x + off, seg.second.y + off);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 20; ++x)
        EXPECT_EQ(cs.Pixel(x, y), cb.Pixel(x + off, y + off)) << x << "," << y;
  }
}

TEST(CanvasLine, HugeCoordinatesAreClippedNotWalked) {
  TBitmap bmp;
  bmp.SetSize(50, 50);
  TCanvas c(bmp);
  c.Brush.Color = clBlack;
  c.FillRect({0, 0, 50, 50});
  c.Pen.Color = clWhite;
  c.MoveTo(-2000000000, -2000000000);
  c.LineTo(2000000000, 2000000000);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 50; ++x) EXPECT_EQ(c.Pixel(x, y), x == y ? clWhite : clBlack);
  c.MoveTo(INT32_MIN, 10);
  c.LineTo(INT32_MAX, 10);
  for (int32_t x = 0; x < 50; ++x) EXPECT_EQ(c.Pixel(x, 10), clWhite);
}

TEST_F(CanvasTest, DottedLineAlternatesPenAndBrushColour) {
  canvas.Pen.Style = psDot;
  canvas.MoveTo(12, 4);
  canvas.LineTo(1, 4);
  for (int32_t x = 0; x < 20; ++x) {
    TColor want = kBack;
    if (x > 1 && x <= 12) want = ((12 - x) % 2 == 0) ? kInk : kBrush;
    EXPECT_EQ(canvas.Pixel(x, 4), want) << x;
  }
  // Each line starts its pattern afresh.
  canvas.MoveTo(3, 9);
  canvas.LineTo(3, 13);
  EXPECT_EQ(canvas.Pixel(3, 9), kInk);
  EXPECT_EQ(canvas.Pixel(3, 10), kBrush);
  EXPECT_EQ(canvas.Pixel(3, 11), kInk);
  EXPECT_EQ(canvas.Pixel(3, 12), kBrush);
  EXPECT_EQ(canvas.Pixel(3, 13), kBack);
}

TEST_F(CanvasTest, PolylineLeavesOutOnlyTheVeryLastPixel) {
  const TPoint pts[] = {{2, 2}, {6, 2}, {6, 6}, {3, 6}};
  canvas.MoveTo(15, 15);
  canvas.Polyline(pts, 4);
  EXPECT_EQ(canvas.PenPos(), (TPoint{15, 15}));
  EXPECT_EQ(Drawn().size(), 4u + 4u + 3u);
  EXPECT_EQ(canvas.Pixel(6, 2), kInk);  // joints are drawn by the next segment
  EXPECT_EQ(canvas.Pixel(6, 6), kInk);
  EXPECT_EQ(canvas.Pixel(4, 6), kInk);
  EXPECT_EQ(canvas.Pixel(3, 6), kBack);
}

TEST_F(CanvasTest, PolylineOfFewerThanTwoPointsDrawsNothing) {
  const TPoint pts[] = {{2, 2}, {9, 9}};
  canvas.Polyline(pts, 1);
  canvas.Polyline(pts, 0);
  canvas.Polyline(nullptr, 5);
  EXPECT_TRUE(Drawn().empty());
  const TPoint same[] = {{4, 4}, {4, 4}};
  canvas.Polyline(same, 2);  // zero length
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(CanvasTest, DottedPolylineCarriesThePatternAcrossJoints) {
  canvas.Pen.Style = psDot;
  const TPoint pts[] = {{1, 1}, {4, 1}, {4, 5}};
  canvas.Polyline(pts, 3);
  // Steps 0..2 on the first segment, 3..6 on the second.
  EXPECT_EQ(canvas.Pixel(1, 1), kInk);
  EXPECT_EQ(canvas.Pixel(2, 1), kBrush);
  EXPECT_EQ(canvas.Pixel(3, 1), kInk);
  EXPECT_EQ(canvas.Pixel(4, 1), kBrush);
  EXPECT_EQ(canvas.Pixel(4, 2), kInk);
  EXPECT_EQ(canvas.Pixel(4, 3), kBrush);
  EXPECT_EQ(canvas.Pixel(4, 4), kInk);
  EXPECT_EQ(canvas.Pixel(4, 5), kBack);
}

TEST_F(CanvasTest, PixelOutsideReadsInvalidAndWritesNothing) {
  EXPECT_EQ(canvas.Pixel(-1, 0), clInvalid);
  EXPECT_EQ(canvas.Pixel(20, 0), clInvalid);
  EXPECT_EQ(canvas.Pixel(0, 16), clInvalid);
  canvas.SetPixel(20, 3, kInk);
  canvas.SetPixel(-1, 3, kInk);
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(CanvasTest, TextOutPutsTopLeftAtPointOnBrushBox) {
  FakeTextEngine text(4, 7);
  canvas.SetTextEngine(&text);
  canvas.Font.Color = kInk;
  EXPECT_EQ(canvas.TextWidth("abc"), 12);
  EXPECT_EQ(canvas.TextHeight("abc"), 7);
  canvas.TextOut(3, 2, "ab");
  // Box 3..10 × 2..8 in brush colour, glyph blocks 3 wide × 6 high in font colour.
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      TColor want = kBack;
      if (x >= 3 && x < 11 && y >= 2 && y < 9) {
        const bool glyph = ((x - 3) % 4) < 3 && y < 8;
        want = glyph ? kInk : kBrush;
      }
      EXPECT_EQ(canvas.Pixel(x, y), want) << x << "," << y;
    }
  }
}

TEST_F(CanvasTest, TextIsClippedAtTheEdges) {
  FakeTextEngine text(4, 7);
  canvas.SetTextEngine(&text);
  canvas.Font.Color = kInk;
  canvas.TextOut(-6, -3, "abc");
  canvas.TextOut(17, 12, "abc");
  // Cells at x = -6, -2, 2; glyph rows -3..2, box rows -3..3, box columns -6..5.
  EXPECT_EQ(canvas.Pixel(0, 0), kInk);
  EXPECT_EQ(canvas.Pixel(1, 0), kBrush);  // the gap column of the second cell
  EXPECT_EQ(canvas.Pixel(2, 0), kInk);
  EXPECT_EQ(canvas.Pixel(6, 0), kBack);
  EXPECT_EQ(canvas.Pixel(0, 3), kBrush);
  EXPECT_EQ(canvas.Pixel(0, 4), kBack);
  EXPECT_EQ(canvas.Pixel(19, 15), kInk);
  EXPECT_EQ(canvas.Pixel(17, 12), kInk);
}

TEST_F(CanvasTest, WithoutTextEngineTextHasNoSizeAndDrawsNothing) {
  EXPECT_EQ(canvas.TextWidth("abc"), 0);
  EXPECT_EQ(canvas.TextHeight("abc"), 0);
  canvas.TextOut(2, 2, "abc");
  EXPECT_TRUE(Drawn().empty());
}

TEST(QtTextEngine, EightPointUiFontDrawsInsideItsBox) {
  QtTextEngine engine;
  EXPECT_EQ(engine.Font().pointSize(), 8);
  const int32_t w = engine.TextWidth("350");
  const int32_t h = engine.TextHeight("350");
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  EXPECT_GT(engine.TextWidth("00"), engine.TextWidth("0"));
  EXPECT_EQ(engine.TextWidth("350"), w);  // cached, same answer

  TBitmap bmp;
  bmp.SetSize(w + 20, h + 20);
  TCanvas c(bmp, &engine);
  c.Brush.Color = clBlack;
  c.FillRect({0, 0, bmp.Width(), bmp.Height()});
  c.Brush.Color = 0x00202020;
  c.Font.Color = clWhite;
  c.TextOut(10, 10, "350");
  int ink = 0;
  for (int32_t y = 0; y < bmp.Height(); ++y) {
    for (int32_t x = 0; x < bmp.Width(); ++x) {
      const TColor px = c.Pixel(x, y);
      const bool inBox = x >= 10 && x < 10 + w && y >= 10 && y < 10 + h;
      if (!inBox) {
        EXPECT_EQ(px, clBlack) << x << "," << y;
      } else if (px != 0x00202020) {
        ++ink;
      }
    }
  }
  EXPECT_GT(ink, 0);
}

}  // namespace
