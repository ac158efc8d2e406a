#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <memory>

#include "DisplaysTestSupport.h"
#include "capture/WaveIn.h"
#include "displays/DisplaysAu.h"
#include "fakes/FakeTextEngine.h"
#include "fakes/FakeWaveIn.h"

using namespace lumi;
using lumi::test::PumpPending;
using lumi::test::PumpUntil;

namespace {

// Records what the contents hook saw and paints a mark on the border pixels, which the
// border must cover.
class ProbeControl : public TFlickerlessBorderedCustomControl {
 public:
  using TFlickerlessBorderedCustomControl::TFlickerlessBorderedCustomControl;
  int Calls = 0;
  TColor BrushOnEntry = 0;
  bool MarkEdges = false;

 protected:
  void DrawContents(TCanvas& Canvas) override {
    ++Calls;
    BrushOnEntry = Canvas.Brush.Color;
    if (MarkEdges) {
      Canvas.Brush.Color = clRed;
      Canvas.FillRect({0, 0, Width(), Height()});
    }
  }
};

// A display whose buffers simply fill the point list, so the geometry rules can be seen.
class ProbeDisplay : public TAudioDisplay {
 public:
  using TAudioDisplay::TAudioDisplay;
  void Fill(int32_t count) {
    for (int32_t i = 0; i < count; ++i) FPoints[i] = {i, i};
    FPointCount = count;
  }
};

class DisplaysBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { parent.resize(700, 500); }
  QWidget parent;
};

TEST_F(DisplaysBaseTest, StartValues) {
  ProbeControl c(&parent);
  EXPECT_EQ(c.BackgroundColour(), 0x00404040u);
  EXPECT_EQ(c.InnerWidth(), 0);
  EXPECT_EQ(c.InnerHeight(), 0);
  EXPECT_EQ(c.InnerRect(), (TRect{0, 0, 0, 0}));
  EXPECT_TRUE(c.Bitmap().Empty());
  EXPECT_TRUE(c.testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_TRUE(c.testAttribute(Qt::WA_NoSystemBackground));

  TAudioDisplay d(&parent);
  EXPECT_EQ(d.Source(), nullptr);
  EXPECT_EQ(d.TraceColour(), 0x00C0FFFFu);
  EXPECT_EQ(d.PointCount(), 0);
  EXPECT_EQ(d.Points(), nullptr);
}

TEST_F(DisplaysBaseTest, InnerGeometryFollowsEveryBoundsCall) {
  ProbeControl c(&parent);
  c.SetBounds(8, 8, 345, 345);
  EXPECT_EQ(c.InnerWidth(), 343);
  EXPECT_EQ(c.InnerHeight(), 343);
  EXPECT_EQ(c.InnerRect(), (TRect{1, 1, 344, 344}));
  c.SetBounds(3, 4, 2, 1);
  EXPECT_EQ(c.InnerWidth(), 0);
  EXPECT_EQ(c.InnerHeight(), -1);
  EXPECT_EQ(c.InnerRect(), (TRect{1, 1, 1, 0}));
  // A size that reached the widget some other way is picked up by the next call, even one
  // that changes nothing.
  c.QWidget::resize(100, 50);
  c.SetBounds(c.Left(), c.Top(), 100, 50);
  EXPECT_EQ(c.InnerWidth(), 98);
  EXPECT_EQ(c.InnerRect(), (TRect{1, 1, 99, 49}));
  c.SetHeight(60);
  EXPECT_EQ(c.InnerHeight(), 58);
  c.SetWidth(70);
  EXPECT_EQ(c.InnerWidth(), 68);
  c.SetLeft(30);
  c.SetTop(40);
  EXPECT_EQ(c.geometry(), QRect(30, 40, 70, 60));
}

// The border case: background inside, black top row and left column, white bottom row
// and right column, the top-right corner white, whatever the contents put on the edge.
TEST_F(DisplaysBaseTest, Composed345BorderPixelByPixel) {
  ProbeControl c(&parent);
  c.MarkEdges = true;
  c.SetBounds(8, 8, 345, 345);
  c.SetBackgroundColour(0x00123456);
  c.ComposeFrame();
  ASSERT_EQ(c.Bitmap().Width(), 345);
  ASSERT_EQ(c.Bitmap().Height(), 345);
  EXPECT_EQ(c.BrushOnEntry, 0x00123456u);
  TCanvas& canvas = c.BitmapCanvas();
  for (int32_t y = 0; y < 345; ++y) {
    for (int32_t x = 0; x < 345; ++x) {
      TColor want = clRed;  // what the contents drew
      if (x == 344 || y == 344) {
        want = clWhite;
      } else if (x == 0 || y == 0) {
        want = clBlack;
      }
      ASSERT_EQ(canvas.Pixel(x, y), want) << x << "," << y;
    }
  }
}

TEST_F(DisplaysBaseTest, EmptyContentsLeaveTheBackground) {
  ProbeControl c(&parent);
  c.SetBounds(0, 0, 345, 345);
  c.ComposeFrame();
  TCanvas& canvas = c.BitmapCanvas();
  for (int32_t y = 1; y <= 343; ++y)
    for (int32_t x = 1; x <= 343; ++x) ASSERT_EQ(canvas.Pixel(x, y), 0x00404040u) << x << "," << y;
  EXPECT_EQ(canvas.Pixel(344, 0), clWhite);
  EXPECT_EQ(canvas.Pixel(0, 344), clWhite);
  EXPECT_EQ(canvas.Pixel(0, 343), clBlack);
  EXPECT_EQ(canvas.Pixel(343, 0), clBlack);
}

TEST_F(DisplaysBaseTest, HiddenPaintChangesNothing) {
  ProbeControl c(&parent);  // parent never shown
  c.SetBounds(0, 0, 40, 30);
  ASSERT_FALSE(c.Showing());
  c.Paint();
  EXPECT_TRUE(c.Bitmap().Empty());
  EXPECT_EQ(c.Calls, 0);
  EXPECT_EQ(c.CopyCount(), 0);

  parent.show();
  c.hide();
  c.Paint();
  EXPECT_TRUE(c.Bitmap().Empty());
  EXPECT_EQ(c.Calls, 0);
}

TEST_F(DisplaysBaseTest, OneCopyPerPaintAndQueuedRequestsMerge) {
  ProbeControl c(&parent);
  c.SetBounds(5, 5, 60, 40);
  parent.show();
  ASSERT_TRUE(PumpUntil([&] { return c.CopyCount() >= 1; }));
  PumpPending();
  const int copies = c.CopyCount();
  EXPECT_EQ(c.Calls, copies);

  c.repaint();
  EXPECT_EQ(c.CopyCount(), copies + 1);
  EXPECT_EQ(c.Calls, copies + 1);

  c.Invalidate();
  c.Invalidate();
  c.Invalidate();
  ASSERT_TRUE(PumpUntil([&] { return c.CopyCount() > copies + 1; }));
  PumpPending();
  EXPECT_EQ(c.CopyCount(), copies + 2);

  // Paint called outside a paint event draws at once through a real paint.
  c.Paint();
  EXPECT_EQ(c.CopyCount(), copies + 3);
}

TEST_F(DisplaysBaseTest, TheWindowGetsTheComposedPicture) {
  ProbeControl c(&parent);
  c.SetBounds(5, 5, 60, 40);
  c.SetBackgroundColour(0x00336699);
  parent.show();
  const QImage shot = c.grab().toImage();
  ASSERT_EQ(shot.size(), QSize(60, 40));
  EXPECT_EQ(shot.pixelColor(30, 20), QColor(0x99, 0x66, 0x33));
  EXPECT_EQ(shot.pixelColor(0, 0), QColor(0, 0, 0));
  EXPECT_EQ(shot.pixelColor(59, 0), QColor(255, 255, 255));
  EXPECT_EQ(shot.pixelColor(0, 39), QColor(255, 255, 255));
}

TEST_F(DisplaysBaseTest, EqualBackgroundColourStillRepaints) {
  ProbeControl c(&parent);
  c.SetBounds(5, 5, 60, 40);
  parent.show();
  ASSERT_TRUE(PumpUntil([&] { return c.CopyCount() >= 1; }));
  PumpPending();
  const int copies = c.CopyCount();
  c.SetBackgroundColour(c.BackgroundColour());
  EXPECT_TRUE(PumpUntil([&] { return c.CopyCount() > copies; }));
}

TEST_F(DisplaysBaseTest, DrawContentsRunsOncePerComposeAfterTheBackground) {
  ProbeControl c(&parent);
  c.SetBounds(0, 0, 10, 10);
  c.BitmapCanvas().Brush.Color = clRed;  // whatever a previous paint left
  c.ComposeFrame();
  c.ComposeFrame();
  EXPECT_EQ(c.Calls, 2);
  EXPECT_EQ(c.BrushOnEntry, c.BackgroundColour());
}

TEST_F(DisplaysBaseTest, PointArrayComesWithTheFirstUsefulWidth) {
  ProbeDisplay d(&parent);
  d.SetBounds(0, 0, 2, 50);  // inner width 0: still no array
  EXPECT_EQ(d.Points(), nullptr);
  d.SetBounds(0, 0, 345, 345);
  ASSERT_NE(d.Points(), nullptr);
  EXPECT_EQ(d.PointSlots(), 343);
  EXPECT_EQ(d.PointCount(), 0);
}

// Which bounds changes keep the points: width changes to 2 or less, height or position
// alone, and a call that changes nothing.
TEST_F(DisplaysBaseTest, BoundsChangesThatKeepThePoints) {
  struct Case {
    const char* what;
    int32_t left, top, width, height;
  };
  for (const Case c :
       {Case{"width 2", 8, 8, 2, 345}, Case{"width 1", 8, 8, 1, 345}, Case{"width 0", 8, 8, 0, 345},
        Case{"width -5", 8, 8, -5, 345}, Case{"height", 8, 8, 345, 200},
        Case{"position", 30, 40, 345, 345}, Case{"nothing", 8, 8, 345, 345}}) {
    ProbeDisplay d(&parent);
    d.SetBounds(8, 8, 345, 345);
    d.Fill(100);
    const TPoint* before = d.Points();
    d.SetBounds(c.left, c.top, c.width, c.height);
    EXPECT_EQ(d.Points(), before) << c.what;
    EXPECT_EQ(d.PointCount(), 100) << c.what;
    EXPECT_EQ(d.PointSlots(), 343) << c.what;
    EXPECT_EQ(d.Points()[99], (TPoint{99, 99})) << c.what;
  }
}

TEST_F(DisplaysBaseTest, WidthChangeEmptiesAndResizesThePoints) {
  ProbeDisplay d(&parent);
  d.SetBounds(8, 8, 345, 345);
  d.Fill(200);
  d.SetBounds(8, 8, 102, 345);
  EXPECT_EQ(d.PointCount(), 0);
  EXPECT_EQ(d.PointSlots(), 100);
  // Back from a sliver to a proper width counts as a change of width, too.
  d.Fill(50);
  d.SetBounds(8, 8, 2, 345);
  EXPECT_EQ(d.PointCount(), 50);
  d.SetBounds(8, 8, 60, 345);
  EXPECT_EQ(d.PointCount(), 0);
  EXPECT_EQ(d.PointSlots(), 58);
}

TEST_F(DisplaysBaseTest, SetSourceEmptiesTheTraceWithoutRepaint) {
  ScopedFakeWaveIn fake;
  TWaveIn source;
  source.SetBufferSamples(1000);
  ProbeDisplay d(&parent);
  d.SetBounds(8, 8, 100, 100);
  parent.show();
  ASSERT_TRUE(PumpUntil([&] { return d.CopyCount() >= 1; }));
  PumpPending();
  const int copies = d.CopyCount();
  d.Fill(10);
  d.SetSource(&source);
  EXPECT_EQ(d.Source(), &source);
  EXPECT_EQ(d.PointCount(), 0);
  EXPECT_EQ(source.BufferSamples(), 1000);  // the base tells the source nothing
  PumpPending();
  EXPECT_EQ(d.CopyCount(), copies);
  d.Fill(10);
  d.SetSource(nullptr);
  EXPECT_EQ(d.Source(), nullptr);
  EXPECT_EQ(d.PointCount(), 0);
}

TEST_F(DisplaysBaseTest, BaseProcessBufferKeepsCapturing) {
  ProbeDisplay d(&parent);
  d.SetBounds(8, 8, 100, 100);
  d.Fill(7);
  TStereoFrame frames[200] = {};
  bool Continue = true;
  d.ProcessBuffer(frames, 200, Continue);
  EXPECT_TRUE(Continue);
  EXPECT_EQ(d.PointCount(), 7);
}

TEST_F(DisplaysBaseTest, TextEngineCanBeReplaced) {
  ProbeControl c(&parent);
  c.SetTextEngine(std::make_unique<FakeTextEngine>(5, 9));
  EXPECT_EQ(c.BitmapCanvas().TextWidth("abc"), 15);
  c.SetTextEngine(nullptr);  // ignored: a canvas always has an engine
  EXPECT_EQ(c.BitmapCanvas().TextHeight("x"), 9);
}

}  // namespace
