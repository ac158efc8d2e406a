#include "input/InputMixer.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QSignalBlocker>
#include <exception>

#include "platform/ExceptionHandler.h"
#include "platform/MixerService.h"

namespace lumi {

namespace {
constexpr int kEmptyHeight = 44;   // room for the caption and one box
constexpr int kLineStep = 20;      // from one box to the next
constexpr int kFirstLineTop = 18;  // below the caption
constexpr int kLineLeft = 5;
constexpr int kLineHeight = 15;
constexpr int kLineExtraWidth = 20;  // the check mark and the gap before the caption
}  // namespace

TInputMixer2::TInputMixer2(QWidget* Owner) : QGroupBox(Owner) {}

QString TInputMixer2::LiteralCaption(const std::string& text) {
  return QString::fromStdString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

int32_t TInputMixer2::TagOf(const QObject* box) {
  return box->property(kTagProperty).toInt();
}

void TInputMixer2::showEvent(QShowEvent* event) {
  if (!FScanned) {
    FScanned = true;
    CreateWnd();
  }
  QGroupBox::showEvent(event);
}

void TInputMixer2::CreateWnd() {
  FLineCount = 0;
  resize(width(), kEmptyHeight);
  IMixerService& mixer = MixerService();
  const uint32_t count = mixer.GetNumDevs();
  for (uint32_t device = 0; device < count; ++device) {
    // A device that cannot be read or opened ends the scan, and the caption keeps its name.
    TMixerCaps caps;
    if (mixer.GetDevCaps(device, caps) != 0) return;
    setTitle(LiteralCaption(" " + caps.szPname + " "));
    MixerHandle handle = 0;
    if (mixer.Open(handle, device) != 0) return;
    for (uint32_t destination = 0; destination < caps.cDestinations; ++destination) {
      TMixerLine line;
      line.dwDestination = destination;
      line.dwSource = 0;
      if (mixer.GetLineInfo(handle, line) != 0) break;
      if (line.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN) {
        setTitle(QStringLiteral(" Select input "));
        AddLine(line);
        break;  // one box a device, for its first capture line
      }
    }
    mixer.Close(handle);
  }
}

void TInputMixer2::AddLine(const TMixerLine& line) {
  auto* box = new QCheckBox(this);
  box->setObjectName(QString::fromLatin1(kLineNamePrefix) + QString::number(FLineCount));
  const QString name = QString::fromStdString(line.Target.szPname);
  const int boxWidth = QFontMetrics(font()).horizontalAdvance(name) + kLineExtraWidth;
  box->setGeometry(kLineLeft, kFirstLineTop + kLineStep * FLineCount, boxWidth, kLineHeight);
  box->setText(LiteralCaption(line.Target.szPname));
  box->setProperty(kTagProperty, static_cast<int32_t>(line.Target.dwDeviceID));
  box->setChecked(false);
  connect(box, &QCheckBox::clicked, this, [this, box] {
    // An error from the owner's handler ends here, as for every event handler.
    try {
      LineClick(box);
    } catch (const std::exception& e) {
      HandleException(e);
    }
  });
  box->show();  // boxes added while the group box is on screen do not show by themselves
  if (FLineCount > 0) resize(width(), height() + kLineStep);
  ++FLineCount;
}

void TInputMixer2::LineClick(QObject* Sender) {
  if (FDesignMode) return;
  auto* sender = qobject_cast<QCheckBox*>(Sender);
  if (!sender) return;
  const int32_t tag = TagOf(sender);
  for (QCheckBox* box : findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Changes made here must not come back as clicks.
    const QSignalBlocker quiet(box);
    box->setChecked(false);
    if (TagOf(box) == tag) {
      box->setChecked(true);
      FTag = tag;
    }
  }
  if (OnClick) OnClick(this);
}

}  // namespace lumi
