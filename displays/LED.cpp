#include "displays/LED.h"

#include <QPainter>
#include <QRegion>

namespace lumi {

namespace {

QRgb ToRgb(uint32_t colour) {
  return qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

uint32_t FromRgb(QRgb rgb) {
  return uint32_t(qRed(rgb)) | uint32_t(qGreen(rgb)) << 8 | uint32_t(qBlue(rgb)) << 16;
}

}  // namespace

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
  const QRgb paint = ToRgb(colour);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if (FromRgb(picture.pixel(x, y)) == kFaceColour) line[x] = paint;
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
  painter.setClipRegion(Clip(FBitmap));
  painter.drawImage(1, 1, Recoloured(FBitmap, FColour));
}

}  // namespace lumi
