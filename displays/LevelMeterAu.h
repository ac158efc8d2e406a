#pragma once
// TLevelMeterAu: left and right levels in dB as two bars side by side. A bar jumps up to a
// higher level at once and otherwise falls at DecayRate dB per second, timed by the tick
// counter between drawings; a 125 ms repaint timer keeps the fall going once the levels
// stop coming. Scale labels (one per IntervaldB from MaxdB down to MindB) stand to the
// right of the meter, "L" and "R" under it; they belong to the meter's parent and are
// found again by name, never held.
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "capture/AudioSinks.h"
#include "displays/DisplaysAu.h"

namespace lumi {

class TLevelMeterAu : public TFlickerlessBorderedCustomControl, public ILevelMeter {
  Q_OBJECT

 public:
  explicit TLevelMeterAu(QWidget* Owner = nullptr);
  ~TLevelMeterAu() override;

  // Update lock: while above zero a paint draws no bars. Neither call repaints.
  void BeginUpdate() override { ++FUpdateCount; }
  void EndUpdate() override { --FUpdateCount; }
  int32_t UpdateCount() const { return FUpdateCount; }

  float LeftdB() const { return FLeftdB; }
  float RightdB() const { return FRightdB; }
  void SetLeftdB(float Value) override;
  void SetRightdB(float Value) override;
  // Both levels and both bars at MindB at once, without the fall: for readings that are no
  // longer of the sound of now (an input that stopped delivering). Window thread.
  void DropToFloor();
  int32_t MaxdB() const { return FMaxdB; }
  int32_t MindB() const override { return FMindB; }
  virtual void SetMaxdB(int32_t Value);
  virtual void SetMindB(int32_t Value);
  int32_t IntervaldB() const { return FIntervaldB; }
  void SetIntervaldB(int32_t Value);
  TColor BarColour() const { return FBarColour; }
  void SetBarColour(TColor Value);
  int32_t DecayRate() const { return FDecayRate; }
  void SetDecayRate(int32_t Value) { FDecayRate = Value; }  // from the next drawing on

  float ShownLeftdB() const { return FShownLeftdB; }
  float ShownRightdB() const { return FShownRightdB; }
  uint32_t LastPaintTick() const { return FLastPaintTick; }
  bool LabelsCreated() const { return FLabelsCreated; }

  // Row of a level: MaxdB on row 1, MindB on row Height - 1.
  int32_t DBToY(float Level) const;

  // Creates the scale and channel labels on the meter's parent, once. Without a parent
  // nothing is created (and a later call with a parent still can).
  void CreateLabels() override;
  // Moves the labels along with the meter.
  void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) override;

  // Fires 125 ms after the last drawing while a bar is at or above the floor.
  QTimer* DelayTimer;

 public slots:
  void DelayTimerTimer();

 protected:
  void DrawContents(TCanvas& Canvas) override;

 private:
  // Calls Visit(value, name) for every scale value, top down.
  template <typename F>
  void ForEachScaleLabel(F&& Visit) const;
  std::string ChannelLabelName(int i) const;
  void PlaceChannelLabel(QWidget* Label, int i) const;

  int32_t FUpdateCount = 0;
  float FLeftdB = 0.0f;
  float FRightdB = 0.0f;
  int32_t FMaxdB = 0;
  int32_t FMindB = -60;
  int32_t FIntervaldB = 10;
  TColor FBarColour = 0x00C0FFFF;
  uint32_t FLastPaintTick = 0;
  float FShownLeftdB = 0.0f;
  float FShownRightdB = 0.0f;
  int32_t FDecayRate = 20;
  bool FLabelsCreated = false;
};

}  // namespace lumi
