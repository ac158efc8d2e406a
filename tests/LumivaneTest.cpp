#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "DisplaysTestSupport.h"
#include "capture/WaveIn.h"
#include "displays/LumivaneAu.h"
#include "fakes/FakeTextEngine.h"
#include "fakes/FakeWaveIn.h"

using namespace lumi;
using lumi::test::PumpPending;
using lumi::test::PumpUntil;

namespace {

constexpr TColor kBack = 0x00404040;
constexpr TColor kGrid = clLime;
constexpr TColor kTrace = 0x00C0FFFF;

// Fake text: 6 × 13 cells, so "L" is 6 wide and "00" 12.
class LumivaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.resize(700, 500);
    d = std::make_unique<TLumivaneAu>(&parent);
    d->SetTextEngine(std::make_unique<FakeTextEngine>(6, 13));
    d->SetBounds(8, 8, 345, 345);
  }
  void Feed(const std::vector<TStereoFrame>& frames) {
    bool Continue = true;
    d->ProcessBuffer(const_cast<TStereoFrame*>(frames.data()), static_cast<int32_t>(frames.size()),
                     Continue);
    EXPECT_TRUE(Continue);
  }
  static std::vector<TStereoFrame> Constant(int16_t l, int16_t r, size_t n = 4410) {
    return std::vector<TStereoFrame>(n, TStereoFrame{l, r});
  }
  std::vector<TPoint> Trace() const {
    return std::vector<TPoint>(d->Points(), d->Points() + d->PointCount());
  }
  TColor Px(int32_t x, int32_t y) { return d->BitmapCanvas().Pixel(x, y); }

  QWidget parent;
  std::unique_ptr<TLumivaneAu> d;
};

TEST_F(LumivaneTest, StartValues) {
  TLumivaneAu fresh(&parent);
  EXPECT_TRUE(fresh.AGC);
  EXPECT_EQ(fresh.AGCMaxGain, 20);
  EXPECT_EQ(fresh.AGCDecayPercent, 10);
  EXPECT_EQ(fresh.GridColour, 0x0000FF00u);
  EXPECT_FALSE(fresh.NavigationOverlay);
  EXPECT_EQ(fresh.Gain(), 1.0f);
  EXPECT_EQ(fresh.Scale(), 0.0f);
  EXPECT_EQ(fresh.SquareSize(), 0);
  EXPECT_EQ(fresh.TraceColour(), kTrace);
  EXPECT_EQ(fresh.BackgroundColour(), kBack);
  // Before any bounds every frame maps to the centre of nothing.
  EXPECT_EQ(fresh.MapPoint(30000, -20000, 5), (TPoint{0, 0}));
}

TEST_F(LumivaneTest, WorkedExampleGeometryAndPoints) {
  EXPECT_EQ(d->SquareSize(), 343);
  EXPECT_EQ(d->Scale(), 343.0f / 131072.0f);
  struct Case {
    float l, r;
    TPoint p;
  };
  for (const Case c :
       {Case{1000, 1000, {171, 166}}, Case{16384, 0, {128, 128}}, Case{0, 16384, {214, 128}},
        Case{16384, -16384, {85, 171}}, Case{-32768, 32767, {342, 171}}}) {
    EXPECT_EQ(d->MapPoint(c.l, c.r, 1.0f), c.p) << c.l << "," << c.r;
  }
}

TEST_F(LumivaneTest, HalvesGoToEvenOn258) {
  d->SetBounds(0, 0, 258, 258);
  EXPECT_EQ(d->Scale(), 1.0f / 512.0f);
  EXPECT_EQ(d->MapPoint(0, 256, 1.0f), (TPoint{128, 128}));
  EXPECT_EQ(d->MapPoint(0, 768, 1.0f), (TPoint{130, 126}));
}

TEST_F(LumivaneTest, SquareIsTheSmallerInnerSideAndSurvivesTooSmallBounds) {
  d->SetBounds(0, 0, 402, 258);
  EXPECT_EQ(d->SquareSize(), 256);
  EXPECT_EQ(d->Scale(), 256.0f / 131072.0f);
  for (const QSize s : {QSize(1, 300), QSize(300, 2), QSize(0, 0)}) {
    d->SetBounds(0, 0, s.width(), s.height());
    EXPECT_EQ(d->SquareSize(), 256);
    EXPECT_EQ(d->Scale(), 256.0f / 131072.0f);
  }
}

TEST_F(LumivaneTest, BoundsCollapseThePointsButKeepTheirCount) {
  std::vector<TStereoFrame> ramp(400);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = {int16_t(i * 50), int16_t(i * 30)};
  Feed(ramp);
  const int32_t count = d->PointCount();
  ASSERT_GT(count, 10);
  d->SetBounds(20, 20, 345, 300);  // height alone
  EXPECT_EQ(d->PointCount(), count);
  for (int32_t i = 0; i < d->PointSlots(); ++i) ASSERT_EQ(d->Points()[i], (TPoint{0, 0}));
  // Drawn, the collapsed trace hides in the border corner.
  d->ComposeFrame();
  EXPECT_EQ(Px(0, 0), clBlack);
  EXPECT_EQ(Px(1, 1), kBack);
}

TEST_F(LumivaneTest, ShortBufferChangesNothingAndAsksNoRepaint) {
  Feed(Constant(1000, 1000));
  const std::vector<TPoint> trace = Trace();
  const float gain = d->Gain();
  parent.show();
  ASSERT_TRUE(PumpUntil([&] { return d->CopyCount() >= 1; }));
  PumpPending();
  const int copies = d->CopyCount();

  Feed(Constant(30000, -30000, 342));  // one frame short of the inner width
  EXPECT_EQ(Trace(), trace);
  EXPECT_EQ(d->Gain(), gain);
  PumpPending();
  EXPECT_EQ(d->CopyCount(), copies);

  Feed(Constant(30000, -30000, 343));  // exactly enough
  EXPECT_NE(Trace(), trace);
  EXPECT_TRUE(PumpUntil([&] { return d->CopyCount() > copies; }));
}

TEST_F(LumivaneTest, SilenceGivesExactlyTwoCentrePoints) {
  Feed(Constant(0, 0));
  EXPECT_EQ(Trace(), (std::vector<TPoint>{{171, 171}, {171, 171}}));
  d->ComposeFrame();  // a zero-length polyline draws nothing
  EXPECT_NE(Px(171, 171), kTrace);
}

TEST_F(LumivaneTest, RepeatsAreDroppedButFirstAndLastAlwaysCount) {
  // 343 frames: first 100 at A, then 143 at B, then 100 at A again.
  std::vector<TStereoFrame> f(343, TStereoFrame{1000, 1000});
  for (size_t i = 100; i < 243; ++i) f[i] = {16384, 0};
  Feed(f);
  const TPoint A = d->MapPoint(1000, 1000, 1.0f);
  const TPoint B = d->MapPoint(16384, 0, 1.0f);
  EXPECT_EQ(Trace(), (std::vector<TPoint>{A, B, A, A}));
}

TEST_F(LumivaneTest, FramesBeyondTheInnerWidthHaveNoEffect) {
  std::vector<TStereoFrame> quiet(4410, TStereoFrame{0, 0});
  for (size_t i = 0; i < 343; ++i) quiet[i] = {int16_t(i * 20), int16_t(-int(i) * 10)};
  std::vector<TStereoFrame> loud = quiet;
  for (size_t i = 343; i < loud.size(); ++i) loud[i] = {-32768, 32767};

  Feed(quiet);
  const std::vector<TPoint> trace = Trace();
  const float gain = d->Gain();

  TLumivaneAu other(&parent);
  other.SetBounds(8, 8, 345, 345);
  bool Continue = true;
  other.ProcessBuffer(loud.data(), 4410, Continue);
  EXPECT_EQ(std::vector<TPoint>(other.Points(), other.Points() + other.PointCount()), trace);
  EXPECT_EQ(other.Gain(), gain);
}

TEST_F(LumivaneTest, EachBufferIsDrawnWithTheGainBeforeIt) {
  Feed(Constant(0, 0));  // gain 1.0 -> 1.1
  Feed(Constant(1000, 1000));
  EXPECT_EQ(Trace().front(), d->MapPoint(1000, 1000, 1.1f));
  EXPECT_NE(d->MapPoint(1000, 1000, 1.1f), d->MapPoint(1000, 1000, 1.0f));
}

TEST_F(LumivaneTest, GainSequences) {
  struct Case {
    const char* what;
    int16_t sample;
    std::vector<float> gains;  // after each buffer
    float tolerance;
  };
  const std::vector<Case> cases = {
      {"steady full scale", 32767, {1.1f, 1.0000305f, 1.1000335f, 1.0000305f, 1.1000335f}, 2e-7f},
      // Target 2: the rise passes it once (2.1435888), then 2 and 2.2 alternate.
      {"steady half scale",
       16384,
       {1.1f, 1.21f, 1.331f, 1.4641f, 1.61051f, 1.771561f, 1.9487171f, 2.1435888f, 2.0f, 2.2f,
        2.0f},
       2e-6f},
  };
  for (const Case& c : cases) {
    TLumivaneAu disp(&parent);
    disp.SetBounds(8, 8, 345, 345);
    disp.AGCMaxGain = 10;
    const std::vector<TStereoFrame> buf(4410, TStereoFrame{c.sample, c.sample});
    for (size_t i = 0; i < c.gains.size(); ++i) {
      bool Continue = true;
      disp.ProcessBuffer(const_cast<TStereoFrame*>(buf.data()), 4410, Continue);
      EXPECT_NEAR(disp.Gain(), c.gains[i], c.tolerance) << c.what << " buffer " << i + 1;
    }
  }
}

TEST_F(LumivaneTest, SilenceClimbsTo10Point83ThenAlternates10And11) {
  d->AGCMaxGain = 10;
  const auto silence = Constant(0, 0);
  for (int i = 0; i < 25; ++i) Feed(silence);
  EXPECT_NEAR(d->Gain(), 10.83f, 0.005f);
  Feed(silence);
  EXPECT_EQ(d->Gain(), 10.0f);
  for (int i = 0; i < 3; ++i) {
    Feed(silence);
    EXPECT_EQ(d->Gain(), 11.0f);
    Feed(silence);
    EXPECT_EQ(d->Gain(), 10.0f);
  }
}

TEST_F(LumivaneTest, AgcOffDrawsOneMoreBufferAtTheOldGain) {
  for (int i = 0; i < 5; ++i) Feed(Constant(0, 0));
  const float old = d->Gain();
  ASSERT_GT(old, 1.5f);
  d->AGC = false;
  Feed(Constant(2000, 2000));
  EXPECT_EQ(Trace().front(), d->MapPoint(2000, 2000, old));
  EXPECT_EQ(d->Gain(), 1.0f);
  Feed(Constant(0, 0));  // silence no longer raises the gain
  Feed(Constant(2000, 2000));
  EXPECT_EQ(Trace().front(), d->MapPoint(2000, 2000, 1.0f));
  EXPECT_EQ(d->Gain(), 1.0f);
}

TEST_F(LumivaneTest, ContinueIsNeverTouched) {
  const auto buf = Constant(100, -100);
  for (const bool start : {true, false}) {
    bool Continue = start;
    d->ProcessBuffer(const_cast<TStereoFrame*>(buf.data()), 4410, Continue);
    EXPECT_EQ(Continue, start);
  }
}

TEST_F(LumivaneTest, SetSourceSetsBufferSizeAndEmptiesTrace) {
  ScopedFakeWaveIn fake;
  TWaveIn source;
  source.SetBufferSamples(1000);
  Feed(Constant(500, 500));
  ASSERT_GT(d->PointCount(), 0);
  d->SetSource(&source);
  EXPECT_EQ(source.BufferSamples(), 4410);
  EXPECT_EQ(d->Source(), &source);
  EXPECT_EQ(d->PointCount(), 0);
  Feed(Constant(500, 500));
  d->SetSource(nullptr);
  EXPECT_EQ(d->Source(), nullptr);
  EXPECT_EQ(d->PointCount(), 0);
  EXPECT_EQ(source.BufferSamples(), 4410);
}

TEST_F(LumivaneTest, WhichWritesAskForARepaint) {
  parent.show();
  ASSERT_TRUE(PumpUntil([&] { return d->CopyCount() >= 1; }));
  PumpPending();
  int copies = d->CopyCount();
  d->GridColour = clRed;
  d->NavigationOverlay = true;
  d->AGCMaxGain = 30;
  PumpPending();
  EXPECT_EQ(d->CopyCount(), copies);
  d->SetTraceColour(clBlue);
  EXPECT_EQ(d->TraceColour(), clBlue);
  EXPECT_TRUE(PumpUntil([&] { return d->CopyCount() > copies; }));
  copies = d->CopyCount();
  d->SetBackgroundColour(clWhite);
  EXPECT_TRUE(PumpUntil([&] { return d->CopyCount() > copies; }));
}

// The channel grid of the worked example, pixel by pixel along its lines.
TEST_F(LumivaneTest, ChannelGridAt345) {
  d->ComposeFrame();
  // Dotted vertical from (171, 342) up to (171, 0): on at even steps, brush at odd ones.
  for (int32_t y = 342; y >= 1; --y) {
    if (y == 171) continue;  // the crossing, redrawn by later lines
    const bool on = (342 - y) % 2 == 0;
    ASSERT_EQ(Px(171, y), on ? kGrid : kBack) << "y " << y;
  }
  // Dotted horizontal from (0, 171) to (342, 171), its end pixel left out.
  for (int32_t x = 1; x <= 341; ++x) {
    if (x == 171) continue;
    ASSERT_EQ(Px(x, 171), x % 2 == 0 ? kGrid : kBack) << "x " << x;
  }
  EXPECT_EQ(Px(342, 171), kBack);
  // Solid diagonals (315, 315) -> (27, 27) and (27, 315) -> (315, 27).
  for (int32_t t = 0; t < 288; ++t) {
    if (315 - t == 171) continue;
    ASSERT_EQ(Px(315 - t, 315 - t), kGrid) << t;
    ASSERT_EQ(Px(27 + t, 315 - t), kGrid) << t;
  }
  EXPECT_EQ(Px(171, 171), kGrid);
  EXPECT_EQ(Px(27, 27), kBack);
  EXPECT_EQ(Px(315, 27), kBack);
  EXPECT_EQ(Px(316, 316), kBack);
  // "L" at x = 1 + 6, "R" at x = 342 - 6, both at y = 2: glyph blocks 5 × 12.
  EXPECT_EQ(Px(7, 2), kGrid);
  EXPECT_EQ(Px(11, 13), kGrid);
  EXPECT_EQ(Px(6, 2), kBack);
  EXPECT_EQ(Px(12, 2), kBack);
  EXPECT_EQ(Px(336, 2), kGrid);
  EXPECT_EQ(Px(340, 13), kGrid);
  EXPECT_EQ(Px(335, 2), kBack);
}

// Gain 1 for the grid whatever the gain control says.
TEST_F(LumivaneTest, GridIgnoresTheGain) {
  for (int i = 0; i < 8; ++i) Feed(Constant(0, 0));
  Feed(Constant(0, 0));  // leaves a zero-length trace at the centre
  d->ComposeFrame();
  EXPECT_EQ(Px(28, 28), kGrid);
  EXPECT_EQ(Px(27, 27), kBack);
}

TEST_F(LumivaneTest, TraceIsOnePolylineOverTheGrid) {
  // Mono ramp: a vertical trace through the centre, drawn over the dotted vertical.
  std::vector<TStereoFrame> f(343);
  for (size_t i = 0; i < f.size(); ++i) f[i] = {int16_t(i * 40), int16_t(i * 40)};
  Feed(f);
  const std::vector<TPoint> trace = Trace();
  ASSERT_GE(trace.size(), 2u);
  d->ComposeFrame();
  const TPoint first = trace.front(), last = trace.back();
  EXPECT_EQ(first, (TPoint{171, 171}));
  EXPECT_EQ(last.x, 171);
  for (int32_t y = first.y; y > last.y; --y) ASSERT_EQ(Px(171, y), kTrace) << y;
  EXPECT_NE(Px(171, last.y), kTrace);  // the very last pixel is left out
}

TEST_F(LumivaneTest, BearingOverlayAt345) {
  d->NavigationOverlay = true;
  d->ComposeFrame();
  // r = 345 / 2 - width("00") = 172.5 - 12 = 160.5.
  // "0" centred on (171, round(171 - 160.5) = 10, halves to even): cell at (168, 4).
  EXPECT_EQ(Px(168, 4), kGrid);
  EXPECT_EQ(Px(172, 15), kGrid);
  EXPECT_EQ(Px(167, 4), kBack);
  EXPECT_EQ(Px(168, 3), kBack);
  // Spoke 0, solid, straight up from (171, round(171 - 8.025)) to (171, round(171 - 144.45)).
  for (int32_t y = 163; y >= 28; --y) ASSERT_EQ(Px(171, y), kGrid) << y;
  EXPECT_EQ(Px(171, 164), kBack);
  EXPECT_EQ(Px(171, 27), kBack);
  // Spoke 4, solid, to the right: (179, 171) to (315, 171) rounding 8.025 and 144.45.
  for (int32_t x = 179; x < 315; ++x) ASSERT_EQ(Px(x, 171), kGrid) << x;
  EXPECT_EQ(Px(315, 171), kBack);
  // Spoke 12, solid, to the left.
  for (int32_t x = 163; x > 27; --x) ASSERT_EQ(Px(x, 171), kGrid) << x;
  // No grid on an overlay: the channel axes stay background between the spokes.
  EXPECT_EQ(Px(100, 130), kBack);
  EXPECT_EQ(Px(300, 300), kBack);
}

// Odd spokes are dotted: along the line's own pixels, pen and brush colour alternate.
TEST_F(LumivaneTest, OddSpokesAreDotted) {
  d->NavigationOverlay = true;
  d->ComposeFrame();
  const long double r = 160.5L;
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int j = 1; j < 16; j += 2) {
    const float a = static_cast<float>(j / 16.0L * 2 * pi);
    const TPoint from{
        static_cast<int32_t>(std::lround(std::sin((long double)a) * 0.05L * r + 171)),
        static_cast<int32_t>(std::lround(171 - std::cos((long double)a) * 0.05L * r))};
    const TPoint to{static_cast<int32_t>(std::lround(std::sin((long double)a) * 0.9L * r + 171)),
                    static_cast<int32_t>(std::lround(171 - std::cos((long double)a) * 0.9L * r))};
    // Walk the same line on a scratch bitmap to learn its pixels in order.
    TBitmap scratch;
    scratch.SetSize(345, 345);
    TCanvas s(scratch);
    s.Brush.Color = clBlack;
    s.FillRect({0, 0, 345, 345});
    s.Pen.Color = clWhite;
    s.MoveTo(from.x, from.y);
    s.LineTo(to.x, to.y);
    const int32_t n = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
    ASSERT_GT(n, 100);
    EXPECT_EQ(Px(from.x, from.y), kGrid) << "spoke " << j;
    int on = 0, off = 0;
    for (int32_t y = 0; y < 345; ++y)
      for (int32_t x = 0; x < 345; ++x)
        if (s.Pixel(x, y) == clWhite) (Px(x, y) == kGrid ? on : off) += 1;
    // Labels may cover a pixel or two at the outer end; the rest alternate.
    EXPECT_NEAR(on, (n + 1) / 2, 2) << "spoke " << j;
    EXPECT_NEAR(off, n / 2, 2) << "spoke " << j;
  }
}

TEST_F(LumivaneTest, LabelSizesAreMeasuredOncePerFont) {
  auto engine = std::make_unique<FakeTextEngine>(6, 13);
  FakeTextEngine* text = engine.get();
  d->SetTextEngine(std::move(engine));
  d->NavigationOverlay = true;
  d->ComposeFrame();
  int widths = text->WidthCalls, heights = text->HeightCalls;
  d->ComposeFrame();
  // Nothing changed: the overlay comes back from the stored picture, no text is measured.
  EXPECT_EQ(text->WidthCalls - widths, 0);
  EXPECT_EQ(text->HeightCalls - heights, 0);
  // Another font is measured again (36 labels, "00" and "L") and moves the labels.
  text->SetCellSize(8, 13);
  widths = text->WidthCalls;
  heights = text->HeightCalls;
  d->ComposeFrame();
  EXPECT_EQ(text->WidthCalls - widths, 36 + 38);
  EXPECT_EQ(text->HeightCalls - heights, 36 + 36);
  // r = 172.5 - 16 = 156.5: "0" centred on (171, round(14.5) = 14), cell at (167, 8).
  EXPECT_EQ(Px(167, 8), kGrid);
  EXPECT_EQ(Px(166, 8), kBack);
}

TEST_F(LumivaneTest, WidthOfTwoOrLessStillAcceptsBuffers) {
  d->SetBounds(0, 0, 2, 2);
  Feed(Constant(100, 100));
  EXPECT_EQ(d->PointCount(), 0);
  TStereoFrame none{};
  bool Continue = true;
  d->ProcessBuffer(&none, 0, Continue);  // an empty buffer on an empty display
  EXPECT_EQ(d->PointCount(), 0);
  d->ComposeFrame();
  EXPECT_EQ(d->Bitmap().Width(), 2);
}

}  // namespace

// A diagonal sweep, so the trace is a long line rather than one point.
static std::vector<TStereoFrame> Ramp(int16_t step, int16_t offset) {
  std::vector<TStereoFrame> f(4410);
  for (size_t i = 0; i < f.size(); ++i) {
    const int v = static_cast<int>(i % 20) * step - 10 * step + offset;
    f[i] = {static_cast<int16_t>(v), static_cast<int16_t>(-v / 2)};
  }
  return f;
}

// The stored overlay must give exactly the picture a fresh drawing gives, and follow every
// change it depends on.
TEST_F(LumivaneTest, StoredOverlayMatchesAFreshDrawing) {
  d->NavigationOverlay = true;
  Feed(Ramp(2000, -500));
  d->ComposeFrame();  // draws and stores the overlay
  struct Change {
    const char* name;
    std::function<void()> apply;
  } changes[] = {
      {"nothing", [] {}},
      {"grid colour", [&] { d->GridColour = 0x0000FF; }},
      {"background", [&] { d->SetBackgroundColour(0x102030); }},
      {"channel grid", [&] { d->NavigationOverlay = false; }},
      {"size", [&] { d->SetBounds(0, 0, 300, 280); }},
      {"back to the ring", [&] { d->NavigationOverlay = true; }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    c.apply();
    // Traces one after the other: each paint undoes the last one over the stored overlay.
    Feed(Ramp(3000, 0));
    d->ComposeFrame();
    ASSERT_GT(d->PointCount(), 2);
    Feed(Ramp(1500, 2000));
    d->ComposeFrame();
    d->SetSource(nullptr);  // no trace: what remains is the overlay alone
    d->ComposeFrame();
    TLumivaneAu fresh;
    fresh.SetTextEngine(std::make_unique<FakeTextEngine>(6, 13));
    fresh.SetBounds(0, 0, d->Width(), d->Height());
    fresh.NavigationOverlay = d->NavigationOverlay;
    fresh.GridColour = d->GridColour;
    fresh.SetBackgroundColour(d->BackgroundColour());
    fresh.ComposeFrame();
    const size_t n = static_cast<size_t>(d->Bitmap().Width()) * d->Bitmap().Height();
    ASSERT_EQ(fresh.Bitmap().Width(), d->Bitmap().Width());
    ASSERT_EQ(fresh.Bitmap().Height(), d->Bitmap().Height());
    EXPECT_TRUE(std::equal(d->Bitmap().Bits(), d->Bitmap().Bits() + n, fresh.Bitmap().Bits()));
  }
}

// The display in a window on the screen, fed buffers of a small moving trace.
class LumivaneWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    top.resize(360, 360);
    d = new TLumivaneAu(&top);
    d->SetBounds(5, 5, 345, 345);
    d->NavigationOverlay = true;
    top.show();
    ASSERT_TRUE(
        test::PumpUntil([&] { return top.windowHandle() && top.windowHandle()->isExposed(); }));
    QCoreApplication::processEvents();
  }
  void Feed(int16_t step, int16_t offset) {
    std::vector<TStereoFrame> f(4410);
    for (size_t i = 0; i < f.size(); ++i) {
      const int v = static_cast<int>(i % 16) * step - 8 * step + offset;
      f[i] = {static_cast<int16_t>(v), static_cast<int16_t>(v / 3)};
    }
    bool go = true;
    d->ProcessBuffer(f.data(), static_cast<int32_t>(f.size()), go);
    QCoreApplication::processEvents();
  }
  // Pixels where the window shows something else than the picture last composed.
  int Differ() {
    const QImage shown =
        top.screen()->grabWindow(top.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const TBitmap& picture = d->Bitmap();
    int differ = 0;
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x)
        if ((shown.pixel(x + 5, y + 5) & 0xFFFFFF) != (picture.ScanLine(y)[x] & 0xFFFFFF)) ++differ;
    return differ;
  }

  QWidget top;
  TLumivaneAu* d = nullptr;
};

// Between buffers only the part of the window around the old and the new trace is renewed;
// what the window shows must still be the whole picture.
TEST_F(LumivaneWindow, PartialRepaintsShowTheWholePicture) {
  Feed(3000, 0);
  Feed(400, 9000);  // a small trace far from the first
  EXPECT_LT(d->LastPaintRect().width() * d->LastPaintRect().height(), d->Width() * d->Height())
      << "a buffer renews only part of the window";
  Feed(200, -12000);
  EXPECT_EQ(Differ(), 0);
}

// A write that only stores what the overlay depends on shows at the next paint, everywhere:
// after a buffer, and after a paint that renews only a corner of the window.
TEST_F(LumivaneWindow, AnOverlayChangeRenewsTheWholeWindow) {
  const struct {
    const char* what;
    std::function<void(TLumivaneAu&)> change;
    bool byBuffer;
  } cases[] = {
      {"grid colour, then a buffer", [](TLumivaneAu& x) { x.GridColour = clRed; }, true},
      {"channel grid, then a buffer", [](TLumivaneAu& x) { x.NavigationOverlay = false; }, true},
      {"grid colour, then an expose", [](TLumivaneAu& x) { x.GridColour = clBlue; }, false},
  };
  for (const auto& c : cases) {
    Feed(3000, 0);
    Feed(400, 9000);
    c.change(*d);
    if (c.byBuffer) {
      Feed(200, -12000);
    } else {
      d->update(QRect(0, 0, 20, 20));
      QCoreApplication::processEvents();
    }
    ASSERT_TRUE(test::PumpUntil([&] { return Differ() == 0; }, 1000)) << c.what;
  }
}
