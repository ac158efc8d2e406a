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

#include "DisplaysTestSupport.h"
#include "displays/LumivaneAu.h"
#include "displays/StereoStripAu.h"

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
  top.show();
  ASSERT_TRUE(
      test::PumpUntil([&] { return top.windowHandle() && top.windowHandle()->isExposed(); }));
  ASSERT_EQ(top.devicePixelRatioF(), 2.0) << "run with QT_SCALE_FACTOR=2";

  std::vector<TStereoFrame> f(4410);
  for (size_t i = 0; i < f.size(); ++i) {
    const double a = 2 * M_PI * 50 * static_cast<double>(i) / 44100.0;
    f[i] = {static_cast<int16_t>(20000 * std::sin(a)), static_cast<int16_t>(20000 * std::cos(a))};
  }
  f[5].Left = 32767;
  bool go = true;
  for (int k = 0; k < 3; ++k) {
    strip->NoteCapturedFrames(f.data(), 4410);
    xy->ProcessBuffer(f.data(), 4410, go);
    strip->ProcessBuffer(f.data(), 4410);
  }
  test::PumpPending();
  EXPECT_EQ(strip->Bitmap().Width(), 690);
  EXPECT_EQ(strip->Bitmap().Height(), 2 * TStereoStripAu::kStripHeight);

  const QImage shown = top.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const TBitmap& picture = strip->Bitmap();
  int differ = 0, unpaired = 0;
  const uint32_t back = ColorToPixel(strip->BackgroundColour()) & 0xFFFFFF;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const uint32_t p = picture.ScanLine(y)[x] & 0xFFFFFF;
      differ += (shown.pixel(16 + x, 718 + y) & 0xFFFFFF) != p;
      // Ink of the numbers and marks at device resolution: not only 2 x 2 blocks.
      if (x % 2 == 0 && y % 2 == 0 && x + 1 < picture.Width() && y + 1 < picture.Height() &&
          p != back)
        unpaired += (picture.ScanLine(y)[x + 1] & 0xFFFFFF) != p ||
                    (picture.ScanLine(y + 1)[x] & 0xFFFFFF) != p;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(unpaired, 0) << "the strip is a drawing at 1, enlarged";
  EXPECT_TRUE(strip->ClipLeftLit());
  EXPECT_FALSE(xy->WholePoints().empty());
}

}  // namespace
