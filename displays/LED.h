#pragma once
// TLED: a small round lamp. It draws the 15 x 15 lamp picture (the built-in bitmap
// "TLED") at (1, 1), clipped to an ellipse, with every pure-green pixel of the picture in
// its own Colour, so that one picture serves for a lamp of any colour. The widget is not
// opaque: outside the ellipse its parent shows through.
//
// Colours are 0x00BBGGRR.
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>

namespace lumi {

class TLED : public QWidget {
  Q_OBJECT

 public:
  // The built-in lamp picture.
  static constexpr const char* kPictureResource = ":/TLED.bmp";
  // The picture pixel that takes the lamp's colour.
  static constexpr uint32_t kFaceColour = 0x00FF00;

  explicit TLED(QWidget* Owner = nullptr);
  // Loads the picture from `pictureFile` instead; a missing or unreadable one leaves the
  // picture empty and the lamp shows nothing.
  TLED(QWidget* Owner, const QString& pictureFile);
  ~TLED() override;

  // The picture itself; a user may change it, and the next paint draws what it holds.
  QImage& Bitmap() { return FBitmap; }

  uint32_t Colour() const { return FColour; }
  // Repaints only when the value changes.
  void SetColour(uint32_t Value);

  // The picture as painted: a copy in which every pixel that is exactly kFaceColour has
  // become `colour`, everything else as it was. An empty picture gives an empty one.
  static QImage Recoloured(const QImage& picture, uint32_t colour);

  // The clip: an ellipse in the square box (0, 0)-(side, side), right and bottom edges
  // excluded, where side is the picture's width + 3.
  static QRegion Clip(const QImage& picture);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage FBitmap;
  uint32_t FColour = kFaceColour;
};

}  // namespace lumi
