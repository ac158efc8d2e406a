// The drawn controls in a window on a screen of device pixel ratio 2 (QT_SCALE_FACTOR=2):
// what reaches the window is the device picture, pixel for pixel, in the same logical place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWindow>

#include "DisplaysTestSupport.h"
#include "displays/LED.h"
#include "displays/LevelMeterAu.h"
#include "displays/LumivaneAu.h"

using namespace lumi;

namespace {

class WindowAtTwo : public ::testing::Test {
 protected:
  void SetUp() override {
    top.resize(460, 370);
    xy = new TLumivaneAu(&top);
    xy->SetBounds(5, 5, 345, 345);
    xy->NavigationOverlay = true;
    meter = new TLevelMeterAu(&top);
    meter->SetBounds(380, 8, 33, 193);
    meter->SetDecayRate(0);
    led = new TLED(&top);
    led->move(420, 228);
    led->SetColour(clLime);
    top.show();
    ASSERT_TRUE(
        test::PumpUntil([&] { return top.windowHandle() && top.windowHandle()->isExposed(); }));
    test::PumpPending();
  }
  // What the window paints, in device pixels.
  QImage Shown() { return top.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // Device pixels where the window differs from `control`'s composed picture.
  static int Differ(const QImage& shown, const TFlickerlessBorderedCustomControl& control) {
    const TBitmap& picture = control.Bitmap();
    const int x0 = control.x() * 2, y0 = control.y() * 2;
    int differ = 0;
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x)
        if ((shown.pixel(x0 + x, y0 + y) & 0xFFFFFF) != (picture.ScanLine(y)[x] & 0xFFFFFF))
          ++differ;
    return differ;
  }

  QWidget top;
  TLumivaneAu* xy = nullptr;
  TLevelMeterAu* meter = nullptr;
  TLED* led = nullptr;
};

TEST_F(WindowAtTwo, TheWindowShowsTheDevicePicturesInTheirLogicalPlaces) {
  ASSERT_EQ(top.devicePixelRatioF(), 2.0) << "run with QT_SCALE_FACTOR=2";
  std::vector<TStereoFrame> f(4410);
  for (size_t i = 0; i < f.size(); ++i)
    f[i] = {static_cast<int16_t>((i % 40) * 700 - 14000), static_cast<int16_t>((i % 13) * 500)};
  bool go = true;
  xy->ProcessBuffer(f.data(), static_cast<int32_t>(f.size()), go);
  meter->SetLeftdB(-9);
  meter->SetRightdB(-27);
  test::PumpPending();
  EXPECT_EQ(xy->Width(), 345) << "sizes stay logical";
  EXPECT_EQ(xy->Bitmap().Width(), 690);
  EXPECT_EQ(meter->Bitmap().Height(), 386);
  const QImage shown = Shown();
  ASSERT_EQ(shown.width(), 920);
  EXPECT_EQ(Differ(shown, *xy), 0);
  EXPECT_EQ(Differ(shown, *meter), 0);
}

// The lamp's round edge is at the device resolution: along its rim neighbouring device
// pixels differ, where a lamp drawn at 1 and enlarged comes in 2 x 2 squares.
TEST_F(WindowAtTwo, TheLampsEdgeIsDrawnAtTheDeviceResolution) {
  const QImage shown = Shown();
  const QRgb outside = shown.pixel(2 * 420 - 4, 2 * 228);
  int unpaired = 0, lit = 0;
  for (int y = 2 * 228; y < 2 * (228 + 17); y += 2)
    for (int x = 2 * 420; x < 2 * (420 + 17); x += 2) {
      if (shown.pixel(x, y) != outside) ++lit;
      if (shown.pixel(x, y) != shown.pixel(x + 1, y) || shown.pixel(x, y) != shown.pixel(x, y + 1))
        ++unpaired;
    }
  EXPECT_GT(lit, 100) << "no lamp";
  EXPECT_GT(unpaired, 0) << "the lamp is an enlarged drawing at 1";
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
