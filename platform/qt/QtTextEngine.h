#pragma once
// Text on our bitmaps through Qt: the desktop's default user-interface font at 8 points.
// Each distinct string is laid out and rendered once, with a QPainter, into a coverage
// mask that is kept with its width; a paint then only blends the cached mask into the
// bitmap in the font colour. So repeated labels cost no text layout, no painter and no
// allocation. Needs a QGuiApplication; window thread only.
#include <QFont>
#include <QFontMetrics>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Canvas.h"

namespace lumi {

class QtTextEngine : public ITextEngine {
 public:
  QtTextEngine();  // the default UI font at 8 points
  explicit QtTextEngine(const QFont& Font);

  int32_t TextWidth(std::string_view Text) override;
  int32_t TextHeight(std::string_view Text) override;
  void DrawText(TBitmap& Bitmap, int32_t x, int32_t y, std::string_view Text,
                TColor Colour) override;
  // Renders the glyphs at `Scale` times their size, as Qt draws text on a screen of that
  // device pixel ratio; kept in a cache of its own, for the last scale asked.
  void DrawTextScaled(TBitmap& Bitmap, int32_t x, int32_t y, std::string_view Text, TColor Colour,
                      double Scale) override;
  uint64_t FontKey() const override { return FFontKey; }

  const QFont& Font() const { return FFont; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // A rendered string: its advance width and the glyphs' coverage (0..255), placed at
  // (Left, Top) from the text's top-left corner (glyphs may reach a little outside).
  struct Entry {
    int32_t Width = 0;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t MaskWidth = 0;
    int32_t MaskHeight = 0;
    std::vector<uint8_t> Coverage;
  };
  using Cache = std::unordered_map<std::string, Entry, Hash, std::equal_to<>>;
  const Entry& Lookup(Cache& Cache, std::string_view Text, double Scale);
  Entry Render(std::string_view Text, double Scale) const;
  static void Blend(const Entry& e, TBitmap& Bitmap, int32_t x, int32_t y, TColor Colour);

  QFont FFont;
  QFontMetrics FMetrics;
  uint64_t FFontKey;
  Cache FCache;
  Cache FScaledCache;  // rendered at FCachedScale
  double FCachedScale = 0;
};

}  // namespace lumi
