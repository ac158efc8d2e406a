#include "displays/LiveDriver.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/Diagnostics.h"

namespace lumi {

double TLiveDriver::Seconds(TFrameTap::TClock::time_point At) {
  return std::chrono::duration<double>(At.time_since_epoch()).count();
}

TLiveDriver::TLiveDriver(IClient& Client, TClock Clock) : FClient(Client) {
  SetClock(std::move(Clock));
}

TLiveDriver::~TLiveDriver() {
  Release();
}

void TLiveDriver::SetClock(TClock Clock) {
  FClock = Clock ? std::move(Clock) : [] { return Seconds(TFrameTap::TClock::now()); };
}

void TLiveDriver::Release() {
  if (FTap) FTap->SetWake(nullptr);
}

int TLiveDriver::Interval() const {
  return std::max(1, static_cast<int>(std::lround(1000.0 * FPeriod)));
}

void TLiveDriver::SetLive(bool Value) {
  FLive = Value;
  ConnectTap();
  if (!FLive) Stop();
}

void TLiveDriver::SetSource(bool HasSource) {
  FHasSource = HasSource;
  ConnectTap();
}

void TLiveDriver::ConnectTap() {
  const bool want = FLive && FHasSource && !FResting;
  if (want == (FTap != nullptr)) return;
  if (FTap) FTap->SetWake(nullptr);
  FTap = want ? std::make_shared<TFrameTap>() : nullptr;
  // Capture thread: the client only posts. The tap drops this function before the driver goes.
  if (FTap) FTap->SetWake([this] { FClient.PostWake(); });
  FTapLost = 0;
  FTapped.clear();
  FClient.AttachTap(FTap);
}

void TLiveDriver::Shown() {
  FHidden = false;
  // A window shown again counts as exposed until it says otherwise: its expose comes later.
  FUnexposed = false;
  UpdateRest();
}

void TLiveDriver::Hidden() {
  FHidden = true;
  UpdateRest();
}

void TLiveDriver::Exposed(bool Value) {
  FUnexposed = !Value;
  UpdateRest();
}

void TLiveDriver::UpdateRest() {
  const bool rest = FHidden || FUnexposed;
  if (rest == FResting) return;
  if (rest) {
    // From the event loop, not here: a window being destroyed hides its children after the
    // source they read may have gone.
    if (FRestQueued) return;
    FRestQueued = true;
    FClient.PostRest();
    return;
  }
  FResting = false;
  // What was captured meanwhile is not shown: the picture starts from the background.
  FClient.ClearPicture();
  ConnectTap();
  if (FLive) {
    Start();
    FClient.Repaint();
  }
}

void TLiveDriver::RestDue() {
  FRestQueued = false;
  if (!(FHidden || FUnexposed) || FResting) return;
  FResting = true;
  Stop();
  ConnectTap();
  FClient.ClearPicture();
}

void TLiveDriver::FramesArrived() {
  if (FLive) Start();
}

void TLiveDriver::Start() {
  if (FStepping || FResting) return;
  FStepping = true;
  if (FTap) FTap->DisarmWake();
  FLastStep = FClock();
  FPacer.Start(FLastStep);
  Schedule(FLastStep);
}

void TLiveDriver::Stop() {
  FStepping = false;
  FClient.StopTimer();
}

void TLiveDriver::Schedule(double Now) {
  if (FFrameDriven && FClient.RequestFrame()) {
    FFrameAsked = true;
    return;
  }
  FClient.StartTimer(FPacer.Next(Now, FPeriod));
}

void TLiveDriver::NewPeriod(double Seconds) {
  FPeriod = Seconds;
  // The new screen's period, counted from now.
  if (!FStepping || FFrameDriven) return;
  const double now = FClock();
  FPacer.Start(now);
  Schedule(now);
}

void TLiveDriver::TimerDue() {
  const double now = FClock();
  const double dt = now - FLastStep;
  FLastStep = now;
  StepAt(dt, now);
  if (FStepping) Schedule(now);
}

bool TLiveDriver::FrameDue() {
  if (!FFrameAsked) return false;
  // The compositor's frame: one step, whose repaint goes out with the next frame.
  FFrameAsked = false;
  if (FStepping) TimerDue();
  return true;
}

void TLiveDriver::Step(double Seconds) {
  StepAt(Seconds, FClock());
}

void TLiveDriver::StepAt(double Seconds, double Now) {
  if (FTap) {
    FTapped.clear();
    FTappedChunks.clear();
    if (FTap->Drain(FTapped, &FTappedChunks) > 0) {
      // Chunk by chunk, each with its own capture time.
      size_t at = 0;
      for (const TFrameTap::TChunk& c : FTappedChunks) {
        FClient.QueueFrames(FTapped.data() + at, c.Frames, TLiveDriver::Seconds(c.Captured));
        at += c.Frames;
      }
      if (diag::Enabled() && FTap->Overflowed() > FTapLost) {
        diag::LiveFramesLost(FTap->Overflowed() - FTapLost);
        FTapLost = FTap->Overflowed();
      }
      if (diag::Enabled() && !FTappedChunks.empty())
        diag::LiveFramesTaken(
            TLiveDriver::Seconds(FTappedChunks.front().Captured), FTapped.size(),
            static_cast<size_t>(Interval() / (1000.0 * TLivePicture::kFrameSeconds)));
    }
  }
  // Tapped frames are shown as they come: all of them in this picture, each aged from its
  // capture.
  const bool more = FClient.StepPicture(Seconds, FTap != nullptr, Now);
  // Nothing queued and nothing left that shows: rest until capture brings frames again.
  if (!more) {
    Stop();
    ArmWake();
  }
}

void TLiveDriver::ArmWake() {
  if (!FTap) return;
  // The range of the frames that left the picture settled (none: any frame wakes it).
  TStereoFrame low{1, 1}, high{0, 0};
  if (!FTapped.empty()) {
    low = high = FTapped.front();
    for (const TStereoFrame& f : FTapped) {
      low = {std::min(low.Left, f.Left), std::min(low.Right, f.Right)};
      high = {std::max(high.Left, f.Left), std::max(high.Right, f.Right)};
    }
  }
  FClient.WakeArmed(low, high);
  FTap->ArmWake(low, high);
  // A frame pushed between the last drain and the arming was not checked: a step looks at it.
  if (FTap->Pending()) {
    FTap->DisarmWake();
    Start();
  }
}

}  // namespace lumi
