#pragma once
// Helpers for the tests run at device pixel ratio 2 (QT_SCALE_FACTOR=2): showing a window and
// comparing what it shows, in device pixels, with a control's composed picture. GUI thread.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <functional>

#include "DisplaysTestSupport.h"
#include "platform/Canvas.h"

namespace lumi::test {

// Shows `top` and waits until it is exposed on a screen of device pixel ratio 2.
inline void ShowAtTwo(QWidget& top) {
  top.show();
  ASSERT_TRUE(PumpUntil([&] { return top.windowHandle() && top.windowHandle()->isExposed(); }));
  ASSERT_EQ(top.devicePixelRatioF(), 2.0) << "run with QT_SCALE_FACTOR=2";
}

struct DeviceMatch {
  int differ = 0;    // device pixels where the window is not the picture
  int unpaired = 0;  // 2 x 2 blocks of ink that are not one colour: ink drawn at device resolution
};

// Compares `picture` with the window's device pixels from (`x0`, `y0`) on, RGB only; ink is
// what `ink` accepts (a pixel's RGB).
inline DeviceMatch MatchDevicePicture(const QImage& shown, const TBitmap& picture, int x0, int y0,
                                      const std::function<bool(uint32_t)>& ink) {
  DeviceMatch m;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const uint32_t p = picture.ScanLine(y)[x] & 0xFFFFFF;
      m.differ += (shown.pixel(x0 + x, y0 + y) & 0xFFFFFF) != p;
      if (x % 2 == 0 && y % 2 == 0 && x + 1 < picture.Width() && y + 1 < picture.Height() && ink(p))
        m.unpaired += (picture.ScanLine(y)[x + 1] & 0xFFFFFF) != p ||
                      (picture.ScanLine(y + 1)[x] & 0xFFFFFF) != p;
    }
  return m;
}

}  // namespace lumi::test
