// The loudness panel on a screen of device pixel ratio 2 (this program runs with
// QT_SCALE_FACTOR=2): composed in device pixels and shown pixel for pixel, its figures drawn
// at the device resolution, not enlarged from a drawing at 1.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cmath>
#include <vector>

#include "AtTwoSupport.h"
#include "displays/LoudnessPanelAu.h"
#include "displays/LumivaneAu.h"
#include "platform/TickCount.h"

using namespace lumi;

namespace {

TEST(LoudnessPanelAtTwo, WindowShowsTheDevicePictureWithSharpFigures) {
  QWidget top;
  top.resize(360, 110);
  auto* xy = new TLumivaneAu(&top);
  xy->SetBounds(0, 0, 4, 4);  // only for its colours
  auto* panel = new TLoudnessPanelAu(&top);
  panel->SetBounds(8, 12, 342, TLoudnessPanelAu::kPanelHeight);
  panel->FollowColours(xy);
  TReadings readings;
  readings.SetLoudness(true);
  panel->SetReadings(&readings);
  ASSERT_NO_FATAL_FAILURE(test::ShowAtTwo(top));

  // A -23 dBFS 1 kHz tone for four seconds: every figure on target, in green.
  std::vector<TStereoFrame> f(4410);
  for (size_t i = 0; i < f.size(); ++i) {
    const auto v = static_cast<int16_t>(std::lround(2318.7 * std::sin(2 * M_PI * i / 44.1)));
    f[i] = {v, v};
  }
  for (int k = 0; k < 40; ++k) {
    readings.AddCaptured(f.data(), 4410, GetTickCount32());
    readings.AddOffsetFree(f.data(), 4410, 0, 0);
    panel->Refresh();
  }
  test::PumpPending();
  EXPECT_EQ(panel->Bitmap().Width(), 684);
  EXPECT_EQ(panel->Bitmap().Height(), 2 * TLoudnessPanelAu::kPanelHeight);

  const QImage shown = top.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const TBitmap& picture = panel->Bitmap();
  const uint32_t back = ColorToPixel(panel->BackgroundColour()) & 0xFFFFFF;
  const uint32_t green = ColorToPixel(kOnTargetColour) & 0xFFFFFF;
  int greenPixels = 0;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      greenPixels += (picture.ScanLine(y)[x] & 0xFFFFFF) == green;
  // Ink of the figures and labels at device resolution: not only 2 x 2 blocks.
  const test::DeviceMatch match =
      test::MatchDevicePicture(shown, picture, 16, 24, [&](uint32_t p) { return p != back; });
  EXPECT_EQ(match.differ, 0);
  EXPECT_GT(match.unpaired, 0) << "the panel is a drawing at 1, enlarged";
  EXPECT_GT(greenPixels, 400) << "the figures and the graph on target";
}

}  // namespace
