#include "displays/LumivaneAu.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "capture/AudioAnalyser.h"
#include "capture/WaveIn.h"
#include "displays/DisplayMath.h"
#include "platform/Diagnostics.h"

namespace lumi {

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Pixels per sample unit at gain 1 are the square's side over 2^17: a sum or difference of
// two 16-bit samples reaches half the side from the centre.
constexpr long double kSampleSpan = 131072.0L;

constexpr double kFrameSeconds = 1.0 / 44100.0;  // between two captured frames

constexpr std::array<std::string_view, 36> kBearings = {
    "0",   "10",  "20",  "30",  "40",  "50",  "60",  "70",  "80",  "90",  "100", "110",
    "120", "130", "140", "150", "160", "170", "180", "190", "200", "210", "220", "230",
    "240", "250", "260", "270", "280", "290", "300", "310", "320", "330", "340", "350"};

// Polyline for the whole-buffer trace, whose thousands of short segments make the canvas's
// per-segment setup (clipping, exact rounding at any start) the larger part of the cost: a
// segment with both ends inside the bitmap is drawn here, with the same steps (Bresenham,
// the minor offset rounded to nearest with halves away from the start, the end pixel left
// out); others, and every segment at a device pixel ratio other than 1, go to the canvas.
void DrawRun(TCanvas& Canvas, const TPoint* Points, int32_t Count) {
  TBitmap& bitmap = Canvas.Bitmap();
  if (Canvas.Scale() != 1.0 || Canvas.Pen.Style != psSolid) {
    Canvas.Polyline(Points, Count);
    return;
  }
  const int32_t w = bitmap.Width(), h = bitmap.Height();
  const uint32_t ink = ColorToPixel(Canvas.Pen.Color);
  uint32_t* const bits = bitmap.Bits();
  auto inside = [&](TPoint p) { return p.x >= 0 && p.y >= 0 && p.x < w && p.y < h; };
  for (int32_t i = 1; i < Count; ++i) {
    const TPoint a = Points[i - 1], b = Points[i];
    if (!inside(a) || !inside(b)) {
      Canvas.Polyline(Points + i - 1, 2);
      continue;
    }
    const int32_t dx = b.x - a.x, dy = b.y - a.y;
    const int32_t adx = std::abs(dx), ady = std::abs(dy);
    const bool xMajor = adx >= ady;
    const int32_t dmaj = xMajor ? adx : ady, dmin = xMajor ? ady : adx;
    const ptrdiff_t majStep = xMajor ? (dx < 0 ? -1 : 1) : (dy < 0 ? -w : w);
    const ptrdiff_t minStep = xMajor ? (dy < 0 ? -w : w) : (dx < 0 ? -1 : 1);
    uint32_t* px = bits + static_cast<ptrdiff_t>(a.y) * w + a.x;
    int32_t rem = dmaj;
    for (int32_t t = 0; t < dmaj; ++t) {
      *px = ink;
      px += majStep;
      rem += 2 * dmin;
      if (rem >= 2 * dmaj) {
        rem -= 2 * dmaj;
        px += minStep;
      }
    }
  }
}

}  // namespace

TLumivaneAu::TLumivaneAu(QWidget* Owner) : TAudioDisplay(Owner), FLiveTimer(new QTimer(this)) {
  FDriver.SetFrameDriven(QGuiApplication::platformName().startsWith(QLatin1String("wayland")));
  FDriver.SetPeriod(LivePeriod());
  FLiveTimer->setTimerType(Qt::PreciseTimer);
  FLiveTimer->setSingleShot(true);
  connect(FLiveTimer, &QTimer::timeout, this, [this] { FDriver.TimerDue(); });
}

TLumivaneAu::~TLumivaneAu() {
  // The capture thread may still hold the tap: no wake may reach this display any more.
  FDriver.Release();
}

void TLumivaneAu::SetTraceColour(TColor Value) {
  FTraceColour = Value;
  Invalidate();
}

void TLumivaneAu::SetSource(TWaveIn* Value) {
  FDriver.SetSource(false);  // off the old source
  TAudioDisplay::SetSource(Value);
  ClearWholeTrace();
  if (Value != nullptr) Value->SetBufferSamples(4410);
  FDriver.SetSource(Value != nullptr);
}

void TLumivaneAu::AttachTap(const std::shared_ptr<TFrameTap>& Tap) {
  if (FSource) FSource->SetFrameTap(Tap);
}

void TLumivaneAu::PostWake() {
  // Capture thread: only posts, a member rather than a closure, so that the window thread
  // reads nothing written here.
  QMetaObject::invokeMethod(this, &TLumivaneAu::TapWoke, Qt::QueuedConnection);
}

void TLumivaneAu::TapWoke() {
  FDriver.FramesArrived();
}

void TLumivaneAu::PostRest() {
  // The call is dropped with the display.
  QMetaObject::invokeMethod(
      this, [this] { FDriver.RestDue(); }, Qt::QueuedConnection);
}

void TLumivaneAu::StartTimer(int Milliseconds) {
  FLiveTimer->start(Milliseconds);
}

void TLumivaneAu::StopTimer() {
  FLiveTimer->stop();
}

bool TLumivaneAu::RequestFrame() {
  if (!FWindow) return false;
  FWindow->requestUpdate();
  return true;
}

void TLumivaneAu::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  TAudioDisplay::SetBounds(Left, Top, Width, Height);
  if (FInnerWidth >= 1 && FInnerHeight >= 1) {
    FSquareSize = std::min(FInnerWidth, FInnerHeight);
    FScale = static_cast<float>(FSquareSize / kSampleSpan);
  }
  const int32_t cleared = std::min(FInnerWidth, FPointSlots);
  for (int32_t i = 0; i < cleared; ++i) FPoints[i] = {0, 0};
  ClearWholeTrace();
  // Queued dots were placed for the old square.
  FPicture.Clear();
}

void TLumivaneAu::ClearWholeTrace() {
  FWholePoints.clear();
  FWholeRuns.clear();
}

void TLumivaneAu::InvalidateTrace(int64_t l, int64_t t, int64_t r, int64_t b) {
  // Only the trace changes from buffer to buffer: ask for the part of the window covering
  // the trace on screen and the new one. (l, t)-(r, b) is the box of the new trace's points;
  // every pixel of a line lies within the box of its end points.
  QRect box;
  if (FPointCount > 0 || !FWholePoints.empty()) {
    const QRect whole = rect();
    l = std::clamp<int64_t>(l - 1, whole.left(), whole.right() + 1);
    r = std::clamp<int64_t>(r + 1, whole.left() - 1, whole.right());
    t = std::clamp<int64_t>(t - 1, whole.top(), whole.bottom() + 1);
    b = std::clamp<int64_t>(b + 1, whole.top() - 1, whole.bottom());
    if (l <= r && t <= b)
      box = QRect(QPoint(static_cast<int>(l), static_cast<int>(t)),
                  QPoint(static_cast<int>(r), static_cast<int>(b)));
  }
  const QRect dirty = box.united(FTraceOnScreen);
  FTraceOnScreen = box;
  // Something the overlay depends on has changed since it was drawn (a colour, its kind, the
  // font, the screen's pixel ratio): the next paint draws it anew, and all of it must reach
  // the window, not only the trace's box.
  if (!FOverlay || !(*FOverlay == OverlayState(BitmapCanvas(), devicePixelRatioF()))) {
    update();
    return;
  }
  if (!dirty.isEmpty()) update(dirty);
}

TPoint TLumivaneAu::MapPoint(float L, float R, float G) const {
  return MapStereoPoint(L, R, G, FScale, FInnerWidth, FInnerHeight);
}

void TLumivaneAu::StepGain(float Peak) {
  FTarget = GainTarget(Peak, AGC, AGCMaxGain);
  FGain = NextGain(FGain, Peak, AGC, AGCMaxGain, AGCDecayPercent);
}

void TLumivaneAu::ProcessBuffer(TStereoFrame* Samples, int32_t FrameCount, bool&) {
  const int32_t n = FInnerWidth;
  // A short buffer leaves the last trace and the gain as they are.
  if (FrameCount < n) return;
  // No frames to read, or no point array for this width (its allocation failed, or the
  // width never changed through SetBounds): nothing to map.
  if (n > 0 && (Samples == nullptr || n > FPointSlots)) return;
  if (Samples) {
    FLastBuffer.assign(Samples, Samples + FrameCount);
    FLastGain = FGain;
  }
  if (FLive) {
    float peak = 0.01f;
    if (FDriver.Tap() || FDriver.Resting()) {
      // Its frames reach the picture through the tap (or nowhere while it rests); the
      // buffer steps the gain.
      for (int32_t i = 0; Samples && i < FrameCount; ++i)
        peak = std::max({peak, std::fabs(static_cast<float>(Samples[i].Left)),
                         std::fabs(static_cast<float>(Samples[i].Right))});
      // Stopped in silence, the tap wakes the steps at a frame unlike those that settled
      // the picture; a new gain or offset moves even those, so it starts them here.
      if (!FDriver.WakeArmed() || ArmedFramesMove(LiveGain(), SourceOffsets()))
        FDriver.FramesArrived();
    } else {
      peak = QueueLive(Samples, FrameCount);
    }
    StepGain(peak);
    return;
  }
  if (WholeBuffer) {
    MapWholeBuffer(Samples, FrameCount);
    return;
  }
  ClearWholeTrace();
  const float peak = MapTrace(Samples, n);
  StepGain(peak);
}

float TLumivaneAu::MapTrace(const TStereoFrame* Samples, int32_t n) {
  float peak = 0.01f;
  FPointCount = 0;
  int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;  // the points' box
  for (int32_t i = 0; i < n; ++i) {
    const float L = Samples[i].Left;
    const float R = Samples[i].Right;
    if (std::fabs(L) > peak) peak = std::fabs(L);
    if (std::fabs(R) > peak) peak = std::fabs(R);
    const TPoint p = MapPoint(L, R, FGain);
    // The first and the last frame always count, so even silence leaves a point to draw.
    if (i == 0 || i == n - 1 || !(p == FPoints[FPointCount - 1])) {
      FPoints[FPointCount++] = p;
      l = std::min(l, p.x);
      r = std::max(r, p.x);
      t = std::min(t, p.y);
      b = std::max(b, p.y);
    }
  }
  InvalidateTrace(l, t, r, b);
  return peak;
}

double TLumivaneAu::LivePeriod() const {
  const QScreen* s = screen();
  const double rate = s ? s->refreshRate() : 60.0;
  const double fps = rate > 0 && std::isfinite(rate) ? std::min(rate, 60.0) : 60.0;
  return 1.0 / fps;
}

int TLumivaneAu::LiveInterval() const {
  return std::max(1, static_cast<int>(std::lround(1000.0 * LivePeriod())));
}

void TLumivaneAu::WakeArmed(TStereoFrame Low, TStereoFrame High) {
  FArmedGain = LiveGain();
  FArmedOffsets = SourceOffsets();
  FArmedLow = Low;
  FArmedHigh = High;
}

bool TLumivaneAu::ArmedFramesMove(float Gain, const std::array<int32_t, 2>& Offsets) const {
  if (FArmedLow.Left > FArmedHigh.Left || FArmedLow.Right > FArmedHigh.Right) return false;
  // A dot's place is linear in the frame, so the corners of the range tell: each moves by
  // the same sum and difference of the channels, times the gain, as QueueLive maps them.
  const auto span = [this](int16_t l, int16_t r, float gain, const std::array<int32_t, 2>& off) {
    const double k = static_cast<double>(FScale) * gain;
    const float L = LessOffset(l, off[0]), R = LessOffset(r, off[1]);
    return std::array<double, 2>{(R - L) * k, (L + R) * k};
  };
  for (const int16_t l : {FArmedLow.Left, FArmedHigh.Left})
    for (const int16_t r : {FArmedLow.Right, FArmedHigh.Right})
      if (span(l, r, FArmedGain, FArmedOffsets) != span(l, r, Gain, Offsets)) return true;
  return false;
}

std::array<int32_t, 2> TLumivaneAu::SourceOffsets() const {
  const auto* a = dynamic_cast<const TBasicAudioAnalyser*>(FSource);
  return {a ? a->LeftOffset : 0, a ? a->RightOffset : 0};
}

float TLumivaneAu::QueueLive(const TStereoFrame* Samples, int32_t FrameCount, bool Offsets,
                             double Captured) {
  float peak = 0.01f;
  // Frames as captured lose the DC offsets in force.
  const std::array<int32_t, 2> off = Offsets ? SourceOffsets() : std::array<int32_t, 2>{};
  const int32_t count = Samples ? FrameCount : 0;
  const double dpr = devicePixelRatioF();
  if (dpr != FGlowScale) {
    // Positions already queued were mapped for another pixel ratio.
    FGlowScale = dpr;
    FPicture.DropQueue();
  }
  // The picture has the bitmap's size in device pixels.
  const auto side = [dpr](int32_t v) { return static_cast<int32_t>(std::lround(v * dpr)); };
  FPicture.SetSize(side(width()), side(height()));
  // The same mapping as the trace's, unrounded, in device pixels: logical pixel x covers
  // device pixels [x·dpr, (x+1)·dpr), so its centre lies at (x + ½)·dpr − ½.
  const double k = static_cast<double>(FScale) * LiveGain();
  const double cx = FInnerWidth / 2;
  const double cy = FInnerHeight / 2;
  FMappedX.resize(static_cast<size_t>(count));
  FMappedY.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const float L = LessOffset(Samples[i].Left, off[0]);
    const float R = LessOffset(Samples[i].Right, off[1]);
    peak = std::max(peak, std::max(std::fabs(L), std::fabs(R)));
    FMappedX[static_cast<size_t>(i)] = static_cast<float>((cx + (R - L) * k + 0.5) * dpr - 0.5);
    FMappedY[static_cast<size_t>(i)] = static_cast<float>((cy - (L + R) * k + 0.5) * dpr - 0.5);
  }
  FPicture.Queue(FMappedX.data(), FMappedY.data(), static_cast<size_t>(count), Captured);
  if (count > 0) FDriver.FramesArrived();
  return peak;
}

void TLumivaneAu::QueueFrames(const TStereoFrame* Frames, size_t Count, double Captured) {
  QueueLive(Frames, static_cast<int32_t>(Count), true, Captured);
}

bool TLumivaneAu::StepPicture(double Seconds, bool TakeAll, double Now) {
  const bool more = FPicture.Step(Seconds, TakeAll, Now);
  UpdateLive();
  return more;
}

void TLumivaneAu::hideEvent(QHideEvent* Event) {
  TAudioDisplay::hideEvent(Event);
  FDriver.Hidden();
}

void TLumivaneAu::showEvent(QShowEvent* Event) {
  TAudioDisplay::showEvent(Event);
  WatchWindow();
  FDriver.SetPeriod(LivePeriod());  // the screen it is shown on
  FDriver.Shown();
}

void TLumivaneAu::WatchWindow() {
  QWindow* w = window()->windowHandle();
  if (w == FWindow || w == nullptr) return;
  if (FWindow) {
    FWindow->removeEventFilter(this);
    disconnect(FWindow, nullptr, this, nullptr);
  }
  FWindow = w;
  FDriver.FrameRequestLost();
  w->installEventFilter(this);
  connect(w, &QObject::destroyed, this, [this] {
    FWindow = nullptr;
    FDriver.FrameRequestLost();
  });
  connect(w, &QWindow::screenChanged, this, [this] { FDriver.NewPeriod(LivePeriod()); });
}

bool TLumivaneAu::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != FWindow || FWindow == nullptr) return TAudioDisplay::eventFilter(Watched, Event);
  if (Event->type() == QEvent::Expose) {
    FDriver.Exposed(FWindow->isExposed());
  } else if (Event->type() == QEvent::UpdateRequest && FDriver.FrameDue()) {
    return true;
  }
  return TAudioDisplay::eventFilter(Watched, Event);
}

void TLumivaneAu::UpdateLive() {
  // Unless the picture was composed with the overlay of today, all of it is drawn anew.
  if (!FOverlay || !FPictureOverlay || !(*FPictureOverlay == *FOverlay) ||
      !(*FOverlay == OverlayState(BitmapCanvas(), devicePixelRatioF()))) {
    update();
    return;
  }
  // A large picture band by band, so that the copy to the screen covers little more than what
  // is lit; a small one as one box, since each band is a request of its own to the window
  // system, which costs more than the few pixels that bands would save.
  constexpr int32_t kBandRows = 64;
  constexpr int64_t kBandedArea = 512 * 512;
  const TAfterglow::TBox changed = FPicture.Changed();
  if (changed.Empty()) return;
  if (int64_t{changed.Right - changed.Left} * (changed.Bottom - changed.Top) < kBandedArea)
    FChangedBands.assign(1, changed);
  else
    FPicture.ChangedBands(kBandRows, FChangedBands);
  const double dpr = devicePixelRatioF();
  QRegion dirty;
  for (const TAfterglow::TBox& b : FChangedBands) {
    const int left = static_cast<int>(std::floor(b.Left / dpr));
    const int top = static_cast<int>(std::floor(b.Top / dpr));
    const int right = static_cast<int>(std::ceil(b.Right / dpr));
    const int bottom = static_cast<int>(std::ceil(b.Bottom / dpr));
    dirty += QRect(left, top, right - left, bottom - top);
  }
  update(dirty);
}

void TLumivaneAu::SetLivePicture(bool Value) {
  if (Value == FLive) return;
  FLive = Value;
  FPicture.Forget();
  FDriver.SetLive(Value);  // off, the steps stop
  FPicture.Clear();
  const auto n = static_cast<int32_t>(FLastBuffer.size());
  const float gain = FGain;
  FGain = FLastGain;  // the last buffer as it was drawn, and the gain as it stands after it
  if (FLive) {
    ClearWholeTrace();
    FPointCount = 0;
    // The last buffer at once, as a picture of its own, so the change never blanks it.
    if (n > 0) {
      QueueLive(FLastBuffer.data(), n);
      LiveStep(static_cast<double>(n) * kFrameSeconds);
    }
  } else {
    if (n >= FInnerWidth && FInnerWidth > 0 && FInnerWidth <= FPointSlots) {
      if (WholeBuffer) {
        MapWholeBuffer(FLastBuffer.data(), n);  // its gain step is undone below
      } else {
        MapTrace(FLastBuffer.data(), FInnerWidth);
      }
    }
  }
  FGain = gain;
  update();
}

void TLumivaneAu::DrawOverlay(TCanvas& Canvas) {
  if (NavigationOverlay)
    DrawBearings(Canvas);
  else
    DrawChannelGrid(Canvas);
}

void TLumivaneAu::KeepOverlay(const TOverlayState& State) {
  FOverlayPicture.SetSize(FBitmap.Width(), FBitmap.Height());
  std::copy_n(FBitmap.Bits(), static_cast<size_t>(FBitmap.Width()) * FBitmap.Height(),
              FOverlayPicture.Bits());
  FOverlay = State;
}

void TLumivaneAu::ComposeLive(TCanvas& Canvas, const TOverlayState& State) {
  const bool kept = FOverlay && *FOverlay == State && FOverlayPicture.Width() == FBitmap.Width() &&
                    FOverlayPicture.Height() == FBitmap.Height();
  if (!kept) {
    // The overlay alone on the background.
    TAudioDisplay::FillBackground(Canvas);
    Canvas.Pen.Color = GridColour;
    Canvas.Font.Color = GridColour;
    UpdateTextMetrics(Canvas);
    DrawOverlay(Canvas);
    KeepOverlay(State);
    FPicture.Forget();
  }
  FPicture.SetColours(FBackgroundColour, FTraceColour);
  // The overlay picture may have been kept by the other mode: the live picture gets it
  // whenever it is not the one it has, whoever drew it.
  if (!FPictureOverlay || !(*FPictureOverlay == *FOverlay)) {
    FPicture.SetOverlay(FOverlayPicture);
    FPictureOverlay = FOverlay;
  }
  FPicture.SetSize(FBitmap.Width(), FBitmap.Height());
  FPicture.Compose(FBitmap);
  FDrawn.reset();  // the next trace paint starts from the whole overlay
}

void TLumivaneAu::MapWholeBuffer(const TStereoFrame* Samples, int32_t FrameCount) {
  FPointCount = 0;
  ClearWholeTrace();
  const int32_t n = Samples ? FrameCount : 0;
  // Up to a point per frame, and a run start for at most every other one; reserved once
  // for the longest buffer so far.
  const size_t most = static_cast<size_t>(n) + static_cast<size_t>(n) / 2 + 1;
  if (FWholePoints.capacity() < most) FWholePoints.reserve(most);
  if (FWholeRuns.capacity() < most) FWholeRuns.reserve(most);
  const int32_t w = std::max(Width(), 0), h = std::max(Height(), 0);
  const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (FVisited.size() != cells) FVisited.assign(cells, 0);
  auto cell = [&](TPoint p) -> uint8_t* {
    if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) return nullptr;
    return &FVisited[static_cast<size_t>(p.y) * static_cast<size_t>(w) + p.x];
  };

  const TStereoMapper map(FGain, FScale, FInnerWidth, FInnerHeight);
  float peak = 0.01f;
  int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  auto append = [&](TPoint p) {
    FWholePoints.push_back(p);
    if (uint8_t* c = cell(p)) *c = 1;
    l = std::min(l, p.x);
    r = std::max(r, p.x);
    t = std::min(t, p.y);
    b = std::max(b, p.y);
  };
  // A step of at most one pixel onto a pixel that already holds a point draws nothing new
  // (a segment leaves out its end pixel), so where the buffer goes over the same pixels
  // again those frames are left out. The first such step still ends the run, so the point
  // before it is drawn; the trace takes up again from the last frame left out.
  enum { Drawing, Ending, Skipping } state = Drawing;
  TPoint prev{0, 0};
  for (int32_t i = 0; i < n; ++i) {
    const float L = Samples[i].Left;
    const float R = Samples[i].Right;
    if (std::fabs(L) > peak) peak = std::fabs(L);
    if (std::fabs(R) > peak) peak = std::fabs(R);
    const TPoint p = map(Samples[i].Left, Samples[i].Right);
    const bool last = i == n - 1;
    if (i > 0 && p == prev && !last) continue;  // a repeated point, as ever
    const uint8_t* c = cell(p);
    const bool retrace = i > 0 && !last && c != nullptr && *c != 0 && std::abs(p.x - prev.x) <= 1 &&
                         std::abs(p.y - prev.y) <= 1;
    if (retrace && state != Drawing) {
      state = Skipping;
      prev = p;
      continue;
    }
    if (state == Skipping) {
      FWholeRuns.push_back(static_cast<int32_t>(FWholePoints.size()));
      append(prev);
    } else if (FWholeRuns.empty()) {
      FWholeRuns.push_back(0);
    }
    append(p);
    state = retrace ? Ending : Drawing;
    prev = p;
  }
  for (const TPoint& p : FWholePoints)
    if (uint8_t* c = cell(p)) *c = 0;
  InvalidateTrace(l, t, r, b);
  StepGain(peak);
}

void TLumivaneAu::UpdateTextMetrics(TCanvas& Canvas) {
  const ITextEngine* engine = Canvas.TextEngine();
  const uint64_t key = engine ? engine->FontKey() : 0;
  if (engine == FMetricsEngine && key == FMetricsKey && engine != nullptr) return;
  for (size_t i = 0; i < kBearings.size(); ++i) {
    FBearingSize[i] = {Canvas.TextWidth(kBearings[i]), Canvas.TextHeight(kBearings[i])};
  }
  FWidth00 = Canvas.TextWidth("00");
  FWidthL = Canvas.TextWidth("L");
  FMetricsEngine = engine;
  FMetricsKey = key;
}

void TLumivaneAu::DrawBearings(TCanvas& Canvas) {
  const int32_t cx = FInnerWidth / 2;
  const int32_t cy = FInnerHeight / 2;
  const float r = static_cast<float>(Width() / 2.0L - FWidth00);

  // Labels 0 to 350 on a circle of radius r, 0 at the top, growing clockwise.
  for (int32_t i = 0; i < 36; ++i) {
    const float a = static_cast<float>(i * 10 / 360.0L * 2 * kPi);
    const int32_t px = RoundHalfEven(std::sin(static_cast<long double>(a)) * r + cx);
    const int32_t py = RoundHalfEven(cy - std::cos(static_cast<long double>(a)) * r);
    const TextSize& size = FBearingSize[static_cast<size_t>(i)];
    Canvas.TextOut(px - size.Width / 2, py - size.Height / 2, kBearings[static_cast<size_t>(i)]);
  }

  // Sixteen spokes 22.5 degrees apart, every other one dotted.
  for (int32_t j = 0; j < 16; ++j) {
    Canvas.Pen.Style = (j % 2 != 0) ? psDot : psSolid;
    const float a = static_cast<float>(j / 16.0L * 2 * kPi);
    const long double s = std::sin(static_cast<long double>(a));
    const long double c = std::cos(static_cast<long double>(a));
    Canvas.MoveTo(RoundHalfEven(s * 0.05L * r + cx), RoundHalfEven(cy - c * 0.05L * r));
    Canvas.LineTo(RoundHalfEven(s * 0.9L * r + cx), RoundHalfEven(cy - c * 0.9L * r));
  }
  Canvas.Pen.Style = psSolid;
}

void TLumivaneAu::DrawChannelGrid(TCanvas& Canvas) {
  auto moveTo = [&](float L, float R) {
    const TPoint p = MapPoint(L, R, 1.0f);
    Canvas.MoveTo(p.x, p.y);
  };
  auto lineTo = [&](float L, float R) {
    const TPoint p = MapPoint(L, R, 1.0f);
    Canvas.LineTo(p.x, p.y);
  };
  // Dotted: the vertical of mono signals and the horizontal of antiphase ones.
  Canvas.Pen.Style = psDot;
  moveTo(-32767, -32767);
  lineTo(32767, 32767);
  moveTo(32767, -32767);
  lineTo(-32767, 32767);
  // Solid: the axis of each channel alone.
  Canvas.Pen.Style = psSolid;
  moveTo(-55000, 0);
  lineTo(55000, 0);
  moveTo(0, -55000);
  lineTo(0, 55000);
  // Channel names over the square's top corners, both set in by the width of "L".
  Canvas.TextOut((Width() - FSquareSize) / 2 + FWidthL, 2, "L");
  Canvas.TextOut((Width() + FSquareSize) / 2 - FWidthL - 2, 2, "R");
}

TLumivaneAu::TOverlayState TLumivaneAu::OverlayState(const TCanvas& Canvas,
                                                     double DeviceScale) const {
  const ITextEngine* engine = Canvas.TextEngine();
  return {Width(),
          Height(),
          FInnerWidth,
          FInnerHeight,
          FSquareSize,
          FScale,
          FBackgroundColour,
          GridColour,
          NavigationOverlay,
          engine,
          engine ? engine->FontKey() : 0,
          DeviceScale};
}

void TLumivaneAu::FillBackground(TCanvas&) {}

void TLumivaneAu::DrawContents(TCanvas& Canvas) {
  const TOverlayState state = OverlayState(Canvas, Canvas.Scale());
  if (ComposingLive(Canvas)) return ComposeLive(Canvas, state);
  DrawTrace(Canvas, state, FillOverlay(Canvas, state));
}

bool TLumivaneAu::FillOverlay(TCanvas& Canvas, const TOverlayState& State) {
  // The bitmap no longer holds the live picture.
  if (&Canvas.Bitmap() == &FBitmap) FPicture.Forget();
  if (FOverlay && *FOverlay == State && &Canvas.Bitmap() == &FBitmap) {
    // Undoing a short trace pixel by pixel beats copying the whole picture; a trace that
    // scribbles all over the square (noise) does not.
    const int64_t area = static_cast<int64_t>(FBitmap.Width()) * FBitmap.Height();
    if (FDrawn && FDrawn->Length * 8 < area) {
      // The bitmap holds the overlay, the last trace and the border (redrawn after us).
      Canvas.RestorePolyline(FDrawn->Points.data(), static_cast<int32_t>(FDrawn->Points.size()),
                             FOverlayPicture);
    } else {
      std::copy_n(FOverlayPicture.Bits(), static_cast<size_t>(area), FBitmap.Bits());
    }
    return true;
  }
  FDrawn.reset();
  TAudioDisplay::FillBackground(Canvas);
  return false;
}

void TLumivaneAu::DrawTrace(TCanvas& Canvas, const TOverlayState& State, bool Restored) {
  Canvas.Pen.Color = GridColour;
  Canvas.Font.Color = GridColour;
  UpdateTextMetrics(Canvas);
  const bool composing = &Canvas.Bitmap() == &FBitmap;
  if (!Restored) {
    DrawOverlay(Canvas);
    if (composing) {
      KeepOverlay(State);
      // Drawn anew in a paint that renews only part of the window (an expose): the rest of
      // the window still shows the old overlay, so renew it all.
      const QRect painted = LastPaintRect();
      if (painted.isValid() && painted != rect()) update();
    }
  }
  Canvas.Pen.Style = psSolid;
  if (FPointCount > 0) {
    Canvas.Pen.Color = FTraceColour;
    Canvas.Polyline(FPoints.get(), FPointCount);
  } else if (!FWholeRuns.empty()) {
    Canvas.Pen.Color = FTraceColour;
    const auto total = static_cast<int32_t>(FWholePoints.size());
    for (size_t k = 0; k < FWholeRuns.size(); ++k) {
      const int32_t from = FWholeRuns[k];
      const int32_t to = k + 1 < FWholeRuns.size() ? FWholeRuns[k + 1] : total;
      DrawRun(Canvas, FWholePoints.data() + from, to - from);
    }
  }
  if (composing && FOverlay && !FWholeRuns.empty()) {
    FDrawn.reset();  // many short runs: the next paint copies the overlay back whole
  } else if (composing && FOverlay) {
    if (!FDrawn) FDrawn.emplace();
    std::vector<TPoint>& drawn = FDrawn->Points;
    drawn.assign(FPoints.get(), FPoints.get() + std::max(FPointCount, 0));
    FDrawn->Length = 0;
    for (size_t i = 1; i < drawn.size(); ++i)
      FDrawn->Length += std::max(std::llabs(static_cast<int64_t>(drawn[i].x) - drawn[i - 1].x),
                                 std::llabs(static_cast<int64_t>(drawn[i].y) - drawn[i - 1].y));
  }
}

void TLumivaneAu::PaintFinished() {
  diag::TracePainted(FLive ? (FPicture.Shown() ? 3 : 0)
                           : FPointCount + static_cast<int32_t>(FWholePoints.size()));
}

}  // namespace lumi
