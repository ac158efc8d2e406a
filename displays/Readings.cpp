#include "displays/Readings.h"

#include <cmath>

#include "capture/AudioAnalyser.h"

namespace lumi {

TReadings::TReadings(int32_t BufferFrames) : FSilencedB(DigitalSilencedB(BufferFrames)) {}

TReadings::~TReadings() = default;

void TReadings::SetBands(bool On) {
  if (On == BandsOn()) return;
  if (On)
    FBands = std::make_unique<TBandCorrelation>();
  else
    FBands.reset();
}

void TReadings::SetLoudness(bool On) {
  if (On == LoudnessOn()) return;
  if (On)
    FLoudness = std::make_unique<TLoudness>();
  else
    FLoudness.reset();
}

void TReadings::ResetLoudness() {
  if (FLoudness) FLoudness->Reset();
}

void TReadings::Start(uint32_t Now) {
  Clear();
  FFreshness.Start(Now);
}

void TReadings::Stop() {
  FFreshness.Stop();
  Clear();
}

void TReadings::Clear() {
  FStale = false;
  FBuffers = 0;
  FLeftdB = FRightdB = -INFINITY;
  FCorrelation.Reset();
  FPeakLeft.Reset(), FPeakRight.Reset();
  FClipLeft.Reset(), FClipRight.Reset();
  if (FBands) FBands->Reset();
  // A stall or a new recording: the windows would mix the sound before it with the sound
  // after it, so the loudness starts again too.
  ResetLoudness();
}

bool TReadings::CheckStale(uint32_t Now) {
  if (!FStale && FFreshness.Stale(Now)) {
    // What was read before the stall is not shown again after it.
    Clear();
    FStale = true;
  }
  return FStale;
}

void TReadings::AddCaptured(const TStereoFrame* Frames, int32_t FrameCount, uint32_t Now) {
  if (Frames == nullptr || FrameCount <= 0) return;
  FFreshness.Fed(Now);
  FStale = false;
  // Peaks before the offsets are removed: the offset tracking moves the same input peak by
  // a few steps from buffer to buffer, and would pull a full-scale sample below 0.0 dBFS.
  const TStereoPeaks peaks = MeasurePeaks(Frames, FrameCount);
  FPeakLeft.Add(PeakToDBFS(peaks.Left), Now);
  FPeakRight.Add(PeakToDBFS(peaks.Right), Now);
  // Lit on the same tick as the peak entered its hold: the mark never outlasts the 0.0.
  if (ReachesFullScale(peaks.Left)) FClipLeft.Trigger(Now);
  if (ReachesFullScale(peaks.Right)) FClipRight.Trigger(Now);
  if (FLoudness) FLoudness->Add(Frames, FrameCount);
}

void TReadings::AddOffsetFree(const TStereoFrame* Frames, int32_t FrameCount, float LeftdB,
                              float RightdB) {
  if (Frames == nullptr || FrameCount <= 0) return;
  // The meter's floor of about −196 dB is an artefact of its sums, not a level.
  FLeftdB = LeftdB < FSilencedB ? -INFINITY : LeftdB;
  FRightdB = RightdB < FSilencedB ? -INFINITY : RightdB;
  FCorrelation.Add(lumi::Correlation(MeasureStereo(Frames, FrameCount)), FrameCount);
  if (FBands) FBands->Add(Frames, FrameCount);
  ++FBuffers;
}

}  // namespace lumi
