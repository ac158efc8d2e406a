// The correlation strip on a screen of device pixel ratio 2 (this program runs with
// QT_SCALE_FACTOR=2): its picture is composed in device pixels and reaches the window pixel
// for pixel, with its numbers drawn at the device resolution.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <vector>

#include "AtTwoSupport.h"
#include "displays/LumivaneAu.h"
#include "displays/StereoStripAu.h"
#include "platform/TickCount.h"

using namespace lumi;

namespace {

TEST(StripAtTwo, WindowShowsTheDevicePictureWithSharpNumbers) {
  QWidget top;
  top.resize(400, 420);
  auto* xy = new TLumivaneAu(&top);
  xy->SetBounds(8, 8, 345, 345);
  xy->WholeBuffer = true;
  auto* strip = new TStereoStripAu(&top);
  strip->SetBounds(8, 359, 345, TStereoStripAu::kStripHeight);
  strip->FollowColours(xy);
  TReadings readings;
  strip->SetReadings(&readings);
  ASSERT_NO_FATAL_FAILURE(test::ShowAtTwo(top));

  std::vector<TStereoFrame> f(4410);
  for (size_t i = 0; i < f.size(); ++i) {
    const double a = 2 * M_PI * 50 * static_cast<double>(i) / 44100.0;
    f[i] = {static_cast<int16_t>(20000 * std::sin(a)), static_cast<int16_t>(20000 * std::cos(a))};
  }
  f[5].Left = 32767;
  bool go = true;
  for (int k = 0; k < 3; ++k) {
    readings.AddCaptured(f.data(), 4410, GetTickCount32());
    readings.AddOffsetFree(f.data(), 4410, 0, 0);
    xy->ProcessBuffer(f.data(), 4410, go);
    strip->Refresh();
  }
  test::PumpPending();
  EXPECT_EQ(strip->Bitmap().Width(), 690);
  EXPECT_EQ(strip->Bitmap().Height(), 2 * TStereoStripAu::kStripHeight);

  const QImage shown = top.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const TBitmap& picture = strip->Bitmap();
  const uint32_t back = ColorToPixel(strip->BackgroundColour()) & 0xFFFFFF;
  // Ink of the numbers and marks at device resolution: not only 2 x 2 blocks.
  const test::DeviceMatch match =
      test::MatchDevicePicture(shown, picture, 16, 718, [&](uint32_t p) { return p != back; });
  EXPECT_EQ(match.differ, 0);
  EXPECT_GT(match.unpaired, 0) << "the strip is a drawing at 1, enlarged";
  EXPECT_TRUE(strip->ClipLeftLit());
  EXPECT_FALSE(xy->WholePoints().empty());
}

}  // namespace
