// The correlation and peak strip: what it holds after buffers, how long peaks and clip
// marks last on the replaceable tick counter, and what its paint draws.
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "DisplaysTestSupport.h"
#include "displays/LumivaneAu.h"
#include "displays/StereoStripAu.h"
#include "fakes/FakeTextEngine.h"
#include "platform/TickCount.h"

using namespace lumi;

namespace {

std::vector<TStereoFrame> Sine(int16_t ampL, int16_t ampR, int frames = 4410) {
  std::vector<TStereoFrame> out(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double s = std::sin(2 * M_PI * (i % 100) / 100.0);
    out[static_cast<size_t>(i)] = {static_cast<int16_t>(std::lround(s * ampL)),
                                   static_cast<int16_t>(std::lround(s * ampR))};
  }
  return out;
}

class StereoStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.resize(400, 100);
    strip = std::make_unique<TStereoStripAu>(&parent);
    strip->SetTextEngine(std::make_unique<FakeTextEngine>(6, 13));
    strip->SetBounds(8, 8, 342, TStereoStripAu::kStripHeight);
    strip->SetReadings(&readings);
  }
  // A buffer through the readings as the analyser hands it over: as captured, then (here
  // with no offset to remove) offset-free.
  void Feed(const std::vector<TStereoFrame>& f) { Feed(f, f); }
  void Feed(const std::vector<TStereoFrame>& captured, const std::vector<TStereoFrame>& shown) {
    readings.AddCaptured(captured.data(), static_cast<int32_t>(captured.size()), now);
    readings.AddOffsetFree(shown.data(), static_cast<int32_t>(shown.size()), 0, 0);
    strip->Refresh();
  }
  // How many pixels of the composed strip have colour c.
  bool Shows(TColor c) {
    strip->ComposeFrame();
    TCanvas& canvas = strip->BitmapCanvas();
    for (int y = 1; y < strip->Height() - 1; ++y)
      for (int x = 1; x < strip->Width() - 1; ++x)
        if (canvas.Pixel(x, y) == c) return true;
    return false;
  }

  uint32_t now = 50000;
  ScopedTickSource ticks{[this] { return now; }};
  TReadings readings;
  QWidget parent;
  std::unique_ptr<TStereoStripAu> strip;
};

TEST_F(StereoStripTest, PeakOfAKnownBufferIsHeldForTwoSeconds) {
  EXPECT_FALSE(strip->HasCorrelation());
  Feed(Sine(16384, 3277));  // peaks of exactly 16384 and 3277
  EXPECT_TRUE(strip->HasCorrelation());
  EXPECT_NEAR(strip->PeakLeftdB(), -6.02f, 0.01f);
  EXPECT_NEAR(strip->PeakRightdB(), -20.0f, 0.01f);
  EXPECT_NEAR(strip->CorrelationValue(), 1.0f, 1e-6f);

  // Quieter buffers for 1.9 s: the peaks stay; at 2 s the present ones show.
  const auto quiet = Sine(1000, 1000);
  for (int i = 1; i <= 19; ++i) {
    now += 100;
    Feed(quiet);
    ASSERT_NEAR(strip->PeakLeftdB(), -6.02f, 0.01f) << i * 100 << " ms";
  }
  now += 100;
  Feed(quiet);
  EXPECT_NEAR(strip->PeakLeftdB(), -30.3f, 0.01f);
  EXPECT_NEAR(strip->PeakRightdB(), -30.3f, 0.01f);
  // A louder buffer shows at once.
  now += 100;
  Feed(Sine(32767, 1000));
  EXPECT_EQ(strip->PeakLeftdB(), 0.0f);
}

TEST_F(StereoStripTest, ClipMarkLightsPerChannelForTwoSeconds) {
  auto f = Sine(20000, 20000);
  f[1234].Right = -32768;
  Feed(f);
  EXPECT_FALSE(strip->ClipLeftLit());
  EXPECT_TRUE(strip->ClipRightLit());
  EXPECT_TRUE(Shows(ClipColourFor(strip->BackgroundColour())));
  now += 1999;
  Feed(Sine(100, 100));  // clean buffers do not put it out
  EXPECT_TRUE(strip->ClipRightLit());
  now += 1;
  EXPECT_FALSE(strip->ClipRightLit());
  EXPECT_FALSE(Shows(clRed));
  // Only the samples as captured count: what the strip sees after offset removal does not.
  Feed(Sine(100, 100), std::vector<TStereoFrame>(4410, TStereoFrame{32767, 32767}));
  EXPECT_FALSE(strip->ClipLeftLit());
}

TEST_F(StereoStripTest, FullScaleSampleEverySecondReadsZeroBesideItsClipMark) {
  // A steady -20 dBFS sine with one full-scale sample on the left a second, in buffers that
  // come about 100 ms apart. The display's copy has a DC offset removed that creeps by a
  // few steps from second to second, as the offset tracking does.
  const uint32_t gaps[] = {96, 100, 104};
  int32_t offset = 0;
  for (int i = 0; i < 60; ++i) {
    auto captured = Sine(3277, 3277);
    if (i % 10 == 0) {
      captured[321].Left = 32767;
      offset += 3;
    }
    auto shown = captured;
    for (auto& f : shown) f.Left = static_cast<int16_t>(std::max(f.Left - offset, -32768));
    Feed(captured, shown);
    ASSERT_TRUE(strip->ClipLeftLit()) << "buffer " << i;
    ASSERT_EQ(TStereoStripAu::PeakText(strip->PeakLeftdB()), "0.0 dBFS") << "buffer " << i;
    ASSERT_EQ(strip->PeakLeftdB(), 0.0f) << "buffer " << i;
    ASSERT_EQ(TStereoStripAu::PeakText(strip->PeakRightdB()), "-20.0 dBFS") << "buffer " << i;
    ASSERT_FALSE(strip->ClipRightLit()) << "buffer " << i;
    now += gaps[i % 3];
  }
}

TEST_F(StereoStripTest, ClearedItShowsNoSignal) {
  TLumivaneAu display(&parent);
  display.SetTraceColour(0x00708090);
  strip->FollowColours(&display);
  auto f = Sine(20000, 3277);
  f[10] = {-32768, 32767};
  Feed(f);
  ASSERT_TRUE(strip->HasCorrelation() && strip->HasPeaks());
  ASSERT_TRUE(Shows(0x00708090));
  ASSERT_TRUE(Shows(ClipColourFor(display.BackgroundColour())));
  readings.Clear();
  strip->Refresh();
  EXPECT_FALSE(strip->HasCorrelation());
  EXPECT_FALSE(strip->HasPeaks());
  EXPECT_FALSE(strip->ClipLeftLit());
  EXPECT_FALSE(strip->ClipRightLit());
  EXPECT_FALSE(Shows(0x00708090)) << "no bar, no number, no peaks";
  EXPECT_FALSE(Shows(ClipColourFor(display.BackgroundColour()))) << "no clip marks";
  // The next buffer starts afresh: the peaks of before the clear are gone.
  now += 100;
  Feed(Sine(1000, 1000));
  EXPECT_NEAR(strip->PeakLeftdB(), -30.3f, 0.01f);
  EXPECT_FALSE(strip->ClipLeftLit());
}

TEST_F(StereoStripTest, DrawsInTheDisplaysColoursAndShowsTheNumbers) {
  TLumivaneAu display(&parent);
  display.SetBackgroundColour(0x00102030);
  display.GridColour = 0x00405060;
  display.SetTraceColour(0x00708090);
  strip->FollowColours(&display);
  EXPECT_TRUE(Shows(0x00102030));
  EXPECT_TRUE(Shows(0x00405060)) << "the scale in the grid colour";
  EXPECT_FALSE(Shows(0x00708090)) << "no values before the first buffer";
  Feed(Sine(20000, -20000));
  EXPECT_NEAR(strip->CorrelationValue(), -1.0f, 1e-6f);
  EXPECT_TRUE(Shows(0x00708090)) << "values in the trace colour";
  // The bar runs from the zero mark to the left end: trace colour left of the middle only.
  strip->ComposeFrame();
  TCanvas& c = strip->BitmapCanvas();
  const int y = 5 + 5;
  int leftmost = 10000, rightmost = -1;
  for (int x = 0; x < strip->Width(); ++x)
    if (c.Pixel(x, y) == 0x00708090 && x < strip->Width() - 60) {
      leftmost = std::min(leftmost, x);
      rightmost = std::max(rightmost, x);
    }
  const int numberWidth = 5 * 6;
  const int mid = (6 + (342 - 6 - numberWidth - 6)) / 2;
  EXPECT_EQ(leftmost, 7);
  EXPECT_EQ(rightmost, mid - 1) << "the zero mark covers the middle column";
}

TEST_F(StereoStripTest, RepaintsOnlyWhenWhatItShowsChanges) {
  parent.show();
  ASSERT_TRUE(test::PumpUntil([&] { return strip->CopyCount() > 0; }));
  const auto steady = Sine(16384, 16384);
  Feed(steady);
  ASSERT_TRUE(test::PumpUntil([&] { return strip->CopyCount() > 1; }));
  const int painted = strip->CopyCount();
  for (int i = 0; i < 5; ++i) {
    now += 100;
    Feed(steady);
    test::PumpPending();
  }
  EXPECT_EQ(strip->CopyCount(), painted) << "the same numbers, the same bar: no paint";
  // A new peak, a lit clip mark and the mark going dark each show.
  Feed(Sine(20000, 16384));
  EXPECT_TRUE(test::PumpUntil([&] { return strip->CopyCount() == painted + 1; }));
  auto clipped = steady;
  clipped[7].Left = 32767;
  Feed(clipped);
  EXPECT_TRUE(test::PumpUntil([&] { return strip->CopyCount() == painted + 2; }));
  now += 2000;
  Feed(Sine(20000, 16384));
  EXPECT_TRUE(test::PumpUntil([&] { return strip->CopyCount() == painted + 3; }));
  EXPECT_FALSE(strip->ClipLeftLit());
}

TEST(StereoStripText, NumbersAsShown) {
  EXPECT_EQ(TStereoStripAu::CorrelationText(0.874f), "+0.87");
  EXPECT_EQ(TStereoStripAu::CorrelationText(-1.0f), "-1.00");
  EXPECT_EQ(TStereoStripAu::CorrelationText(-0.004f), "0.00");
  EXPECT_EQ(TStereoStripAu::PeakText(-6.0206f), "-6.0 dBFS");
  EXPECT_EQ(TStereoStripAu::PeakText(-0.01f), "0.0 dBFS");
  EXPECT_EQ(TStereoStripAu::PeakText(-INFINITY), "-inf dBFS");
}

TEST(StereoStripText, ClipRedReadsOnEveryBackground) {
  struct Case {
    TColor background, clip;
  } cases[] = {{0x00404040, clRed},      {0x00000000, clRed},      {0x00FFFFFF, clRed},
               {0x000000FF, 0x00A0A0FF}, {0x000000C0, 0x00A0A0FF}, {0x00202090, 0x00A0A0FF},
               {0x000096FF, 0x00000080}};
  for (const auto& c : cases) EXPECT_EQ(ClipColourFor(c.background), c.clip) << c.background;
}

}  // namespace
