#include "fakes/FakeTextEngine.h"

#include <algorithm>
#include <cmath>

namespace lumi {

int32_t FakeTextEngine::TextWidth(std::string_view Text) {
  ++WidthCalls;
  return static_cast<int32_t>(Text.size()) * FCharWidth;
}

int32_t FakeTextEngine::TextHeight(std::string_view) {
  ++HeightCalls;
  return FCharHeight;
}

void FakeTextEngine::DrawText(TBitmap& Bitmap, int32_t x, int32_t y, std::string_view Text,
                              TColor Colour) {
  ++DrawCalls;
  const uint32_t pixel = ColorToPixel(Colour);
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + FCharHeight - 1, Bitmap.Height());
  for (size_t i = 0; i < Text.size(); ++i) {
    const int64_t cell = int64_t{x} + static_cast<int64_t>(i) * FCharWidth;
    const int64_t left = std::max<int64_t>(cell, 0);
    const int64_t right = std::min<int64_t>(cell + FCharWidth - 1, Bitmap.Width());
    for (int64_t row = top; row < bottom; ++row) {
      uint32_t* line = Bitmap.ScanLine(static_cast<int32_t>(row));
      for (int64_t col = left; col < right; ++col) line[col] = pixel;
    }
  }
}

void FakeTextEngine::DrawTextScaled(TBitmap& Bitmap, int32_t x, int32_t y, std::string_view Text,
                                    TColor Colour, double Scale) {
  ++DrawCalls;
  const uint32_t pixel = ColorToPixel(Colour);
  auto scaled = [Scale](int64_t v) { return static_cast<int64_t>(std::floor(v * Scale + 0.5)); };
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t bottom = std::min<int64_t>(y + scaled(FCharHeight - 1), Bitmap.Height());
  for (size_t i = 0; i < Text.size(); ++i) {
    const int64_t cell = static_cast<int64_t>(i) * FCharWidth;
    const int64_t left = std::max<int64_t>(x + scaled(cell), 0);
    const int64_t right = std::min<int64_t>(x + scaled(cell + FCharWidth - 1), Bitmap.Width());
    for (int64_t row = top; row < bottom; ++row) {
      uint32_t* line = Bitmap.ScanLine(static_cast<int32_t>(row));
      for (int64_t col = left; col < right; ++col) line[col] = pixel;
    }
  }
}

void FakeTextEngine::SetCellSize(int32_t CharWidth, int32_t CharHeight) {
  FCharWidth = CharWidth;
  FCharHeight = CharHeight;
  ++FFontKey;
}

}  // namespace lumi
