#include "displays/StereoStripAu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "displays/DisplayMath.h"
#include "displays/LumivaneAu.h"
#include "platform/TickCount.h"

namespace lumi {

namespace {

constexpr int32_t kPad = 6;
constexpr int32_t kBarTop = 5;
constexpr int32_t kBarHeight = 10;
constexpr int32_t kRowTop = kBarTop + kBarHeight + 6;

int32_t Channel(TColor c, int shift) {
  return static_cast<int32_t>((c >> shift) & 0xFFu);
}

int32_t Luma(TColor c) {
  return (Channel(c, 0) * 299 + Channel(c, 8) * 587 + Channel(c, 16) * 114) / 1000;
}

}  // namespace

TColor ClipColourFor(TColor Background) {
  const int32_t r = Channel(Background, 0), g = Channel(Background, 8), b = Channel(Background, 16);
  // Far enough from pure red in every sense that it reads: keep plain red.
  const int32_t distance = std::abs(255 - r) + g + b;
  if (distance >= 200) return clRed;
  // A reddish background: a light red on a dark one, a dark red on a light one.
  return Luma(Background) < 128 ? TColor{0x00A0A0FF} : TColor{0x00000080};
}

TStereoStripAu::TStereoStripAu(QWidget* Owner) : TFlickerlessBorderedCustomControl(Owner) {
  FExpiry.setSingleShot(true);
  connect(&FExpiry, &QTimer::timeout, this, [this] { InvalidateIfChanged(); });
}

void TStereoStripAu::SetReadings(const TReadings* Readings) {
  FReadings = Readings;
  Refresh();
}

void TStereoStripAu::Refresh() {
  const uint32_t now = GetTickCount32();
  if (FReadings && (FReadings->ClipLeftLit(now) || FReadings->ClipRightLit(now)))
    ScheduleExpiry();
  else
    FExpiry.stop();
  InvalidateIfChanged();
}

float TStereoStripAu::CorrelationValue() const {
  return FReadings ? FReadings->Correlation() : 0.0f;
}

bool TStereoStripAu::HasCorrelation() const {
  return FReadings && FReadings->HasCorrelation();
}

bool TStereoStripAu::HasPeaks() const {
  return FReadings && FReadings->HasPeaks();
}

float TStereoStripAu::PeakLeftdB() const {
  return HasPeaks() ? FReadings->PeakLeftdB() : -INFINITY;
}

float TStereoStripAu::PeakRightdB() const {
  return HasPeaks() ? FReadings->PeakRightdB() : -INFINITY;
}

TStereoStripAu::TView TStereoStripAu::View() {
  TView v;
  v.HasBuffer = HasCorrelation();
  v.ClipLeft = ClipLeftLit();
  v.ClipRight = ClipRightLit();
  if (v.HasBuffer) {
    v.Correlation = CorrelationText(CorrelationValue());
    v.BarEnd = BarEnd(BitmapCanvas());
  }
  if (HasPeaks()) {
    v.PeakLeft = PeakText(PeakLeftdB());
    v.PeakRight = PeakText(PeakRightdB());
  }
  return v;
}

void TStereoStripAu::InvalidateIfChanged() {
  // A steady signal shows the same numbers buffer after buffer: no paint for those.
  TView v = View();
  if (FShown && *FShown == v) return;
  FShown = std::move(v);
  Invalidate();
}

int32_t TStereoStripAu::BarEnd(TCanvas& Canvas) const {
  const int32_t numberWidth = Canvas.TextWidth("+0.00");
  const int32_t x0 = kPad;
  const int32_t x1 = Width() - kPad - numberWidth - kPad;
  const int32_t mid = (x0 + x1) / 2;
  const float c = std::clamp(CorrelationValue(), -1.0f, 1.0f);
  return RoundHalfEven(mid + static_cast<long double>(c) * (x1 - 1 - mid));
}

void TStereoStripAu::ScheduleExpiry() {
  // A little after the marks go dark, in case no buffer comes to repaint the strip.
  FExpiry.start(static_cast<int>(TClipHold::kHoldMs) + 50);
}

bool TStereoStripAu::ClipLeftLit() const {
  return FReadings && FReadings->ClipLeftLit(GetTickCount32());
}

bool TStereoStripAu::ClipRightLit() const {
  return FReadings && FReadings->ClipRightLit(GetTickCount32());
}

std::string TStereoStripAu::CorrelationText(float Value) {
  return lumi::CorrelationText(Value);
}

std::string TStereoStripAu::PeakText(float dB) {
  if (!std::isfinite(dB)) return "-inf dBFS";
  char text[24];
  // As with the correlation, never "-0.0".
  std::snprintf(text, sizeof text, "%.1f dBFS", dB > -0.05f ? 0.0 : static_cast<double>(dB));
  return text;
}

void TStereoStripAu::FillBackground(TCanvas& Canvas) {
  if (FColours) {
    FBackgroundColour = FColours->BackgroundColour();
    Canvas.Brush.Color = FBackgroundColour;
  }
  TFlickerlessBorderedCustomControl::FillBackground(Canvas);
}

void TStereoStripAu::DrawContents(TCanvas& Canvas) {
  const TColor grid = FColours ? FColours->GridColour : GridColour;
  const TColor trace = FColours ? FColours->TraceColour() : TraceColour;
  Canvas.Pen.Style = psSolid;
  DrawBar(Canvas, grid, trace);
  const int32_t half = Width() / 2;
  const bool peaks = HasPeaks();
  DrawChannel(Canvas, 0, kRowTop, "L", peaks ? std::optional(PeakLeftdB()) : std::nullopt,
              ClipLeftLit(), grid, trace);
  DrawChannel(Canvas, half, kRowTop, "R", peaks ? std::optional(PeakRightdB()) : std::nullopt,
              ClipRightLit(), grid, trace);
}

void TStereoStripAu::DrawBar(TCanvas& Canvas, TColor Grid, TColor Trace) {
  const int32_t numberWidth = Canvas.TextWidth("+0.00");
  const int32_t x0 = kPad;
  const int32_t x1 = Width() - kPad - numberWidth - kPad;  // the bar's right edge, inclusive
  if (x1 - x0 < 4) return;
  const int32_t top = kBarTop;
  const int32_t bottom = kBarTop + kBarHeight - 1;
  const int32_t mid = (x0 + x1) / 2;

  if (HasCorrelation()) {
    // From 0 towards the value, inside the frame.
    const int32_t end = BarEnd(Canvas);
    const TColor background = Canvas.Brush.Color;
    Canvas.Brush.Color = Trace;
    Canvas.FillRect({std::min(mid, end), top + 2, std::max(mid, end) + 1, bottom - 1});
    Canvas.Brush.Color = background;
  }

  // The scale: a frame from −1 to +1, a tall mark at 0 and short ones at ±0.5.
  Canvas.Pen.Color = Grid;
  Canvas.MoveTo(x0, top);
  Canvas.LineTo(x1, top);
  Canvas.LineTo(x1, bottom);
  Canvas.LineTo(x0, bottom);
  Canvas.LineTo(x0, top);
  Canvas.MoveTo(mid, top - 3);
  Canvas.LineTo(mid, bottom + 4);
  for (const int32_t x : {(x0 + mid) / 2, (mid + x1) / 2}) {
    Canvas.MoveTo(x, bottom);
    Canvas.LineTo(x, bottom + 3);
  }

  if (HasCorrelation()) {
    const std::string text = CorrelationText(CorrelationValue());
    Canvas.Font.Color = Trace;
    Canvas.TextOut(Width() - kPad - Canvas.TextWidth(text),
                   top + kBarHeight / 2 - Canvas.TextHeight(text) / 2, text);
  }
}

TRect TStereoStripAu::ClipMarkRect(TCanvas& Canvas, int32_t Left, int32_t Top) const {
  const int32_t h = std::max(Canvas.TextHeight("CLIP"), 8);
  const int32_t w = Canvas.TextWidth("CLIP") + 6;
  const int32_t right = Left + Width() / 2 - kPad;  // exclusive
  return {right - w, Top, right, Top + h};
}

TRect TStereoStripAu::ClipMarkRect(int Channel) {
  return ClipMarkRect(BitmapCanvas(), Channel == 0 ? 0 : Width() / 2, kRowTop);
}

int32_t TStereoStripAu::MinimumWidth() {
  TCanvas& canvas = BitmapCanvas();
  // The widest peak: a 16-bit sample reads no lower than -90.3 dBFS, so two digits before
  // the point at most, and digits need not be equally wide.
  int32_t peak = std::max(canvas.TextWidth(PeakText(-INFINITY)), canvas.TextWidth(PeakText(0)));
  for (char d = '0'; d <= '9'; ++d) {
    const std::string digits{'-', d, d, '.', d};
    peak = std::max(peak, canvas.TextWidth(digits + " dBFS"));
  }
  const int32_t name = std::max(canvas.TextWidth("L"), canvas.TextWidth("R"));
  const int32_t mark = canvas.TextWidth("CLIP") + 6;
  // Each half, as DrawChannel lays it out: name, peak and clip mark, kPad around each.
  const int32_t half = kPad + name + kPad + peak + kPad + mark + kPad;
  // The bar, as DrawBar draws it: at least kMinimumBar long, then its number.
  const int32_t bar = kPad + kMinimumBar + kPad + canvas.TextWidth("+0.00") + kPad;
  return std::max(2 * half, bar);
}

void TStereoStripAu::DrawChannel(TCanvas& Canvas, int32_t Left, int32_t Top, const char* Name,
                                 std::optional<float> Peak, bool Lit, TColor Grid, TColor Trace) {
  int32_t x = Left + kPad;
  Canvas.Font.Color = Grid;
  Canvas.TextOut(x, Top, Name);
  x += Canvas.TextWidth(Name) + kPad;
  if (Peak) {
    Canvas.Font.Color = Trace;
    Canvas.TextOut(x, Top, PeakText(*Peak));
  }

  // The clip mark at the right end of the channel's half: a frame, filled red while lit.
  const TRect mark = ClipMarkRect(Canvas, Left, Top);
  const int32_t left = mark.Left, right = mark.Right, h = mark.Bottom - mark.Top;
  if (left <= x) return;
  if (Lit) {
    const TColor background = Canvas.Brush.Color;
    const TColor red = ClipColourFor(background);
    Canvas.Brush.Color = red;
    Canvas.FillRect(mark);
    Canvas.Font.Color = Luma(red) < 128 ? clWhite : clBlack;
    Canvas.TextOut(left + 3, Top, "CLIP");
    Canvas.Brush.Color = background;
  } else {
    Canvas.Pen.Color = Grid;
    Canvas.MoveTo(left, Top);
    Canvas.LineTo(right - 1, Top);
    Canvas.LineTo(right - 1, Top + h - 1);
    Canvas.LineTo(left, Top + h - 1);
    Canvas.LineTo(left, Top);
  }
}

}  // namespace lumi
