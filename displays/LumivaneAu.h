#pragma once
// TLumivaneAu: the X–Y display. Left against right, turned by 45 degrees (mono is a
// vertical line, antiphase a horizontal one, positive samples towards the top), under an
// automatic gain control that brings the loudest sample to the edge of the square. Behind
// the trace either a ring of bearings with sixteen spokes or a grid of channel axes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "displays/Afterglow.h"
#include "displays/DisplaysAu.h"
#include "displays/LiveDriver.h"
#include "displays/LivePicture.h"
#include "platform/FrameTap.h"

class QTimer;
class QWindow;

namespace lumi {

class TLumivaneAu : public TAudioDisplay, private TLiveDriver::IClient {
  Q_OBJECT

 public:
  explicit TLumivaneAu(QWidget* Owner = nullptr);
  ~TLumivaneAu() override;

  // Stored only; they take effect at the next buffer or paint.
  bool AGC = true;
  int32_t AGCMaxGain = 20;
  int32_t AGCDecayPercent = 10;
  TColor GridColour = clLime;
  bool NavigationOverlay = false;
  // Stored only: from the next buffer the trace and the gain's peak come from every frame
  // of the buffer instead of the first inner-width ones. Off by default.
  bool WholeBuffer = false;

  // Stores the colour and asks for a repaint.
  void SetTraceColour(TColor Value);
  // Also sets the new source's buffer size to 4410 frames (which reopens its device when
  // the size changes).
  void SetSource(TWaveIn* Value) override;
  // After the base: a new square size and scale when both inner sizes are 1 or more, and
  // every point slot set to (0, 0), so the trace collapses into the border until the next
  // buffer.
  void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) override;
  // Maps the first frame of each inner column, drops repeated points, asks for a repaint,
  // then steps the gain. Never clears Continue.
  void ProcessBuffer(TStereoFrame* Samples, int32_t FrameCount, bool& Continue) override;

  TPoint MapPoint(float L, float R, float G) const;

  // The live picture (off by default): every captured frame a dot in a picture that fades
  // with the afterglow time, redrawn at the screen's pace (at most 60 times a second). With
  // a source, its frames come through a frame tap as the server delivers them (every 1/60 s)
  // and each picture shows all that came since the last, with the DC offsets and the gain
  // in force: the picture lags the sound by a picture or two. Without one (tests that hand
  // in buffers), each buffer is played out over the time it took to capture; a display that
  // falls behind by more than a buffer merges the rest into its next picture. Either way
  // the gain steps once a buffer, from the loudest frame of the whole buffer. Switching
  // keeps the gain and shows the last buffer at once in the new mode.
  bool LivePicture() const { return FLive; }
  void SetLivePicture(bool Value);
  TAfterglowTime Afterglow() const { return FPicture.Time(); }
  void SetAfterglow(TAfterglowTime Value) { FPicture.SetTime(Value); }
  // One step of the live picture, `Seconds` after the last, at the live clock's now: fades,
  // plots the frames the tap brought (or plays out those captured in that time) and asks
  // for a repaint of what changed. The steps stop once nothing is queued and the picture
  // has faded to the background; frames start them again. The driver's timer or frame steps
  // call it; tests call it to step by exact times. Window thread.
  void LiveStep(double Seconds) { FDriver.Step(Seconds); }
  // The live picture's clock: seconds on a steady clock, the steady clock's own by default
  // (empty). The tap's capture times are read on it too (TLiveDriver::Seconds), so a test
  // that gives its own clock stamps the frames it hands the tap on that clock.
  void SetLiveClock(TLiveDriver::TClock Clock) { FDriver.SetClock(std::move(Clock)); }
  // Whether the live picture's steps run.
  bool LiveStepping() const { return FDriver.Stepping(); }
  // Whether the live picture rests because the display is hidden.
  bool LiveResting() const { return FDriver.Resting(); }
  // The live picture, and its intensities in the bitmap's device pixels.
  const TLivePicture& Live() const { return FPicture; }
  const TAfterglow& LiveGlow() const { return FPicture.Glow(); }
  // Frames queued for the live picture and not yet plotted.
  size_t LivePending() const { return FPicture.Pending(); }
  // Frames plotted into the live picture since the display was made: a clock in audio time.
  uint64_t LiveFramesShown() const { return FPicture.FramesShown(); }
  // The tap the live picture reads while it has a source; nullptr otherwise.
  const std::shared_ptr<TFrameTap>& LiveTap() const { return FDriver.Tap(); }
  // Seconds between two live pictures: the screen's refresh period, at least 1/60 s.
  double LivePeriod() const;
  // Whether the steps follow the window system's frame callbacks (the window's update
  // requests, where the compositor sends them only for a surface it shows) instead of a
  // timer at LivePeriod. Chosen at construction: on Wayland; X11's update requests come from
  // a short timer of their own, not from the screen.
  bool LiveFrameDriven() const { return FDriver.FrameDriven(); }
  void SetLiveFrameDriven(bool Value) { FDriver.SetFrameDriven(Value); }
  // Whether, stopped in silence, the tap is asked to wake the steps with the first frame
  // outside those that settled the picture.
  bool LiveWakeArmed() const { return FDriver.WakeArmed(); }
  // The same in whole milliseconds.
  int LiveInterval() const;

  float Gain() const { return FGain; }
  // The gain the live picture maps its dots with: the control's, but never past the target
  // of the last buffer, so a steady signal, whose gain overshoots its target every other
  // buffer, keeps one size in the picture's afterglow instead of two.
  float LiveGain() const { return std::min(FGain, FTarget); }
  float Scale() const { return FScale; }
  int32_t SquareSize() const { return FSquareSize; }
  // The whole-buffer trace: its points, drawn as polylines that start at each run start
  // (a new run begins where stretches over pixels already drawn were left out). Empty
  // unless the last buffer was mapped whole.
  const std::vector<TPoint>& WholePoints() const { return FWholePoints; }
  const std::vector<int32_t>& WholeRuns() const { return FWholeRuns; }

 protected:
  // The whole paint, the fill of the background first (FillBackground does nothing), so that
  // what the fill put back reaches the drawing as a value.
  void DrawContents(TCanvas& Canvas) override;
  void FillBackground(TCanvas& Canvas) override;
  void PaintFinished() override;
  // Hidden (the window minimised or closed, or the display itself hidden) or with its window
  // not exposed, the live picture rests: no steps, and the tap is taken off so that capture
  // goes back to its default pace (from the event loop's next round). Shown or exposed again
  // it starts from an empty picture at once.
  void hideEvent(QHideEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  // The top-level window's expose events (a window that is not exposed rests as a hidden
  // one does), its update requests (the steps when frame driven) and its moves to another
  // screen (the pace counts anew at the new period).
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void DrawBearings(TCanvas& Canvas);
  void DrawChannelGrid(TCanvas& Canvas);
  // The ring of bearings or the channel grid, whichever is chosen.
  void DrawOverlay(TCanvas& Canvas);
  // The texts of the overlay never change, so their sizes are measured once per font.
  void UpdateTextMetrics(TCanvas& Canvas);
  void InvalidateTrace(int64_t l, int64_t t, int64_t r, int64_t b);
  // The gain control's step after a buffer whose loudest sample is Peak.
  void StepGain(float Peak);
  void MapWholeBuffer(const TStereoFrame* Samples, int32_t FrameCount);
  void ClearWholeTrace();
  // The first inner-width frames as the trace; returns their peak. Asks for a repaint.
  float MapTrace(const TStereoFrame* Samples, int32_t n);
  // Maps a buffer's frames into the live queue with the gain in force; returns its peak.
  // `Offsets`: the frames are as captured, and the source's DC offsets are taken off first.
  // `Captured`: when the last of them was captured, in seconds on the steady clock (NaN: as
  // they are plotted).
  float QueueLive(const TStereoFrame* Samples, int32_t FrameCount, bool Offsets = false,
                  double Captured = std::numeric_limits<double>::quiet_NaN());
  void TapWoke();  // window thread, posted by the tap's wake on the capture thread
  // Watches the top-level window (once it has one) for exposes, frames and screens.
  void WatchWindow();

  // What the live driver asks (see TLiveDriver::IClient). Window thread, but PostWake.
  void QueueFrames(const TStereoFrame* Frames, size_t Count, double Captured) override;
  bool StepPicture(double Seconds, bool TakeAll, double Now) override;
  void StartTimer(int Milliseconds) override;
  void StopTimer() override;
  bool RequestFrame() override;
  void PostRest() override;
  void PostWake() override;
  void AttachTap(const std::shared_ptr<TFrameTap>& Tap) override;
  void ClearPicture() override { FPicture.Clear(); }
  void Repaint() override { update(); }
  void WakeArmed(TStereoFrame Low, TStereoFrame High) override;

  // Whether this paint composes the live picture (into the display's own bitmap).
  bool ComposingLive(TCanvas& Canvas) const { return FLive && &Canvas.Bitmap() == &FBitmap; }
  // Asks for a repaint of the part of the live picture that changed.
  void UpdateLive();

  QRect FTraceOnScreen;  // the box around the trace the window was last asked to show
  float FGain = 1.0f;
  float FTarget = std::numeric_limits<float>::infinity();  // the last buffer's GainTarget
  float FScale = 0.0f;
  int32_t FSquareSize = 0;

  struct TextSize {
    int32_t Width;
    int32_t Height;
  };
  std::array<TextSize, 36> FBearingSize{};
  int32_t FWidth00 = 0;
  int32_t FWidthL = 0;
  // Everything the background and the overlay or grid depend on.
  struct TOverlayState {
    int32_t Width, Height, InnerWidth, InnerHeight, SquareSize;
    float Scale;
    TColor Background, Grid;
    bool Navigation;
    const ITextEngine* Engine;
    uint64_t FontKey;
    double DeviceScale;
    friend bool operator==(const TOverlayState&, const TOverlayState&) = default;
  };
  TOverlayState OverlayState(const TCanvas& Canvas, double DeviceScale) const;
  // The paint's steps, each given what the paint draws for (State). The fill: the stored
  // overlay put back, when it was drawn for State into the display's own bitmap (returns
  // true), else the plain background.
  bool FillOverlay(TCanvas& Canvas, const TOverlayState& State);
  // The overlay (unless Restored) and the trace over it.
  void DrawTrace(TCanvas& Canvas, const TOverlayState& State, bool Restored);
  // The bitmap as composed so far becomes the stored overlay picture, drawn for State.
  void KeepOverlay(const TOverlayState& State);
  // The live picture composed into the bitmap, the overlay kept for it first when it changed.
  void ComposeLive(TCanvas& Canvas, const TOverlayState& State);
  // The background with the overlay or grid drawn on it, as last composed, and what it was
  // drawn for: every paint until something it depends on changes starts from it.
  TBitmap FOverlayPicture;
  std::optional<TOverlayState> FOverlay;
  // The trace drawn by the last paint over the stored overlay, when known: the next paint
  // then only undoes those pixels instead of copying the whole overlay back.
  struct TDrawnTrace {
    std::vector<TPoint> Points;
    int64_t Length = 0;  // pixels along it, roughly what undoing it costs
  };
  std::optional<TDrawnTrace> FDrawn;

  std::vector<TPoint> FWholePoints;
  std::vector<int32_t> FWholeRuns;
  std::vector<uint8_t> FVisited;  // one cell per pixel: a point of this buffer lies there

  const ITextEngine* FMetricsEngine = nullptr;
  uint64_t FMetricsKey = 0;

  // The last buffer, so that a change of mode shows it at once, and the gain it was drawn at.
  std::vector<TStereoFrame> FLastBuffer;
  float FLastGain = 1.0f;
  bool FLive = false;
  QWindow* FWindow = nullptr;  // the top-level window watched; reset when it is destroyed
  float FArmedGain = 0.0f;     // the gain and offsets in force when the wake was armed
  std::array<int32_t, 2> FArmedOffsets{};
  TStereoFrame FArmedLow{1, 1}, FArmedHigh{0, 0};  // the frames that settled it (low > high: none)
  // Whether the settled frames land elsewhere under this gain and these offsets than under
  // those of the armed wake (the gain control swings by a step each buffer even in silence,
  // which moves no dot of pure silence).
  bool ArmedFramesMove(float Gain, const std::array<int32_t, 2>& Offsets) const;
  // The source's DC offsets in force, left and right ({0, 0} without an analyser).
  std::array<int32_t, 2> SourceOffsets() const;
  TLivePicture FPicture;
  double FGlowScale = 0.0;                // device pixels per logical one of the queued positions
  std::vector<float> FMappedX, FMappedY;  // a buffer's dots on their way to the picture
  QTimer* FLiveTimer;  // waits for the next live step; single-shot, as the driver asks
  std::optional<TOverlayState> FPictureOverlay;  // the overlay the picture was given
  std::vector<TAfterglow::TBox> FChangedBands;   // what the next picture changes, band by band
  // When the live picture steps and what it reads (the tap). Last, so that it goes first.
  TLiveDriver FDriver{*this};
};

}  // namespace lumi
