#include "displays/LevelMeterAu.h"

#include <QLabel>
#include <QPalette>
#include <cstdlib>

#include "displays/DisplayMath.h"
#include "platform/TickCount.h"

namespace lumi {

namespace {

QWidget* FindLabel(QWidget* Parent, const std::string& Name) {
  return Parent->findChild<QWidget*>(QString::fromStdString(Name), Qt::FindDirectChildrenOnly);
}

}  // namespace

TLevelMeterAu::TLevelMeterAu(QWidget* Owner)
    : TFlickerlessBorderedCustomControl(Owner),
      DelayTimer(new QTimer(this)),
      FLastPaintTick(GetTickCount32()) {
  // Not in the initialiser list: these follow MindB, which is declared after the levels.
  FLeftdB = static_cast<float>(FMindB);
  FRightdB = static_cast<float>(FMindB);
  FShownLeftdB = static_cast<float>(FMindB);
  FShownRightdB = static_cast<float>(FMindB);
  DelayTimer->setInterval(125);
  connect(DelayTimer, &QTimer::timeout, this, &TLevelMeterAu::DelayTimerTimer);
}

TLevelMeterAu::~TLevelMeterAu() {
  DelayTimer->disconnect(this);
  delete DelayTimer;
  DelayTimer = nullptr;
}

void TLevelMeterAu::SetLeftdB(float Value) {
  FLeftdB = Value;
  Invalidate();
}

void TLevelMeterAu::SetRightdB(float Value) {
  FRightdB = Value;
  Invalidate();
}

void TLevelMeterAu::DropToFloor() {
  FLeftdB = FRightdB = FShownLeftdB = FShownRightdB = static_cast<float>(FMindB);
  Invalidate();
}

void TLevelMeterAu::SetMaxdB(int32_t Value) {
  FMaxdB = Value;
  Invalidate();
}

void TLevelMeterAu::SetMindB(int32_t Value) {
  FMindB = Value;
  Invalidate();
}

void TLevelMeterAu::SetIntervaldB(int32_t Value) {
  FIntervaldB = Value;
  Invalidate();
}

void TLevelMeterAu::SetBarColour(TColor Value) {
  FBarColour = Value;
  Invalidate();
}

int32_t TLevelMeterAu::DBToY(float Level) const {
  return LevelToRow(Level, FMaxdB, FMindB, FInnerHeight);
}

void TLevelMeterAu::DelayTimerTimer() {
  DelayTimer->stop();
  Invalidate();
}

// The scale values are the multiples of IntervaldB from MaxdB down to MindB. A step of
// zero or less gives no scale at all (it would divide by zero or never end).
template <typename F>
void TLevelMeterAu::ForEachScaleLabel(F&& Visit) const {
  const int64_t step = FIntervaldB;
  if (step <= 0) return;
  int64_t q = int64_t{FMaxdB} / step;
  if (int64_t{FMaxdB} % step != 0 && FMaxdB < 0) --q;  // round down to a multiple
  const std::string prefix = objectName().toStdString() + "_";
  for (int64_t v = q * step; v >= FMindB; v -= step) {
    Visit(static_cast<int32_t>(v), prefix + std::to_string(std::llabs(v / step)));
  }
}

std::string TLevelMeterAu::ChannelLabelName(int i) const {
  return objectName().toStdString() + (i == 0 ? "_L" : "_R");
}

void TLevelMeterAu::PlaceChannelLabel(QWidget* Label, int i) const {
  const int64_t left = int64_t{Left()} + (int64_t{3 * i + 1} * Width()) / 6;
  const int64_t top = int64_t{Top()} + Height() + 2;
  Label->move(ClampToInt32(left), ClampToInt32(top));
}

void TLevelMeterAu::CreateLabels() {
  if (FLabelsCreated) return;
  QWidget* parent = parentWidget();
  if (parent == nullptr) return;

  const int32_t left = ClampToInt32(int64_t{Left()} + Width() + 2);
  ForEachScaleLabel([&](int32_t v, const std::string& name) {
    // A range holding both +k and -k steps would name two labels alike; the second is
    // left out so that lookups by name stay unambiguous.
    if (FindLabel(parent, name) != nullptr) return;
    auto* label = new QLabel(QString::number(v), parent);
    label->setObjectName(QString::fromStdString(name));
    label->adjustSize();
    label->move(left, ClampToInt32(int64_t{DBToY(static_cast<float>(v))} + Top() - 5));
    label->show();
  });

  for (int i = 0; i < 2; ++i) {
    auto* label = new QLabel(i == 0 ? "L" : "R", parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, i == 0 ? QColor(0, 0, 255) : QColor(255, 0, 0));
    label->setPalette(palette);
    label->setObjectName(QString::fromStdString(ChannelLabelName(i)));
    label->adjustSize();
    PlaceChannelLabel(label, i);
    label->show();
  }
  FLabelsCreated = true;
}

void TLevelMeterAu::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  TFlickerlessBorderedCustomControl::SetBounds(Left, Top, Width, Height);
  if (!FLabelsCreated) return;
  QWidget* parent = parentWidget();
  if (parent == nullptr) return;
  const int32_t left = ClampToInt32(int64_t{this->Left()} + this->Width() + 2);
  ForEachScaleLabel([&](int32_t v, const std::string& name) {
    if (QWidget* label = FindLabel(parent, name)) {
      label->move(left, ClampToInt32(int64_t{DBToY(static_cast<float>(v))} + this->Top() - 5));
    }
  });
  for (int i = 0; i < 2; ++i) {
    if (QWidget* label = FindLabel(parent, ChannelLabelName(i))) PlaceChannelLabel(label, i);
  }
}

void TLevelMeterAu::DrawContents(TCanvas& Canvas) {
  // Between BeginUpdate and EndUpdate the pair of levels may be half written.
  if (FUpdateCount > 0) return;
  DelayTimer->stop();

  const uint32_t now = GetTickCount32();
  const float fall = MeterFall(FDecayRate, FLastPaintTick, now);
  FShownLeftdB = static_cast<float>(static_cast<long double>(FShownLeftdB) - fall);
  FShownRightdB = static_cast<float>(static_cast<long double>(FShownRightdB) - fall);
  // Strictly greater: a level that is not a number never replaces the shown one.
  if (FLeftdB > FShownLeftdB) FShownLeftdB = FLeftdB;
  if (FRightdB > FShownRightdB) FShownRightdB = FRightdB;
  FLastPaintTick = now;

  Canvas.Brush.Color = FBarColour;
  const int32_t W = FInnerWidth;
  const int32_t mid = (W + 1) / 2;
  const int32_t bottom = FInnerRect.Bottom;
  Canvas.FillRect({3, DBToY(FShownLeftdB), mid - 2, bottom});
  Canvas.FillRect({mid + 2, DBToY(FShownRightdB), W - 2, bottom});

  // Scale lines over the bars, strictly inside the range: none at MaxdB or MindB.
  Canvas.Pen.Color = clSilver;
  const int64_t step = FIntervaldB;
  if (step > 0) {
    const int64_t start = ((int64_t{FMindB} - step) / step) * step + step;
    for (int64_t v = start + step; v < FMaxdB; v += step) {
      const int32_t y = DBToY(static_cast<float>(v));
      Canvas.MoveTo(1, y);
      Canvas.LineTo(Width() - 1, y);
    }
  }

  // Keep falling while a bar is at or above the floor; enabling restarts the 125 ms.
  if (static_cast<long double>(FShownLeftdB) >= FMindB ||
      static_cast<long double>(FShownRightdB) >= FMindB) {
    DelayTimer->start();
  }
}

}  // namespace lumi
