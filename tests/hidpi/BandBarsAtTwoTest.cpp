// The bars of correlation by frequency on a screen of device pixel ratio 2 (this program runs
// with QT_SCALE_FACTOR=2): composed in device pixels and shown pixel for pixel, with the band
// labels drawn at the device resolution and each bar's edges on the device grid.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <vector>

#include "DisplaysTestSupport.h"
#include "displays/BandCorrelationAu.h"
#include "displays/LumivaneAu.h"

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
  top.show();
  ASSERT_TRUE(
      test::PumpUntil([&] { return top.windowHandle() && top.windowHandle()->isExposed(); }));
  ASSERT_EQ(top.devicePixelRatioF(), 2.0) << "run with QT_SCALE_FACTOR=2";

  // 100 Hz in phase, 4 kHz out of phase: a bar up and a bar down.
  std::vector<TStereoFrame> f(4410);
  for (size_t i = 0; i < f.size(); ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    const double bass = 8000 * std::sin(2 * M_PI * 100 * t);
    const double high = 6000 * std::sin(2 * M_PI * 4000 * t);
    f[i] = {static_cast<int16_t>(std::lround(bass + high)),
            static_cast<int16_t>(std::lround(bass - high))};
  }
  for (int k = 0; k < 4; ++k) bars->ProcessBuffer(f.data(), 4410);
  test::PumpPending();
  EXPECT_EQ(bars->Bitmap().Width(), 690);
  EXPECT_EQ(bars->Bitmap().Height(), 2 * TBandCorrelationAu::kBarsHeight);

  const QImage shown = top.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const TBitmap& picture = bars->Bitmap();
  int differ = 0, unpaired = 0, up = 0, down = 0;
  const uint32_t back = ColorToPixel(bars->BackgroundColour()) & 0xFFFFFF;
  const uint32_t green = ColorToPixel(TBandCorrelationAu::kInPhaseColour) & 0xFFFFFF;
  const uint32_t red =
      ColorToPixel(TBandCorrelationAu::OutOfPhaseColour(bars->BackgroundColour())) & 0xFFFFFF;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const uint32_t p = picture.ScanLine(y)[x] & 0xFFFFFF;
      differ += (shown.pixel(16 + x, 718 + y) & 0xFFFFFF) != p;
      up += p == green;
      down += p == red;
      // Ink of the labels at device resolution: not only 2 x 2 blocks.
      if (x % 2 == 0 && y % 2 == 0 && x + 1 < picture.Width() && y + 1 < picture.Height() &&
          p != back && p != green && p != red)
        unpaired += (picture.ScanLine(y)[x + 1] & 0xFFFFFF) != p ||
                    (picture.ScanLine(y + 1)[x] & 0xFFFFFF) != p;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(unpaired, 0) << "the bars are a drawing at 1, enlarged";
  // Each bar covers whole logical pixels: four device pixels each.
  EXPECT_GT(up, 400);
  EXPECT_GT(down, 400);
  EXPECT_EQ(up % 4, 0);
  EXPECT_EQ(down % 4, 0);
}

}  // namespace
