#pragma once
// A text engine for tests: every character is a cell of fixed size, drawn as a solid block
// of (CharWidth - 1) × (CharHeight - 1) pixels at the cell's top-left, so tests can see
// exactly where text landed without any font on the machine.
#include "platform/Canvas.h"

namespace lumi {

class FakeTextEngine : public ITextEngine {
 public:
  explicit FakeTextEngine(int32_t CharWidth = 6, int32_t CharHeight = 13)
      : FCharWidth(CharWidth), FCharHeight(CharHeight) {}

  int32_t TextWidth(std::string_view Text) override;
  int32_t TextHeight(std::string_view Text) override;
  void DrawText(TBitmap& Bitmap, int32_t x, int32_t y, std::string_view Text,
                TColor Colour) override;
  // The same blocks, each scaled by `Scale` from (x, y) and rounded to device pixels.
  void DrawTextScaled(TBitmap& Bitmap, int32_t x, int32_t y, std::string_view Text, TColor Colour,
                      double Scale) override;
  uint64_t FontKey() const override { return FFontKey; }

  // Pretend the font changed: new cell size and a new key.
  void SetCellSize(int32_t CharWidth, int32_t CharHeight);

  int WidthCalls = 0;  // how often TextWidth was asked
  int HeightCalls = 0;
  int DrawCalls = 0;

 private:
  int32_t FCharWidth;
  int32_t FCharHeight;
  uint64_t FFontKey = 1;
};

}  // namespace lumi
