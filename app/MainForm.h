#pragma once
// TFormMain: the program's one window. Owns every component, wires them together and turns
// the user's choices into property writes. Everything runs on the window thread.
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/AudioAnalyser.h"
#include "displays/Readings.h"
#include "platform/MixerService.h"
#include "platform/VersionInfo.h"

class QAction;
class QComboBox;
class QGroupBox;
class QMenu;
class QPushButton;
class QTimer;

namespace lumi {

class IColourDialog;
class TAboutBoxOrv1;
class TBandCorrelationAu;
class TInputMixer2;
class TLED;
class TLevelMeterAu;
class TLoudnessPanelAu;
class TLumivaneAu;
class TRadioGroup;
class TRegistryInteger;
class TStereoStripAu;

class TFormMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFormMain(QWidget* parent = nullptr);
  ~TFormMain() override;

  // Design size of the client area.
  static constexpr int kClientWidth = 602;
  static constexpr int kClientHeight = 425;

  // Components, as the window's design names them.
  TLumivaneAu* Lumivane1 = nullptr;
  TLevelMeterAu* LevelMeter1 = nullptr;
  QGroupBox* GroupBoxAGC = nullptr;
  TRadioGroup* RadioGroupAGCMaxGain = nullptr;
  TRadioGroup* RadioGroupAGCDecay = nullptr;
  QComboBox* ComboBoxColours = nullptr;
  QPushButton* ButtonRun = nullptr;
  TLED* LEDrun = nullptr;
  QPushButton* ButtonClose = nullptr;
  TInputMixer2* InputMixer = nullptr;
  std::unique_ptr<TBasicAudioAnalyser> BasicAudioAnalyser1;
  QTimer* Timer1 = nullptr;
  std::unique_ptr<IColourDialog> ColorDialog1;
  TVersionInfo VersionReader;  // the program's own version information
  QMenu* MenuFile = nullptr;
  QAction* Open1 = nullptr;
  // "Record an application": one item for each application that plays now, kept current.
  QMenu* MenuRecordApp = nullptr;
  QAction* N1 = nullptr;
  QAction* FileExit = nullptr;
  QMenu* MenuShow = nullptr;
  QAction* ShowVolumeControls = nullptr;
  // Opt-in extras, behind a separator; remembered per user.
  QAction* N2 = nullptr;
  QAction* ShowCorrelation = nullptr;
  QAction* ShowWholeBuffer = nullptr;
  QAction* ShowBearingOverlay = nullptr;
  QAction* ShowAutomaticGain = nullptr;
  QAction* ShowLivePicture = nullptr;
  // "Short", "Medium" and "Long", one of them checked.
  QMenu* MenuAfterglow = nullptr;
  QAction* AfterglowItems[3] = {nullptr, nullptr, nullptr};
  // The correlation and peak strip under the display; hidden unless chosen.
  TStereoStripAu* StereoStrip = nullptr;
  // Correlation by frequency: the item after the afterglow's, and the bars under the display
  // and the strip; hidden unless chosen.
  QAction* ShowBandCorrelation = nullptr;
  TBandCorrelationAu* BandBars = nullptr;
  // The loudness panel: its item after correlation by frequency, then "Reset loudness" and
  // the target's submenu (both only while the panel is on); the panel goes under the display,
  // the strip and the bars. Hidden, and the loudness not measured, unless chosen.
  QAction* ShowLoudness = nullptr;
  QAction* ResetLoudness = nullptr;
  QMenu* MenuLoudnessTarget = nullptr;
  QAction* LoudnessTargetItems[3] = {nullptr, nullptr, nullptr};
  TLoudnessPanelAu* LoudnessPanel = nullptr;
  QMenu* MenuHelp = nullptr;
  QAction* HelpAbout = nullptr;
  // The About box lives as long as the program; set by the program start.
  TAboutBoxOrv1* AboutBoxOrv1 = nullptr;

  // Handlers.
  void FormCreate(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void FormResize(QObject* Sender);
  void FormShow(QObject* Sender);
  void FormCloseQuery(QObject* Sender, bool& CanClose);
  void ButtonRunClick(QObject* Sender);
  void ButtonCloseClick(QObject* Sender);
  void FileExitClick(QObject* Sender);
  void ShowVolumeControlsClick(QObject* Sender);
  void HelpAboutClick(QObject* Sender);
  // Any of the extras' menu items: stores the four choices and applies them.
  void ShowExtrasClick(QObject* Sender);
  void AfterglowClick(QObject* Sender);
  void LoudnessTargetClick(QObject* Sender);
  // "Reset loudness" and a click on the panel.
  void ResetLoudnessClick(QObject* Sender);
  void RadioGroupAGCMaxGainClick(QObject* Sender);
  void RadioGroupAGCDecayClick(QObject* Sender);
  void ComboBoxColoursClick(QObject* Sender);
  void InputMixerClick(QObject* Sender);
  // An item of "Record an application": records only that application, from now on.
  void RecordAppClick(uint32_t DeviceId);
  void Timer1Timer(QObject* Sender);
  void BasicAudioAnalyser1Open(TWaveIn* Sender);
  void BasicAudioAnalyser1Close(TWaveIn* Sender);
  void BasicAudioAnalyser1Data(TWaveHeader& Header);

  // State, for tests and diagnostics.
  bool Running() const { return FRunning; }
  // Recording, but nothing has come from the input for a second (a stalled sound server, a
  // device that stopped delivering): every reading shows no signal and the title says so,
  // until the next buffer.
  bool InputStale() const { return FStale; }
  // What the title says then, after the program's own caption.
  static constexpr const char* kNotDeliveringTitle = " - the input is not delivering";
  // The application chosen in "Record an application" (its capture device), if any; and
  // whether it plays nothing now, so that the program waits for it.
  std::optional<uint32_t> RecordedApp() const;
  bool WaitingForApp() const;
  int32_t LeftOffsetTracked() const { return FLeftOffset; }
  int32_t RightOffsetTracked() const { return FRightOffset; }
  int32_t FrameTotal() const { return FFrameTotal; }
  const TReadings& Readings() const { return FReadings; }
  TRegistryInteger* ColourBackground() const { return FColourBackground.get(); }
  TRegistryInteger* ColourGrid() const { return FColourGrid.get(); }
  TRegistryInteger* ColourTrace() const { return FColourTrace.get(); }
  TRegistryInteger* ExtraCorrelation() const { return FShowCorrelation.get(); }
  TRegistryInteger* ExtraWholeBuffer() const { return FWholeBuffer.get(); }
  TRegistryInteger* ExtraBearingOverlay() const { return FBearingOverlay.get(); }
  TRegistryInteger* ExtraAutomaticGain() const { return FAutomaticGain.get(); }
  TRegistryInteger* ExtraLivePicture() const { return FLivePicture.get(); }
  TRegistryInteger* ExtraAfterglow() const { return FAfterglow.get(); }
  TRegistryInteger* ExtraBandCorrelation() const { return FBandCorrelation.get(); }
  TRegistryInteger* ExtraLoudness() const { return FLoudness.get(); }
  TRegistryInteger* ExtraLoudnessTarget() const { return FLoudnessTarget.get(); }
  QWidget* Client() const { return FClient; }
  // The least client area, in logical pixels, at which no control or label of the window
  // overlaps another and each drawn text fits its control, with the extras now shown: the
  // input list keeps its least height, and the display the side that leaves it, or the
  // width the strip's texts or the band labels need when shown, if more. The window refuses
  // a smaller size and grows to it when an extra raises it.
  QSize MinimumClientSize();
  // Replaces the colour dialog (tests use a scripted one).
  void SetColourDialog(std::unique_ptr<IColourDialog> dialog);

  // The input to start on (a source name, its description, or "@DEFAULT_MONITOR@"), chosen
  // on the command line; taken at the start timer's tick. Empty: the default input.
  void SetStartInput(std::string name) { FStartInput = std::move(name); }
  // Finds an input by what the user called it: its device number, or nothing with the
  // inputs there are listed in `inputs`. Tests replace it.
  std::function<std::optional<uint32_t>(const std::string& wanted, std::string& inputs)>
      InputResolver;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void PickColour(TRegistryInteger& setting);
  void ApplyColours();
  void ApplyAnchors();
  void ApplyExtras();
  void ApplyBandCorrelation();
  void ApplyMinimumSize();
  void ApplyLoudness();
  // The stall watch's tick: turns the readings to no signal once the input is stale.
  void CheckDelivery();
  void SetStale(bool Stale);
  // The extras that show the readings, after the readings changed (a buffer, a stall, a close).
  void RefreshReadings();
  // The applications again from the mixer service: the submenu, and the title while one is
  // recorded.
  void RefreshApplications();
  void UpdateTitle();
  // Back from an application to the input the selector names.
  void LeaveApp();

  QWidget* FClient = nullptr;
  std::unique_ptr<TRegistryInteger> FColourBackground;
  std::unique_ptr<TRegistryInteger> FColourGrid;
  std::unique_ptr<TRegistryInteger> FColourTrace;
  std::unique_ptr<TRegistryInteger> FShowCorrelation;
  std::unique_ptr<TRegistryInteger> FWholeBuffer;
  std::unique_ptr<TRegistryInteger> FBearingOverlay;
  std::unique_ptr<TRegistryInteger> FAutomaticGain;
  std::unique_ptr<TRegistryInteger> FLivePicture;
  std::unique_ptr<TRegistryInteger> FAfterglow;  // milliseconds: 100, 400 or 1500
  std::unique_ptr<TRegistryInteger> FBandCorrelation;
  std::unique_ptr<TRegistryInteger> FLoudness;
  std::unique_ptr<TRegistryInteger> FLoudnessTarget;  // LUFS: -23, -16 or -14
  bool FStripShown = false;
  bool FBandsShown = false;
  bool FLoudnessShown = false;
  bool FRunning = false;
  int32_t FLeftOffset = 0;
  int32_t FRightOffset = 0;
  int32_t FFrameTotal = 0;
  bool FDestroyed = false;
  std::string FStartInput;
  QString FCaption;     // the window's title while the input delivers
  TReadings FReadings;  // every reading of the input, fed by the analyser
  bool FStale = false;
  QTimer* FStallWatch = nullptr;
  std::vector<TPlayingApp> FApps;         // as the submenu lists them
  std::optional<TPlayingApp> FChosenApp;  // recorded instead of the input
  uint32_t FInputDevice = WAVE_MAPPER;    // the input to go back to
  bool FInputTicked = false;              // and whether the selector had it ticked
};

// Maximum gain and decay for the gain control's radio items.
int32_t AGCMaxGainForItem(int itemIndex);
int32_t AGCDecayForItem(int itemIndex);

}  // namespace lumi
