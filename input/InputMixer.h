#pragma once
// TInputMixer2: a group box that lists the capture inputs as check boxes and reports the
// one the user picks. When the box is first shown it walks the mixer devices and adds one
// check box (MixerWaveIn_0, MixerWaveIn_1, ...) for the first capture line of each, with
// the capture device's name as caption and its number as the box's "Tag". A click checks
// every box with the clicked box's Tag, stores that Tag in the group box's Tag and raises
// the group box's OnClick; the owner then reads Tag and switches capture to that device.
//
// The list follows the mixer service: when it reports a change, the scan runs again on the
// window thread and the boxes are made anew if what they show differs; the chosen input
// stays ticked while it is listed. Once the owner gives it a height to fit into, extra
// boxes scroll and a caption wider than the box is elided, with the whole name as its
// tooltip.
#include <QGroupBox>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScrollBar;

namespace lumi {

struct TMixerLine;

class TInputMixer2 : public QGroupBox {
  Q_OBJECT

 public:
  // The dynamic property of each check box that holds its capture device number.
  static constexpr const char* kTagProperty = "Tag";
  // Prefix of the check boxes' object names.
  static constexpr const char* kLineNamePrefix = "MixerWaveIn_";

  // The least height in pixels it takes, however small the limit: the caption and one box.
  static constexpr int kLeastHeight = 44;

  explicit TInputMixer2(QWidget* Owner = nullptr);
  ~TInputMixer2() override;

  // The capture device number of the input chosen last; 0 until the user picks one.
  int32_t Tag() const { return FTag; }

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

  // Ticks the boxes of device `tag` and stores it in Tag, as a click would, without
  // raising OnClick (a choice made by the program, such as a start-up option).
  void Select(int32_t tag);

  // Unticks every box, keeping Tag (the window records something else meanwhile); the next
  // click or Select() ticks again.
  void Untick();
  // The user (or the program) picked an input, and it is not unticked.
  bool Chosen() const { return FChosen; }
  // Runs after each rescan that the service's change brought. Window thread.
  std::function<void()> OnListChange;

  // Runs the scan again and remakes the boxes when the list differs. Window thread.
  void Rescan();

  // Fits the list into the group box: at most `pixels` tall, with the boxes beyond it
  // scrolling, and captions elided to the box's width. 0: the list grows as it needs.
  void SetHeightLimit(int pixels);
  int HeightLimit() const { return FHeightLimit; }
  // The scroll bar, shown only when the boxes do not fit.
  QScrollBar* ScrollBar() const { return FScroll; }

  // A check box's device number.
  static int32_t TagOf(const QObject* box);
  // `text` as a caption that shows every character as it stands ("&" is no accelerator).
  static QString LiteralCaption(const std::string& text);

 protected:
  // The device scan; runs once, when the box is first shown (before its first paint).
  // Later showings keep the boxes it made.
  void CreateWnd();
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // What one scan found: the caption it leaves (none when no device could be read) and the
  // capture lines, in order.
  struct ScanResult {
    std::optional<QString> Title;
    std::vector<std::pair<int32_t, std::string>> Lines;  // device number, caption
  };
  ScanResult Scan();
  void Apply(const ScanResult& result);
  void AddLine(int32_t tag, const std::string& caption);
  // Hands the replaced boxes to the event loop for deletion.
  void DeleteRetired();
  // Height, scrolling, visible rows and elided captions from the boxes there are.
  void LayOutLines();
  void Listen();
  void QueuedRescan();  // window thread, posted by Listen's handler

  int32_t FLineCount = 0;
  int32_t FTag = 0;
  bool FChosen = false;  // the user (or the program) picked an input
  bool FDesignMode = false;
  bool FScanned = false;
  int FHeightLimit = 0;
  QScrollBar* FScroll = nullptr;
  QWidget* FRetired = nullptr;  // hidden holder of boxes a rescan replaced, until deleted
  int FClicksRunning = 0;       // box clicks whose handler has not returned yet
  // Passes the service's change calls (any thread) to this box while it lives.
  struct Relay;
  std::shared_ptr<Relay> FRelay;
  bool FLayingOut = false;
};

}  // namespace lumi
