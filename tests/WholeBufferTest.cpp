// The X–Y display's "whole buffer" choice: every frame of the buffer reaches the trace and
// the gain control, the picture is exactly that of one polyline through every frame, and
// a 50 Hz pair 90 degrees apart closes its ring where the default draws an arc.
#include <gtest/gtest.h>

#include <QWidget>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "displays/DisplayMath.h"
#include "displays/LumivaneAu.h"
#include "fakes/FakeTextEngine.h"

using namespace lumi;

namespace {

constexpr TColor kBack = 0x00404040;
constexpr TColor kTrace = 0x00C0FFFF;

std::vector<TStereoFrame> Pair(double hz, double degrees, double amp, int frames = 4410) {
  std::vector<TStereoFrame> out(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double a = 2 * M_PI * hz * i / 44100.0;
    out[static_cast<size_t>(i)] = {
        static_cast<int16_t>(std::lround(amp * std::sin(a))),
        static_cast<int16_t>(std::lround(amp * std::sin(a - degrees * M_PI / 180.0)))};
  }
  return out;
}

std::vector<TStereoFrame> Noise(int frames = 4410) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-20000, 20000);
  std::vector<TStereoFrame> out(static_cast<size_t>(frames));
  for (auto& f : out) f = {static_cast<int16_t>(d(rng)), static_cast<int16_t>(d(rng))};
  return out;
}

// Frames on multiples of 256, many of them mapping to exact halves on a 258 × 258 display.
std::vector<TStereoFrame> Steps() {
  std::vector<TStereoFrame> out;
  for (int i = 0; i < 4410; ++i)
    out.push_back({static_cast<int16_t>(256 * ((i * 7) % 255 - 127)),
                   static_cast<int16_t>(256 * ((i * 13) % 255 - 127))});
  return out;
}

class WholeBufferTest : public ::testing::Test {
 protected:
  void Make(int32_t side) {
    d = std::make_unique<TLumivaneAu>(&parent);
    d->SetTextEngine(std::make_unique<FakeTextEngine>(6, 13));
    d->SetBounds(8, 8, side, side);
    d->AGCMaxGain = 10;
    d->WholeBuffer = true;
  }
  void SetUp() override {
    parent.resize(1100, 1100);
    Make(345);
  }
  void Feed(const std::vector<TStereoFrame>& frames) {
    bool Continue = true;
    d->ProcessBuffer(const_cast<TStereoFrame*>(frames.data()), static_cast<int32_t>(frames.size()),
                     Continue);
    EXPECT_TRUE(Continue);
  }
  // Every point the trace holds, whichever way it was mapped.
  std::vector<TPoint> AllPoints() const {
    if (!d->WholePoints().empty()) return d->WholePoints();
    return std::vector<TPoint>(d->Points(), d->Points() + d->PointCount());
  }
  // Which quadrants around the centre the trace's points reach (bit 0 upper right, then
  // counter-clockwise); points on an axis count for neither side.
  int Quadrants() const {
    const int32_t cx = d->InnerWidth() / 2, cy = d->InnerHeight() / 2;
    int q = 0;
    for (const TPoint& p : AllPoints()) {
      if (p.x > cx && p.y < cy) q |= 1;
      if (p.x < cx && p.y < cy) q |= 2;
      if (p.x < cx && p.y > cy) q |= 4;
      if (p.x > cx && p.y > cy) q |= 8;
    }
    return q;
  }

  QWidget parent;
  std::unique_ptr<TLumivaneAu> d;
};

TEST_F(WholeBufferTest, RingOf50HzPairClosesOnlyWithTheWholeBuffer) {
  const auto ring = Pair(50, 90, 20000);
  for (bool whole : {false, true}) {
    d->WholeBuffer = whole;
    for (int i = 0; i < 4; ++i) Feed(ring);  // the gain settles
    if (whole)
      EXPECT_EQ(Quadrants(), 0xF) << "a closed ring";
    else
      EXPECT_NE(Quadrants(), 0xF) << "an arc: 343 frames are 140 degrees of a period";
    EXPECT_EQ(d->WholePoints().empty(), !whole);
  }
}

TEST_F(WholeBufferTest, FramesBeyondTheInnerWidthReachTraceAndGain) {
  std::vector<TStereoFrame> f(4410, TStereoFrame{0, 0});
  f[4000] = {16384, 16384};  // far past the 343 frames the default looks at
  Feed(f);
  const float before = 1.0f;
  // Drawn at the gain before the buffer: mono 16384 at gain 1 goes up by 2 × 16384 × scale.
  const TPoint loud = d->MapPoint(16384, 16384, before);
  bool found = false;
  for (const TPoint& p : d->WholePoints()) found |= p == loud;
  EXPECT_TRUE(found);
  // The gain's peak is that frame's 16384, so its target is 2: from 1.0 the gain rises by
  // the decay, and then settles between the target and the target raised once.
  EXPECT_FLOAT_EQ(d->Gain(), 1.1f);
  for (int i = 0; i < 10; ++i) Feed(f);
  EXPECT_LE(d->Gain(), 2.21f);
  EXPECT_GE(d->Gain(), 2.0f);
  d->WholeBuffer = false;
  for (int i = 0; i < 30; ++i) Feed(f);
  EXPECT_GE(d->Gain(), 10.0f) << "by default the loud frame is not seen";
}

TEST_F(WholeBufferTest, PictureIsThatOfOnePolylineThroughEveryFrame) {
  struct Case {
    const char* what;
    int32_t side;
    std::vector<TStereoFrame> frames;
    bool agc = true;
  } cases[] = {
      {"50 Hz ring", 345, Pair(50, 90, 20000)},
      {"1 kHz ring, drifting", 345, Pair(1000, 90, 20000)},
      {"slow quiet sine", 345, Pair(10, 30, 300)},
      {"mono 441 Hz", 345, Pair(441, 0, 30000)},
      {"noise", 345, Noise()},
      {"50 Hz ring, large display", 1000, Pair(50, 90, 20000)},
      {"50 Hz ring, louder than the square", 345, Pair(50, 45, 32767)},
      // Inner size 256: at gain 1 a sample unit is 1/512 pixel, so whole multiples of 256
      // land on exact halves, which go to the even neighbour.
      {"exact halves", 258, Steps(), false},
  };
  for (const auto& c : cases) {
    Make(c.side);
    d->GridColour = kBack;  // no overlay to tell apart from the trace
    d->NavigationOverlay = false;
    d->AGC = c.agc;
    Feed(c.frames);
    Feed(c.frames);
    const float gain = d->Gain();
    Feed(c.frames);
    d->ComposeFrame();

    TBitmap expected;
    expected.SetSize(c.side, c.side);
    TCanvas canvas(expected);
    canvas.Brush.Color = kBack;
    canvas.FillRect({0, 0, c.side, c.side});
    std::vector<TPoint> every;
    for (const auto& f : c.frames) every.push_back(d->MapPoint(f.Left, f.Right, gain));
    canvas.Pen.Color = kTrace;
    canvas.Polyline(every.data(), static_cast<int32_t>(every.size()));

    int differing = 0;
    for (int y = 1; y < c.side - 1; ++y)
      for (int x = 1; x < c.side - 1; ++x)
        differing += d->BitmapCanvas().Pixel(x, y) != canvas.Pixel(x, y);
    EXPECT_EQ(differing, 0) << c.what;
    EXPECT_LE(d->WholePoints().size(), c.frames.size() + c.frames.size() / 2) << c.what;
  }
}

TEST(StereoMapper, AgreesWithTheExactMappingEvenOnHalves) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::uniform_real_distribution<float> gain(0.5f, 1100.0f);
  struct Size {
    int32_t w, h;
  } sizes[] = {{343, 343}, {256, 256}, {998, 998}, {1, 1}, {0, -3}, {400, 343}};
  for (const Size sz : sizes) {
    const float scale = static_cast<float>(std::min(sz.w, sz.h) / 131072.0L);
    for (int g = 0; g < 200; ++g) {
      const float G = g < 20 ? 1.0f : g < 40 ? 2.0f : gain(rng);  // 1 and 2 give exact halves
      const TStereoMapper map(G, scale, sz.w, sz.h);
      for (int i = 0; i < 2000; ++i) {
        const int l = i < 1000 ? 256 * (sample(rng) / 256) : sample(rng);
        const int r = i < 1000 ? 256 * (sample(rng) / 256) : sample(rng);
        ASSERT_EQ(map(l, r), MapStereoPoint(l, r, G, scale, sz.w, sz.h))
            << l << ", " << r << " at gain " << G << " on " << sz.w << " x " << sz.h;
      }
    }
  }
}

TEST_F(WholeBufferTest, RetracedPixelsGiveNoNewPoints) {
  // Five periods of a 50 Hz ring: after the first, the trace goes over its own pixels.
  const auto one = Pair(50, 90, 20000, 882);
  auto five = one;
  for (int i = 1; i < 5; ++i) five.insert(five.end(), one.begin(), one.end());
  five.resize(4410, five.back());
  Feed(five);
  Feed(five);
  const std::vector<TPoint> fromFive = d->WholePoints();
  std::vector<TStereoFrame> firstOnly(one);
  firstOnly.push_back(five[4409]);
  firstOnly.resize(4410, five[4409]);
  Make(345);
  Feed(firstOnly);
  Feed(firstOnly);
  // The repeated periods add only where a run ends and where the trace takes up again.
  EXPECT_LT(fromFive.size(), d->WholePoints().size() + 20);
  EXPECT_EQ(d->WholeRuns().front(), 0);
}

TEST_F(WholeBufferTest, EmptiedByBoundsSourceAndTurningItOff) {
  const auto ring = Pair(50, 90, 20000);
  Feed(ring);
  ASSERT_FALSE(d->WholePoints().empty());
  d->SetBounds(8, 8, 345, 300);  // height alone
  EXPECT_TRUE(d->WholePoints().empty());
  Feed(ring);
  d->SetSource(nullptr);
  EXPECT_TRUE(d->WholePoints().empty());
  Feed(ring);
  d->WholeBuffer = false;
  Feed(ring);
  EXPECT_TRUE(d->WholePoints().empty());
  EXPECT_GT(d->PointCount(), 2);
  // A buffer shorter than the inner width changes nothing, as by default.
  d->WholeBuffer = true;
  Feed(ring);
  const auto before = d->WholePoints();
  const float gain = d->Gain();
  Feed(std::vector<TStereoFrame>(100, TStereoFrame{30000, 0}));
  EXPECT_EQ(d->WholePoints(), before);
  EXPECT_EQ(d->Gain(), gain);
}

}  // namespace
