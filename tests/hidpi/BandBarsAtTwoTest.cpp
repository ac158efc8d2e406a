// The bars of correlation by frequency on a screen of device pixel ratio 2 (this program runs
// with QT_SCALE_FACTOR=2): composed in device pixels and shown pixel for pixel, with the band
// labels drawn at the device resolution and each bar's edges on the device grid.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <QWindow>
#include <vector>

#include "AtTwoSupport.h"
#include "TestSignals.h"
#include "displays/BandCorrelationAu.h"
#include "displays/LumivaneAu.h"
#include "platform/TickCount.h"

using namespace lumi;

namespace {

TEST(BandBarsAtTwo, WindowShowsTheDevicePictureWithSharpLabels) {
  QWidget top;
  top.resize(400, 480);
  auto* xy = new TLumivaneAu(&top);
  xy->SetBounds(8, 8, 345, 345);
  auto* bars = new TBandCorrelationAu(&top);
  bars->SetBounds(8, 359, 345, TBandCorrelationAu::kBarsHeight);
  bars->FollowColours(xy);
  TReadings readings;
  readings.SetBands(true);
  bars->SetReadings(&readings);
  ASSERT_NO_FATAL_FAILURE(test::ShowAtTwo(top));

  // 100 Hz in phase, 4 kHz out of phase: a bar up and a bar down.
  std::vector<TStereoFrame> f = test::BassInPhaseHighsOutOfPhase();
  for (int k = 0; k < 4; ++k) {
    readings.AddCaptured(f.data(), 4410, GetTickCount32());
    readings.AddOffsetFree(f.data(), 4410, 0, 0);
    bars->Refresh();
  }
  test::PumpPending();
  EXPECT_EQ(bars->Bitmap().Width(), 690);
  EXPECT_EQ(bars->Bitmap().Height(), 2 * TBandCorrelationAu::kBarsHeight);

  const QImage shown = top.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const TBitmap& picture = bars->Bitmap();
  int up = 0, down = 0;
  const uint32_t back = ColorToPixel(bars->BackgroundColour()) & 0xFFFFFF;
  const uint32_t green = ColorToPixel(TBandCorrelationAu::kInPhaseColour) & 0xFFFFFF;
  const uint32_t red =
      ColorToPixel(TBandCorrelationAu::OutOfPhaseColour(bars->BackgroundColour())) & 0xFFFFFF;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const uint32_t p = picture.ScanLine(y)[x] & 0xFFFFFF;
      up += p == green;
      down += p == red;
    }
  // Ink of the labels at device resolution: not only 2 x 2 blocks.
  const test::DeviceMatch match = test::MatchDevicePicture(
      shown, picture, 16, 718, [&](uint32_t p) { return p != back && p != green && p != red; });
  EXPECT_EQ(match.differ, 0);
  EXPECT_GT(match.unpaired, 0) << "the bars are a drawing at 1, enlarged";
  // Each bar covers whole logical pixels: four device pixels each.
  EXPECT_GT(up, 400);
  EXPECT_GT(down, 400);
  EXPECT_EQ(up % 4, 0);
  EXPECT_EQ(down % 4, 0);
}

}  // namespace
