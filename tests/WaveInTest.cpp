// The capture device's state machine against the fake wave-input service.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <set>
#include <thread>

#include "capture/WaveIn.h"
#include "fakes/FakeWaveIn.h"
#include "platform/ExceptionHandler.h"
#include "platform/qt/QtNoticeDelivery.h"

using namespace lumi;

namespace {

// Drives a TWaveIn through opening, recording, closing, failure and device loss, with a fake
// service standing in for the hardware and logging the calls it receives. Opening and data arrive
// as notices that wait in the component's window, so a test changes a property, calls Pump to run
// what is queued, then compares the call log, the recorded events and the state. Closing is the
// exception: disabling finishes it before returning. The handlers write into the fixture's own
// vectors, and several tests clear these after setup so that only the step under test is compared.
class WaveInTest : public ::testing::Test {
 protected:
  // SetErrorBox hands back the box it replaces. That one is kept for TearDown, because the lambda
  // installed here captures this fixture and must not stay installed after it.
  void SetUp() override {
    oldBox = SetErrorBox([this](const std::string& m) { errors.push_back(m); });
  }
  void TearDown() override { SetErrorBox(oldBox); }

  // A component wired to record its events.
  std::unique_ptr<TWaveIn> Make(bool autoStart = true) {
    auto w = std::make_unique<TWaveIn>();
    // Set before the device is enabled, since writing AutoStart on an open device closes it and
    // leaves it disabled.
    if (autoStart) w->SetAutoStart(true);
    w->SetOnOpen([this](TWaveIn*) { events.push_back("open"); });
    w->SetOnClose([this](TWaveIn*) { events.push_back("close"); });
    w->SetOnData([this](TWaveHeader& h) {
      events.push_back("data");
      // Keeps the address rather than a copy, so a test can check that the handler was given the
      // device's own header.
      lastHeader = &h;
    });
    return w;
  }
  int Pump(TWaveIn& w) { return w.NoticeWindow().DispatchAll(); }

  ScopedFakeWaveIn fake;
  std::vector<std::string> events;
  std::vector<std::string> errors;
  TWaveHeader* lastHeader = nullptr;
  ErrorBox oldBox;
};

TEST_F(WaveInTest, ConstructionLeavesDeviceClosedWithDefaults) {
  TWaveIn w;
  EXPECT_EQ(w.State(), TWaveInState::wsClosed);
  EXPECT_FALSE(w.Enabled());
  EXPECT_FALSE(w.AutoStart());
  EXPECT_EQ(w.DeviceID, WAVE_MAPPER);
  EXPECT_EQ(w.BufferSamples(), 4410);
  EXPECT_EQ(w.Format().nAvgBytesPerSec, 176400u);
  EXPECT_EQ(w.Format().nBlockAlign, 4);
  EXPECT_TRUE(fake.Calls.empty());
}

TEST_F(WaveInTest, OpenNoticeQueuesBothBuffersAndStartsWithAutoStart) {
  auto w = Make();
  fake.Calls.clear();
  events.clear();
  w->SetEnabled(true);
  EXPECT_EQ(w->State(), TWaveInState::wsOpen);
  EXPECT_TRUE(events.empty()) << "the open event waits for the notice";
  Pump(*w);
  EXPECT_EQ(fake.Calls,
            (std::vector<std::string>{"Open", "Prepare", "Add", "Prepare", "Add", "Start"}));
  EXPECT_EQ(events, (std::vector<std::string>{"open"}));
  EXPECT_EQ(w->State(), TWaveInState::wsRunning);
  for (int i = 0; i < 2; ++i) {
    // 4410 frames of 4 bytes each give 17640.
    EXPECT_EQ(w->Header(i)->dwBufferLength, 17640u);
    EXPECT_EQ(w->Header(i)->dwLoops, 1u);
    EXPECT_EQ(w->Header(i)->lpData, w->Buffer(i));
  }
  EXPECT_EQ(fake.LastFormat().nSamplesPerSec, 44100u);
}

TEST_F(WaveInTest, WithoutAutoStartNothingIsRecorded) {
  auto w = Make(false);
  w->SetEnabled(true);
  Pump(*w);
  EXPECT_EQ(w->State(), TWaveInState::wsOpen);
  EXPECT_EQ(fake.Count("Start"), 0);
  fake.Calls.clear();
  // The open notice has queued both headers even though recording never started, so there is a
  // buffer to fill. Its data notice then meets a device that is open but not running and is
  // dropped.
  ASSERT_TRUE(fake.FillConstant(1, 2));
  Pump(*w);
  EXPECT_EQ(std::count(events.begin(), events.end(), "data"), 0);
  EXPECT_EQ(fake.Count("Add"), 0) << "an ignored buffer is not handed back";
}

TEST_F(WaveInTest, DataNoticeRaisesOnDataWithTheDevicesOwnHeaderAndRequeues) {
  auto w = Make();
  w->SetEnabled(true);
  Pump(*w);
  fake.Calls.clear();
  ASSERT_TRUE(fake.FillConstant(7, -7));
  Pump(*w);
  EXPECT_EQ(lastHeader, w->Header(0));
  EXPECT_EQ(w->BufferNumber(), 1);
  EXPECT_EQ(fake.Calls, (std::vector<std::string>{"Add"}));
  EXPECT_EQ(fake.QueuedCount(), 2u);

  // A header whose length is not BufferSamples frames raises nothing but still counts.
  w->Header(1)->dwBufferLength = 400;
  events.clear();
  // Header 0 went back behind header 1, so this fill takes header 1. Its 400 bytes are 100 frames
  // instead of 4410, which suppresses the event but neither the count nor the requeue.
  ASSERT_TRUE(fake.FillConstant(1, 1));
  Pump(*w);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(w->BufferNumber(), 2);
  EXPECT_EQ(fake.QueuedCount(), 2u);
}

TEST_F(WaveInTest, DisableClosesSynchronouslyAndIgnoresTheResetBuffers) {
  auto w = Make();
  w->SetEnabled(true);
  Pump(*w);
  fake.Calls.clear();
  events.clear();
  // No Pump is needed for the close event. Reset hands both queued buffers back, which leaves the
  // two data notices counted below. When they are finally dispatched the device is closed, so they
  // must cause neither an event nor an Add.
  w->SetEnabled(false);
  EXPECT_EQ(fake.Calls,
            (std::vector<std::string>{"Stop", "Reset", "Close", "Unprepare", "Unprepare"}));
  EXPECT_EQ(events, (std::vector<std::string>{"close"}));
  EXPECT_EQ(w->State(), TWaveInState::wsClosed);
  EXPECT_EQ(w->DeviceHandle(), 0u);
  EXPECT_EQ(w->NoticeWindow().Pending(), 2u) << "the reset's data notices stay queued";
  fake.Calls.clear();
  Pump(*w);
  EXPECT_TRUE(fake.Calls.empty());
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(WaveInTest, WritingTheSameEnabledDoesNothing) {
  auto w = Make();
  w->SetEnabled(false);
  EXPECT_TRUE(fake.Calls.empty());
  w->SetEnabled(true);
  Pump(*w);
  fake.Calls.clear();
  w->SetEnabled(true);
  EXPECT_TRUE(fake.Calls.empty());
}

TEST_F(WaveInTest, AssigningAnEventWhileRecordingReopensWithTheNewHandler) {
  auto w = Make();
  w->SetEnabled(true);
  Pump(*w);
  // Brings the buffer count to 1, so that its return to 0 after the reopen can be seen.
  ASSERT_TRUE(fake.FillConstant(0, 0));
  Pump(*w);
  ASSERT_EQ(w->BufferNumber(), 1);
  events.clear();
  // The new handler is stored before the old device closes, so it is the one that hears that
  // close. The open event of the replacement device is still waiting for Pump.
  w->SetOnClose([this](TWaveIn*) { events.push_back("new close"); });
  EXPECT_EQ(events, (std::vector<std::string>{"new close"}));
  Pump(*w);
  EXPECT_EQ(events.back(), "open");
  EXPECT_EQ(w->State(), TWaveInState::wsRunning);
  EXPECT_EQ(w->BufferNumber(), 0);
}

TEST_F(WaveInTest, AutoStartWriteStopsAndLeavesDisabled) {
  // Make has already set AutoStart to true, so the first pass writes an unchanged value. Unlike
  // Enabled and BufferSamples, that write still stops the device.
  for (bool value : {true, false}) {
    auto w = Make();
    w->SetEnabled(true);
    Pump(*w);
    events.clear();
    w->SetAutoStart(value);
    EXPECT_FALSE(w->Enabled());
    EXPECT_EQ(w->State(), TWaveInState::wsClosed);
    EXPECT_EQ(events, (std::vector<std::string>{"close"}));
  }
}

TEST_F(WaveInTest, BufferSamplesChangeReallocatesAndReopens) {
  auto w = Make();
  w->SetEnabled(true);
  Pump(*w);
  fake.Calls.clear();
  // Writing the current size must not touch the device; only a real change reopens it. With 100
  // frames the new buffers are 400 bytes long.
  w->SetBufferSamples(4410);
  EXPECT_TRUE(fake.Calls.empty());
  events.clear();
  w->SetBufferSamples(100);
  Pump(*w);
  EXPECT_EQ(events, (std::vector<std::string>{"close", "open"}));
  EXPECT_EQ(w->Header(0)->dwBufferLength, 400u);
  EXPECT_TRUE(w->Enabled());
}

TEST_F(WaveInTest, FailedOpenRaisesAndLeavesItDisabledSoTheNextWriteTriesAgain) {
  fake.FailOpenCode = MMSYSERR_BADDEVICEID;
  fake.FailOpenText = "There is no capture input number 9.";
  auto w = Make();
  try {
    w->SetEnabled(true);
    FAIL() << "no error raised";
  } catch (const EWaveInError& e) {
    EXPECT_STREQ(e.what(), "Error 2 opening wave input - There is no capture input number 9.");
  }
  // Enabled has to fall back to false after the failure. If it stayed true, the next
  // SetEnabled(true) would count as an unchanged value and never try to open again.
  EXPECT_FALSE(w->Enabled());
  EXPECT_EQ(w->State(), TWaveInState::wsClosed);
  EXPECT_EQ(w->Status(), 2u);
  fake.Calls.clear();
  EXPECT_THROW(w->SetEnabled(true), EWaveInError) << "the same write tries again";
  EXPECT_EQ(fake.Count("Open"), 1);
  fake.FailOpenCode = 0;
  w->SetEnabled(true);
  Pump(*w);
  EXPECT_EQ(w->State(), TWaveInState::wsRunning);
}

// The limit counts characters, not bytes, and applies to the service's text without the prefix.
// 150 two-byte characters are cut to 100, which is 200 bytes. 99 x's and two three-byte euro signs
// make 101 characters, so one whole euro sign stays and the result is 102 bytes.
TEST_F(WaveInTest, LongErrorTextIsCutAtOneHundredCharactersNeverInsideOne) {
  struct Case {
    std::string text, shown;
  };
  std::string accented, accented100;
  for (int i = 0; i < 150; ++i) accented += "\u00e9";  // two bytes each
  for (int i = 0; i < 100; ++i) accented100 += "\u00e9";
  for (const Case& c :
       {Case{std::string(150, 'x'), std::string(100, 'x')}, Case{accented, accented100},
        Case{std::string(99, 'x') + "\u20ac\u20ac", std::string(99, 'x') + "\u20ac"},
        Case{"short", "short"}}) {
    fake.FailOpenCode = 1;
    fake.FailOpenText = c.text;
    auto w = Make();
    try {
      w->SetEnabled(true);
      ADD_FAILURE() << "no error raised";
    } catch (const EWaveInError& e) {
      EXPECT_EQ(std::string(e.what()), "Error 1 opening wave input - " + c.shown);
    }
  }
}

TEST_F(WaveInTest, StaleOpenNoticeQueuesOnTheNewDeviceAndTheNewNoticeIsIgnored) {
  auto w = Make();
  w->SetEnabled(true);   // open notice 1 queued, not yet handled
  w->SetEnabled(false);  // device 1 has no notice handled but is closed
  w->SetEnabled(true);   // open notice 2 queued
  EXPECT_EQ(events, (std::vector<std::string>{"close"}));
  fake.Calls.clear();
  events.clear();
  // Notice 1 comes from the closed device but is accepted, because a device is held and waiting to
  // start. It queues the headers there and starts it. Notice 2 then finds the device already
  // running and must not add the headers again.
  Pump(*w);
  EXPECT_EQ(events, (std::vector<std::string>{"open"}));
  EXPECT_EQ(fake.Count("Add"), 2) << "headers are queued once, on the new device";
  EXPECT_EQ(fake.QueuedCount(), 2u);
  EXPECT_EQ(w->State(), TWaveInState::wsRunning);
}

TEST_F(WaveInTest, BuffersHandedBackByAnEarlierDeviceAreNotQueuedTwice) {
  auto w = Make();
  w->SetEnabled(true);              // device 1: open notice waits
  w->SetOnData(nullptr);            // device 1 closes, device 2 opens
  w->NoticeWindow().DispatchOne();  // device 1's late open notice queues both headers on 2
  ASSERT_EQ(w->State(), TWaveInState::wsRunning);
  // The handler is already null, yet assigning it still reopens the device.
  w->SetOnData(nullptr);  // device 2 is reset (both buffers come back) and device 3 opens
  Pump(*w);               // 2's late open notice, 2's two buffers, 3's own open notice
  ASSERT_NE(fake.Current(), nullptr);
  const auto& queue = fake.Current()->Queue;
  EXPECT_EQ(queue.size(), 2u);
  // A set drops repeats, so equal sizes prove that no header is queued twice. Device 2's late open
  // notice has already put both headers on device 3 when device 2's returned buffers are handled,
  // and requeuing those would duplicate them.
  EXPECT_EQ(std::set<TWaveHeader*>(queue.begin(), queue.end()).size(), queue.size());
}

TEST_F(WaveInTest, OpenNoticeWithNoDeviceHeldDoesNothing) {
  auto w = Make();
  w->SetEnabled(true);  // the open notice waits
  fake.FailOpenCode = MMSYSERR_ALLOCATED;
  // Assigning the handler closes the first device and then fails to open its replacement, so the
  // exception leaves the component with no device while the first open notice is still queued.
  EXPECT_THROW(w->SetOnOpen([this](TWaveIn*) { events.push_back("open"); }), EWaveInError);
  events.clear();
  Pump(*w);  // the old device's open notice finds no device held
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(w->State(), TWaveInState::wsClosed);
}

TEST_F(WaveInTest, ErrorInOnDataGoesToTheErrorBoxAndCaptureGoesOn) {
  auto w = Make();
  w->SetOnData([](TWaveHeader&) { throw std::runtime_error("handler failed"); });
  w->SetEnabled(true);
  Pump(*w);
  ASSERT_TRUE(fake.FillConstant(0, 0));
  Pump(*w);
  EXPECT_EQ(errors, (std::vector<std::string>{"handler failed"}));
  EXPECT_EQ(fake.QueuedCount(), 1u) << "the failed buffer stays off the queue";
  // Takes the other header, which is still queued. A second error shows that the first exception
  // did not stop later notices from being handled.
  ASSERT_TRUE(fake.FillConstant(0, 0));
  Pump(*w);
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(WaveInTest, CloseThatNeverReportsIsFinishedAfterTheWait) {
  auto w = Make();
  w->SetEnabled(true);
  Pump(*w);
  fake.CloseNeverReports = true;
  // Saved before disabling, because the component's handle is 0 once it has closed.
  const WaveHandle abandoned = w->DeviceHandle();
  events.clear();
  const auto t0 = std::chrono::steady_clock::now();
  w->SetEnabled(false);
  const auto waited = std::chrono::steady_clock::now() - t0;
  // The 50 ms allowance keeps a slightly early wake-up from failing the test.
  EXPECT_GE(waited, std::chrono::milliseconds(TWaveIn::kCloseWaitMs - 50));
  EXPECT_EQ(events, (std::vector<std::string>{"close"}));
  EXPECT_EQ(w->State(), TWaveInState::wsClosed);
  // The device's late close must not close the next one.
  fake.CloseNeverReports = false;
  w->SetEnabled(true);
  Pump(*w);
  ASSERT_EQ(w->State(), TWaveInState::wsRunning);
  // Carries the abandoned handle, which differs from the current device's. A close notice must
  // match the device held, unlike an open notice, which is accepted from an earlier one.
  w->NoticeWindow().Post({NoticeKind::Close, abandoned, nullptr, {}});
  Pump(*w);
  EXPECT_EQ(w->State(), TWaveInState::wsRunning);
}

TEST_F(WaveInTest, LostDeviceClosesThroughTheNoticeWithItsCause) {
  auto w = Make();
  w->SetEnabled(true);
  Pump(*w);
  events.clear();
  // Nobody asked for this close, so it comes through the queue and takes effect only in Pump. The
  // cause remains readable afterwards, until the device is opened again.
  fake.Lose("The capture input \"USB\" is no longer available.");
  Pump(*w);
  EXPECT_EQ(events, (std::vector<std::string>{"close"}));
  EXPECT_EQ(w->State(), TWaveInState::wsClosed);
  EXPECT_EQ(w->LostCause(), "The capture input \"USB\" is no longer available.");
  EXPECT_FALSE(w->Enabled()) << "nothing is to be open once the device is gone";
  w->SetEnabled(true);
  Pump(*w);
  EXPECT_EQ(w->State(), TWaveInState::wsRunning);
  EXPECT_TRUE(w->LostCause().empty());
}

TEST_F(WaveInTest, DestroyingWhileRecordingClosesWithoutEvents) {
  auto w = Make();
  w->SetEnabled(true);
  Pump(*w);
  events.clear();
  fake.Calls.clear();
  // The device must still be released, but handlers must not be called for an object that is being
  // destroyed.
  w.reset();
  EXPECT_EQ(fake.Count("Close"), 1);
  EXPECT_TRUE(events.empty());
}

TEST(NoticeWindow, NoticesFromOtherThreadsRunOnTheOwnerInOrder) {
  InstallQtNoticeDelivery();
  std::vector<int> seen;
  std::vector<std::thread::id> threads;
  {
    // Created on the test thread, which makes that thread the owner. The inner scope destroys the
    // window before the Qt delivery is removed.
    TNoticeWindow window([&](const WaveNotice& n) {
      seen.push_back(static_cast<int>(n.Device));
      threads.push_back(std::this_thread::get_id());
    });
    std::thread poster([&] {
      for (int i = 1; i <= 200; ++i)
        window.Post({NoticeKind::Data, static_cast<WaveHandle>(i), nullptr, {}});
      window.Post({NoticeKind::Close, 999, nullptr, {}});
    });
    // All 201 notices are queued before Take runs, and none has been dispatched, since this thread
    // has not processed events yet. Take must therefore find the close behind 200 data notices.
    poster.join();
    // The close is taken out of turn; the data notices keep their order.
    auto close = window.Take(NoticeKind::Close, std::chrono::milliseconds(100));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->Device, 999u);
    // The limit of 100 passes makes a lost notice fail the size check below instead of hanging the
    // test.
    for (int i = 0; i < 100 && seen.size() < 200; ++i) QCoreApplication::processEvents();
  }
  RemoveQtNoticeDelivery();
  // Stops the test here on a wrong count, so the loop below cannot index past the end. Exactly 200
  // also shows that the close removed by Take never reached the handler.
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i + 1);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

}  // namespace
