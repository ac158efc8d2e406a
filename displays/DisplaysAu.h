#pragma once
// The bases of the drawn controls.
//
// TFlickerlessBorderedCustomControl composes every paint in an off-screen bitmap (background,
// the subclass's contents, a sunken one-pixel border) and copies the finished picture to
// the window in one drawImage, so the screen never shows a half-drawn control. On a
// high-density screen the bitmap is composed at the device pixel ratio, so lines and text
// stay sharp; sizes and positions stay in logical pixels. It is
// opaque and asks Qt for no background, which stands in for refusing the erase.
//
// Geometry changes go through SetBounds (or the SetLeft/SetTop/SetWidth/SetHeight helpers,
// which call it): that is where the inner size and the subclasses' own state follow.
//
// TAudioDisplay adds the capture component that feeds the display and the trace points,
// one slot for each inner pixel column.
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "capture/AudioSinks.h"
#include "platform/Canvas.h"
#include "platform/WaveTypes.h"

namespace lumi {

class TWaveIn;

class TFlickerlessBorderedCustomControl : public QWidget {
  Q_OBJECT

 public:
  explicit TFlickerlessBorderedCustomControl(QWidget* Owner = nullptr);
  ~TFlickerlessBorderedCustomControl() override;

  TColor BackgroundColour() const { return FBackgroundColour; }
  // Stores and asks for a repaint, also when the value is unchanged.
  void SetBackgroundColour(TColor Value);

  // Moves and sizes the widget, then recomputes the inner width, height and rectangle from
  // the resulting size. Runs its whole course on every call.
  virtual void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height);
  void SetLeft(int32_t Value) { SetBounds(Value, Top(), Width(), Height()); }
  void SetTop(int32_t Value) { SetBounds(Left(), Value, Width(), Height()); }
  void SetWidth(int32_t Value) { SetBounds(Left(), Top(), Value, Height()); }
  void SetHeight(int32_t Value) { SetBounds(Left(), Top(), Width(), Value); }
  int32_t Left() const { return x(); }
  int32_t Top() const { return y(); }
  int32_t Width() const { return width(); }
  int32_t Height() const { return height(); }

  // Creates labels that belong with the control; nothing in the base.
  virtual void CreateLabels() {}

  // Ask for a paint later; several requests before it give one paint.
  void Invalidate() { update(); }
  // The control and all its parents are visible.
  bool Showing() const { return isVisible(); }

  // The paint: when showing, composes the picture and copies it to the window in one step.
  // Runs from paintEvent; a call from elsewhere paints at once through repaint(). A call
  // while hidden returns at once and changes nothing.
  void Paint();
  // Composes the picture in the bitmap without touching the window (paint steps 2 to 5),
  // at the screen's device pixel ratio: the bitmap holds that many device pixels to a
  // logical one, while everything is placed in logical pixels as at a ratio of 1.
  void ComposeFrame();
  // The same at a given ratio (device pixels per logical pixel).
  void ComposeFrame(double DeviceScale);

  // Text metrics and output for the bitmap's canvas; the default is the desktop's UI font.
  void SetTextEngine(std::unique_ptr<ITextEngine> Engine);
  ITextEngine& TextEngine() { return *FTextEngine; }

  const TBitmap& Bitmap() const { return FBitmap; }
  TCanvas& BitmapCanvas() { return FCanvas; }
  int32_t InnerWidth() const { return FInnerWidth; }
  int32_t InnerHeight() const { return FInnerHeight; }
  const TRect& InnerRect() const { return FInnerRect; }
  // Copies of the bitmap to the window so far: one for each paint that drew.
  int CopyCount() const { return FCopyCount; }
  // The part of the window the last paint renewed.
  QRect LastPaintRect() const { return FPaintRegion.boundingRect(); }

 protected:
  // The subclass's contents, on the bitmap's canvas, after the background and before the
  // border. The brush is solid BackgroundColour; pen and font are as the last paint left
  // them, so set what you need.
  virtual void DrawContents(TCanvas& Canvas);
  // Paint step 3: the background of the inner rectangle, brush already BackgroundColour. A
  // subclass whose unchanging part is costly may put back a stored picture instead.
  virtual void FillBackground(TCanvas& Canvas);

  void paintEvent(QPaintEvent* Event) override;
  // After each paint event; the X–Y display reports its timing here.
  virtual void PaintFinished();

  TColor FBackgroundColour;
  TBitmap FBitmap;
  int32_t FInnerWidth = 0;
  int32_t FInnerHeight = 0;
  TRect FInnerRect{0, 0, 0, 0};

 private:
  std::unique_ptr<ITextEngine> FTextEngine;
  TCanvas FCanvas;
  int FCopyCount = 0;
  bool FInPaintEvent = false;
  QRegion FPaintRegion;  // the part of the window this paint event renews
};

class TAudioDisplay : public TFlickerlessBorderedCustomControl, public IAudioDisplay {
  Q_OBJECT

 public:
  explicit TAudioDisplay(QWidget* Owner = nullptr);
  ~TAudioDisplay() override;

  TWaveIn* Source() const { return FSource; }
  // Stores the reference and empties the trace; no repaint, neither source is told.
  void SetSource(TWaveIn* Value) override;
  // Nothing in the base; Continue stays as it is.
  void ProcessBuffer(TStereoFrame* Samples, int32_t FrameCount, bool& Continue) override;

  void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) override;

  TColor TraceColour() const { return FTraceColour; }
  int32_t PointCount() const { return FPointCount; }
  const TPoint* Points() const { return FPoints.get(); }
  // Slots in the point array: the inner width as of the last change of width.
  int32_t PointSlots() const { return FPointSlots; }

 protected:
  TWaveIn* FSource = nullptr;
  TColor FTraceColour;
  std::unique_ptr<TPoint[]> FPoints;
  int32_t FPointCount = 0;
  int32_t FPointSlots = 0;
};

}  // namespace lumi
