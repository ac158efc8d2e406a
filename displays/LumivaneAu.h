#pragma once
// TLumivaneAu: the X–Y display. Left against right, turned by 45 degrees (mono is a
// vertical line, antiphase a horizontal one, positive samples towards the top), under an
// automatic gain control that brings the loudest sample to the edge of the square. Behind
// the trace either a ring of bearings with sixteen spokes or a grid of channel axes.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "displays/DisplaysAu.h"

namespace lumi {

class TLumivaneAu : public TAudioDisplay {
  Q_OBJECT

 public:
  explicit TLumivaneAu(QWidget* Owner = nullptr);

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

  float Gain() const { return FGain; }
  float Scale() const { return FScale; }
  int32_t SquareSize() const { return FSquareSize; }
  // The whole-buffer trace: its points, drawn as polylines that start at each run start
  // (a new run begins where stretches over pixels already drawn were left out). Empty
  // unless the last buffer was mapped whole.
  const std::vector<TPoint>& WholePoints() const { return FWholePoints; }
  const std::vector<int32_t>& WholeRuns() const { return FWholeRuns; }

 protected:
  void DrawContents(TCanvas& Canvas) override;
  void FillBackground(TCanvas& Canvas) override;
  void PaintFinished() override;

 private:
  void DrawBearings(TCanvas& Canvas);
  void DrawChannelGrid(TCanvas& Canvas);
  // The texts of the overlay never change, so their sizes are measured once per font.
  void UpdateTextMetrics(TCanvas& Canvas);
  void InvalidateTrace(int64_t l, int64_t t, int64_t r, int64_t b);
  void MapWholeBuffer(const TStereoFrame* Samples, int32_t FrameCount);
  void ClearWholeTrace();

  QRect FTraceOnScreen;  // the box around the trace the window was last asked to show
  float FGain = 1.0f;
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
  // The background with the overlay or grid drawn on it, as last composed, and what it was
  // drawn for: every paint until something it depends on changes starts from it.
  TBitmap FOverlayPicture;
  std::optional<TOverlayState> FOverlay;
  TOverlayState FComposing{};     // what the paint under way draws for
  bool FOverlayRestored = false;  // this paint's background came from FOverlayPicture
  // The trace drawn by the last paint over the stored overlay; while it is known, the next
  // paint only undoes those pixels instead of copying the whole overlay back.
  std::vector<TPoint> FDrawn;
  int64_t FDrawnLength = 0;  // pixels along the last trace, roughly what undoing it costs
  bool FDrawnKnown = false;

  std::vector<TPoint> FWholePoints;
  std::vector<int32_t> FWholeRuns;
  std::vector<uint8_t> FVisited;  // one cell per pixel: a point of this buffer lies there

  const ITextEngine* FMetricsEngine = nullptr;
  uint64_t FMetricsKey = 0;
};

}  // namespace lumi
