// The bars of correlation by frequency as a control: which band lies under a point, at the
// centre and the edges of every bar and across the space between neighbours.
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "displays/BandCorrelationAu.h"

using namespace lumi;

namespace {

// Mono white noise: a signal, and a bar, in every band.
std::vector<TStereoFrame> MonoNoise() {
  std::mt19937 random(7);
  std::normal_distribution<double> gauss(0.0, 6000.0);
  std::vector<TStereoFrame> frames(4410);
  for (auto& f : frames) {
    const auto v = static_cast<int16_t>(std::clamp(std::lround(gauss(random)), -32767L, 32767L));
    f = {v, v};
  }
  return frames;
}

TEST(BandBars, TheBandUnderAPoint) {
  const std::vector<TStereoFrame> noise = MonoNoise();
  for (const int width : {345, 285, 242}) {
    SCOPED_TRACE(width);
    QWidget parent;
    auto* bars = new TBandCorrelationAu(&parent);
    bars->SetBounds(0, 0, width, TBandCorrelationAu::kBarsHeight);
    TReadings readings;
    readings.SetBands(true);
    bars->SetReadings(&readings);
    for (int k = 0; k < 4; ++k) {
      readings.AddCaptured(noise.data(), 4410, 0);
      readings.AddOffsetFree(noise.data(), 4410, 0, 0);
    }
    bars->Refresh();
    const int32_t h = bars->Height();
    const int32_t label = h - 4;  // on the row of the labels
    for (int b = 0; b < TBandCorrelation::kBandCount; ++b) {
      const TRect bar = bars->BarRect(b);
      ASSERT_GT(bar.Right, bar.Left) << "band " << b << " has a bar";
      const int32_t middle = (bar.Top + bar.Bottom) / 2;
      EXPECT_EQ(bars->BandAt((bar.Left + bar.Right) / 2, middle), b) << "centre";
      EXPECT_EQ(bars->BandAt(bar.Left, bar.Top), b) << "top left";
      EXPECT_EQ(bars->BandAt(bar.Right - 1, bar.Bottom - 1), b) << "bottom right";
      EXPECT_EQ(bars->BandAt((bar.Left + bar.Right) / 2, 1), b) << "above the bar";
      EXPECT_EQ(bars->BandAt((bar.Left + bar.Right) / 2, label), b) << "its label";
      if (b + 1 == TBandCorrelation::kBandCount) break;
      // Between this bar and the next the band changes once, from this one to the next.
      const int32_t next = bars->BarRect(b + 1).Left;
      int changes = 0;
      for (int32_t x = bar.Right; x < next; ++x) {
        const int found = bars->BandAt(x, middle);
        EXPECT_TRUE(found == b || found == b + 1) << "x " << x << ": " << found;
        changes += found != bars->BandAt(x - 1, middle);
      }
      EXPECT_EQ(changes, 1);
    }
    // The border and the padding at both ends belong to no band.
    const int32_t w = bars->Width();
    EXPECT_EQ(bars->BandAt(6, label), 0);
    EXPECT_EQ(bars->BandAt(5, label), -1);
    EXPECT_EQ(bars->BandAt(w - 7, label), TBandCorrelation::kBandCount - 1);
    EXPECT_EQ(bars->BandAt(w - 6, label), -1);
    EXPECT_EQ(bars->BandAt(w / 2, 0), -1);
    EXPECT_EQ(bars->BandAt(w / 2, h - 1), -1);
    EXPECT_EQ(bars->BandAt(-1, label), -1);
  }
}

}  // namespace
