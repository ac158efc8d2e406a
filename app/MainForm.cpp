#include "app/MainForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/AboutBox.h"
#include "app/Application.h"
#include "app/ListChoice.h"
#include "app/RadioGroup.h"
#include "app/RegistryVariables.h"
#include "displays/BandCorrelationAu.h"
#include "displays/LED.h"
#include "displays/LevelMeterAu.h"
#include "displays/LoudnessPanelAu.h"
#include "displays/LumivaneAu.h"
#include "displays/StereoStripAu.h"
#include "input/InputMixer.h"
#include "platform/ColourDialog.h"
#include "platform/Diagnostics.h"
#include "platform/ExceptionHandler.h"
#include "platform/MixerLauncher.h"
#include "platform/MixerService.h"
#include "platform/TickCount.h"
#include "platform/VersionInfo.h"

namespace lumi {

namespace {

constexpr TColor kLedOpen = clLime;      // bright green
constexpr TColor kLedClosed = 0x008000;  // dark green
constexpr int32_t kDefaultBackground = 0x404040;
constexpr int32_t kDefaultGrid = clLime;
constexpr int32_t kDefaultTrace = 0xC0FFFF;
// The afterglow choices as stored: Short, Medium (the default) and Long, in milliseconds.
constexpr int32_t kAfterglowMs[3] = {100, 400, 1500};
// Space between the display and the correlation strip under it.
constexpr int kStripGap = 6;
// The display's least side with the loudness panel under it: still a figure to read.
constexpr int kLeastSideUnderThePanel = 96;

// Design left edges of the controls anchored to the right edge of the client area.
constexpr int kGroupBoxAGCLeft = 366;
constexpr int kButtonRunLeft = 366;
constexpr int kButtonCloseLeft = 510;
constexpr int kInputMixerLeft = 366;
constexpr int kComboBoxColoursLeft = 366;
constexpr int kInputMixerBottomGap = 5;  // 255 + 165 of the 425-pixel design height

// The desktop's mixer: the PulseAudio volume control, or its Qt twin.
constexpr const char* kMixerWindowClass = "Pavucontrol";
constexpr const char* kMixerProgram = "pavucontrol";
constexpr const char* kMixerFallback = "pavucontrol-qt";

}  // namespace

int32_t AGCMaxGainForItem(int itemIndex) {
  switch (itemIndex) {
    case 0:
      return 3;
    case 1:
      return 10;
    case 2:
      return 30;
    case 3:
      return 100;
    case 4:
      return 300;
    case 5:
      return 1000;
    default:
      return 10;
  }
}

int32_t AGCDecayForItem(int itemIndex) {
  switch (itemIndex) {
    case 0:
      return 50;
    case 1:
      return 10;
    case 2:
      return 2;
    default:
      return 10;
  }
}

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
  CreateComponents();
  RunGuarded([this] { FormCreate(this); });
}

TFormMain::~TFormMain() {
  // The analyser writes to the meter when it closes, so it goes while the meter lives.
  if (BasicAudioAnalyser1) BasicAudioAnalyser1->SetEnabled(false);
  BasicAudioAnalyser1.reset();
  FormDestroy(this);
}

void TFormMain::CreateComponents() {
  // Handlers run the way the event loop runs them: guarded, with their component as sender.
  auto bind = [this](auto* sender, auto signal, void (TFormMain::*handler)(QObject*)) {
    connect(sender, signal, this,
            [this, sender, handler] { RunGuarded([&] { (this->*handler)(sender); }); });
  };
  auto guard = [this](void (TFormMain::*handler)(QObject*)) {
    return [this, handler](QObject* s) { RunGuarded([&] { (this->*handler)(s); }); };
  };

  setWindowTitle("Lumivane by Ardenholt");
  FClient = new QWidget(this);
  FClient->setObjectName("ClientArea");
  setCentralWidget(FClient);
  FClient->installEventFilter(this);

  MenuFile = menuBar()->addMenu("&File");
  Open1 = MenuFile->addAction("&Open...");
  Open1->setVisible(false);
  Open1->setEnabled(false);
  MenuRecordApp = MenuFile->addMenu("Record an application");
  // Current whenever it opens, and whenever the service reports a change meanwhile.
  connect(MenuRecordApp, &QMenu::aboutToShow, this,
          [this] { RunGuarded([this] { RefreshApplications(); }); });
  N1 = MenuFile->addSeparator();
  FileExit = MenuFile->addAction("E&xit");
  bind(FileExit, &QAction::triggered, &TFormMain::FileExitClick);
  MenuShow = menuBar()->addMenu("&Show");
  ShowVolumeControls = MenuShow->addAction("Volume controls...");
  ShowVolumeControls->setEnabled(false);
  bind(ShowVolumeControls, &QAction::triggered, &TFormMain::ShowVolumeControlsClick);
  N2 = MenuShow->addSeparator();
  const std::pair<QAction**, const char*> extras[] = {{&ShowCorrelation, "Correlation and peaks"},
                                                      {&ShowWholeBuffer, "Whole buffer"},
                                                      {&ShowBearingOverlay, "Bearing overlay"},
                                                      {&ShowAutomaticGain, "Automatic gain"}};
  for (const auto& [item, caption] : extras) {
    *item = MenuShow->addAction(caption);
    (*item)->setCheckable(true);
    bind(*item, &QAction::triggered, &TFormMain::ShowExtrasClick);
  }
  ShowLivePicture = MenuShow->addAction("Live picture");
  ShowLivePicture->setCheckable(true);
  bind(ShowLivePicture, &QAction::triggered, &TFormMain::ShowExtrasClick);
  MenuAfterglow = MenuShow->addMenu("Afterglow");
  auto* afterglows = new QActionGroup(this);
  for (int i = 0; i < 3; ++i) {
    AfterglowItems[i] = MenuAfterglow->addAction(AfterglowCaption(static_cast<TAfterglowTime>(i)));
    AfterglowItems[i]->setCheckable(true);
    afterglows->addAction(AfterglowItems[i]);
    bind(AfterglowItems[i], &QAction::triggered, &TFormMain::AfterglowClick);
  }
  ShowBandCorrelation = MenuShow->addAction("Correlation by frequency");
  ShowBandCorrelation->setCheckable(true);
  bind(ShowBandCorrelation, &QAction::triggered, &TFormMain::ShowExtrasClick);
  ShowLoudness = MenuShow->addAction("Loudness");
  ShowLoudness->setCheckable(true);
  bind(ShowLoudness, &QAction::triggered, &TFormMain::ShowExtrasClick);
  ResetLoudness = MenuShow->addAction("Reset loudness");
  bind(ResetLoudness, &QAction::triggered, &TFormMain::ResetLoudnessClick);
  MenuLoudnessTarget = MenuShow->addMenu("Loudness target");
  auto* targets = new QActionGroup(this);
  for (int i = 0; i < kLoudnessTargetCount; ++i) {
    LoudnessTargetItems[i] = MenuLoudnessTarget->addAction(LoudnessTargetCaption(i));
    LoudnessTargetItems[i]->setCheckable(true);
    targets->addAction(LoudnessTargetItems[i]);
    bind(LoudnessTargetItems[i], &QAction::triggered, &TFormMain::LoudnessTargetClick);
  }
  MenuHelp = menuBar()->addMenu("&Help");
  HelpAbout = MenuHelp->addAction("&About...");
  bind(HelpAbout, &QAction::triggered, &TFormMain::HelpAboutClick);

  Lumivane1 = new TLumivaneAu(FClient);
  Lumivane1->setObjectName("Lumivane1");
  Lumivane1->SetBounds(8, 8, 345, 345);
  Lumivane1->AGCMaxGain = 10;
  Lumivane1->NavigationOverlay = true;

  LevelMeter1 = new TLevelMeterAu(FClient);
  LevelMeter1->setObjectName("LevelMeter1");
  LevelMeter1->SetBounds(544, 8, 33, 193);
  LevelMeter1->SetLeftdB(-50);
  LevelMeter1->SetRightdB(-50);

  GroupBoxAGC = new QGroupBox(" AGC ", FClient);
  GroupBoxAGC->setObjectName("GroupBoxAGC");
  GroupBoxAGC->setGeometry(kGroupBoxAGCLeft, 0, 121, 190);
  RadioGroupAGCMaxGain =
      new TRadioGroup(GroupBoxAGC, " Max Gain (dB) ", {"10", "20", "30", "40", "50", "60"}, 2);
  RadioGroupAGCMaxGain->setObjectName("RadioGroupAGCMaxGain");
  RadioGroupAGCMaxGain->setGeometry(8, 16, 105, 79);
  RadioGroupAGCMaxGain->SetItemIndex(1);
  RadioGroupAGCMaxGain->OnClick = guard(&TFormMain::RadioGroupAGCMaxGainClick);
  RadioGroupAGCDecay = new TRadioGroup(GroupBoxAGC, " Decay Rate ", {"Fast", "Medium", "Slow"}, 1);
  RadioGroupAGCDecay->setObjectName("RadioGroupAGCDecay");
  RadioGroupAGCDecay->setGeometry(8, 101, 105, 79);
  RadioGroupAGCDecay->SetItemIndex(2);
  RadioGroupAGCDecay->OnClick = guard(&TFormMain::RadioGroupAGCDecayClick);
  // The gain control decays at the rate of the item shown from the start, not only after
  // a click on it.
  Lumivane1->AGCDecayPercent = AGCDecayForItem(RadioGroupAGCDecay->ItemIndex());

  ComboBoxColours = new QComboBox(FClient);
  ComboBoxColours->setObjectName("ComboBoxColours");
  ComboBoxColours->setEditable(true);
  ComboBoxColours->addItems({"Background", "Grid", "Trace", "RESET"});
  ComboBoxColours->setCurrentIndex(-1);
  ComboBoxColours->setEditText("Colours");
  ComboBoxColours->setGeometry(kComboBoxColoursLeft, 197, 91, 21);
  // Only a choice in the opened list runs an item; typing, the wheel and the arrow keys
  // over the closed box run nothing.
  bind(new TListChoice(ComboBoxColours), &TListChoice::Chosen, &TFormMain::ComboBoxColoursClick);

  ButtonRun = new QPushButton("&Start", FClient);
  ButtonRun->setObjectName("ButtonRun");
  ButtonRun->setGeometry(kButtonRunLeft, 224, 81, 25);
  bind(ButtonRun, &QPushButton::clicked, &TFormMain::ButtonRunClick);

  LEDrun = new TLED(FClient);
  LEDrun->setObjectName("LEDrun");
  LEDrun->setGeometry(472, 228, 17, 17);
  LEDrun->SetColour(kLedClosed);

  ButtonClose = new QPushButton("&Close", FClient);
  ButtonClose->setObjectName("ButtonClose");
  ButtonClose->setGeometry(kButtonCloseLeft, 224, 84, 25);
  bind(ButtonClose, &QPushButton::clicked, &TFormMain::ButtonCloseClick);

  InputMixer = new TInputMixer2(FClient);
  InputMixer->setObjectName("InputMixer");
  InputMixer->setTitle(" Select input ");
  InputMixer->setGeometry(kInputMixerLeft, 255, 228, 165);
  InputMixer->OnClick = guard(&TFormMain::InputMixerClick);
  // The applications come from the same live list as the inputs.
  InputMixer->OnListChange = [this] { RefreshApplications(); };

  BasicAudioAnalyser1 = std::make_unique<TBasicAudioAnalyser>();
  BasicAudioAnalyser1->SetAutoStart(true);
  BasicAudioAnalyser1->IgnoreFileSampleRate = false;
  BasicAudioAnalyser1->LevelMeter = LevelMeter1;
  BasicAudioAnalyser1->Readings = &FReadings;
  BasicAudioAnalyser1->SetDisplay(Lumivane1);
  BasicAudioAnalyser1->SetOnOpen([this](TWaveIn* s) { BasicAudioAnalyser1Open(s); });
  BasicAudioAnalyser1->SetOnClose([this](TWaveIn* s) { BasicAudioAnalyser1Close(s); });
  BasicAudioAnalyser1->SetOnData([this](TWaveHeader& h) {
    if (FStale) SetStale(false);
    BasicAudioAnalyser1Data(h);
    // The readings took this buffer on its way through the analyser, in every mode.
    RefreshReadings();
  });

  StereoStrip = new TStereoStripAu(FClient);
  StereoStrip->setObjectName("StereoStrip");
  StereoStrip->FollowColours(Lumivane1);
  StereoStrip->SetReadings(&FReadings);
  StereoStrip->hide();

  BandBars = new TBandCorrelationAu(FClient);
  BandBars->setObjectName("BandBars");
  BandBars->FollowColours(Lumivane1);
  BandBars->SetReadings(&FReadings);
  BandBars->hide();

  LoudnessPanel = new TLoudnessPanelAu(FClient);
  LoudnessPanel->setObjectName("LoudnessPanel");
  LoudnessPanel->FollowColours(Lumivane1);
  LoudnessPanel->SetReadings(&FReadings);
  LoudnessPanel->OnReset = [this] { RunGuarded([this] { ResetLoudnessClick(LoudnessPanel); }); };
  LoudnessPanel->hide();

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  Timer1->setTimerType(Qt::PreciseTimer);  // a coarse timer may tick up to 5% early
  bind(Timer1, &QTimer::timeout, &TFormMain::Timer1Timer);
  Timer1->start();

  // A few looks a second: a stall shows within a second and a quarter of the last buffer.
  FStallWatch = new QTimer(this);
  FStallWatch->setInterval(250);
  connect(FStallWatch, &QTimer::timeout, this, [this] { CheckDelivery(); });

  ColorDialog1 = CreateColourDialog(this);
  InputResolver = [](const std::string& wanted, std::string& inputs) {
    return MixerService().FindInput(wanted, inputs);
  };

  // The client area's design size; the menu bar comes on top of it.
  FClient->setMinimumSize(0, 0);
  resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

void TFormMain::SetColourDialog(std::unique_ptr<IColourDialog> dialog) {
  ColorDialog1 = std::move(dialog);
}

void TFormMain::FormCreate(QObject*) {
  FRunning = false;
  FLeftOffset = 0;
  FRightOffset = 0;
  FFrameTotal = 0;
  const QString caption = "Lumivane - V" +
                          QString::fromStdString(VersionReader.GetString("FileVersion")) +
                          " from Ardenholt";
  FCaption = caption;
  setWindowTitle(caption);
  SetApplicationTitle(caption);
  FColourBackground = std::make_unique<TRegistryInteger>("ColourBackground", kDefaultBackground);
  FColourGrid = std::make_unique<TRegistryInteger>("ColourGrid", kDefaultGrid);
  FColourTrace = std::make_unique<TRegistryInteger>("ColourTrace", kDefaultTrace);
  ApplyColours();
  LevelMeter1->CreateLabels();
  // The extras are written only when the user changes one: an untouched choice stays out
  // of the file and follows the default of whichever version runs.
  constexpr TRegistryWrite onChange = TRegistryWrite::SaveOnly;
  FShowCorrelation = std::make_unique<TRegistryInteger>("ShowCorrelation", 0, onChange);
  FWholeBuffer = std::make_unique<TRegistryInteger>("WholeBuffer", 0, onChange);
  FBearingOverlay = std::make_unique<TRegistryInteger>("BearingOverlay", 1, onChange);
  FAutomaticGain = std::make_unique<TRegistryInteger>("AutomaticGain", 1, onChange);
  FLivePicture = std::make_unique<TRegistryInteger>("LivePicture", 0, onChange);
  FAfterglow = std::make_unique<TRegistryInteger>("Afterglow", kAfterglowMs[1], onChange);
  FBandCorrelation = std::make_unique<TRegistryInteger>("BandCorrelation", 0, onChange);
  FLoudness = std::make_unique<TRegistryInteger>("Loudness", 0, onChange);
  FLoudnessTarget =
      std::make_unique<TRegistryInteger>("LoudnessTarget", kLoudnessTargets[0], onChange);
  ApplyExtras();
}

void TFormMain::FormDestroy(QObject*) {
  if (FDestroyed) return;
  FDestroyed = true;
  // The colours save themselves as they are freed; the extras were saved when changed.
  FColourBackground.reset();
  FColourGrid.reset();
  FColourTrace.reset();
  FShowCorrelation.reset();
  FWholeBuffer.reset();
  FBearingOverlay.reset();
  FAutomaticGain.reset();
  FLivePicture.reset();
  FAfterglow.reset();
  FBandCorrelation.reset();
  FLoudness.reset();
  FLoudnessTarget.reset();
}

void TFormMain::ShowExtrasClick(QObject*) {
  const std::pair<TRegistryInteger*, QAction*> extras[] = {
      {FShowCorrelation.get(), ShowCorrelation},
      {FWholeBuffer.get(), ShowWholeBuffer},
      {FBearingOverlay.get(), ShowBearingOverlay},
      {FAutomaticGain.get(), ShowAutomaticGain},
      {FLivePicture.get(), ShowLivePicture},
      {FBandCorrelation.get(), ShowBandCorrelation},
      {FLoudness.get(), ShowLoudness}};
  // Only the choice the user turned over is written; the others stay as the file has them.
  for (const auto& [setting, item] : extras) {
    if ((setting->Value != 0) == item->isChecked()) continue;
    setting->Value = item->isChecked() ? 1 : 0;
    setting->Save();
  }
  ApplyExtras();
}

void TFormMain::AfterglowClick(QObject*) {
  for (int i = 0; i < 3; ++i) {
    if (!AfterglowItems[i]->isChecked() || FAfterglow->Value == kAfterglowMs[i]) continue;
    FAfterglow->Value = kAfterglowMs[i];
    FAfterglow->Save();
  }
  ApplyExtras();
}

void TFormMain::LoudnessTargetClick(QObject*) {
  for (int i = 0; i < kLoudnessTargetCount; ++i) {
    if (!LoudnessTargetItems[i]->isChecked() || FLoudnessTarget->Value == kLoudnessTargets[i])
      continue;
    FLoudnessTarget->Value = kLoudnessTargets[i];
    FLoudnessTarget->Save();
  }
  ApplyLoudness();
}

void TFormMain::ResetLoudnessClick(QObject*) {
  if (!FLoudnessShown) return;
  FReadings.ResetLoudness();
  LoudnessPanel->Refresh();
}

void TFormMain::ApplyExtras() {
  const bool strip = FShowCorrelation->Value != 0;
  ShowCorrelation->setChecked(strip);
  ShowWholeBuffer->setChecked(FWholeBuffer->Value != 0);
  ShowBearingOverlay->setChecked(FBearingOverlay->Value != 0);
  ShowAutomaticGain->setChecked(FAutomaticGain->Value != 0);
  const bool live = FLivePicture->Value != 0;
  ShowLivePicture->setChecked(live);
  // Every frame is drawn in the live picture anyway; its afterglow is its alone.
  ShowWholeBuffer->setEnabled(!live);
  MenuAfterglow->menuAction()->setEnabled(live);
  // Any other stored number (a damaged value) counts as the default.
  int afterglow = 1;
  for (int i = 0; i < 3; ++i)
    if (FAfterglow->Value == kAfterglowMs[i]) afterglow = i;
  AfterglowItems[afterglow]->setChecked(true);
  Lumivane1->SetAfterglow(static_cast<TAfterglowTime>(afterglow));
  Lumivane1->SetLivePicture(live);

  Lumivane1->WholeBuffer = FWholeBuffer->Value != 0;
  // Both are only stored in the display; the repaint shows the overlay at once.
  Lumivane1->NavigationOverlay = FBearingOverlay->Value != 0;
  Lumivane1->AGC = FAutomaticGain->Value != 0;
  Lumivane1->Invalidate();

  if (strip != FStripShown) {
    FStripShown = strip;
    if (strip) StereoStrip->Refresh();
    StereoStrip->setVisible(strip);
    FormResize(this);
  }
  ApplyBandCorrelation();
  ApplyLoudness();
  ApplyMinimumSize();
}

QSize TFormMain::MinimumClientSize() {
  // The right-hand column moves with the right edge and keeps its distance to it; its
  // lowest control, the input list, needs its least height above the bottom gap.
  const int column = InputMixer->y() + TInputMixer2::kLeastHeight + kInputMixerBottomGap;
  // FormResize's rule: the display's side is the room left of the column, less 16 pixels,
  // and the height less 16 and what the strip and the bars take below it. With no extra
  // asking for more, the display keeps the side that the column's least height leaves it,
  // so that the window's least width does not cut it below what its least height gives.
  int side = column - Lumivane1->Top() - 16;
  // The width the strip's texts and the band labels need: the display's, or with the
  // loudness panel the left column's, which all three span then.
  int texts = 0;
  if (FStripShown) texts = std::max(texts, static_cast<int>(StereoStrip->MinimumWidth()));
  if (FBandsShown) texts = std::max(texts, static_cast<int>(BandBars->MinimumWidth()));
  if (FLoudnessShown) {
    texts = std::max(texts, static_cast<int>(LoudnessPanel->MinimumWidth()));
    // Under three extras the display gives up the column's height: a square that still
    // shows a figure is enough.
    side = kLeastSideUnderThePanel;
  } else {
    side = std::max(side, texts);
  }
  const int strip = FStripShown ? TStereoStripAu::kStripHeight + kStripGap : 0;
  const int bars = FBandsShown ? TBandCorrelationAu::kBarsHeight + kStripGap : 0;
  const int panel = FLoudnessShown ? TLoudnessPanelAu::kPanelHeight + kStripGap : 0;
  const int columnLeft =
      std::min({kGroupBoxAGCLeft, kButtonRunLeft, kInputMixerLeft, kComboBoxColoursLeft});
  const int width = kClientWidth - columnLeft + Lumivane1->Left() + std::max(side, texts) + 16;
  const int height = Lumivane1->Top() + side + 16 + strip + bars + panel;
  return {width, std::max(height, column)};
}

void TFormMain::ApplyMinimumSize() {
  const QSize least = MinimumClientSize();
  if (FClient->minimumSize() == least) return;
  FClient->setMinimumSize(least);
  // The window takes the client's minimum at once (and grows to it), not at the next layout.
  if (layout() != nullptr) layout()->activate();
}

void TFormMain::ApplyBandCorrelation() {
  const bool bands = FBandCorrelation->Value != 0;
  ShowBandCorrelation->setChecked(bands);
  if (bands == FBandsShown) return;
  FBandsShown = bands;
  // Their transforms run only while the bars are shown; shown again they start afresh.
  FReadings.SetBands(bands);
  BandBars->Refresh();
  BandBars->setVisible(bands);
  FormResize(this);
}

void TFormMain::ApplyLoudness() {
  const bool on = FLoudness->Value != 0;
  ShowLoudness->setChecked(on);
  ResetLoudness->setEnabled(on);
  MenuLoudnessTarget->menuAction()->setEnabled(on);
  // Any other stored number (a damaged value) counts as the first target.
  const int target = LoudnessTargetIndex(FLoudnessTarget->Value);
  LoudnessTargetItems[target]->setChecked(true);
  LoudnessPanel->SetTarget(kLoudnessTargets[target]);
  if (on == FLoudnessShown) return;
  FLoudnessShown = on;
  // Measured only while shown; shown again it starts afresh.
  FReadings.SetLoudness(on);
  LoudnessPanel->Refresh();
  LoudnessPanel->setVisible(on);
  FormResize(this);
}

void TFormMain::ApplyColours() {
  Lumivane1->SetBackgroundColour(static_cast<TColor>(FColourBackground->Value));
  Lumivane1->GridColour = static_cast<TColor>(FColourGrid->Value);
  Lumivane1->SetTraceColour(static_cast<TColor>(FColourTrace->Value));
  StereoStrip->Invalidate();  // it draws in the display's colours
  BandBars->Invalidate();
  LoudnessPanel->Invalidate();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FClient && event->type() == QEvent::Resize) {
    ApplyAnchors();
    RunGuarded([this] { FormResize(this); });
    // The input list ends above the bottom edge as designed; more inputs scroll.
    InputMixer->SetHeightLimit(FClient->height() - InputMixer->y() - kInputMixerBottomGap);
  }
  return QMainWindow::eventFilter(watched, event);
}

void TFormMain::ApplyAnchors() {
  // Right-anchored controls keep their distance to the right edge of the client area.
  const int dx = FClient->width() - kClientWidth;
  GroupBoxAGC->move(kGroupBoxAGCLeft + dx, GroupBoxAGC->y());
  ButtonRun->move(kButtonRunLeft + dx, ButtonRun->y());
  ButtonClose->move(kButtonCloseLeft + dx, ButtonClose->y());
  InputMixer->move(kInputMixerLeft + dx, InputMixer->y());
  // Anchored too: left where it was, a widened window would put it over the display.
  ComboBoxColours->move(kComboBoxColoursLeft + dx, ComboBoxColours->y());
}

void TFormMain::FormResize(QObject*) {
  // With the correlation strip on, its height stays free below the display.
  const int strip = FStripShown ? TStereoStripAu::kStripHeight + kStripGap : 0;
  // So does the height of the bars by frequency, below the strip.
  const int bars = FBandsShown ? TBandCorrelationAu::kBarsHeight + kStripGap : 0;
  // And the loudness panel's, below them all; it spans the column the display may fill.
  const int panel = FLoudnessShown ? TLoudnessPanelAu::kPanelHeight + kStripGap : 0;
  const int column = ButtonRun->x() - 16 - Lumivane1->Left();
  const int side =
      std::min(column, FClient->height() - 16 - Lumivane1->Top() - strip - bars - panel);
  Lumivane1->SetHeight(side);
  Lumivane1->SetWidth(side);
  // The strip and the bars are as wide as the display; with the panel too the display gets
  // so narrow that their figures and labels would crowd, so all three span the column.
  const int wide = FLoudnessShown ? column : side;
  if (FStripShown)
    StereoStrip->SetBounds(Lumivane1->Left(), Lumivane1->Top() + side + kStripGap, wide,
                           TStereoStripAu::kStripHeight);
  if (FBandsShown)
    BandBars->SetBounds(Lumivane1->Left(), Lumivane1->Top() + side + strip + kStripGap, wide,
                        TBandCorrelationAu::kBarsHeight);
  if (FLoudnessShown)
    LoudnessPanel->SetBounds(Lumivane1->Left(), Lumivane1->Top() + side + strip + bars + kStripGap,
                             column, TLoudnessPanelAu::kPanelHeight);
  LevelMeter1->CreateLabels();
  LevelMeter1->SetLeft(ButtonClose->x() + (ButtonClose->width() - LevelMeter1->Width()) / 2);
  LEDrun->move((ButtonRun->x() + ButtonRun->width() + ButtonClose->x() - LEDrun->width()) / 2,
               LEDrun->y());
}

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  RunGuarded([this] { FormShow(this); });
}

void TFormMain::FormShow(QObject*) {
  ShowVolumeControls->setEnabled(true);
  RefreshApplications();
  diag::WindowShown();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  bool CanClose = true;
  RunGuarded([&] { FormCloseQuery(this, CanClose); });
  if (CanClose) {
    event->accept();
    diag::ExitStep("close-accepted");
  } else {
    event->ignore();
  }
}

void TFormMain::FormCloseQuery(QObject*, bool& CanClose) {
  BasicAudioAnalyser1->SetEnabled(false);
  CanClose = true;
}

void TFormMain::Timer1Timer(QObject*) {
  Timer1->stop();
  const std::string prefix = kApplicationPrefix;
  if (FStartInput.rfind(prefix, 0) == 0) {
    const std::string wanted = std::exchange(FStartInput, {}).substr(prefix.size());
    std::string playing;
    const std::optional<uint32_t> device = MixerService().FindApplication(wanted, playing);
    if (!device)
      throw EWaveInError("Error 2 opening wave input - There is no application \"" + wanted +
                         "\" playing; the applications playing are: " + playing + ".");
    RefreshApplications();
    RecordAppClick(*device);
    return;
  }
  if (!FStartInput.empty()) {
    const std::string wanted = std::exchange(FStartInput, {});
    std::string inputs;
    const std::optional<uint32_t> number = InputResolver(wanted, inputs);
    if (!number)
      throw EWaveInError("Error 2 opening wave input - There is no capture input \"" + wanted +
                         "\"; the inputs are: " + inputs + ".");
    BasicAudioAnalyser1->DeviceID = *number;
    InputMixer->Select(static_cast<int32_t>(*number));
  }
  ButtonRun->click();
}

void TFormMain::ButtonRunClick(QObject*) {
  if (FRunning) {
    FRunning = false;
    BasicAudioAnalyser1->SetEnabled(false);
  } else {
    if (FChosenApp) LeaveApp();  // Start records the input again
    BasicAudioAnalyser1->SetEnabled(true);
    FRunning = true;
  }
}

void TFormMain::ButtonCloseClick(QObject*) {
  close();
}

void TFormMain::FileExitClick(QObject*) {
  close();
}

void TFormMain::BasicAudioAnalyser1Open(TWaveIn*) {
  ButtonRun->setText("&Stop");
  LEDrun->SetColour(kLedOpen);
  FReadings.Start(GetTickCount32());
  FStallWatch->start();
}

void TFormMain::CheckDelivery() {
  if (!FStale && FReadings.CheckStale(GetTickCount32())) SetStale(true);
}

void TFormMain::SetStale(bool Stale) {
  FStale = Stale;
  UpdateTitle();
  if (!Stale) return;  // the next buffer brings every reading back by itself
  // Nothing shown may pass for the sound of now: the meter drops to its floor at once (its
  // fall of 20 dB a second would show a loud level for seconds more), the strip and the
  // bars show no signal, the trace collapses to silence (the live picture fades by itself,
  // since no frames reach it).
  LevelMeter1->DropToFloor();
  RefreshReadings();  // the readings cleared themselves when they went stale
  if (!Lumivane1->LivePicture()) {
    std::vector<TStereoFrame> silence(static_cast<size_t>(BasicAudioAnalyser1->BufferSamples()));
    bool goOn = true;
    Lumivane1->ProcessBuffer(silence.data(), static_cast<int32_t>(silence.size()), goOn);
  }
}

void TFormMain::RefreshReadings() {
  // Only what is shown: an extra turned on refreshes itself from the readings of the moment.
  if (FStripShown) StereoStrip->Refresh();
  if (FBandsShown) BandBars->Refresh();
  if (FLoudnessShown) LoudnessPanel->Refresh();
}

void TFormMain::BasicAudioAnalyser1Close(TWaveIn*) {
  ButtonRun->setText("&Start");
  LEDrun->SetColour(kLedClosed);
  FReadings.Stop();
  FStallWatch->stop();
  if (FStale) SetStale(false);
  // Whatever closed the input (Stop, another input, a lost one), the readings are of a
  // signal that is gone: no signal until the next buffer.
  RefreshReadings();
  const std::string cause = BasicAudioAnalyser1 ? BasicAudioAnalyser1->LostCause() : std::string();
  if (!cause.empty()) {
    // The device went away by itself: the user starts again with one click once it is back.
    FRunning = false;
    QTimer::singleShot(0, this, [cause] { ShowError("Capture stopped. " + cause); });
  }
}

void TFormMain::BasicAudioAnalyser1Data(TWaveHeader& Header) {
  const uint32_t frames = Header.dwBytesRecorded / 4;
  if (frames == 0) return;
  TrackDcOffsets(reinterpret_cast<const TStereoFrame*>(Header.lpData), frames, FFrameTotal,
                 FLeftOffset, FRightOffset);
  BasicAudioAnalyser1->LeftOffset = FLeftOffset;
  BasicAudioAnalyser1->RightOffset = FRightOffset;
}

void TFormMain::InputMixerClick(QObject*) {
  if (FChosenApp) {
    FChosenApp.reset();
    RefreshApplications();
  }
  const bool wasRunning = FRunning;
  FRunning = false;
  BasicAudioAnalyser1->SetEnabled(false);
  BasicAudioAnalyser1->DeviceID = static_cast<uint32_t>(InputMixer->Tag());
  if (wasRunning) {
    BasicAudioAnalyser1->SetEnabled(true);
    FRunning = true;
  }
}

void TFormMain::RecordAppClick(uint32_t DeviceId) {
  const auto it = std::find_if(FApps.begin(), FApps.end(),
                               [&](const TPlayingApp& a) { return a.DeviceId == DeviceId; });
  if (it == FApps.end()) return;  // gone since the menu was made
  if (!FChosenApp) {
    FInputDevice = BasicAudioAnalyser1->DeviceID;
    FInputTicked = InputMixer->Chosen();
  }
  FChosenApp = *it;
  InputMixer->Untick();
  FRunning = false;
  BasicAudioAnalyser1->SetEnabled(false);
  BasicAudioAnalyser1->DeviceID = DeviceId;
  BasicAudioAnalyser1->SetEnabled(true);
  FRunning = true;
  RefreshApplications();
}

void TFormMain::LeaveApp() {
  FChosenApp.reset();
  BasicAudioAnalyser1->DeviceID = FInputDevice;
  if (FInputTicked) InputMixer->Select(static_cast<int32_t>(FInputDevice));
  RefreshApplications();
}

std::optional<uint32_t> TFormMain::RecordedApp() const {
  if (!FChosenApp) return std::nullopt;
  return FChosenApp->DeviceId;
}

bool TFormMain::WaitingForApp() const {
  return FChosenApp && std::none_of(FApps.begin(), FApps.end(), [&](const TPlayingApp& a) {
           return a.DeviceId == FChosenApp->DeviceId;
         });
}

void TFormMain::RefreshApplications() {
  FApps = MixerService().Applications();
  for (const TPlayingApp& a : FApps)
    if (FChosenApp && a.DeviceId == FChosenApp->DeviceId) FChosenApp = a;  // its newest caption
  // An item may be in its own triggered signal now: it goes once that has returned.
  for (QAction* old : MenuRecordApp->actions()) {
    MenuRecordApp->removeAction(old);
    old->deleteLater();
  }
  for (const TPlayingApp& a : FApps) {
    QAction* item = MenuRecordApp->addAction(TInputMixer2::LiteralCaption(a.Caption));
    item->setCheckable(true);
    item->setChecked(FChosenApp && FChosenApp->DeviceId == a.DeviceId);
    const uint32_t device = a.DeviceId;
    connect(item, &QAction::triggered, this,
            [this, device] { RunGuarded([&] { RecordAppClick(device); }); });
  }
  if (FApps.empty()) MenuRecordApp->addAction("No application plays")->setEnabled(false);
  UpdateTitle();
}

void TFormMain::UpdateTitle() {
  QString title = FCaption;
  if (FChosenApp) {
    const std::string& name = FChosenApp->Name.empty() ? FChosenApp->Binary : FChosenApp->Name;
    // While it plays nothing the capture runs on in silence: the title says whom it waits for.
    if (WaitingForApp())
      title += QString::fromStdString(" - waiting for \"" + name + "\"");
    else
      title += QString::fromStdString(" - \"" + FChosenApp->Caption + "\"");
  }
  if (FStale && !WaitingForApp()) title += kNotDeliveringTitle;
  if (windowTitle() != title) setWindowTitle(title);
}

void TFormMain::RadioGroupAGCMaxGainClick(QObject*) {
  Lumivane1->AGCMaxGain = AGCMaxGainForItem(RadioGroupAGCMaxGain->ItemIndex());
}

void TFormMain::RadioGroupAGCDecayClick(QObject*) {
  Lumivane1->AGCDecayPercent = AGCDecayForItem(RadioGroupAGCDecay->ItemIndex());
}

void TFormMain::PickColour(TRegistryInteger& setting) {
  ColorDialog1->Color = static_cast<uint32_t>(setting.Value);
  if (ColorDialog1->Execute()) setting.Value = static_cast<int32_t>(ColorDialog1->Color);
}

void TFormMain::ComboBoxColoursClick(QObject*) {
  switch (ComboBoxColours->currentIndex()) {
    case 0:
      PickColour(*FColourBackground);
      break;
    case 1:
      PickColour(*FColourGrid);
      break;
    case 2:
      PickColour(*FColourTrace);
      break;
    case 3:
      FColourBackground->Value = kDefaultBackground;
      FColourGrid->Value = kDefaultGrid;
      FColourTrace->Value = kDefaultTrace;
      break;
    default:
      break;
  }
  ApplyColours();
  FColourBackground->Save();
  FColourGrid->Save();
  FColourTrace->Save();
}

void TFormMain::ShowVolumeControlsClick(QObject*) {
  IMixerLauncher& mixer = MixerLauncher();
  if (mixer.RaiseWindow(kMixerWindowClass)) return;
  // Where its window cannot be raised (Wayland), the one we started may still be open.
  if (mixer.StartedIsRunning()) return;
  if (mixer.Start(kMixerProgram, {}) || mixer.Start(kMixerFallback, {})) return;
  throw std::runtime_error(std::string("The volume control could not be started: tried \"") +
                           kMixerProgram + "\" and \"" + kMixerFallback + "\".");
}

void TFormMain::HelpAboutClick(QObject*) {
  if (AboutBoxOrv1) AboutBoxOrv1->exec();
}

}  // namespace lumi
