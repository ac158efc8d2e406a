#include "displays/LoudnessPanelAu.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <functional>

#include "displays/LumivaneAu.h"

namespace lumi {

namespace {
constexpr int32_t kPad = 6;
constexpr int32_t kTop = 3;
constexpr int32_t kLargePoints = 16;
}  // namespace

TLoudnessPanelAu::TLoudnessPanelAu(QWidget* Owner)
    : TFlickerlessBorderedCustomControl(Owner), FLargeText(CreateTextEngine(kLargePoints, true)) {
  setCursor(Qt::PointingHandCursor);  // a click resets
}

TLoudnessPanelAu::~TLoudnessPanelAu() = default;

void TLoudnessPanelAu::SetReadings(const TReadings* Readings) {
  FReadings = Readings;
  Refresh();
}

void TLoudnessPanelAu::SetTarget(double TargetLUFS) {
  FTarget = TargetLUFS;
  Refresh();
}

void TLoudnessPanelAu::Refresh() {
  InvalidateIfChanged();
}

TColor TLoudnessPanelAu::Trace() const {
  return FColours ? FColours->TraceColour() : TraceColour;
}

TColor TLoudnessPanelAu::Grid() const {
  return FColours ? FColours->GridColour : GridColour;
}

TLoudnessPanelAu::TView TLoudnessPanelAu::View() const {
  TView v;
  v.Target = FTarget;
  const TLoudness* l = Loudness();
  const std::optional<double> m = l ? l->MomentaryLUFS() : std::nullopt;
  const std::optional<double> s = l ? l->ShortTermLUFS() : std::nullopt;
  const std::optional<double> i = l ? l->IntegratedLUFS() : std::nullopt;
  const std::optional<double> tp =
      l ? MaxTruePeak(l->TruePeakLeftdBTP(), l->TruePeakRightdBTP()) : std::nullopt;
  v.Momentary = LufsText(m);
  v.ShortTerm = LufsText(s);
  v.Integrated = LufsText(i);
  v.Range = LuText(l ? l->LoudnessRangeLU() : std::nullopt);
  v.TruePeak = DbtpText(tp);
  const TColor trace = Trace();
  v.MomentaryColour = ZoneColour(ZoneOf(m, FTarget), trace);
  v.ShortTermColour = ZoneColour(ZoneOf(s, FTarget), trace);
  v.IntegratedColour = ZoneColour(ZoneOf(i, FTarget), trace);
  v.TruePeakColour =
      TruePeakColour(tp, trace, FColours ? FColours->BackgroundColour() : FBackgroundColour);
  if (l) {
    v.HistoryStep = l->Frames() / TLoudness::kHistoryStepFrames;
    v.HistoryCount = l->HistoryCount();
  }
  return v;
}

void TLoudnessPanelAu::InvalidateIfChanged() {
  // Steady readings give the same panel buffer after buffer: no paint for those.
  TView v = View();
  if (FShown && *FShown == v) return;
  FShown = std::move(v);
  Invalidate();
}

TRect TLoudnessPanelAu::GraphRect() {
  const int32_t top = kTop + FLargeText->TextHeight("0") + 1 + BitmapCanvas().TextHeight("0") + 3;
  return {kPad, top, std::max(Width() - kPad, kPad), std::max(Height() - 4, top)};
}

void TLoudnessPanelAu::FillBackground(TCanvas& Canvas) {
  if (FColours) {
    FBackgroundColour = FColours->BackgroundColour();
    Canvas.Brush.Color = FBackgroundColour;
  }
  TFlickerlessBorderedCustomControl::FillBackground(Canvas);
}

int32_t TLoudnessPanelAu::MinimumWidth() {
  TCanvas& canvas = BitmapCanvas();
  // The widest of a unit's figures with two digits before the point; digits need not be
  // equally wide.
  auto widest = [](const std::function<int32_t(const std::string&)>& width, const char* Sign,
                   const char* Unit) {
    int32_t most = 0;
    for (char d = '0'; d <= '9'; ++d)
      most = std::max(most, width(std::string(Sign) + d + d + '.' + d + ' ' + Unit));
    return most;
  };
  const auto small = [&](const std::string& t) { return canvas.TextWidth(t); };
  const auto large = [&](const std::string& t) { return FLargeText->TextWidth(t); };
  // Momentary and short-term: a half each.
  const int32_t half = kPad + canvas.TextWidth("S") + 4 + widest(large, "-", "LUFS") + kPad;
  // The row: its columns start at 0, 3/8 and 11/16 of the inner width.
  const int32_t integrated = canvas.TextWidth("I") + 4 + widest(small, "-", "LUFS") + kPad;
  const int32_t range = canvas.TextWidth("LRA") + 4 + widest(small, "", "LU") + kPad;
  const int32_t peak = canvas.TextWidth("TP") + 4 + widest(small, "-", "dBTP") + kPad;
  const int32_t inner = std::max({integrated * 8 / 3 + 1, range * 16 / 5 + 1, peak * 16 / 5 + 1});
  return std::max(2 * half, inner + 2 * kPad);
}

void TLoudnessPanelAu::DrawContents(TCanvas& Canvas) {
  const TView v = View();
  const TColor grid = Grid();
  const int32_t largeHeight = FLargeText->TextHeight("0");
  const int32_t smallHeight = Canvas.TextHeight("0");

  // Momentary and short-term, each a small name and a large figure, side by side.
  const struct {
    const char* Name;
    const std::string& Text;
    TColor Colour;
    int32_t Left;
  } large[] = {{"M", v.Momentary, v.MomentaryColour, kPad},
               {"S", v.ShortTerm, v.ShortTermColour, Width() / 2}};
  for (const auto& f : large) {
    Canvas.Font.Color = grid;
    Canvas.TextOut(f.Left, kTop + largeHeight - smallHeight - 2, f.Name);
    const int32_t x = f.Left + Canvas.TextWidth(f.Name) + 4;
    Canvas.SetTextEngine(FLargeText.get());
    Canvas.Font.Color = f.Colour;
    Canvas.TextOut(x, kTop, f.Text);
    Canvas.SetTextEngine(&TextEngine());
  }

  // Integrated, range and true peak in a row of three columns.
  const int32_t rowTop = kTop + largeHeight + 1;
  const int32_t inner = Width() - 2 * kPad;
  const struct {
    const char* Name;
    const std::string& Text;
    TColor Colour;
    int32_t Left;
  } row[] = {{"I", v.Integrated, v.IntegratedColour, kPad},
             {"LRA", v.Range, Trace(), kPad + inner * 3 / 8},
             {"TP", v.TruePeak, v.TruePeakColour, kPad + inner * 11 / 16}};
  for (const auto& f : row) {
    Canvas.Font.Color = grid;
    Canvas.TextOut(f.Left, rowTop, f.Name);
    Canvas.Font.Color = f.Colour;
    Canvas.TextOut(f.Left + Canvas.TextWidth(f.Name) + 4, rowTop, f.Text);
  }
  DrawGraph(Canvas, GraphRect());
}

void TLoudnessPanelAu::DrawGraph(TCanvas& Canvas, const TRect& Graph) {
  const int32_t w = Graph.Right - Graph.Left, h = Graph.Bottom - Graph.Top;
  if (w < 2 || h < 4) return;
  const double top = FTarget + kGraphAboveLU, span = kGraphAboveLU + kGraphBelowLU;
  auto yOf = [&](double lufs) {
    const double f = std::clamp((top - lufs) / span, 0.0, 1.0);
    return Graph.Top + static_cast<int32_t>(std::lround(f * (h - 1)));
  };
  const TColor background = Canvas.Brush.Color;
  const TColor trace = Trace();
  // One column per value, newest at the right edge: as many of the last values as fit.
  if (const TLoudness* l = Loudness()) {
    const int32_t count = l->HistoryCount();
    const int32_t shown = std::min(count, w);
    for (int32_t k = 0; k < shown; ++k) {
      const std::optional<double> value = l->History(count - shown + k);
      if (!value) continue;
      const int32_t x = Graph.Right - shown + k;
      Canvas.Brush.Color = ZoneColour(ZoneOf(value, FTarget), trace);
      Canvas.FillRect({x, yOf(*value), x + 1, Graph.Bottom});
    }
  }
  Canvas.Brush.Color = background;
  // The scale: a base line, and the target as a dotted line across.
  const TColor grid = Grid();
  Canvas.Pen.Color = grid;
  Canvas.Pen.Style = psSolid;
  Canvas.MoveTo(Graph.Left, Graph.Bottom - 1);
  Canvas.LineTo(Graph.Right, Graph.Bottom - 1);
  Canvas.Pen.Style = psDot;
  const int32_t target = yOf(FTarget);
  Canvas.MoveTo(Graph.Left, target);
  Canvas.LineTo(Graph.Right, target);
  Canvas.Pen.Style = psSolid;
}

void TLoudnessPanelAu::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnReset)
    OnReset();
  TFlickerlessBorderedCustomControl::mouseReleaseEvent(Event);
}

}  // namespace lumi
