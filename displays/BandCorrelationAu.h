#pragma once
// TBandCorrelationAu: one bar per octave band, 31.5 Hz to 16 kHz, each showing that band's
// correlation from −1 (down) to +1 (up) around a centre line, coloured by what it means: in
// phase (above +0.3), uncorrelated (−0.3 … +0.3) or out of phase (below −0.3). A band below
// −60 dBFS has no bar ("no signal"). The band centres are written under the bars; hovering
// over a band's column shows its centre, correlation and level as a tooltip.
// Drawn on the same off-screen base as the other controls; background, lines and labels
// take the colours of the display it sits under. Window thread.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "displays/BandCorrelation.h"
#include "displays/DisplaysAu.h"
#include "displays/Readings.h"

namespace lumi {

class TLumivaneAu;

class TBandCorrelationAu : public TFlickerlessBorderedCustomControl {
  Q_OBJECT

 public:
  explicit TBandCorrelationAu(QWidget* Owner = nullptr);
  ~TBandCorrelationAu() override;

  // The height the window reserves for the bars.
  static constexpr int32_t kBarsHeight = 64;
  // Where a bar's colour changes: above +kPhaseLimit in phase, below −kPhaseLimit out of
  // phase, uncorrelated between.
  static constexpr float kPhaseLimit = 0.3f;
  static constexpr TColor kInPhaseColour = 0x0040D040;       // green
  static constexpr TColor kUncorrelatedColour = 0x0000D0FF;  // amber
  // Out of phase: the clip mark's red, which stands out from the background.
  static TColor OutOfPhaseColour(TColor Background);
  // The colour of a bar for correlation `Value`.
  static TColor BarColour(float Value, TColor Background);

  // Colours come from this display at every paint (background, grid); none keeps the
  // control's own.
  void FollowColours(const TLumivaneAu* Display) { FColours = Display; }
  TColor GridColour = clLime;

  // What the bars show: the bands of these readings (not owned); none, or readings with
  // the bands off or no signal, show no bars.
  void SetReadings(const TReadings* Readings);
  // After each buffer and each clear of the readings: asks for a repaint when a bar changed.
  void Refresh();
  // The analysis behind the bars; nullptr while there is none.
  const TBandCorrelation* Bands() const { return FReadings ? FReadings->Bands() : nullptr; }
  // The rectangle a band's bar fills as the next paint draws it ({0, 0, 0, 0} for none),
  // and its colour.
  TRect BarRect(int Band);
  TColor BarColourOf(int Band) const;

  // The band whose column holds the point (X, Y), in the control's logical pixels: a bar,
  // the space above and below it and its label; -1 outside every column (the border and
  // the padding at both ends).
  int BandAt(int32_t X, int32_t Y) const;
  // The least width, in logical pixels, at which each band label fits its column with
  // kLabelGap pixels to spare, in the control's font.
  int32_t MinimumWidth();
  static constexpr int32_t kLabelGap = 2;

 protected:
  void FillBackground(TCanvas& Canvas) override;
  void DrawContents(TCanvas& Canvas) override;
  // The tooltip of the band under the pointer (QEvent::ToolTip), for as long as the pointer
  // stays in that band's column.
  bool event(QEvent* Event) override;

 private:
  struct TLayout {
    int32_t Top = 0, Bottom = 0, Centre = 0, LabelTop = 0;
  };
  TLayout Layout();
  // BarRect with the layout already measured (it measures text): once per buffer or paint.
  TRect BarRect(int Band, const TLayout& l) const;
  // Each band's column: its left edge and width.
  void Column(int Band, int32_t& Left, int32_t& Width) const;
  void InvalidateIfChanged();

  const TLumivaneAu* FColours = nullptr;
  const TReadings* FReadings = nullptr;
  // The bars as the last repaint request drew them, to skip requests that change nothing.
  using TView = std::array<std::pair<TRect, TColor>, TBandCorrelation::kBandCount>;
  std::optional<TView> FShown;
};

}  // namespace lumi
