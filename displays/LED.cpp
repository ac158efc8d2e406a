#include "displays/LED.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include "platform/Canvas.h"

namespace lumi {

TLED::TLED(QWidget* Owner) : TLED(Owner, QString::fromLatin1(kPictureResource)) {}

TLED::TLED(QWidget* Owner, const QString& pictureFile) : QWidget(Owner) {
  resize(17, 17);
  // A picture that cannot be loaded leaves FBitmap null, which paints nothing.
  FBitmap.load(pictureFile, "BMP");
}

TLED::~TLED() = default;

void TLED::SetColour(uint32_t Value) {
  if (Value == FColour) return;
  FColour = Value;
  update();
}

QImage TLED::Recoloured(const QImage& picture, uint32_t colour) {
  if (picture.isNull()) return {};
  QImage out = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                 : QImage::Format_RGB32);
  const QRgb paint = ColorToPixel(colour);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if (PixelToColor(picture.pixel(x, y)) == kFaceColour) line[x] = paint;
  }
  return out;
}

QRegion TLED::Clip(const QImage& picture) {
  const int side = picture.width() + 3;  // both sides from the width, as the lamp is round
  return QRegion(0, 0, side, side, QRegion::Ellipse);
}

void TLED::paintEvent(QPaintEvent*) {
  if (FBitmap.isNull()) return;
  QPainter painter(this);
  if (devicePixelRatioF() != 1.0) {
    // On a high-density screen the same ellipse and picture in logical pixels, but with the
    // ellipse's edge at the device resolution and the picture enlarged smoothly.
    const int side = FBitmap.width() + 3;
    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(ellipse);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(1, 1, FBitmap.width(), FBitmap.height()),
                      Recoloured(FBitmap, FColour));
    return;
  }
  painter.setClipRegion(Clip(FBitmap));
  painter.drawImage(1, 1, Recoloured(FBitmap, FColour));
}

}  // namespace lumi
