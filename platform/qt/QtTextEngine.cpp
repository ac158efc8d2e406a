#include "platform/qt/QtTextEngine.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace lumi {

namespace {

QFont DefaultUiFont() {
  QFont font = QGuiApplication::font();
  font.setPointSize(8);
  return font;
}

// Metrics for the same resolution as the images we render into.
const QImage& ProbeImage() {
  static const QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
  return probe;
}

uint64_t NextFontKey() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

// A cache for labels; beyond this many distinct texts it starts afresh.
constexpr size_t kMaxCached = 512;

inline uint32_t BlendPixel(uint32_t dst, uint32_t src, uint32_t a) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int32_t d = static_cast<int32_t>((dst >> shift) & 0xFFu);
    const int32_t s = static_cast<int32_t>((src >> shift) & 0xFFu);
    const int32_t c = d + ((s - d) * static_cast<int32_t>(a) + (s >= d ? 127 : -127)) / 255;
    out |= static_cast<uint32_t>(c) << shift;
  }
  return out;
}

}  // namespace

QtTextEngine::QtTextEngine() : QtTextEngine(DefaultUiFont()) {}

QtTextEngine::QtTextEngine(const QFont& Font)
    : FFont(Font), FMetrics(Font, &ProbeImage()), FFontKey(NextFontKey()) {}

QtTextEngine::Entry QtTextEngine::Render(std::string_view Text, double Scale) const {
  const QString s = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
  Entry e;
  e.Width = FMetrics.horizontalAdvance(s);
  if (s.isEmpty()) return e;
  // The glyphs' ink relative to the text's top-left (baseline at the ascent), with a pixel
  // to spare for antialiasing, joined with the advance box.
  const int ascent = FMetrics.ascent();
  const QRect ink = FMetrics.boundingRect(s).translated(0, ascent).adjusted(-1, -1, 1, 1);
  const QRect box = ink.united(QRect(0, 0, std::max(e.Width, 1), FMetrics.height()));
  e.Left = box.left();
  e.Top = box.top();
  e.MaskWidth = box.width();
  e.MaskHeight = box.height();
  if (Scale != 1.0) {
    // The same box in device pixels; the painter works in logical ones, as on a screen.
    e.Left = static_cast<int32_t>(std::floor(box.left() * Scale));
    e.Top = static_cast<int32_t>(std::floor(box.top() * Scale));
    e.MaskWidth = static_cast<int32_t>(std::ceil((box.right() + 1) * Scale)) - e.Left;
    e.MaskHeight = static_cast<int32_t>(std::ceil((box.bottom() + 1) * Scale)) - e.Top;
  }

  QImage mask(e.MaskWidth, e.MaskHeight, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    QPainter painter(&mask);
    painter.setFont(FFont);
    painter.setPen(Qt::black);
    if (Scale != 1.0) {
      painter.translate(-e.Left, -e.Top);
      painter.scale(Scale, Scale);
      painter.drawText(QPointF(0, ascent), s);
    } else {
      painter.drawText(QPointF(-e.Left, ascent - e.Top), s);
    }
  }
  e.Coverage.resize(static_cast<size_t>(e.MaskWidth) * e.MaskHeight);
  for (int32_t y = 0; y < e.MaskHeight; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    for (int32_t x = 0; x < e.MaskWidth; ++x) {
      e.Coverage[static_cast<size_t>(y) * e.MaskWidth + x] = static_cast<uint8_t>(qAlpha(line[x]));
    }
  }
  return e;
}

const QtTextEngine::Entry& QtTextEngine::Lookup(Cache& Cache, std::string_view Text, double Scale) {
  auto it = Cache.find(Text);
  if (it != Cache.end()) return it->second;
  if (Cache.size() >= kMaxCached) Cache.clear();
  return Cache.emplace(std::string(Text), Render(Text, Scale)).first->second;
}

int32_t QtTextEngine::TextWidth(std::string_view Text) {
  return Lookup(FCache, Text, 1.0).Width;
}

int32_t QtTextEngine::TextHeight(std::string_view) {
  return FMetrics.height();
}

void QtTextEngine::DrawText(TBitmap& Bitmap, int32_t x, int32_t y, std::string_view Text,
                            TColor Colour) {
  Blend(Lookup(FCache, Text, 1.0), Bitmap, x, y, Colour);
}

void QtTextEngine::DrawTextScaled(TBitmap& Bitmap, int32_t x, int32_t y, std::string_view Text,
                                  TColor Colour, double Scale) {
  if (Scale == 1.0) {
    DrawText(Bitmap, x, y, Text, Colour);
    return;
  }
  if (Scale != FCachedScale) {
    FScaledCache.clear();
    FCachedScale = Scale;
  }
  Blend(Lookup(FScaledCache, Text, Scale), Bitmap, x, y, Colour);
}

void QtTextEngine::Blend(const Entry& e, TBitmap& Bitmap, int32_t x, int32_t y, TColor Colour) {
  if (e.Coverage.empty() || Bitmap.Empty()) return;
  const int64_t left = int64_t{x} + e.Left;
  const int64_t top = int64_t{y} + e.Top;
  const int64_t col0 = std::max<int64_t>(0, -left);
  const int64_t col1 = std::min<int64_t>(e.MaskWidth, Bitmap.Width() - left);
  const int64_t row0 = std::max<int64_t>(0, -top);
  const int64_t row1 = std::min<int64_t>(e.MaskHeight, Bitmap.Height() - top);
  const uint32_t src = ColorToPixel(Colour);
  for (int64_t r = row0; r < row1; ++r) {
    uint32_t* line = Bitmap.ScanLine(static_cast<int32_t>(top + r)) + left;
    const uint8_t* cov = e.Coverage.data() + r * e.MaskWidth;
    for (int64_t c = col0; c < col1; ++c) {
      const uint32_t a = cov[c];
      if (a == 0) continue;
      line[c] = a == 255 ? src : BlendPixel(line[c], src, a);
    }
  }
}

std::unique_ptr<ITextEngine> CreateTextEngine() {
  return std::make_unique<QtTextEngine>();
}

std::unique_ptr<ITextEngine> CreateTextEngine(int32_t PointSize, bool Bold) {
  QFont font = QGuiApplication::font();
  font.setPointSize(PointSize);
  font.setBold(Bold);
  return std::make_unique<QtTextEngine>(font);
}

}  // namespace lumi
