// The LED: its built-in picture, the recolouring of the lamp's face, the round clip and
// the fallback when the picture cannot be loaded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <cmath>

#include "displays/LED.h"

using namespace lumi;

namespace {

// The lamp picture, row 0 at the top, one palette index a pixel.
const char* const kRows[15] = {
    "888881100088888", "888100000000888", "88110AAAAA01088", "8110AA88AAA0108", "800AFFAAAAAA008",
    "10AAFAAAAAAAA00", "10A8AAAAAAAAA00", "00A8AAAAAAAAA00", "00AAAAAAAAAAA00", "00AAAAAAAAAAA00",
    "800AAAAAAAAA008", "8010AAAAAAA0018", "88010AAAAA00188", "888000000001888", "888880000088888",
};

// The palette entries the picture uses, as 0x00BBGGRR.
uint32_t PaletteColour(char index) {
  // An index outside the five that the picture uses is a typing error in kRows, so it fails the
  // test and does not pass as black unnoticed.
  switch (index) {
    case '0':
      return 0x000000;
    case '1':
      return 0x000080;
    case '8':
      return 0xC0C0C0;
    case 'A':
      return 0x00FF00;
    case 'F':
      return 0xFFFFFF;
  }
  ADD_FAILURE() << "index " << index;
  return 0;
}

// QRgb keeps red in the high colour byte, while the LED's colours keep it in the low one, so the
// channels are swapped and alpha is dropped: qRgb(0x80, 0, 0) becomes 0x000080.
uint32_t ColourAt(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return uint32_t(qRed(p)) | uint32_t(qGreen(p)) << 8 | uint32_t(qBlue(p)) << 16;
}

constexpr uint32_t clGreen = 0x008000;
// Magenta is not among the lamp's colours, so a pixel that has it shows the parent. It reads the
// same in both byte orders.
constexpr QRgb kParentRgb = qRgb(0xFF, 0x00, 0xFF);
constexpr uint32_t kParentColour = 0xFF00FF;

// A parent with a plain background and an LED on it; Render() gives the LED's 17 x 17
// square as the screen would show it.
struct LedOnParent {
  // Takes an LED made with new; setParent() hands it to Parent, which deletes it. The position
  // must match the corner that Render() cuts out.
  explicit LedOnParent(TLED* led) : Led(led) {
    Parent.resize(40, 40);
    Parent.setAutoFillBackground(true);
    QPalette pal = Parent.palette();
    pal.setColor(QPalette::Window, QColor(kParentRgb));
    Parent.setPalette(pal);
    Led->setParent(&Parent);
    Led->move(5, 7);
  }
  // Grabs the parent, not the LED, so that places the LED leaves unpainted show the background.
  // This works without showing the window.
  QImage Render() {
    return Parent.grab().toImage().copy(5, 7, 17, 17).convertToFormat(QImage::Format_RGB32);
  }
  QWidget Parent;
  TLED* Led;
};

}  // namespace

TEST(LED, StartsAsA17PixelLimeLampThatLetsItsParentShowThrough) {
  TLED led;
  EXPECT_EQ(led.size(), QSize(17, 17));
  EXPECT_EQ(led.Colour(), 0x00FF00u);
  EXPECT_FALSE(led.autoFillBackground());
  EXPECT_FALSE(led.testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_FALSE(led.testAttribute(Qt::WA_NoSystemBackground));
}

TEST(LED, TheBuiltInPictureIsTheLampWithNinetyFacePixels) {
  TLED led;
  const QImage& pic = led.Bitmap();
  ASSERT_EQ(pic.size(), QSize(15, 15));
  EXPECT_EQ(pic.format(), QImage::Format_Indexed8) << "a palette picture";
  EXPECT_EQ(pic.colorCount(), 16);
  EXPECT_EQ(pic.colorTable().value(1), qRgb(0x80, 0, 0)) << "the standard 16-colour palette";
  EXPECT_EQ(pic.colorTable().value(8), qRgb(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(pic.colorTable().value(10), qRgb(0, 0xFF, 0));
  // Adds one for each pixel of exactly the face colour; the 90 is the number of A's in kRows.
  int face = 0;
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 15; ++x) {
      EXPECT_EQ(ColourAt(pic, x, y), PaletteColour(kRows[y][x])) << x << "," << y;
      face += ColourAt(pic, x, y) == TLED::kFaceColour;
    }
  EXPECT_EQ(face, 90);
}

TEST(LED, RecolouringChangesExactlyTheFacePixels) {
  TLED led;
  for (uint32_t colour : {0x00FF00u, clGreen, 0x0000FFu, 0x123456u, 0u}) {
    // Each colour starts from the same loaded picture, so recolouring must return a copy: if it
    // changed the original, the second colour would find no green left to replace.
    const QImage out = TLED::Recoloured(led.Bitmap(), colour);
    ASSERT_EQ(out.size(), QSize(15, 15));
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 15; ++x) {
        // The 8 and F pixels inside the face are its highlights and keep their colours.
        const uint32_t want = kRows[y][x] == 'A' ? colour : PaletteColour(kRows[y][x]);
        EXPECT_EQ(ColourAt(out, x, y), want) << x << "," << y << " colour " << colour;
      }
  }
}

TEST(LED, APictureWithoutPureGreenIsDrawnUnchanged) {
  // Near greens are not the face colour.
  QImage pic(3, 1, QImage::Format_RGB32);
  // Each pixel is one step away from pure green in a single channel, so a comparison with any
  // tolerance would recolour it.
  pic.setPixel(0, 0, qRgb(0, 0xFE, 0));
  pic.setPixel(1, 0, qRgb(1, 0xFF, 0));
  pic.setPixel(2, 0, qRgb(0, 0xFF, 1));
  for (uint32_t colour : {clGreen, 0x0000FFu}) EXPECT_EQ(TLED::Recoloured(pic, colour), pic);
  EXPECT_TRUE(TLED::Recoloured(QImage(), clGreen).isNull());
}

TEST(LED, PaintsThePictureAtOneOneClippedToTheEllipse) {
  for (uint32_t colour : {0x00FF00u, clGreen}) {
    LedOnParent scene(new TLED);
    scene.Led->SetColour(colour);
    const QImage shown = scene.Render();
    const QImage face = TLED::Recoloured(scene.Led->Bitmap(), colour);
    int inside = 0, outside = 0;
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 17; ++x) {
        // The clip is the ellipse in the 18 x 18 box from (0, 0): centre (9, 9), radius 9.
        // Pixels whose centre lies close to the rim may go either way.
        const double d = std::hypot(x + 0.5 - 9, y + 0.5 - 9);
        // The 15 x 15 picture sits at (1, 1) in the 17 x 17 square, so widget pixel (8, 8) shows
        // picture pixel (7, 7). Pixel (8, 16) is inside the ellipse, at distance 7.5, but below
        // the picture, so it shows the parent.
        const bool onPicture = x >= 1 && y >= 1 && x <= 15 && y <= 15;
        if (d < 8.4 && onPicture) {
          ++inside;
          EXPECT_EQ(ColourAt(shown, x, y), ColourAt(face, x - 1, y - 1)) << x << "," << y;
        } else if (d > 9.6 || (d < 8.4 && !onPicture)) {
          ++outside;
          EXPECT_EQ(ColourAt(shown, x, y), kParentColour) << x << "," << y;
        }
      }
    // The two counts make sure that the band left unchecked around the rim has not swallowed the
    // whole comparison.
    EXPECT_GT(inside, 150);
    EXPECT_GT(outside, 20);
    // The picture's silver corners are cut away, its rim and face are not.
    EXPECT_EQ(ColourAt(shown, 1, 1), kParentColour);
    EXPECT_EQ(ColourAt(shown, 15, 15), kParentColour);
    EXPECT_EQ(ColourAt(shown, 8, 1), PaletteColour('0'));
    EXPECT_EQ(ColourAt(shown, 8, 8), colour);
  }
}

TEST(LED, PaintDrawsWhatTheBitmapHolds) {
  LedOnParent scene(new TLED);
  QImage pic(5, 5, QImage::Format_RGB32);
  pic.fill(qRgb(0, 0xFF, 0));
  pic.setPixel(2, 2, qRgb(0xFF, 0xFF, 0xFF));
  // Bitmap() gives a writable reference, so the picture can be replaced in place. Drawn one pixel
  // in, its white pixel (2, 2) appears at (3, 3), and the green at (1, 2) appears red at (2, 3).
  scene.Led->Bitmap() = pic;
  scene.Led->SetColour(0x0000FF);
  const QImage shown = scene.Render();
  EXPECT_EQ(ColourAt(shown, 3, 3), 0xFFFFFFu);
  EXPECT_EQ(ColourAt(shown, 2, 3), 0x0000FFu);
  EXPECT_EQ(ColourAt(shown, 8, 8), kParentColour) << "beyond the small picture";
}

namespace {
class CountingLed : public TLED {
 public:
  // Goes up by one for each paint event; the event is then passed on, so the lamp is still drawn.
  int Paints = 0;

 protected:
  void paintEvent(QPaintEvent* e) override {
    ++Paints;
    TLED::paintEvent(e);
  }
};

// Repaints are delivered through the event loop. Several rounds let events posted while handling
// one round be handled in the next.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}
}  // namespace

TEST(LED, WritingTheColourItHoldsCausesNoRepaint) {
  auto* led = new CountingLed;
  LedOnParent scene(led);
  scene.Parent.show();
  Settle();
  // Without a first paint, the check that nothing is repainted would pass on a window that never
  // paints at all.
  ASSERT_GT(led->Paints, 0) << "the window is on the (offscreen) screen";

  int before = led->Paints;
  // This is the colour a new LED starts with, so even the first write changes nothing.
  led->SetColour(0x00FF00);
  Settle();
  EXPECT_EQ(led->Paints, before);

  led->SetColour(clGreen);
  Settle();
  EXPECT_GT(led->Paints, before);
  EXPECT_EQ(led->Colour(), clGreen);

  before = led->Paints;
  led->SetColour(clGreen);
  Settle();
  EXPECT_EQ(led->Paints, before);
}

TEST(LED, AMissingOrUnreadablePictureLeavesTheLampEmpty) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto writeFile = [&](const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return dir.filePath(name);
  };
  // The built-in picture is read as raw bytes so that its first third can serve as a file that
  // starts correctly and breaks off.
  QFile resource(TLED::kPictureResource);
  ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
  const QByteArray good = resource.readAll();

  // Covers a missing resource, a missing file, an empty file, bytes that are no picture, a cut-off
  // picture and a folder. Each must give a null bitmap, the usual size and nothing painted.
  const QString pictures[] = {
      ":/no-such-picture",
      dir.filePath("missing.bmp"),
      writeFile("empty.bmp", {}),
      writeFile("garbage.bmp", QByteArray(300, '\x5a')),
      writeFile("cut.bmp", good.left(good.size() / 3)),
      dir.path(),  // a folder
  };
  for (const QString& file : pictures) {
    LedOnParent scene(new TLED(nullptr, file));
    EXPECT_TRUE(scene.Led->Bitmap().isNull()) << file.toStdString();
    EXPECT_EQ(scene.Led->size(), QSize(17, 17));
    const QImage shown = scene.Render();
    // The check inside is fatal, so one wrongly painted picture reports a single pixel, not up to
    // 289.
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 17; ++x)
        ASSERT_EQ(ColourAt(shown, x, y), kParentColour)
            << file.toStdString() << " " << x << "," << y;
  }
}
