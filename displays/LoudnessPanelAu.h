#pragma once
// TLoudnessPanelAu: the loudness panel. Momentary and short-term loudness in large figures,
// integrated loudness, loudness range and the true-peak maximum (the higher channel) in a
// row under them, and the short-term history as a graph, newest on the right, one column
// of pixels per 0.5 s value, with the target drawn across it. Readings within ±1 LU of the
// target are green, above it amber, below it in the trace colour; a true peak above
// -1 dBTP is in the clip mark's red. A click on it asks for a reset (OnReset).
// Drawn on the same off-screen base as the other controls, in the colours of the display it
// sits under. Window thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "displays/DisplaysAu.h"
#include "displays/LoudnessText.h"
#include "displays/Readings.h"

namespace lumi {

class TLumivaneAu;

class TLoudnessPanelAu : public TFlickerlessBorderedCustomControl {
  Q_OBJECT

 public:
  explicit TLoudnessPanelAu(QWidget* Owner = nullptr);
  ~TLoudnessPanelAu() override;

  // The height the window reserves for the panel, in logical pixels.
  static constexpr int32_t kPanelHeight = 88;
  // The graph's range: from kGraphBelowLU under the target to kGraphAboveLU over it.
  static constexpr double kGraphAboveLU = 9.0;
  static constexpr double kGraphBelowLU = 21.0;

  // Colours come from this display at every paint (background, grid, trace); none keeps
  // the panel's own.
  void FollowColours(const TLumivaneAu* Display) { FColours = Display; }
  TColor GridColour = clLime;
  TColor TraceColour = 0x00C0FFFF;

  // What the panel shows: the loudness of these readings (not owned); none, or readings with
  // the loudness off, show no reading.
  void SetReadings(const TReadings* Readings);
  // The target, LUFS; repaints when it changes.
  void SetTarget(double TargetLUFS);
  double Target() const { return FTarget; }
  // After each buffer and each clear or reset of the readings: asks for a repaint when what
  // the panel shows has changed.
  void Refresh();
  // Called on a click on the panel.
  std::function<void()> OnReset;

  // Everything a paint shows that can change from buffer to buffer.
  struct TView {
    std::string Momentary, ShortTerm, Integrated, Range, TruePeak;
    TColor MomentaryColour = 0, ShortTermColour = 0, IntegratedColour = 0, TruePeakColour = 0;
    uint64_t HistoryStep = 0;  // moves on with each new value of the history
    int32_t HistoryCount = 0;
    double Target = 0;
    friend bool operator==(const TView&, const TView&) = default;
  };
  TView View() const;
  // The graph's area inside the panel (logical pixels, right and bottom exclusive).
  TRect GraphRect();
  // The least width, in logical pixels, at which the widest readings fit beside each other
  // in the panel's fonts, as DrawContents lays them out.
  int32_t MinimumWidth();

 protected:
  void FillBackground(TCanvas& Canvas) override;
  void DrawContents(TCanvas& Canvas) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  const TLoudness* Loudness() const { return FReadings ? FReadings->Loudness() : nullptr; }
  TColor Trace() const;
  TColor Grid() const;
  void DrawGraph(TCanvas& Canvas, const TRect& Graph);
  void InvalidateIfChanged();

  const TLumivaneAu* FColours = nullptr;
  const TReadings* FReadings = nullptr;
  double FTarget = -23.0;
  std::unique_ptr<ITextEngine> FLargeText;  // the large figures
  std::optional<TView> FShown;
};

}  // namespace lumi
