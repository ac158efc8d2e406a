#pragma once
// TInputMixer2: a group box that lists the capture inputs as check boxes and reports the
// one the user picks. When the box is first shown it walks the mixer devices and adds one
// check box (MixerWaveIn_0, MixerWaveIn_1, ...) for the first capture line of each, with
// the capture device's name as caption and its number as the box's "Tag". A click checks
// every box with the clicked box's Tag, stores that Tag in the group box's Tag and raises
// the group box's OnClick; the owner then reads Tag and switches capture to that device.
#include <QGroupBox>
#include <cstdint>
#include <functional>
#include <string>

namespace lumi {

struct TMixerLine;

class TInputMixer2 : public QGroupBox {
  Q_OBJECT

 public:
  // The dynamic property of each check box that holds its capture device number.
  static constexpr const char* kTagProperty = "Tag";
  // Prefix of the check boxes' object names.
  static constexpr const char* kLineNamePrefix = "MixerWaveIn_";

  explicit TInputMixer2(QWidget* Owner = nullptr);

  // The capture device number of the input chosen last; 0 until the user picks one.
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }

  // Raised after a choice, with the group box as sender.
  std::function<void(QObject* Sender)> OnClick;

  // While designing a window, clicks choose nothing.
  bool DesignMode() const { return FDesignMode; }
  void SetDesignMode(bool Value) { FDesignMode = Value; }

  // Check boxes added by the scan.
  int32_t LineCount() const { return FLineCount; }

  // The click of every check box: checks exactly the boxes whose Tag equals the sender's,
  // stores it in Tag and raises OnClick. Does nothing in design mode or when the sender
  // is not a check box.
  void LineClick(QObject* Sender);

  // A check box's device number.
  static int32_t TagOf(const QObject* box);
  // `text` as a caption that shows every character as it stands ("&" is no accelerator).
  static QString LiteralCaption(const std::string& text);

 protected:
  // The device scan; runs once, when the box is first shown (before its first paint).
  // Later showings keep the boxes it made.
  void CreateWnd();
  void showEvent(QShowEvent* event) override;

 private:
  void AddLine(const TMixerLine& line);

  int32_t FLineCount = 0;
  int32_t FTag = 0;
  bool FDesignMode = false;
  bool FScanned = false;
};

}  // namespace lumi
