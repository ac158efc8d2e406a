// The X–Y display's live picture: every captured frame reaches the picture, played out over
// the time it took to capture, a display that falls behind merges rather than drops, the
// gain and the trace's size are those of the other modes, switching modes keeps the picture
// and the gain, the overlay stays on top, and a picture left alone fades to the background.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "capture/AudioAnalyser.h"
#include "displays/LumivaneAu.h"
#include "fakes/FakeTextEngine.h"
#include "fakes/FakeWaveIn.h"

using namespace lumi;

namespace {

constexpr TColor kBack = 0x00404040;
constexpr TColor kTrace = 0x00C0FFFF;
constexpr TColor kGrid = 0x0000FF00;

// Left and right sines of 441 Hz (100 frames a period), the right `degrees` behind.
std::vector<TStereoFrame> Pair(double degrees, double ampL, double ampR, int frames = 4410) {
  std::vector<TStereoFrame> out(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double a = 2 * M_PI * (i % 100) / 100.0;
    out[static_cast<size_t>(i)] = {
        static_cast<int16_t>(std::lround(ampL * std::sin(a))),
        static_cast<int16_t>(std::lround(ampR * std::sin(a - degrees * M_PI / 180.0)))};
  }
  return out;
}

struct Signal {
  const char* name;
  std::vector<TStereoFrame> frames;
};

// Steady signals whose trace lies along a solid spoke of the overlay.
std::vector<Signal> SpokeSignals() {
  return {
      {"mono", Pair(0, 9000, 9000)},
      {"left only", Pair(0, 9000, 0)},
      {"antiphase", Pair(180, 9000, 9000)},
  };
}

class LivePictureTest : public ::testing::Test {
 protected:
  std::unique_ptr<TLumivaneAu> Make(bool live) {
    auto d = std::make_unique<TLumivaneAu>(&parent);
    d->SetTextEngine(std::make_unique<FakeTextEngine>(6, 13));
    d->SetBounds(8, 8, 345, 345);
    d->SetBackgroundColour(kBack);
    d->SetTraceColour(kTrace);
    d->GridColour = kGrid;
    d->NavigationOverlay = true;
    d->AGCMaxGain = 10;
    d->SetLiveClock([this] { return now; });
    d->SetLivePicture(live);
    return d;
  }
  // The displays' live clock, in seconds: it moves only by Step, so that a step of a 60th of
  // a second is one, however fast the test runs. `svc` stamps the tap's frames on it.
  void UseClock(FakeWaveIn& svc) {
    svc.Clock = [this] {
      return TFrameTap::TClock::time_point(std::chrono::duration_cast<TFrameTap::TClock::duration>(
          std::chrono::duration<double>(now)));
    };
  }
  // One step of `d`, `seconds` after the last, that long after the one before on the clock.
  void Step(TLumivaneAu& d, double seconds) {
    now += seconds;
    d.LiveStep(seconds);
  }
  // Opens `a` on the wave-input service in use with `d` as its display, and delivers the
  // notices of the open.
  static void Open(TBasicAudioAnalyser& a, TLumivaneAu& d) {
    a.SetDisplay(&d);
    a.SetAutoStart(true);
    a.SetEnabled(true);
    a.NoticeWindow().DispatchAll();
  }
  // Steps `d` a sixtieth of a second at a time, each step with `frames` arriving through the
  // tap first, until it rests or 2,000 steps have gone; the steps taken.
  int StepUntilRest(FakeWaveIn& svc, TLumivaneAu& d, const std::vector<TStereoFrame>& frames) {
    int steps = 0;
    while (d.LiveStepping() && steps < 2000) {
      EXPECT_TRUE(svc.Arrive(frames));
      Step(d, 1.0 / 60);
      ++steps;
    }
    return steps;
  }
  // Opens `a` with `d`, shows a sixtieth of a second of a tone, then silence until the
  // picture rests; the steps of silence taken.
  int OpenAndRestInSilence(FakeWaveIn& svc, TLumivaneAu& d, TBasicAudioAnalyser& a) {
    Open(a, d);
    EXPECT_NE(d.LiveTap(), nullptr);
    EXPECT_TRUE(svc.Arrive(Pair(90, 9000, 9000, 735)));
    Step(d, 1.0 / 60);
    return StepUntilRest(svc, d, std::vector<TStereoFrame>(735, TStereoFrame{0, 0}));
  }
  static void Feed(TLumivaneAu& d, const std::vector<TStereoFrame>& frames) {
    bool Continue = true;
    d.ProcessBuffer(const_cast<TStereoFrame*>(frames.data()), static_cast<int32_t>(frames.size()),
                    Continue);
  }
  // How far from the centre, in pixels, the picture reaches left or right: of the live
  // picture, where it is brighter than a hundredth of a dot; of the trace, its points.
  static double LiveReach(const TLumivaneAu& d) {
    const TAfterglow& g = d.LiveGlow();
    double reach = 0;
    for (int y = 0; y < g.Height(); ++y)
      for (int x = 0; x < g.Width(); ++x)
        if (g.Intensity(x, y) > 0.01f) reach = std::max(reach, std::fabs(x - d.InnerWidth() / 2.0));
    return reach;
  }
  static double TraceReach(const TLumivaneAu& d) {
    double reach = 0;
    for (int i = 0; i < d.PointCount(); ++i)
      reach = std::max(reach, std::fabs(d.Points()[i].x - d.InnerWidth() / 2.0));
    return reach;
  }
  static int Count(const TBitmap& b, TColor c) {
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) n += PixelToColor(b.ScanLine(y)[x]) == c;
    return n;
  }

  QWidget parent;
  double now = 1000.0;
};

TEST_F(LivePictureTest, EveryFrameIsPlayedOutOverItsOwnTimeAndNoneIsDroppedWhenBehind) {
  auto d = Make(true);
  const auto tone = Pair(90, 12000, 12000);
  Feed(*d, tone);
  EXPECT_EQ(d->LivePending(), 4410u) << "nothing is drawn before its time";
  Step(*d, 0.05);
  EXPECT_EQ(d->LivePending(), 2205u) << "half the buffer in half its time";
  EXPECT_GT(d->LiveGlow().TotalIntensity(), 0.0);
  Step(*d, 0.05);
  EXPECT_EQ(d->LivePending(), 0u);
  // Three buffers arrive while the window is busy: one frame's time later, all but the
  // newest buffer are in the picture, and the newest follows in its own time.
  for (int i = 0; i < 3; ++i) Feed(*d, tone);
  Step(*d, 1.0 / 60);
  EXPECT_EQ(d->LivePending(), 4410u);
  Step(*d, 0.1);
  EXPECT_EQ(d->LivePending(), 0u);
}

TEST_F(LivePictureTest, GainAndSizeAreThoseOfTheTraceForSteadySignals) {
  std::vector<Signal> cases = SpokeSignals();
  cases.push_back({"quadrature", Pair(90, 3000, 3000)});
  for (const Signal& c : cases) {
    SCOPED_TRACE(c.name);
    auto trace = Make(false);
    auto live = Make(true);
    for (int i = 0; i < 12; ++i) {
      Feed(*trace, c.frames);
      Feed(*live, c.frames);
      Step(*live, 0.1);
    }
    EXPECT_FLOAT_EQ(live->Gain(), trace->Gain());
    EXPECT_NEAR(LiveReach(*live), TraceReach(*trace), 0.02 * TraceReach(*trace) + 1.0);
  }
}

TEST_F(LivePictureTest, SwitchingWhileCapturingKeepsThePictureAndTheGain) {
  auto d = Make(false);
  const auto tone = Pair(0, 2000, 2000);
  for (int i = 0; i < 5; ++i) Feed(*d, tone);  // the gain is rising
  const float gain = d->Gain();
  d->SetLivePicture(true);
  EXPECT_EQ(d->Gain(), gain);
  EXPECT_GT(d->LiveGlow().TotalIntensity(), 0.0) << "the last buffer shows at once";
  Feed(*d, tone);
  Step(*d, 0.1);
  const float liveGain = d->Gain();
  d->SetLivePicture(false);
  EXPECT_EQ(d->Gain(), liveGain);
  EXPECT_GT(d->PointCount(), 1) << "the last buffer shows at once as a trace";
}

// With a capture source the picture takes frames from the tap as the server delivers them,
// a sixtieth of a second at a time, instead of waiting for their buffer: the DC offsets and
// the gain in force apply, a buffer only steps the gain, and the tap follows the mode and
// every reopen.
TEST_F(LivePictureTest, WithASourceFramesShowAsTheyArriveAndTheirBufferOnlyStepsTheGain) {
  ScopedFakeWaveIn svc;
  UseClock(svc);
  auto d = Make(true);
  auto reference = Make(true);  // fed whole buffers, without a source
  TBasicAudioAnalyser a;
  Open(a, *d);
  ASSERT_EQ(a.State(), TWaveInState::wsRunning);
  ASSERT_EQ(svc.Count("Tap"), 1) << "attached at the open";
  ASSERT_EQ(svc.Current()->Tap, d->LiveTap());

  // A 60th of a second of a constant offset, before any buffer is full: a dot at the centre.
  a.LeftOffset = 700;
  a.RightOffset = -300;
  ASSERT_TRUE(svc.Arrive(std::vector<TStereoFrame>(735, TStereoFrame{700, -300})));
  Step(*d, 1.0 / 60);
  EXPECT_EQ(a.BufferNumber(), 0);
  EXPECT_GT(d->LiveGlow().TotalIntensity(), 0.0) << "not shown before its buffer";
  EXPECT_LE(LiveReach(*d), 1.0) << "the offsets were not taken off";

  // A whole buffer: shown through the tap once, in the same picture as without a source,
  // and stepping the gain as there.
  a.LeftOffset = 0;
  a.RightOffset = 0;
  const auto tone = Pair(180, 9000, 9000);
  d->SetLivePicture(false);  // start both from an empty picture at the same gain
  d->SetLivePicture(true);
  EXPECT_EQ(svc.Count("Untap"), 1);
  EXPECT_EQ(svc.Count("Tap"), 2);
  // As the server hands them over: the frames reach the tap as the buffer's notice is posted,
  // so the next picture shows them at the gain they were captured under.
  ASSERT_TRUE(svc.Fill(tone, false));
  Step(*d, 0.1);
  a.NoticeWindow().DispatchAll();
  EXPECT_EQ(d->LivePending(), 0u) << "the buffer was queued besides the tap";
  Feed(*reference, tone);
  Step(*reference, 0.1);
  EXPECT_FLOAT_EQ(d->Gain(), reference->Gain());
  EXPECT_NEAR(d->LiveGlow().TotalIntensity(), reference->LiveGlow().TotalIntensity(),
              0.01 * reference->LiveGlow().TotalIntensity());
  EXPECT_NEAR(LiveReach(*d), LiveReach(*reference), 1.0);

  // A reopen keeps feeding the picture; leaving the mode takes the tap off.
  a.SetEnabled(false);
  a.SetEnabled(true);
  a.NoticeWindow().DispatchAll();
  EXPECT_EQ(svc.Count("Tap"), 3);
  EXPECT_EQ(svc.Current()->Tap, d->LiveTap());
  d->SetLivePicture(false);
  EXPECT_EQ(d->LiveTap(), nullptr);
  EXPECT_EQ(svc.Current()->Tap, nullptr);
  a.SetDisplay(nullptr);
}

// Hidden, the live picture rests: no steps, the tap taken off the source (so capture goes
// back to its own pace), nothing queued from the buffers that still step the gain. Shown
// again, the tap is back and the picture starts from the background.
TEST_F(LivePictureTest, HiddenItRestsWithoutATapAndStartsCleanWhenShownAgain) {
  ScopedFakeWaveIn svc;
  UseClock(svc);
  auto d = Make(true);
  parent.show();
  TBasicAudioAnalyser a;
  Open(a, *d);
  ASSERT_EQ(a.State(), TWaveInState::wsRunning);
  ASSERT_NE(d->LiveTap(), nullptr);
  const auto tone = Pair(90, 9000, 9000);
  ASSERT_TRUE(svc.Fill(tone, false));
  a.NoticeWindow().DispatchAll();
  Step(*d, 1.0 / 60);
  ASSERT_GT(d->LiveGlow().TotalIntensity(), 0.0);
  ASSERT_TRUE(d->LiveStepping());

  parent.hide();
  QCoreApplication::processEvents();
  EXPECT_TRUE(d->LiveResting());
  EXPECT_FALSE(d->LiveStepping());
  EXPECT_EQ(d->LiveTap(), nullptr);
  EXPECT_EQ(svc.Current()->Tap, nullptr);
  EXPECT_EQ(svc.Count("Untap"), 1);
  const float gain = d->Gain();
  ASSERT_TRUE(svc.FillConstant(100, -100));  // quiet: the gain rises
  a.NoticeWindow().DispatchAll();
  EXPECT_GT(d->Gain(), gain) << "the buffers still step the gain";
  EXPECT_FALSE(d->LiveStepping());
  EXPECT_EQ(d->LivePending(), 0u);

  parent.show();
  EXPECT_FALSE(d->LiveResting());
  EXPECT_EQ(svc.Count("Tap"), 2);
  EXPECT_EQ(svc.Current()->Tap, d->LiveTap());
  EXPECT_EQ(d->LiveGlow().TotalIntensity(), 0.0) << "starts clean";
  EXPECT_TRUE(d->LiveStepping());
  ASSERT_TRUE(svc.Arrive(std::vector<TStereoFrame>(735, TStereoFrame{3000, 3000})));
  Step(*d, 1.0 / 60);
  EXPECT_GT(d->LiveGlow().TotalIntensity(), 0.0) << "the next picture shows what arrived";
  a.SetDisplay(nullptr);
}

// Minimised, the display gets no hide of its own (the window manager only iconifies the
// window), yet it rests as when hidden; restored, it is back at once and starts clean. The
// same for a display hidden itself or with its window.
TEST_F(LivePictureTest, MinimisedOrHiddenItRestsAndRestoredItResumesClean) {
  struct Case {
    const char* name;
    std::function<void(QWidget&, TLumivaneAu&)> away, back;
  } cases[] = {
      {"window minimised", [](QWidget& w, TLumivaneAu&) { w.showMinimized(); },
       [](QWidget& w, TLumivaneAu&) { w.showNormal(); }},
      {"window hidden", [](QWidget& w, TLumivaneAu&) { w.hide(); },
       [](QWidget& w, TLumivaneAu&) { w.show(); }},
      {"display hidden", [](QWidget&, TLumivaneAu& d) { d.hide(); },
       [](QWidget&, TLumivaneAu& d) { d.show(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedFakeWaveIn svc;
    UseClock(svc);
    auto d = Make(true);
    parent.showNormal();
    QCoreApplication::processEvents();
    TBasicAudioAnalyser a;
    Open(a, *d);
    ASSERT_NE(d->LiveTap(), nullptr);
    ASSERT_TRUE(svc.Arrive(Pair(90, 9000, 9000, 735)));
    Step(*d, 1.0 / 60);
    ASSERT_TRUE(d->LiveStepping());

    c.away(parent, *d);
    QCoreApplication::processEvents();
    EXPECT_TRUE(d->LiveResting());
    EXPECT_FALSE(d->LiveStepping());
    EXPECT_EQ(d->LiveTap(), nullptr);
    EXPECT_EQ(svc.Current()->Tap, nullptr) << "capture is back at its own pace";
    ASSERT_TRUE(svc.FillConstant(3000, 3000));
    a.NoticeWindow().DispatchAll();
    EXPECT_FALSE(d->LiveStepping()) << "a buffer woke a display nobody sees";

    c.back(parent, *d);
    QCoreApplication::processEvents();
    EXPECT_FALSE(d->LiveResting());
    EXPECT_TRUE(d->LiveStepping());
    EXPECT_EQ(svc.Current()->Tap, d->LiveTap());
    EXPECT_EQ(d->LiveGlow().TotalIntensity(), 0.0) << "starts clean";
    ASSERT_TRUE(svc.Arrive(std::vector<TStereoFrame>(735, TStereoFrame{3000, 3000})));
    Step(*d, 1.0 / 60);
    EXPECT_GT(d->LiveGlow().TotalIntensity(), 0.0) << "the next picture shows what arrived";
    a.SetDisplay(nullptr);
    parent.hide();
    QCoreApplication::processEvents();
  }
}

// Driven by the window system's frames (as on Wayland), each update request of the window
// is one step, and nothing else steps the picture: frames the tap holds wait for the next one.
TEST_F(LivePictureTest, FrameDrivenEachFrameOfTheWindowIsOneStep) {
  ScopedFakeWaveIn svc;
  UseClock(svc);
  auto d = Make(true);
  d->SetLiveFrameDriven(true);
  parent.show();
  QCoreApplication::processEvents();
  QWindow* window = parent.windowHandle();
  ASSERT_NE(window, nullptr);
  TBasicAudioAnalyser a;
  Open(a, *d);
  ASSERT_NE(d->LiveTap(), nullptr);
  ASSERT_TRUE(svc.Fill(Pair(90, 9000, 9000), false));  // through the tap; the buffer starts steps
  a.NoticeWindow().DispatchAll();
  ASSERT_TRUE(d->LiveStepping());
  EXPECT_EQ(d->LiveGlow().TotalIntensity(), 0.0) << "stepped before the window's frame";

  QEvent frame(QEvent::UpdateRequest);
  now += 1.0 / 60;
  QCoreApplication::sendEvent(window, &frame);
  const double first = d->LiveGlow().TotalIntensity();
  EXPECT_GT(first, 0.0) << "the window's frame did not step the picture";
  // The next frame was asked for: it steps again. With no new frames the picture holds for
  // a moment (a delivery may be a little late), then fades.
  now += TLivePicture::kHold + 0.03;
  QCoreApplication::sendEvent(window, &frame);
  EXPECT_LT(d->LiveGlow().TotalIntensity(), first);
  a.SetDisplay(nullptr);
  parent.hide();
  QCoreApplication::processEvents();
}

// In silence the steps stop once the picture has settled, and neither more silence from the
// tap nor a silent buffer starts them again; the first frame that lands elsewhere does, from
// the capture side, before its buffer is full.
TEST_F(LivePictureTest, SilenceStopsTheStepsAndTheFirstChangingFrameStartsThem) {
  ScopedFakeWaveIn svc;
  UseClock(svc);
  auto d = Make(true);
  d->AGC = false;  // a steady gain: silence stays on one pixel
  TBasicAudioAnalyser a;
  const std::vector<TStereoFrame> silence(735, TStereoFrame{0, 0});
  const int steps = OpenAndRestInSilence(svc, *d, a);
  ASSERT_FALSE(d->LiveStepping()) << "the steps never stop in silence";
  EXPECT_GT(steps, 10) << "stopped before the picture faded";
  EXPECT_TRUE(d->LiveWakeArmed());

  // More silence, by the tap and by a whole buffer: still at rest.
  ASSERT_TRUE(svc.Arrive(silence));
  QCoreApplication::processEvents();
  EXPECT_FALSE(d->LiveStepping());
  ASSERT_TRUE(svc.FillConstant(0, 0));
  a.NoticeWindow().DispatchAll();
  QCoreApplication::processEvents();
  EXPECT_FALSE(d->LiveStepping()) << "a silent buffer woke the steps";
  EXPECT_TRUE(d->LiveWakeArmed());

  // One frame off the centre among silence: the steps run again, and the next shows it.
  std::vector<TStereoFrame> click = silence;
  click[400] = {6000, 6000};
  const double before = d->LiveGlow().TotalIntensity();
  ASSERT_TRUE(svc.Arrive(click));
  QCoreApplication::processEvents();
  EXPECT_TRUE(d->LiveStepping()) << "the changing frame did not wake the steps";
  EXPECT_FALSE(d->LiveWakeArmed());
  Step(*d, 1.0 / 60);
  EXPECT_GT(d->LiveGlow().TotalIntensity(), before) << "the click is not in the picture";
  a.SetDisplay(nullptr);
}

// As the window starts, with the gain control on: in silence it steps the gain each buffer
// (up by the decay rate, back to the ceiling), which moves no dot of silence, so the picture
// still rests; a frame off the centre wakes it as before.
TEST_F(LivePictureTest, WithTheGainControlOnSilenceStillRestsThroughTheGainSteps) {
  ScopedFakeWaveIn svc;
  UseClock(svc);
  auto d = Make(true);
  ASSERT_TRUE(d->AGC);
  TBasicAudioAnalyser a;
  const std::vector<TStereoFrame> silence(735, TStereoFrame{0, 0});
  OpenAndRestInSilence(svc, *d, a);
  ASSERT_FALSE(d->LiveStepping()) << "the steps never stop in silence";

  // Silent buffers: the gain climbs to its ceiling and then swings by a step each buffer.
  std::vector<float> gains;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(svc.FillConstant(0, 0));
    a.NoticeWindow().DispatchAll();
    QCoreApplication::processEvents();
    gains.push_back(d->Gain());
    ASSERT_FALSE(d->LiveStepping())
        << "silent buffer " << i << " woke the steps (gain " << d->Gain() << ")";
  }
  ASSERT_NE(gains[gains.size() - 1], gains[gains.size() - 2]) << "the gain no longer swings";
  EXPECT_TRUE(d->LiveWakeArmed());

  std::vector<TStereoFrame> click = silence;
  click[400] = {600, 600};  // the gain is at its ceiling of 10 now
  const double before = d->LiveGlow().TotalIntensity();
  ASSERT_TRUE(svc.Arrive(click));
  QCoreApplication::processEvents();
  EXPECT_TRUE(d->LiveStepping()) << "the changing frame did not wake the steps";
  Step(*d, 1.0 / 60);
  EXPECT_GT(d->LiveGlow().TotalIntensity(), before) << "the click is not in the picture";

  // Settled on two steady dots off the centre, a gain step moves them: a buffer of the same
  // frames wakes the steps, though its frames do not wake the tap and, averaging to nothing,
  // leave the offsets as they are.
  std::vector<TStereoFrame> steady(735, TStereoFrame{300, 300});
  for (size_t i = 1; i < steady.size(); i += 2) steady[i] = {-300, -300};
  ASSERT_TRUE(svc.Arrive(steady));
  QCoreApplication::processEvents();
  ASSERT_TRUE(d->LiveStepping());
  StepUntilRest(svc, *d, steady);
  ASSERT_FALSE(d->LiveStepping()) << "steady frames never settle";
  const std::array<int32_t, 2> offsets = {a.LeftOffset, a.RightOffset};
  // Settled, the control swings above its target each other buffer, which the picture does
  // not follow: more of the same frames leave it at rest.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(svc.Fill(steady));
    a.NoticeWindow().DispatchAll();
    QCoreApplication::processEvents();
    ASSERT_FALSE(d->LiveStepping()) << "the gain's swing woke the steps at buffer " << i;
  }
  // The user allows more gain: the control climbs towards the new target, and that moves
  // the settled dots. A buffer maps with the gain the one before it left: the first steps
  // it, the second finds the dots moved.
  d->AGCMaxGain = 40;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(svc.Fill(steady));
    a.NoticeWindow().DispatchAll();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ((std::array<int32_t, 2>{a.LeftOffset, a.RightOffset}), offsets)
      << "the offsets moved: the wake is not the gain's alone";
  EXPECT_TRUE(d->LiveStepping()) << "a gain that moves the settled dot left the picture at rest";
  a.SetDisplay(nullptr);
}

// Each picture redraws only what is lit and what was lit when it was last drawn: after a
// run of such pictures (a tone, a louder one, a fade to nothing) the bitmap is the one a
// complete redraw gives.
TEST_F(LivePictureTest, RedrawingOnlyTheChangedPartGivesTheWholePicture) {
  const std::vector<std::pair<std::vector<TStereoFrame>, int>> script = {
      {Pair(0, 3000, 3000), 6},     // a short vertical streak
      {Pair(90, 12000, 12000), 6},  // a wide ring
      {{}, 120},                    // silence: the ring fades out altogether
  };
  // Plays the first `rounds` parts of the script, drawing every picture or only the last.
  auto play = [&](TLumivaneAu& d, size_t rounds, bool everyPicture) {
    for (size_t r = 0; r < rounds; ++r)
      for (int i = 0; i < script[r].second; ++i) {
        if (!script[r].first.empty() && i % 6 == 0) Feed(d, script[r].first);
        Step(d, 1.0 / 60);
        if (everyPicture) d.ComposeFrame(1.0);
      }
    d.ComposeFrame(1.0);
  };
  for (size_t rounds = 1; rounds <= script.size(); ++rounds) {
    SCOPED_TRACE(rounds);
    auto step = Make(true);
    auto whole = Make(true);
    step->SetAfterglow(TAfterglowTime::Short);
    whole->SetAfterglow(TAfterglowTime::Short);
    play(*step, rounds, true);
    play(*whole, rounds, false);
    ASSERT_EQ(step->Bitmap().Width(), whole->Bitmap().Width());
    for (int y = 0; y < whole->Bitmap().Height(); ++y)
      for (int x = 0; x < whole->Bitmap().Width(); ++x)
        ASSERT_EQ(step->Bitmap().ScanLine(y)[x], whole->Bitmap().ScanLine(y)[x])
            << "at " << x << ", " << y;
  }
}

// After the sound stops, the picture fades by itself: in every afterglow the largest
// difference from what the overlay alone shows never grows, and it reaches none from at most
// a colour level, not by clearing a picture that still shows.
TEST_F(LivePictureTest, PictureFadesOutWithoutACut) {
  auto overlayOnly = Make(true);
  overlayOnly->ComposeFrame(1.0);
  const TBitmap& ring = overlayOnly->Bitmap();
  auto channel = [](uint32_t p, int c) { return static_cast<int>((p >> (8 * c)) & 0xFFu); };
  // The largest channel difference over the pixels the overlay leaves to the background.
  auto difference = [&](const TBitmap& b) {
    int most = 0;
    for (int y = 1; y < b.Height() - 1; ++y)
      for (int x = 1; x < b.Width() - 1; ++x) {
        const uint32_t r = ring.ScanLine(y)[x];
        if (PixelToColor(r) != kBack) continue;
        for (int c = 0; c < 3; ++c)
          most = std::max(most, std::abs(channel(b.ScanLine(y)[x], c) - channel(r, c)));
      }
    return most;
  };
  for (TAfterglowTime time :
       {TAfterglowTime::Short, TAfterglowTime::Medium, TAfterglowTime::Long}) {
    SCOPED_TRACE(AfterglowCaption(time));
    auto d = Make(true);
    d->SetAfterglow(time);
    const auto tone = Pair(60, 9000, 5000);
    for (int i = 0; i < 3; ++i) {
      Feed(*d, tone);
      for (int k = 0; k < 6; ++k) Step(*d, 1.0 / 60);
    }
    d->ComposeFrame(1.0);
    int last = difference(d->Bitmap());
    ASSERT_GT(last, 100) << "a bright picture to start from";
    const int steps = static_cast<int>(40 * AfterglowSeconds(time) * 60);
    int i = 0;
    for (; i < steps && last > 0; ++i) {
      Step(*d, 1.0 / 60);
      d->ComposeFrame(1.0);
      const int now = difference(d->Bitmap());
      ASSERT_LE(now, last) << "step " << i;
      if (now == 0) {
        ASSERT_LE(last, 1) << "cut at step " << i << " from " << last << " levels";
      }
      last = now;
    }
    EXPECT_EQ(last, 0) << "faded out within 40 time constants";
  }
}

// A streak that lies along a solid spoke (mono, left alone, antiphase) shows over it where
// it is bright; the rest of the spoke stays.
TEST_F(LivePictureTest, StreakOnItsSpokeShowsOverIt) {
  auto overlayOnly = Make(true);
  overlayOnly->ComposeFrame(1.0);
  const TBitmap& ring = overlayOnly->Bitmap();
  for (const Signal& c : SpokeSignals()) {
    SCOPED_TRACE(c.name);
    auto d = Make(true);
    for (int i = 0; i < 3; ++i) {
      Feed(*d, c.frames);
      Step(*d, 0.1);
    }
    d->ComposeFrame(1.0);
    const TBitmap& b = d->Bitmap();
    const TAfterglow& g = d->LiveGlow();
    int covered = 0, kept = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        if (PixelToColor(ring.ScanLine(y)[x]) != kGrid) continue;
        const TColor shown = PixelToColor(b.ScanLine(y)[x]);
        if (g.Intensity(x, y) >= g.Saturation()) {
          ++covered;
          EXPECT_EQ(shown, kTrace) << "at " << x << ", " << y;
        } else if (g.Intensity(x, y) == 0.0f) {
          ++kept;
          EXPECT_EQ(shown, kGrid) << "at " << x << ", " << y;
        }
      }
    EXPECT_GT(covered, 40) << "the streak lies along the spoke";
    EXPECT_GT(kept, 300) << "the rest of the overlay";
  }
}

TEST_F(LivePictureTest, PictureBlendsUnderTheOverlayAndFadesToTheBackground) {
  auto d = Make(true);
  d->SetAfterglow(TAfterglowTime::Short);
  // Left louder than right, in phase: a line leaning from the upper left to the lower right,
  // between the spokes.
  const auto tone = Pair(0, 12000, 4000);
  for (int i = 0; i < 3; ++i) {
    Feed(*d, tone);
    Step(*d, 0.1);
  }
  d->ComposeFrame(1.0);
  const TBitmap& b = d->Bitmap();
  EXPECT_GT(Count(b, kTrace), 20) << "saturated where the dots are densest";
  const int cx = d->InnerWidth() / 2, cy = d->InnerHeight() / 2;
  int onLine = 0, elsewhere = 0;
  for (int y = 1; y < b.Height() - 1; ++y)
    for (int x = 1; x < b.Width() - 1; ++x) {
      const TColor c = PixelToColor(b.ScanLine(y)[x]);
      if (c == kBack || c == kGrid) continue;
      const bool upperRight = x > cx + 2 && y < cy - 2, lowerLeft = x < cx - 2 && y > cy + 2;
      ++(upperRight || lowerLeft ? elsewhere : onLine);
    }
  EXPECT_GT(onLine, 200) << "a streak, not a few dots";
  EXPECT_LT(elsewhere, 100) << "only the ring's lettering away from the line";
  // The ring is drawn over the picture, but where the streak crosses it.
  EXPECT_GT(Count(b, kGrid), 300);
  auto overlayOnly = Make(true);
  overlayOnly->ComposeFrame(1.0);
  const int grid = Count(overlayOnly->Bitmap(), kGrid);
  // The tone stops: the picture fades to the background again.
  for (int i = 0; i < 120; ++i) Step(*d, 1.0 / 60);
  EXPECT_EQ(d->LiveGlow().TotalIntensity(), 0.0);
  d->ComposeFrame(1.0);
  EXPECT_EQ(Count(d->Bitmap(), kTrace), 0);
  EXPECT_EQ(Count(d->Bitmap(), kGrid), grid);
}

}  // namespace

// A steady tone under the gain control: the control overshoots its target every other buffer
// (the designed trace pumps), but the live picture maps at the target, so its afterglow holds
// one ring, not two.
TEST_F(LivePictureTest, ASteadyToneIsOneRingUnderThePumpingGainControl) {
  auto d = Make(true);
  d->AGCDecayPercent = 10;
  const auto tone = Pair(90, 3000, 3000);  // a circle
  std::vector<float> gains, liveGains;
  for (int i = 0; i < 60; ++i) {
    Feed(*d, tone);
    Step(*d, 0.1);
    gains.push_back(d->Gain());
    liveGains.push_back(d->LiveGain());
  }
  EXPECT_NE(gains[58], gains[59]) << "the control itself still pumps, as designed";
  for (int i = 50; i < 60; ++i) EXPECT_EQ(liveGains[i], liveGains[49]) << "buffer " << i;
  // The ring's radius at that one gain, and the picture reaches no further.
  double radius = 0;
  for (const TStereoFrame& f : tone)
    radius = std::max(
        radius, std::fabs(d->MapPoint(f.Left, f.Right, liveGains[59]).x - d->InnerWidth() / 2.0));
  EXPECT_LE(LiveReach(*d), radius + 1.5) << "a second, larger ring";
  EXPECT_GE(LiveReach(*d), radius - 1.5);
}
