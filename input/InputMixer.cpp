#include "input/InputMixer.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <exception>
#include <mutex>

#include "platform/ExceptionHandler.h"
#include "platform/MixerService.h"

namespace lumi {

namespace {
constexpr int kEmptyHeight = TInputMixer2::kLeastHeight;
constexpr int kLineStep = 20;      // from one box to the next
constexpr int kFirstLineTop = 18;  // below the caption
constexpr int kLineLeft = 5;
constexpr int kLineHeight = 15;
constexpr int kLineExtraWidth = 20;  // the check mark and the gap before the caption
constexpr int kScrollWidth = 14;
constexpr int kRightMargin = 4;
}  // namespace

struct TInputMixer2::Relay {
  std::mutex Lock;
  TInputMixer2* Target = nullptr;  // null once the box is gone
  bool Queued = false;             // a rescan is on its way to the window thread
};

TInputMixer2::TInputMixer2(QWidget* Owner) : QGroupBox(Owner), FRelay(std::make_shared<Relay>()) {
  FRelay->Target = this;
  FRetired = new QWidget(this);
  FRetired->setObjectName("RetiredInputs");
  FRetired->hide();
  FScroll = new QScrollBar(Qt::Vertical, this);
  FScroll->setObjectName("InputScroll");
  FScroll->hide();
  connect(FScroll, &QScrollBar::valueChanged, this, [this] { LayOutLines(); });
}

TInputMixer2::~TInputMixer2() {
  // The service may still call from its own thread; from now on such calls do nothing.
  std::lock_guard lock(FRelay->Lock);
  FRelay->Target = nullptr;
}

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
    Listen();
  }
  QGroupBox::showEvent(event);
}

void TInputMixer2::Listen() {
  MixerService().SetOnChange([relay = FRelay] {
    // Any thread: one rescan is queued on the window thread however many changes come. The
    // call is a member of the box, not a closure: the window thread then reads nothing this
    // thread wrote but under the relay's lock (Qt's queue hands it over where the thread
    // sanitizer cannot see).
    std::lock_guard lock(relay->Lock);
    if (!relay->Target || relay->Queued) return;
    relay->Queued = true;
    QMetaObject::invokeMethod(relay->Target, &TInputMixer2::QueuedRescan, Qt::QueuedConnection);
  });
}

void TInputMixer2::QueuedRescan() {
  {
    std::lock_guard lock(FRelay->Lock);
    FRelay->Queued = false;
  }
  RunGuarded([this] {
    Rescan();
    if (OnListChange) OnListChange();
  });
}

void TInputMixer2::Untick() {
  FChosen = false;
  for (QCheckBox* box : findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QSignalBlocker quiet(box);
    box->setChecked(false);
  }
}

TInputMixer2::ScanResult TInputMixer2::Scan() {
  ScanResult result;
  IMixerService& mixer = MixerService();
  const uint32_t count = mixer.GetNumDevs();
  for (uint32_t device = 0; device < count; ++device) {
    // A device that cannot be read or opened ends the scan, and the caption keeps its name.
    TMixerCaps caps;
    if (mixer.GetDevCaps(device, caps) != 0) break;
    result.Title = LiteralCaption(" " + caps.szPname + " ");
    MixerHandle handle = 0;
    if (mixer.Open(handle, device) != 0) break;
    for (uint32_t destination = 0; destination < caps.cDestinations; ++destination) {
      TMixerLine line;
      line.dwDestination = destination;
      line.dwSource = 0;
      if (mixer.GetLineInfo(handle, line) != 0) break;
      if (line.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN) {
        result.Title = QStringLiteral(" Select input ");
        result.Lines.emplace_back(static_cast<int32_t>(line.Target.dwDeviceID),
                                  line.Target.szPname);
        break;  // one box a device, for its first capture line
      }
    }
    mixer.Close(handle);
  }
  return result;
}

void TInputMixer2::CreateWnd() {
  FLineCount = 0;
  resize(width(), kEmptyHeight);
  Apply(Scan());
}

void TInputMixer2::Apply(const ScanResult& result) {
  if (result.Title) setTitle(*result.Title);
  for (const auto& [tag, caption] : result.Lines) AddLine(tag, caption);
  LayOutLines();
}

void TInputMixer2::Rescan() {
  const ScanResult result = Scan();
  const auto boxes = findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly);
  bool same = static_cast<size_t>(boxes.size()) == result.Lines.size() &&
              (!result.Title || *result.Title == title());
  for (size_t i = 0; same && i < result.Lines.size(); ++i)
    same = TagOf(boxes[static_cast<qsizetype>(i)]) == result.Lines[i].first &&
           boxes[static_cast<qsizetype>(i)]->toolTip() ==
               QString::fromStdString(result.Lines[i].second);
  if (same) return;
  // This may run while one of the boxes is still in its click (the owner's handler showing an
  // error box runs a nested event loop): the old boxes leave the list now, hidden under
  // FRetired, and go to the event loop for deletion once no click is running. A deleteLater
  // made inside that nested loop would run there, under the click.
  for (QCheckBox* box : boxes) box->setParent(FRetired);
  if (FClicksRunning == 0) DeleteRetired();
  FLineCount = 0;
  FScroll->setValue(0);
  Apply(result);
  if (FChosen) Select(FTag);
}

void TInputMixer2::DeleteRetired() {
  for (QObject* box : FRetired->children()) box->deleteLater();
}

void TInputMixer2::AddLine(int32_t tag, const std::string& caption) {
  auto* box = new QCheckBox(this);
  box->setObjectName(QString::fromLatin1(kLineNamePrefix) + QString::number(FLineCount));
  const QString name = QString::fromStdString(caption);
  const int boxWidth = QFontMetrics(font()).horizontalAdvance(name) + kLineExtraWidth;
  box->setGeometry(kLineLeft, kFirstLineTop + kLineStep * FLineCount, boxWidth, kLineHeight);
  box->setText(LiteralCaption(caption));
  box->setToolTip(name);
  box->setProperty(kTagProperty, tag);
  box->setChecked(false);
  connect(box, &QCheckBox::clicked, this, [this, box] {
    const QPointer<TInputMixer2> self(this);  // the handler's loop might close the window
    ++FClicksRunning;
    // An error from the owner's handler ends here, as for every event handler.
    try {
      LineClick(box);
    } catch (const std::exception& e) {
      HandleException(e);
    } catch (...) {
      ShowError("An unexpected error occurred.");
    }
    if (self && --FClicksRunning == 0) DeleteRetired();
  });
  box->show();  // boxes added while the group box is on screen do not show by themselves
  ++FLineCount;
}

void TInputMixer2::SetHeightLimit(int pixels) {
  if (pixels == FHeightLimit) return;
  FHeightLimit = pixels;
  LayOutLines();
}

void TInputMixer2::LayOutLines() {
  if (FLayingOut) return;
  FLayingOut = true;
  const int rows = FLineCount;
  const int natural = rows <= 1 ? kEmptyHeight : kEmptyHeight + kLineStep * (rows - 1);
  const int limit = FHeightLimit > 0 ? std::max(FHeightLimit, kEmptyHeight) : natural;
  const int h = std::min(natural, limit);
  if (FScanned && height() != h) resize(width(), h);
  const int visible = 1 + (h - kEmptyHeight) / kLineStep;
  const bool scrolls = rows > visible;
  {
    const QSignalBlocker quiet(FScroll);
    FScroll->setRange(0, scrolls ? rows - visible : 0);
    FScroll->setPageStep(visible);
    FScroll->setGeometry(width() - kScrollWidth - kRightMargin, kFirstLineTop, kScrollWidth,
                         h - kFirstLineTop - kRightMargin);
  }
  FScroll->setVisible(scrolls);
  const int first = scrolls ? FScroll->value() : 0;
  const int room = width() - kLineLeft - kRightMargin - (scrolls ? kScrollWidth + 2 : 0);
  const QFontMetrics metrics(font());
  const auto boxes = findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly);
  for (qsizetype i = 0; i < boxes.size(); ++i) {
    QCheckBox* box = boxes[i];
    const int row = static_cast<int>(i) - first;
    const QString name = box->toolTip();
    const int natural = metrics.horizontalAdvance(name) + kLineExtraWidth;
    // Only a caption that does not fit changes from its full text, and only in a fitted list.
    const int w = FHeightLimit > 0 && room > kLineExtraWidth && natural > room ? room : natural;
    const QString shown =
        w < natural ? metrics.elidedText(name, Qt::ElideRight, w - kLineExtraWidth) : name;
    box->setText(LiteralCaption(shown.toStdString()));
    box->setGeometry(kLineLeft, kFirstLineTop + kLineStep * row, w, kLineHeight);
    box->setVisible(row >= 0 && row < visible);
  }
  FLayingOut = false;
}

void TInputMixer2::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  LayOutLines();
}

void TInputMixer2::wheelEvent(QWheelEvent* event) {
  if (!FScroll->isVisible()) return QGroupBox::wheelEvent(event);
  const int steps = event->angleDelta().y() / 120;
  FScroll->setValue(FScroll->value() - steps);
  event->accept();
}

void TInputMixer2::Select(int32_t tag) {
  FTag = tag;
  FChosen = true;
  for (QCheckBox* box : findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QSignalBlocker quiet(box);
    box->setChecked(TagOf(box) == tag);
  }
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
      FChosen = true;
    }
  }
  if (OnClick) OnClick(this);
}

}  // namespace lumi
