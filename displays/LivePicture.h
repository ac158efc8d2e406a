#pragma once
// TLivePicture: the X–Y display's live picture on its own, from the dots it is fed to the
// composed picture. It keeps the queue of dots not yet shown, the afterglow they are plotted
// into, the overlay drawn over it and what the composed bitmap holds, so that each picture
// redraws only the part that changed. The widget maps frames to dots, steps the picture at
// the screen's pace and paints what Compose gives it; it decides nothing about the picture.
//
// Units: positions and sizes in device pixels of the picture (pixel centres at whole numbers,
// as TAfterglow takes them), times in seconds. Colours are TColor, 0x00BBGGRR.
//
// Everything runs on the window thread; nothing is locked. No Qt in here.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "displays/Afterglow.h"
#include "platform/Canvas.h"

namespace lumi {

// Paces steps at an exact period with a timer that counts whole milliseconds: each wait runs
// to the next multiple of the period counted from the start, so that the steps keep the
// period on average (16 and 17 ms for 60 Hz) and never drift. Times in seconds.
class TStepPacer {
 public:
  // Counts from Now.
  void Start(double Now) { FDue = Now; }
  // At a step at Now: the milliseconds to wait for the next, Period after the last one due.
  // A step more than a period late counts anew from Now.
  int Next(double Now, double Period);

 private:
  double FDue = 0.0;
};

class TLivePicture {
 public:
  TLivePicture() { SetTime(TAfterglowTime::Medium); }

  // Between two captured frames, and the frames of one buffer.
  static constexpr double kFrameSeconds = 1.0 / 44100.0;
  static constexpr size_t kBufferFrames = 4410;

  int32_t Width() const { return FGlow.Width(); }
  int32_t Height() const { return FGlow.Height(); }
  // A new size clears the picture (the queue is kept); the same size keeps it.
  void SetSize(int32_t Width, int32_t Height);

  TAfterglowTime Time() const { return FGlow.Time(); }
  // A longer afterglow adds up more dots: the saturation follows the time constant, so a
  // steady signal is as bright whichever afterglow is chosen.
  void SetTime(TAfterglowTime Value);

  // Appends Count dots, oldest first, captured kFrameSeconds apart, the last of them at
  // Captured (seconds on the clock Step's Now runs on; NaN: not known, taken as the moment
  // it is plotted).
  void Queue(const float* Xs, const float* Ys, size_t Count,
             double Captured = std::numeric_limits<double>::quiet_NaN());
  // Forgets the dots not yet shown (they were placed for another square or pixel ratio).
  void DropQueue();
  // The queue and the picture back to nothing. What the composed bitmap holds stays known.
  void Clear();
  size_t Pending() const { return FPendX.size() - FPendPos; }
  // Dots shown since the picture was made: a clock in audio time.
  uint64_t FramesShown() const { return FFramesShown; }
  // Whether any dot has been shown.
  bool Shown() const { return FFramesShown > 0; }

  // One step, Seconds after the last (negative or NaN count as 0, more than 1 as 1): fades,
  // then plots the queued dots, all of them with TakeAll, else those captured in that time;
  // a queue more than a buffer behind merges the rest into this step. With TakeAll, dots
  // whose capture time is known are aged from it to the picture's moment: the capture of
  // the newest dot (at most Now, seconds on the same clock; held up to kHold when no dot
  // came), so neither a dot's brightness nor the picture's depends on when the step came. Returns
  // whether another step can change the picture: dots are queued, or a pixel still differs from the
  // background by a colour level. When none does, the picture is set to 0 (which changes no
  // pixel shown), so it rests at exactly the background. A step whose dots leave the picture
  // settled (silence: the centre dot, saturated, on a picture that has faded) returns false
  // too: more of the same changes nothing.
  bool Step(double Seconds, bool TakeAll, double Now = std::numeric_limits<double>::quiet_NaN());
  // The largest lit part, in pixels, whose colours a step compares with the last step's;
  // a larger one counts as changed.
  static constexpr int64_t kSteadyArea = 8192;
  // How long a step with no new dots holds the picture at the moment of the newest before
  // it fades on with the clock (a delivery that comes late, or none at all): seconds.
  static constexpr double kHold = 0.05;

  const TAfterglow& Glow() const { return FGlow; }

  // The colours the picture is composed in.
  void SetColours(TColor Background, TColor Trace);
  // The overlay drawn on the background, as big as the picture: its pixels that are not the
  // background are drawn over the picture, except where the picture is lit at least half
  // way to the trace colour (so that a streak along a spoke shows). A copy is kept.
  void SetOverlay(const TBitmap& Overlay);
  // The bitmap last composed into has been drawn over since: the next Compose is whole.
  void Forget() { FHeld = false; }
  // What the next Compose changes: everything when it is whole, else what is lit now and
  // what was lit when the bitmap was composed. Empty when nothing changes.
  TAfterglow::TBox Changed() const;
  // The same as boxes a band of BandRows rows high each, from the first block of columns
  // lit now or when the bitmap was composed to the last, over the bands with any (so that a
  // picture shaped like a ring or a diamond asks the screen for little more than its shape).
  // One box, Changed(), when the next Compose is whole. Empty when nothing changes.
  void ChangedBands(int32_t BandRows, std::vector<TAfterglow::TBox>& Boxes) const;
  // Composes the picture into Out (its size in pixels should be the picture's): the whole
  // of it the first time and whenever Out is not what it composed last, else only the
  // blocks of columns lit now or when it was last composed, inside Changed(). Returns the
  // box around the part it drew.
  TAfterglow::TBox Compose(TBitmap& Out);

 private:
  TAfterglow FGlow;
  std::vector<float> FPendX, FPendY;  // queued dots, oldest first
  size_t FPendPos = 0;                // the first not yet plotted
  struct TMark {
    size_t End;       // the index after the last dot of a run queued at once
    double Captured;  // when the last of them was captured, or NaN
  };
  std::vector<TMark> FMarks;  // oldest first, covering the queue
  uint64_t FFramesShown = 0;
  // The moment the picture shows (capture clock, seconds), or NaN.
  double FShownAt = std::numeric_limits<double>::quiet_NaN();

  TColor FBackground = 0;
  TColor FTrace = 0x00FFFFFF;
  float FVisibleFrom = 0.0f;  // the least intensity shown otherwise than the background

  // Whether the picture has settled for dots like the last ones (within the box given, in
  // picture pixels): every pixel shown otherwise than as the background is in the trace
  // colour already and among those they touch, so more of them change nothing shown. Only
  // for a lit part of at most kSteadyArea pixels; a larger one has not settled.
  bool Settled(float Left, float Top, float Right, float Bottom) const;

  // The overlay's size, and its pixels that are not the background: their columns and
  // colours, row after row, and where each row's begin in those lists (one more entry than
  // rows). Kept apart from the rest, so that laying them over reads only them.
  int32_t FOverlayWidth = 0, FOverlayHeight = 0;
  std::vector<int32_t> FOverlayX;
  std::vector<uint32_t> FOverlayPixels;
  std::vector<uint32_t> FOverlayRows;

  // What the last composed bitmap holds: complete, at this size, with this part lit, and
  // these blocks (as TAfterglow::LitBlocks notes them).
  bool FHeld = false;
  std::vector<uint64_t> FHeldLit;
  std::vector<TAfterglow::TSpan> FSpans;  // the runs the last Compose drew
  const TBitmap* FHeldBitmap = nullptr;
  int32_t FHeldWidth = 0, FHeldHeight = 0;
  TAfterglow::TBox FHeldBox;
};

}  // namespace lumi
