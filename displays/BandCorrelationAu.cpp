#include "displays/BandCorrelationAu.h"

#include <QHelpEvent>
#include <QToolTip>
#include <algorithm>

#include "displays/DisplayMath.h"
#include "displays/LumivaneAu.h"
#include "displays/StereoStripAu.h"

namespace lumi {

namespace {
constexpr int32_t kPad = 6;
constexpr int32_t kTop = 5;
// The least a bar with a signal shows: a stub across the centre line, so that an
// uncorrelated band is told apart from one with no signal.
constexpr int32_t kStub = 2;
}  // namespace

TBandCorrelationAu::TBandCorrelationAu(QWidget* Owner) : TFlickerlessBorderedCustomControl(Owner) {}

TBandCorrelationAu::~TBandCorrelationAu() = default;

TColor TBandCorrelationAu::OutOfPhaseColour(TColor Background) {
  return ClipColourFor(Background);
}

TColor TBandCorrelationAu::BarColour(float Value, TColor Background) {
  if (Value > kPhaseLimit) return kInPhaseColour;
  if (Value < -kPhaseLimit) return OutOfPhaseColour(Background);
  return kUncorrelatedColour;
}

void TBandCorrelationAu::SetReadings(const TReadings* Readings) {
  FReadings = Readings;
  Refresh();
}

void TBandCorrelationAu::Refresh() {
  InvalidateIfChanged();
}

void TBandCorrelationAu::InvalidateIfChanged() {
  // Steady readings give the same bars buffer after buffer: no paint for those.
  TView v;
  const TLayout l = Layout();
  for (int b = 0; b < TBandCorrelation::kBandCount; ++b) v[b] = {BarRect(b, l), BarColourOf(b)};
  if (FShown && *FShown == v) return;
  FShown = v;
  Invalidate();
}

TBandCorrelationAu::TLayout TBandCorrelationAu::Layout() {
  TLayout l;
  const int32_t labelHeight = BitmapCanvas().TextHeight("16k");
  l.LabelTop = Height() - 2 - labelHeight;
  l.Top = kTop;
  l.Bottom = std::max(l.LabelTop - 3, l.Top + 2);  // the −1 line, inclusive
  l.Centre = (l.Top + l.Bottom) / 2;
  return l;
}

void TBandCorrelationAu::Column(int Band, int32_t& Left, int32_t& Width) const {
  const int32_t inner = std::max(this->Width() - 2 * kPad, 0);
  Left = kPad + Band * inner / TBandCorrelation::kBandCount;
  Width = (Band + 1) * inner / TBandCorrelation::kBandCount -
          Band * inner / TBandCorrelation::kBandCount;
}

TRect TBandCorrelationAu::BarRect(int Band) {
  return BarRect(Band, Layout());
}

int TBandCorrelationAu::BandAt(int32_t X, int32_t Y) const {
  if (Y < 1 || Y >= Height() - 1) return -1;
  for (int b = 0; b < TBandCorrelation::kBandCount; ++b) {
    int32_t left, width;
    Column(b, left, width);
    if (X >= left && X < left + width) return b;
  }
  return -1;
}

int32_t TBandCorrelationAu::MinimumWidth() {
  TCanvas& canvas = BitmapCanvas();
  int32_t widest = 0;
  for (int b = 0; b < TBandCorrelation::kBandCount; ++b)
    widest = std::max(widest, canvas.TextWidth(TBandCorrelation::Label(b)));
  // The narrowest column is a tenth of the inner width, rounded down.
  return 2 * kPad + TBandCorrelation::kBandCount * (widest + kLabelGap);
}

bool TBandCorrelationAu::event(QEvent* Event) {
  if (Event->type() != QEvent::ToolTip) return TFlickerlessBorderedCustomControl::event(Event);
  auto* help = static_cast<QHelpEvent*>(Event);
  const int band = BandAt(help->pos().x(), help->pos().y());
  if (band < 0) {
    QToolTip::hideText();
    Event->ignore();
    return true;
  }
  int32_t left, width;
  Column(band, left, width);
  const TBandCorrelation* bands = Bands();
  const std::string text =
      bands ? bands->TipText(band) : TBandCorrelation::TipText(band, false, 0.0f, 0.0f);
  // Moving into the next column asks again, so each band gets its own text.
  QToolTip::showText(help->globalPos(), QString::fromStdString(text), this,
                     QRect(left, 0, width, Height()));
  return true;
}

TRect TBandCorrelationAu::BarRect(int Band, const TLayout& l) const {
  const TBandCorrelation* bands = Bands();
  if (!bands || !bands->HasReading() || !bands->HasSignal(Band)) return {0, 0, 0, 0};
  int32_t left, width;
  Column(Band, left, width);
  // The bar takes the middle three fifths of its column.
  const int32_t barLeft = left + width / 5;
  const int32_t barRight = left + width - width / 5;
  const float c = std::clamp(bands->Correlation(Band), -1.0f, 1.0f);
  const int32_t half = c >= 0 ? l.Centre - l.Top : l.Bottom - l.Centre;
  const int32_t h = RoundHalfEven(static_cast<long double>(c) * half);
  if (h >= kStub) return {barLeft, l.Centre - h, barRight, l.Centre};
  if (h <= -kStub) return {barLeft, l.Centre + 1, barRight, l.Centre + 1 - h};
  return {barLeft, l.Centre - kStub + 1, barRight, l.Centre + kStub};
}

TColor TBandCorrelationAu::BarColourOf(int Band) const {
  const TBandCorrelation* bands = Bands();
  if (!bands || !bands->HasReading() || !bands->HasSignal(Band)) return clInvalid;
  return BarColour(bands->Correlation(Band), FBackgroundColour);
}

void TBandCorrelationAu::FillBackground(TCanvas& Canvas) {
  if (FColours) {
    FBackgroundColour = FColours->BackgroundColour();
    Canvas.Brush.Color = FBackgroundColour;
  }
  TFlickerlessBorderedCustomControl::FillBackground(Canvas);
}

void TBandCorrelationAu::DrawContents(TCanvas& Canvas) {
  const TColor grid = FColours ? FColours->GridColour : GridColour;
  const TLayout l = Layout();
  const int32_t right = Width() - kPad;  // exclusive
  if (right - kPad < TBandCorrelation::kBandCount) return;

  // The scale: the centre line, and short marks at +1 and −1 at both ends.
  Canvas.Pen.Style = psSolid;
  Canvas.Pen.Color = grid;
  Canvas.MoveTo(kPad, l.Centre);
  Canvas.LineTo(right, l.Centre);
  for (const int32_t y : {l.Top, l.Bottom}) {
    Canvas.MoveTo(kPad, y);
    Canvas.LineTo(kPad + 4, y);
    Canvas.MoveTo(right - 4, y);
    Canvas.LineTo(right, y);
  }

  const TColor background = Canvas.Brush.Color;
  for (int b = 0; b < TBandCorrelation::kBandCount; ++b) {
    const TRect bar = BarRect(b, l);
    if (bar.Right > bar.Left) {
      Canvas.Brush.Color = BarColourOf(b);
      Canvas.FillRect(bar);
    }
    int32_t left, width;
    Column(b, left, width);
    const char* label = TBandCorrelation::Label(b);
    Canvas.Font.Color = grid;
    Canvas.Brush.Color = background;
    Canvas.TextOut(left + (width - Canvas.TextWidth(label)) / 2, l.LabelTop, label);
  }
  Canvas.Brush.Color = background;
}

}  // namespace lumi
