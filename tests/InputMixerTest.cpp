// The input selector over a fake mixer service, and the PulseAudio mixer's devices.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakes/FakeMixer.h"
#include "input/InputMixer.h"
#include "platform/ExceptionHandler.h"
#include "platform/pulse/PulseMixer.h"

using namespace lumi;

namespace {

using Device = FakeMixer::Device;
using Line = FakeMixer::Line;

// A window holding the selector where the main window has it, captioned as designed.
class InputMixerScan : public ::testing::Test {
 protected:
  // Each test starts with a selector that has not scanned yet. The table test calls Reset() again
  // for each case, so no case inherits boxes or calls from the one before.
  void SetUp() override { Reset(); }
  // A new window with a new selector, not yet shown.
  void Reset() {
    // Replacing the window destroys the old one and the selector inside it. The call log is
    // cleared after that, so it starts empty for the new selector.
    Window = std::make_unique<QWidget>();
    Fake.Calls.clear();
    Window->resize(602, 425);
    // The window owns the selector through Qt's parent link. Mixer is a plain pointer that must
    // not be deleted here, and it dangles once Window is reset.
    Mixer = new TInputMixer2(Window.get());
    Mixer->setGeometry(366, 255, 228, 165);
    Mixer->setTitle(" Select input ");
  }
  // Shows the window, which creates the selector's boxes.
  void Scan(std::vector<Device> devices) {
    // The devices must be in place before show(), because showing the window is what makes the
    // selector scan.
    Fake.Devices = std::move(devices);
    Window->show();
  }
  // Tests use the index in this list as the row in the selector, so it relies on the children
  // coming in display order. Boxes scrolled out of view are still children and are included.
  std::vector<QCheckBox*> Boxes() const {
    const auto boxes = Mixer->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly);
    return {boxes.begin(), boxes.end()};
  }
  bool Called(const std::string& call) const {
    return std::find(Fake.Calls.begin(), Fake.Calls.end(), call) != Fake.Calls.end();
  }

  // Declared before Window, so it is destroyed after it: the selector goes while the fake is still
  // there.
  ScopedFakeMixer Fake;
  std::unique_ptr<QWidget> Window;
  TInputMixer2* Mixer = nullptr;
};

// One box the scan should make; its position in the list gives the row, the object name and the y
// coordinate.
struct ExpectedBox {
  std::string name;  // the device name, as the server gives it
  int32_t tag;
};

// One row of the scan table: the devices offered, and the boxes and whole caption, spaces
// included, that should come of them.
struct ScanCase {
  const char* what;
  std::vector<Device> devices;
  std::vector<ExpectedBox> boxes;
  std::string title;
};

// Takes the device by value, so the caller's device is left alone and the altered copy can go
// straight into a list. The two flags are independent: caps makes reading the capabilities fail,
// open makes opening fail.
Device Failing(Device d, bool caps, bool open) {
  d.CapsFail = caps;
  d.OpenFails = open;
  return d;
}

}  // namespace

// In these cases the caption changes only when the last device the scan looked at gave its name
// but no box. "Busy" is named because its capabilities were read before opening failed; "Broken"
// is not, because its name never arrived.
TEST_F(InputMixerScan, BoxesHeightAndCaptionFollowTheDevices) {
  const std::string longName = "Monitor of Built-in Audio Analog Stereo (HDMI 2 / DisplayPort)";
  const ScanCase cases[] = {
      {"no device", {}, {}, " Select input "},
      {"one device",
       {FakeMixer::Capture("Built-in Microphone", 0)},
       {{"Built-in Microphone", 0}},
       " Select input "},
      {"two devices",
       {FakeMixer::Capture("Mic", 3), FakeMixer::Capture("Line", 1)},
       {{"Mic", 3}, {"Line", 1}},
       " Select input "},
      {"three devices, names kept whole and literal",
       {FakeMixer::Capture(longName, 0), FakeMixer::Capture("Mic & Line", 1),
        FakeMixer::Capture("", 2)},
       {{longName, 0}, {"Mic & Line", 1}, {"", 2}},
       " Select input "},
      {"capture line not the first destination: the first capture line counts",
       {{"Card",
         {{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 9, "Speakers", false},
          {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 4, "Recording", false},
          {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 5, "Second", false}},
         false,
         false}},
       {{"Recording", 4}},
       " Select input "},
      {"last device without a capture line names it",
       {FakeMixer::Capture("Mic", 0), FakeMixer::Capture("Line", 1),
        FakeMixer::OutputOnly("R&B Speakers")},
       {{"Mic", 0}, {"Line", 1}},
       " R&&B Speakers "},
      {"a device that cannot be opened ends the scan",
       {FakeMixer::Capture("Mic", 0), Failing(FakeMixer::Capture("Busy", 1), false, true),
        FakeMixer::Capture("Line", 2)},
       {{"Mic", 0}},
       " Busy "},
      {"a device whose capabilities cannot be read ends the scan",
       {FakeMixer::Capture("Mic", 0), Failing(FakeMixer::Capture("Broken", 1), true, false),
        FakeMixer::Capture("Line", 2)},
       {{"Mic", 0}},
       " Select input "},
      {"first device unreadable: caption as designed",
       {Failing(FakeMixer::Capture("Broken", 0), true, false), FakeMixer::Capture("Line", 1)},
       {},
       " Select input "},
      {"first device cannot be opened",
       {Failing(FakeMixer::Capture("Busy", 0), false, true), FakeMixer::Capture("Line", 1)},
       {},
       " Busy "},
      {"a line that cannot be read leaves that device only",
       {{"Odd",
         {{MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 0, "Odd", true},
          {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 7, "Odd 2", false}},
         false,
         false},
        FakeMixer::Capture("Line", 1)},
       {{"Line", 1}},
       " Select input "},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Scan(c.devices);
    const auto boxes = Boxes();
    // Fatal on a mismatch, since the loop below indexes both lists by the same number.
    ASSERT_EQ(boxes.size(), c.boxes.size());
    EXPECT_EQ(Mixer->LineCount(), int32_t(c.boxes.size()));
    const int n = int(c.boxes.size());
    // No box and one box both give 44; each further box adds a row of 20, so three boxes give 44 +
    // 20 * 2 = 84.
    EXPECT_EQ(Mixer->height(), n <= 1 ? 44 : 44 + 20 * (n - 1));
    EXPECT_EQ(Mixer->width(), 228);
    EXPECT_EQ(Mixer->title().toStdString(), c.title);
    // Nothing is chosen yet. 0 is also a real tag, as for "Built-in Microphone", so a Tag() of 0
    // does not by itself mean that an input was picked; the unchecked boxes below show that none
    // was.
    EXPECT_EQ(Mixer->Tag(), 0);
    const QFontMetrics metrics(Mixer->font());
    for (int i = 0; i < n; ++i) {
      const QCheckBox* box = boxes[i];
      const QString name = QString::fromStdString(c.boxes[i].name);
      EXPECT_EQ(box->objectName(), QString("MixerWaveIn_%1").arg(i));
      // Rows start at y 18 and are 20 apart, so the third box is at 58. The width is measured on
      // the name as given, with a single &, plus 20; the device with an empty name still gets a
      // box 20 wide.
      EXPECT_EQ(box->geometry(), QRect(5, 18 + 20 * i, metrics.horizontalAdvance(name) + 20, 15))
          << i;
      // Qt takes a single & in a check box's text as the mark of a shortcut key, so the text has
      // to hold && for one & to be drawn.
      EXPECT_EQ(box->text(), QString(name).replace("&", "&&")) << "an & shows as itself";
      EXPECT_EQ(TInputMixer2::TagOf(box), c.boxes[i].tag);
      EXPECT_FALSE(box->isChecked());
      EXPECT_TRUE(box->isVisible());
    }
    EXPECT_EQ(Fake.OpenHandles(), 0u) << "every device opened is closed again";
  }
}

// Reads the fake's call log to see where the scan stops, which the finished boxes alone cannot
// show. Destination 1 is the capture line, so destination 2 is not asked about. Device 1 fails to
// open, so device 2 is not even asked for its capabilities.
TEST_F(InputMixerScan, TheScanStopsAtTheFirstCaptureLineAndAtAFailedDevice) {
  Scan({{"Card",
         {{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0, "Out", false},
          {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 4, "In", false},
          {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 5, "In 2", false}},
         false,
         false},
        Failing(FakeMixer::Capture("Busy", 1), false, true),
        FakeMixer::Capture("Line", 2)});
  EXPECT_TRUE(Called("Line 0.1"));
  EXPECT_FALSE(Called("Line 0.2"));
  EXPECT_TRUE(Called("Close 0"));
  EXPECT_TRUE(Called("Open 1"));
  EXPECT_FALSE(Called("Caps 2"));
}

TEST_F(InputMixerScan, RunsOnceAndShowingAgainKeepsTheBoxes) {
  Scan({FakeMixer::Capture("Mic", 0), FakeMixer::Capture("Line", 1)});
  Window->hide();
  Window->show();
  // The log gets one "NumDevs" entry for a scan, so counting those entries counts the scans.
  EXPECT_EQ(std::count(Fake.Calls.begin(), Fake.Calls.end(), "NumDevs"), 1);
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Mixer->height(), 64);
}

namespace {

// Three inputs, the first and last for the same capture device.
class InputMixerClick : public InputMixerScan {
 protected:
  // The base SetUp() has to run first, because it creates the selector that Scan() and OnClick
  // use.
  void SetUp() override {
    InputMixerScan::SetUp();
    Scan({FakeMixer::Capture("Mic", 5), FakeMixer::Capture("Line", 7),
          FakeMixer::Capture("Mic again", 5)});
    // A fatal failure in SetUp() keeps the test body from running, so the tests can index Boxes()
    // up to 2 without checking.
    ASSERT_EQ(Boxes().size(), 3u);
    Mixer->OnClick = [this](QObject* sender) {
      Senders.push_back(sender);
      // What the owner sees when its handler runs.
      Seen.push_back(Checked());
    };
  }
  // One character a box in display order, so "x-x" means the first and third are ticked and the
  // second is not.
  std::string Checked() const {
    std::string s;
    for (const QCheckBox* b : Boxes()) s += b->isChecked() ? 'x' : '-';
    return s;
  }

  // Both lists grow by one entry each time the handler runs, so their size is the number of click
  // events and back() belongs to the latest.
  std::vector<QObject*> Senders;
  std::vector<std::string> Seen;
};

}  // namespace

// Boxes 0 and 2 share tag 5, so clicking either ticks both and clears box 1, whose tag is 7. The
// third step clicks a box that is already ticked: click() first toggles it off, and the selector
// has to tick it again.
TEST_F(InputMixerClick, AClickChecksExactlyTheBoxesWithItsTagAndRaisesTheClickOnce) {
  const struct {
    int box;
    const char* checked;
    int32_t tag;
  } steps[] = {
      {2, "x-x", 5},
      {1, "-x-", 7},
      {1, "-x-", 7},  // the box already checked stays checked
      {0, "x-x", 5},
  };
  size_t clicks = 0;
  for (const auto& s : steps) {
    Boxes()[s.box]->click();  // as the user does: the box toggles, then reports the click
    ++clicks;
    EXPECT_EQ(Checked(), s.checked) << "box " << s.box;
    EXPECT_EQ(Mixer->Tag(), s.tag);
    // Fatal, because back() on an empty list is undefined. Ticking or clearing the other boxes in
    // code must not count as further clicks.
    ASSERT_EQ(Senders.size(), clicks) << "one click event a click, however many boxes change";
    EXPECT_EQ(Senders.back(), Mixer);
    // The handler already saw the final ticks, so the selector has to settle all the boxes before
    // it raises OnClick.
    EXPECT_EQ(Seen.back(), s.checked);
  }
}

// LineClick() is called directly with senders it must turn away. The start is box 1 with tag 7, so
// wrongly accepting a sender with tag 5 would show as "x-x" and a changed Tag().
TEST_F(InputMixerClick, DesignModeOrASenderThatIsNoCheckBoxChangesNothing) {
  Boxes()[1]->click();
  ASSERT_EQ(Checked(), "-x-");
  ASSERT_EQ(Senders.size(), 1u);
  // On the stack although the selector is its parent: it is destroyed at the end of the test,
  // before the window, and takes itself out of the parent's children, so it is not deleted twice.
  QPushButton button(Mixer);
  // The button has the same tag as boxes 0 and 2, so it is the sender's type, not a missing tag,
  // that has to stop it.
  button.setProperty(TInputMixer2::kTagProperty, 5);
  const struct {
    const char* what;
    QObject* sender;
    bool design;
  } cases[] = {
      {"no sender", nullptr, false},
      {"the group box", Mixer, false},
      {"a push button with a Tag", &button, false},
      {"design mode", Boxes()[0], true},
  };
  for (const auto& c : cases) {
    // Set anew for each case. In the last one the sender is a proper check box with tag 5, so
    // design mode is the one thing that keeps the click from counting.
    Mixer->SetDesignMode(c.design);
    Mixer->LineClick(c.sender);
    EXPECT_EQ(Checked(), "-x-") << c.what;
    EXPECT_EQ(Mixer->Tag(), 7) << c.what;
    EXPECT_EQ(Senders.size(), 1u) << c.what;
  }
}

TEST_F(InputMixerClick, AnErrorFromTheClickHandlerGoesToTheErrorBox) {
  std::vector<std::string> shown;
  // SetErrorBox() hands back the previous box. It is put back right after the click, because this
  // one refers to the local list shown and must not outlive it.
  ErrorBox old = SetErrorBox([&](const std::string& m) { shown.push_back(m); });
  Mixer->OnClick = [](QObject*) { throw std::runtime_error("Error 2 opening wave input"); };
  Boxes()[1]->click();
  SetErrorBox(old);
  EXPECT_EQ(shown, std::vector<std::string>{"Error 2 opening wave input"});
  // The tag is 7 although the handler threw, so the choice is made before the handler runs and is
  // not undone by its failure.
  EXPECT_EQ(Mixer->Tag(), 7) << "the choice stands";
}

// The owner's handler may show an error box, whose event loop handles a change report while
// the clicked box is still in its click: the list changes at once, and the box that was
// clicked lives until its click is over, then goes.
TEST_F(InputMixerClick, AChangeHandledInsideAClickRemovesTheClickedBoxOnlyAfterTheClick) {
  // A QPointer becomes null when its object is deleted, so the test can ask whether the box still
  // lives without touching freed memory.
  QPointer<QCheckBox> clicked = Boxes()[1];
  std::vector<std::string> listed;
  bool aliveInHandler = false;
  Mixer->OnClick = [&](QObject*) {
    Fake.Devices = {FakeMixer::Capture("Mic", 5)};  // "Line" goes
    Fake.Changed();
    // The nested loop runs for 50 ms and handles the queued rescan while the handler, and so the
    // click that called it, is still on the stack.
    QEventLoop errorBox;
    QTimer::singleShot(50, &errorBox, &QEventLoop::quit);
    errorBox.exec();
    // Lists "Mic" alone while the clicked box is still alive, so the replaced box must have left
    // the selector's direct children before it is deleted.
    for (QCheckBox* b : Boxes()) listed.push_back(b->text().toStdString());
    aliveInHandler = !clicked.isNull();
  };
  // A real click: press and release through the application, as the window system sends them.
  const QPointF at(4, 7);
  // The point is in the box's own coordinates: 4 from the left and halfway down its height of 15.
  // mapToGlobal() gives the matching screen position.
  QMouseEvent press(QEvent::MouseButtonPress, at, clicked->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, clicked->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(clicked, &press);
  // sendEvent() is synchronous. The button reports its click from the release, so the handler and
  // its nested loop run to their end inside this call, and Qt's release code then returns through
  // the box.
  QCoreApplication::sendEvent(clicked, &release);
  EXPECT_EQ(listed, std::vector<std::string>{"Mic"}) << "the rescan ran inside the click";
  EXPECT_TRUE(aliveInHandler) << "the clicked box was deleted under its own click";
  EXPECT_EQ(Mixer->Tag(), 7);
  QCoreApplication::processEvents();
  EXPECT_TRUE(clicked.isNull()) << "the replaced box is deleted once the click is over";
  ASSERT_EQ(Boxes().size(), 1u);
  // Names number the current rows from 0, so the new box reuses the name that an earlier first box
  // had.
  EXPECT_EQ(Boxes()[0]->objectName(), "MixerWaveIn_0");
}

// The list follows the service's change reports, keeps what it shows when nothing changed,
// and keeps the chosen input ticked while it is listed (and again when it comes back).
TEST_F(InputMixerScan, AReportedChangeRemakesTheListAndKeepsTheChoice) {
  // "Line" with tag 1 is chosen and then followed through four changes: none at all, a new input
  // before it, its removal and its return.
  Scan({FakeMixer::Capture("Mic", 0), FakeMixer::Capture("Line", 1)});
  Boxes()[1]->click();
  // Caption of each box in order, with a * after those that are ticked.
  auto captions = [&] {
    std::vector<std::string> out;
    for (QCheckBox* b : Boxes())
      out.push_back(b->text().toStdString() + (b->isChecked() ? "*" : ""));
    return out;
  };
  const std::vector<QCheckBox*> before = Boxes();
  Fake.Changed();  // nothing changed: the same boxes stay
  QCoreApplication::processEvents();
  // Compares pointers, not captions: remaking equal boxes would fail here.
  EXPECT_EQ(Boxes(), before);

  // "USB" goes in the middle, moving "Line" from row 1 to row 2 while its tag stays 1. The tick
  // has to follow the tag, not the row.
  Fake.Devices = {FakeMixer::Capture("Mic", 0), FakeMixer::Capture("USB", 2),
                  FakeMixer::Capture("Line", 1)};
  Fake.Changed();
  Fake.Changed();  // reports that come together make one rescan
  EXPECT_EQ(Boxes(), before) << "the change reaches the box through the event loop";
  // Counted before the event loop runs, so the two reports above must add exactly one scan to it.
  const size_t scans = std::count(Fake.Calls.begin(), Fake.Calls.end(), "NumDevs");
  QCoreApplication::processEvents();
  EXPECT_EQ(std::count(Fake.Calls.begin(), Fake.Calls.end(), "NumDevs"), long(scans + 1));
  EXPECT_EQ(captions(), (std::vector<std::string>{"Mic", "USB", "Line*"}));
  EXPECT_EQ(Mixer->height(), 84);
  EXPECT_EQ(Boxes()[2]->objectName(), "MixerWaveIn_2");
  EXPECT_EQ(Boxes()[2]->y(), 58);

  // "Mic" has tag 0 and the choice is tag 1, so no box is ticked, and the selector must not move
  // the choice to what is left.
  Fake.Devices = {FakeMixer::Capture("Mic", 0)};  // the chosen input goes
  Fake.Changed();
  QCoreApplication::processEvents();
  EXPECT_EQ(captions(), (std::vector<std::string>{"Mic"}));
  EXPECT_EQ(Mixer->height(), 44);
  EXPECT_EQ(Mixer->Tag(), 1) << "the choice stands for when it comes back";

  // "Line" is ticked again without a click, because its tag matches the choice that was kept.
  Fake.Devices = {FakeMixer::Capture("Mic", 0), FakeMixer::Capture("Line", 1)};
  Fake.Changed();
  QCoreApplication::processEvents();
  EXPECT_EQ(captions(), (std::vector<std::string>{"Mic", "Line*"}));

  Fake.Devices = {};  // the server went: no boxes, caption as it was
  Fake.Changed();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Mixer->title(), " Select input ");
}

TEST_F(InputMixerScan, AReportAfterTheBoxIsGoneDoesNothing) {
  Scan({FakeMixer::Capture("Mic", 0)});
  // Mixer dangles from here on, so the test looks only at the fake's log. The one "NumDevs" is
  // from the first scan; a report that still reached the selector would add another.
  Window.reset();  // the selector goes with its window
  Fake.Changed();
  QCoreApplication::processEvents();
  EXPECT_EQ(std::count(Fake.Calls.begin(), Fake.Calls.end(), "NumDevs"), 1);
}

// Given a height to fit into, more inputs than fit scroll, and a caption wider than the
// box is elided with the whole name as its tooltip; what fits is laid out as designed.
TEST_F(InputMixerScan, AFittedListScrollsAndElidesOnlyWhatDoesNotFit) {
  // Set before Scan(), because the first layout happens when the window is shown.
  Mixer->SetHeightLimit(165);
  const std::string longName(80, 'W');
  std::vector<Device> devices;
  for (int i = 0; i < 10; ++i)
    devices.push_back(FakeMixer::Capture(i == 9 ? longName : "Input " + std::to_string(i), i));
  // Three inputs need 84 of the 165 allowed, so the limit changes nothing: no scroll bar and the
  // usual geometry.
  Scan({devices[0], devices[1], devices[2]});
  ASSERT_EQ(Boxes().size(), 3u);
  const QFontMetrics metrics(Mixer->font());
  EXPECT_EQ(Mixer->height(), 84);
  EXPECT_FALSE(Mixer->ScrollBar()->isVisible());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Boxes()[i]->geometry(),
              QRect(5, 18 + 20 * i, metrics.horizontalAdvance(Boxes()[i]->text()) + 20, 15));
  }

  Fake.Devices = devices;
  Fake.Changed();
  QCoreApplication::processEvents();
  ASSERT_EQ(Boxes().size(), 10u);
  // The height is the limit itself, not cut down to whole rows: seven rows would need 44 + 20 * 6
  // = 164.
  EXPECT_EQ(Mixer->height(), 165);
  EXPECT_TRUE(Mixer->ScrollBar()->isVisible());
  // The first row is in the 44; the remaining 121 holds six more rows by integer division, which
  // makes 7.
  const int visible = 1 + (165 - 44) / 20;  // 7
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Boxes()[i]->isVisible(), i < visible) << i;
  // The bar counts in rows. With ten inputs and seven rows, 3 is the furthest useful position: box
  // 3 moves to the top row at y 18, and box 9 to the seventh at 18 + 120 = 138.
  Mixer->ScrollBar()->setValue(3);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Boxes()[i]->isVisible(), i >= 3) << i;
  EXPECT_EQ(Boxes()[3]->y(), 18);
  QCheckBox* last = Boxes()[9];
  EXPECT_EQ(last->y(), 18 + 20 * 6);
  // QRect::right() is the last column inside the box, left + width - 1, so the box ends at or
  // before the bar.
  EXPECT_LE(last->geometry().right(), Mixer->ScrollBar()->x());
  EXPECT_NE(last->text().toStdString(), longName);
  // U+2026 is the ellipsis character; at the end of the text it shows that the name is cut on the
  // right.
  EXPECT_TRUE(last->text().endsWith(QChar(0x2026))) << last->text().toStdString();
  EXPECT_EQ(last->toolTip().toStdString(), longName);
  last->click();
  EXPECT_EQ(Mixer->Tag(), 9) << "an elided box still chooses its input";
}

namespace {

PulseSourceInfo Source(uint32_t index, const std::string& name, const std::string& description,
                       bool monitor = false) {
  return {index, name, description, monitor, {}};
}

// Built afresh on each call, so a test can change its copy. The server's indexes are 0, 1 and 4;
// the gap tells them apart from the directory's numbers 0, 1 and 2. The last name is long and
// holds an &, to show that names come through whole.
PulseSourceList Sources() {
  PulseSourceList list;
  list.Ok = true;
  list.Sources = {
      Source(0, "alsa_output.pci.analog-stereo.monitor", "Monitor of Built-in Audio Analog Stereo",
             true),
      Source(1, "alsa_input.pci.analog-stereo", "Built-in Audio Analog Stereo"),
      Source(4, "bluez_input.headset", "Headset & Mic (a very long name, past thirty-two)"),
  };
  return list;
}

}  // namespace

// Each present source is one device, in the server's order, whose capture line carries the
// directory's number: a position only while nothing has come or gone.
TEST(PulseMixer, EachSourceIsADeviceWithOneCaptureLineUnderItsDirectoryNumber) {
  // Sources that stay keep their numbers 1 and 2, and the new one gets 3. The freed number 0 is
  // not given out again, so device 0 then has capture number 1.
  PulseSourceList later = Sources();
  later.Sources.erase(later.Sources.begin());                        // the first source goes,
  later.Sources.push_back(Source(9, "usb_input", "USB Interface"));  // a new one comes
  struct Case {
    const char* name;
    std::vector<PulseSourceList> lists;  // what the directory is given, in turn
    std::vector<uint32_t> numbers;       // each device's capture number, in device order
  } cases[] = {
      {"first listing", {Sources()}, {0, 1, 2}},
      {"after a source went and another came", {Sources(), later}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSourceDirectory directory;
    // One directory takes the lists in turn, because the numbers depend on what it has seen
    // before.
    for (const PulseSourceList& list : c.lists) directory.Update(list);
    PulseMixer mixer(directory);
    const PulseSourceList& shown = c.lists.back();
    // Comes before the other calls, because the count also fixes the list that device numbers
    // refer to.
    ASSERT_EQ(mixer.GetNumDevs(), c.numbers.size());
    for (uint32_t d = 0; d < c.numbers.size(); ++d) {
      TMixerCaps caps;
      ASSERT_EQ(mixer.GetDevCaps(d, caps), 0u);
      EXPECT_EQ(caps.szPname, shown.Sources[d].Description);
      EXPECT_EQ(caps.cDestinations, 1u);
      MixerHandle h = 0;
      ASSERT_EQ(mixer.Open(h, d), 0u);
      TMixerLine line;
      line.dwDestination = 0;
      ASSERT_EQ(mixer.GetLineInfo(h, line), 0u);
      EXPECT_EQ(line.dwComponentType, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
      EXPECT_EQ(line.Target.dwDeviceID, c.numbers[d]) << "the directory's number";
      EXPECT_EQ(line.Target.szPname, shown.Sources[d].Description);
      // One destination means that 0 is the only valid number. The handle is still open here, so
      // the refusal is about the destination.
      line.dwDestination = 1;
      EXPECT_NE(mixer.GetLineInfo(h, line), 0u);
      EXPECT_EQ(mixer.Close(h), 0u);
    }
    TMixerCaps caps;
    MixerHandle h = 0;
    // The first number past the end: with three devices, 3.
    const auto past = static_cast<uint32_t>(c.numbers.size());
    EXPECT_NE(mixer.GetDevCaps(past, caps), 0u);
    EXPECT_NE(mixer.Open(h, past), 0u);
  }
}

TEST(PulseMixer, WithoutAServerThereAreNoDevices) {
  TSourceDirectory directory;
  // The directory is filled first, so that having no devices afterwards is the work of
  // ServerGone().
  directory.Update(Sources());
  directory.ServerGone();
  PulseMixer mixer(directory);
  EXPECT_EQ(mixer.GetNumDevs(), 0u);
  TMixerCaps caps;
  EXPECT_NE(mixer.GetDevCaps(0, caps), 0u);
}

TEST(PulseMixer, OneScanSeesTheListOfItsOwnCountAndAChangeBeforeListeningIsReported) {
  TSourceDirectory directory;
  directory.Update(Sources());
  PulseMixer mixer(directory);
  ASSERT_EQ(mixer.GetNumDevs(), 3u);
  PulseSourceList fewer = Sources();
  fewer.Sources.erase(fewer.Sources.begin());
  // The directory now has two sources, but device 2 below is still answered from the list of three
  // that GetNumDevs() took.
  directory.Update(fewer);
  TMixerCaps caps;
  ASSERT_EQ(mixer.GetDevCaps(2, caps), 0u) << "the scan under way keeps its list";
  EXPECT_EQ(caps.szPname, Sources().Sources[2].Description);
  // The list changed after that scan and before anyone listened: the listener hears of it.
  int calls = 0;
  // The handler is called during SetOnChange() itself: no event loop runs in this test.
  mixer.SetOnChange([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  // Counting again takes the new list, so device 2 is now out of range and no change is left to
  // report.
  ASSERT_EQ(mixer.GetNumDevs(), 2u);
  EXPECT_NE(mixer.GetDevCaps(2, caps), 0u);
  mixer.SetOnChange([&] { ++calls; });
  EXPECT_EQ(calls, 1) << "nothing changed since the last scan";
  // The handler refers to calls, which is destroyed before mixer and directory, so it is taken off
  // first.
  mixer.SetOnChange({});
}

TEST(PulseMixer, TheSelectorListsEverySourceWithItsCaptureNumberAsTag) {
  TSourceDirectory directory;
  directory.Update(Sources());
  PulseMixer pulse(directory);
  // The service has to be in place when the window is shown, as that is when the scan runs. It is
  // taken out again after show(), because pulse is local to this test.
  SetMixerService(&pulse);
  QWidget window;
  auto* mixer = new TInputMixer2(&window);
  mixer->setTitle(" Select input ");
  window.show();
  SetMixerService(nullptr);
  const auto boxes = mixer->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_EQ(boxes.size(), 3);
  for (int i = 0; i < 3; ++i) {
    // The tags are the directory's numbers 0, 1 and 2; the third source has index 4 on the server.
    EXPECT_EQ(TInputMixer2::TagOf(boxes[i]), i);
    EXPECT_EQ(boxes[i]->text(),
              QString::fromStdString(Sources().Sources[i].Description).replace("&", "&&"));
  }
}

TEST(PulseMixer, AnUnreachableServerGivesNoDevicesAndTheScanDoesNotWaitForIt) {
  // A socket path that does not exist, so the connection cannot succeed.
  auto connection = std::make_shared<PulseConnection>("unix:/nonexistent/lumivane-test/native");
  PulseMixer mixer(connection);
  EXPECT_EQ(mixer.GetNumDevs(), 0u);
  // The attempt the scan started fails on the connection's own thread.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto state = PulseConnection::State::Connecting;
  // Polls for at most five seconds, so a connection that never goes down fails the check below
  // instead of hanging the test. The guard is taken after the sleep and released at the end of
  // each turn, leaving the connection's thread free to change the state meanwhile.
  while (state != PulseConnection::State::Down && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    PulseConnection::Guard lock(*connection);
    state = connection->GetState();
  }
  EXPECT_EQ(state, PulseConnection::State::Down);
  EXPECT_EQ(mixer.GetNumDevs(), 0u);
}

// The input a user names (the command line's --input), found through the mixer service as
// the input list shows it: a box's caption gives its capture number; anything else nothing,
// with the captions there are for the message. Every device opened is closed again.
TEST(MixerService, FindInputTakesTheCaptionOfABox) {
  FakeMixer mixer;
  // The capture numbers 3 and 7 differ from the device positions 1 and 2, so returning a position
  // would fail. The output comes first, so the search has to go on past a device without a box.
  mixer.Devices = {FakeMixer::OutputOnly("Speakers"), FakeMixer::Capture("Built-in Microphone", 3),
                   FakeMixer::Capture("USB Line In", 7)};
  struct Case {
    const char* wanted;
    std::optional<uint32_t> number;
  } cases[] = {
      {"USB Line In", 7},
      {"Built-in Microphone", 3},
      {"Speakers", std::nullopt},  // an output, with no box
      {"usb line in", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    // Filled beforehand to show that FindInput() replaces the text and does not add to it. The
    // list is given whether or not the input is found.
    std::string inputs = "left over";
    EXPECT_EQ(static_cast<IMixerService&>(mixer).FindInput(c.wanted, inputs), c.number);
    EXPECT_EQ(inputs, "\"Built-in Microphone\", \"USB Line In\"");
    EXPECT_EQ(mixer.OpenHandles(), 0u);
  }
  FakeMixer none;
  std::string inputs;
  EXPECT_EQ(static_cast<IMixerService&>(none).FindInput("USB Line In", inputs), std::nullopt);
  EXPECT_EQ(inputs, "none");
}

// On the sound server, an input is named by its source name, its description, or the monitor
// of the default output; the message lists the descriptions.
TEST(PulseMixer, FindInputTakesASourceNameItsDescriptionOrTheDefaultMonitor) {
  PulseSourceList list = Sources();
  // The default monitor is found in two steps: the list names the default output, and source 0
  // says that it monitors that output. Both names have to agree for "@DEFAULT_MONITOR@" to give 0.
  list.Sources[0].MonitorOfSink = "alsa_output.pci.analog-stereo";
  list.DefaultSink = "alsa_output.pci.analog-stereo";
  TSourceDirectory directory;
  directory.Update(list);
  PulseMixer mixer(directory);
  struct Case {
    const char* wanted;
    std::optional<uint32_t> number;
  } cases[] = {
      {"alsa_input.pci.analog-stereo", 1},
      {"Built-in Audio Analog Stereo", 1},
      {"@DEFAULT_MONITOR@", 0},
      {"Headset & Mic (a very long name, past thirty-two)", 2},
      {"Nope", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    std::string inputs;
    // The result is the directory's number: the headset gives 2, not its server index 4.
    EXPECT_EQ(mixer.FindInput(c.wanted, inputs), c.number);
    EXPECT_EQ(inputs,
              "\"Monitor of Built-in Audio Analog Stereo\", \"Built-in Audio Analog Stereo\", "
              "\"Headset & Mic (a very long name, past thirty-two)\"");
  }
}
