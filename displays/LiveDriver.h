#pragma once
// TLiveDriver: when the X–Y display's live picture steps, and where its frames come from.
// It keeps the frame tap (made, handed to the source, drained, armed to wake a picture at
// rest), the rest of a display nobody sees (hidden or not exposed), and the pace of the
// steps: a timer at the screen's period, or the window's frames when frame driven. The
// display forwards its events here, runs the timer or frame request it is told to, and
// maps, steps and paints the picture when asked.
//
// Times are seconds on the clock given (a steady clock; the steady clock's own by default),
// the same clock the tap's capture times are read on. Everything runs on the window thread,
// except the tap's wake, which calls IClient::PostWake on the capture thread. No Qt in here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "displays/LivePicture.h"
#include "platform/FrameTap.h"

namespace lumi {

class TLiveDriver {
 public:
  // Seconds on a steady clock.
  using TClock = std::function<double()>;
  // The seconds TClock's default gives for a time point of the tap's clock.
  static double Seconds(TFrameTap::TClock::time_point At);

  // What the driver asks of the display. Window thread, from within the driver's calls,
  // except PostWake.
  class IClient {
   public:
    virtual ~IClient() = default;
    // Frames drained from the tap, oldest first, the last of them captured at Captured.
    virtual void QueueFrames(const TStereoFrame* Frames, size_t Count, double Captured) = 0;
    // One step of the picture, Seconds after the last, at Now; TakeAll: its frames come
    // from the tap. Returns whether another step can change the picture.
    virtual bool StepPicture(double Seconds, bool TakeAll, double Now) = 0;
    // The next step in Milliseconds (0 or more) by a single-shot timer, started anew.
    virtual void StartTimer(int Milliseconds) = 0;
    virtual void StopTimer() = 0;
    // Asks the window for its next frame; false when there is no window to ask.
    virtual bool RequestFrame() = 0;
    // Calls RestDue from the event loop's next round (dropped with the display).
    virtual void PostRest() = 0;
    // Capture thread: only posts a call of FramesArrived to the window thread.
    virtual void PostWake() = 0;
    // Hands the tap to the source, or takes it off (nullptr).
    virtual void AttachTap(const std::shared_ptr<TFrameTap>& Tap) = 0;
    // The picture and its queue back to nothing.
    virtual void ClearPicture() = 0;
    // Asks for a paint of the whole display.
    virtual void Repaint() = 0;
    // The tap was armed to wake the steps at the first frame outside [Low, High] (per
    // channel; Low above High: any frame); the mapping in force is what it settled under.
    virtual void WakeArmed(TStereoFrame Low, TStereoFrame High) = 0;
  };

  explicit TLiveDriver(IClient& Client, TClock Clock = {});
  // The tap no longer calls PostWake.
  ~TLiveDriver();
  TLiveDriver(const TLiveDriver&) = delete;
  TLiveDriver& operator=(const TLiveDriver&) = delete;

  void SetClock(TClock Clock);
  double Now() const { return FClock(); }

  // Events in.
  void SetLive(bool Value);        // the live picture on or off; off stops the steps
  void SetSource(bool HasSource);  // a source to tap, or none
  void Shown();                    // counts as exposed until told otherwise
  void Hidden();
  void Exposed(bool Value);
  // The queued rest, from the event loop (see IClient::PostRest).
  void RestDue();
  // Frames came (the tap woke, or a buffer was handed in): the steps run unless at rest.
  void FramesArrived();
  // Seconds between two steps: the screen's refresh period. NewPeriod, for a move to
  // another screen, also counts the pace anew from now.
  void SetPeriod(double Seconds) { FPeriod = Seconds; }
  void NewPeriod(double Seconds);
  // The timer fired.
  void TimerDue();
  // The window's frame came; returns whether it was one asked for (and so the driver's).
  bool FrameDue();
  // The window asked for a frame is gone or replaced: no frame of it will come.
  void FrameRequestLost() { FFrameAsked = false; }
  // One step, Seconds after the last, at the clock's now: drains the tap, steps the
  // picture, and stops the steps (arming the tap's wake) once nothing can change it.
  void Step(double Seconds);
  // The display goes: the tap, which the capture thread may still hold, wakes nothing.
  void Release();

  bool Live() const { return FLive; }
  bool Stepping() const { return FStepping; }
  bool Resting() const { return FResting; }
  const std::shared_ptr<TFrameTap>& Tap() const { return FTap; }
  bool WakeArmed() const { return FTap && FTap->WakeArmed(); }
  // Whether the steps follow the window's frames instead of the timer.
  bool FrameDriven() const { return FFrameDriven; }
  void SetFrameDriven(bool Value) { FFrameDriven = Value; }
  double Period() const { return FPeriod; }
  // The period in whole milliseconds, at least 1.
  int Interval() const;

 private:
  void ConnectTap();
  void UpdateRest();
  void Start();
  void Stop();
  void Schedule(double Now);
  void StepAt(double Seconds, double Now);
  void ArmWake();

  IClient& FClient;
  TClock FClock;
  bool FLive = false;
  bool FHasSource = false;
  bool FHidden = false;     // hidden since it was last shown
  bool FUnexposed = false;  // its window is not exposed
  bool FResting = false;    // resting for either
  bool FRestQueued = false;
  bool FStepping = false;  // the steps run: a step can change the picture
  bool FFrameDriven = false;
  bool FFrameAsked = false;  // a frame for the next step is on its way
  double FPeriod = 1.0 / 60;
  double FLastStep = 0.0;
  TStepPacer FPacer;
  std::shared_ptr<TFrameTap> FTap;    // while live with a source and not at rest
  std::vector<TStereoFrame> FTapped;  // drained by the last step
  std::vector<TFrameTap::TChunk> FTappedChunks;
  uint64_t FTapLost = 0;  // of FTap's lost frames, those already told to the diagnostics
};

}  // namespace lumi
