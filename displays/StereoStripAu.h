#pragma once
// TStereoStripAu: the strip under the X–Y display that shows the phase correlation of the
// buffers (a bar from −1 to +1 with its number), each channel's highest peak of the last
// 2 s in dBFS, and a clip mark per channel that stays lit for 2 s after a sample reached
// full scale. Peaks and clip marks come from the same samples, as captured, so a sample at
// full scale reads 0.0 dBFS for as long as its mark is lit.
// Drawn on the same off-screen base as the other controls; it takes its colours from the
// display it sits under, so the user's three colours apply to it too.
#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>

#include "displays/DisplaysAu.h"
#include "displays/Readings.h"

namespace lumi {

class TLumivaneAu;

// A red for the clip mark that stands out from Background: plain red, unless the
// background is itself close to red, then a light or a dark red against it.
TColor ClipColourFor(TColor Background);

class TStereoStripAu : public TFlickerlessBorderedCustomControl {
  Q_OBJECT

 public:
  explicit TStereoStripAu(QWidget* Owner = nullptr);

  // The height the window reserves for the strip.
  static constexpr int32_t kStripHeight = 40;

  // Colours come from this display at every paint (background, grid, trace); none keeps
  // the strip's own.
  void FollowColours(const TLumivaneAu* Display) { FColours = Display; }
  TColor GridColour = clLime;
  TColor TraceColour = 0x00C0FFFF;

  // What the strip shows: the correlation, the peaks and the clip marks of these readings
  // (not owned); none, or readings with no signal, show no signal.
  void SetReadings(const TReadings* Readings);
  const TReadings* Readings() const { return FReadings; }
  // After each buffer and each clear of the readings: asks for a repaint when what the
  // strip shows has changed.
  void Refresh();
  float CorrelationValue() const;
  bool HasCorrelation() const;
  bool HasPeaks() const;
  // The held peaks in dBFS (−infinity for silence, and while there are none).
  float PeakLeftdB() const;
  float PeakRightdB() const;
  // The clip marks as the next paint shows them.
  bool ClipLeftLit() const;
  bool ClipRightLit() const;

  // The least width, in logical pixels, at which every text of the strip fits beside the
  // others: each half holds its channel's name, the widest peak and the clip mark, six
  // pixels apart, and the bar keeps kMinimumBar pixels beside its number. In the strip's font.
  int32_t MinimumWidth();
  // The bar's least length: its marks at -0.5, 0 and +0.5 stand ten pixels apart.
  static constexpr int32_t kMinimumBar = 40;
  // A channel's clip mark (0 left, 1 right) as the next paint places it, lit or not.
  TRect ClipMarkRect(int Channel);

  // Texts as drawn: the correlation ("+0.87") and a peak ("-3.2 dBFS", "-inf dBFS").
  static std::string CorrelationText(float Value);
  static std::string PeakText(float dB);

 protected:
  void FillBackground(TCanvas& Canvas) override;
  void DrawContents(TCanvas& Canvas) override;

 private:
  void DrawBar(TCanvas& Canvas, TColor Grid, TColor Trace);
  // Peak: the held peak in dBFS, none while there is none.
  void DrawChannel(TCanvas& Canvas, int32_t Left, int32_t Top, const char* Name,
                   std::optional<float> Peak, bool Lit, TColor Grid, TColor Trace);
  void ScheduleExpiry();
  // Everything a paint shows that can change from buffer to buffer; a repaint is asked for
  // only when it changes (or the colours or the size do, which repaint by themselves).
  struct TView {
    bool HasBuffer = false;
    bool ClipLeft = false, ClipRight = false;
    std::string Correlation, PeakLeft, PeakRight;
    int32_t BarEnd = 0;
    friend bool operator==(const TView&, const TView&) = default;
  };
  TView View();
  void InvalidateIfChanged();
  int32_t BarEnd(TCanvas& Canvas) const;
  TRect ClipMarkRect(TCanvas& Canvas, int32_t Left, int32_t Top) const;

  const TLumivaneAu* FColours = nullptr;
  std::optional<TView> FShown;  // what the last repaint request was for
  const TReadings* FReadings = nullptr;
  QTimer FExpiry;  // repaints when a clip mark goes dark while no buffers come
};

}  // namespace lumi
