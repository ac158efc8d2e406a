#include "displays/DisplaysAu.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

namespace lumi {

// --- TFlickerlessBorderedCustomControl ---------------------------------------------------

TFlickerlessBorderedCustomControl::TFlickerlessBorderedCustomControl(QWidget* Owner)
    : QWidget(Owner),
      FBackgroundColour(0x00404040),
      FTextEngine(CreateTextEngine()),
      FCanvas(FBitmap, FTextEngine.get()) {
  // We cover every pixel ourselves: no background fill and no erase before a paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  // Qt gives new widgets a size of their own; ours start empty until the first SetBounds.
  QWidget::setGeometry(0, 0, 0, 0);
}

TFlickerlessBorderedCustomControl::~TFlickerlessBorderedCustomControl() = default;

void TFlickerlessBorderedCustomControl::SetBackgroundColour(TColor Value) {
  FBackgroundColour = Value;
  Invalidate();
}

void TFlickerlessBorderedCustomControl::SetBounds(int32_t Left, int32_t Top, int32_t Width,
                                                  int32_t Height) {
  QWidget::setGeometry(Left, Top, Width, Height);
  const int32_t w = width();
  const int32_t h = height();
  FInnerWidth = w - 2;
  FInnerHeight = h - 2;
  FInnerRect = {1, 1, w - 1, h - 1};
}

void TFlickerlessBorderedCustomControl::SetTextEngine(std::unique_ptr<ITextEngine> Engine) {
  if (!Engine) return;
  FTextEngine = std::move(Engine);
  FCanvas.SetTextEngine(FTextEngine.get());
}

void TFlickerlessBorderedCustomControl::DrawContents(TCanvas&) {}

void TFlickerlessBorderedCustomControl::FillBackground(TCanvas& Canvas) {
  Canvas.FillRect(FInnerRect);
}

void TFlickerlessBorderedCustomControl::ComposeFrame() {
  ComposeFrame(devicePixelRatioF());
}

void TFlickerlessBorderedCustomControl::ComposeFrame(double DeviceScale) {
  const int32_t w = width();
  const int32_t h = height();
  FCanvas.SetScale(DeviceScale);
  FBitmap.SetSize(FCanvas.DeviceSize(w), FCanvas.DeviceSize(h));
  FCanvas.Brush.Color = FBackgroundColour;
  FillBackground(FCanvas);
  DrawContents(FCanvas);
  // Sunken border, drawn last so it covers whatever the contents put on the edge. Lines
  // leave out their end pixel: the top-right and bottom-left corners end up white.
  FCanvas.Pen.Color = clBlack;
  FCanvas.MoveTo(w - 1, 0);
  FCanvas.LineTo(0, 0);
  FCanvas.LineTo(0, h);
  FCanvas.Pen.Color = clWhite;
  FCanvas.MoveTo(0, h - 1);
  FCanvas.LineTo(w - 1, h - 1);
  FCanvas.LineTo(w - 1, -1);
}

void TFlickerlessBorderedCustomControl::Paint() {
  if (!Showing()) return;
  // The window can only be drawn on inside a paint event; elsewhere ask for one now.
  if (!FInPaintEvent) {
    repaint();
    return;
  }
  ComposeFrame();
  if (FBitmap.Empty()) return;
  QImage picture(reinterpret_cast<const uchar*>(FBitmap.Bits()), FBitmap.Width(), FBitmap.Height(),
                 FBitmap.BytesPerLine(), QImage::Format_RGB32);
  QPainter painter(this);
  if (FCanvas.Scale() != 1.0) {
    // Device pixels one to one; the painter is clipped to the part the window asked for.
    picture.setDevicePixelRatio(FCanvas.Scale());
    painter.drawImage(QPointF(0, 0), picture);
    ++FCopyCount;
    return;
  }
  // The picture is always composed whole; only the part the window asked for is copied
  // (all of it, unless a subclass invalidated less), rectangle by rectangle: a region of many
  // bands drawn in one call would be clipped span by span (and by Qt's worker threads).
  const QRect box = LastPaintRect();
  if (FPaintRegion.rectCount() > 1) {
    for (const QRect& r : FPaintRegion) painter.drawImage(r.topLeft(), picture, r);
  } else if (box.isValid() && box != rect()) {
    painter.drawImage(box.topLeft(), picture, box);
  } else {
    painter.drawImage(QPoint(0, 0), picture);
  }
  ++FCopyCount;
}

void TFlickerlessBorderedCustomControl::paintEvent(QPaintEvent* Event) {
  FInPaintEvent = true;
  FPaintRegion = Event ? Event->region() : QRegion(rect());
  Paint();
  FInPaintEvent = false;
  PaintFinished();
}

void TFlickerlessBorderedCustomControl::PaintFinished() {}

// --- TAudioDisplay ------------------------------------------------------------------------

TAudioDisplay::TAudioDisplay(QWidget* Owner)
    : TFlickerlessBorderedCustomControl(Owner), FTraceColour(0x00C0FFFF) {}

TAudioDisplay::~TAudioDisplay() {
  // The source is not told; it holds no reference to us.
  FSource = nullptr;
}

void TAudioDisplay::SetSource(TWaveIn* Value) {
  FSource = Value;
  FPointCount = 0;
}

void TAudioDisplay::ProcessBuffer(TStereoFrame*, int32_t, bool&) {}

void TAudioDisplay::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  const int32_t oldWidth = this->Width();
  TFlickerlessBorderedCustomControl::SetBounds(Left, Top, Width, Height);
  // Height or position alone keep the points; so does a width with no inner column.
  if (this->Width() == oldWidth || FInnerWidth < 1) return;
  FPointCount = 0;
  FPoints.reset();
  FPointSlots = 0;
  // One slot per inner column, sized here and never per buffer; not cleared.
  FPoints.reset(new TPoint[static_cast<size_t>(FInnerWidth)]);
  FPointSlots = FInnerWidth;
}

}  // namespace lumi
