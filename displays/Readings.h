#pragma once
// TReadings: every reading of the sound, worked out once per buffer in one place, for the
// window's strip and bars and for --measure alike. The analyser feeds it each full buffer
// once (as captured, then with its DC offsets removed), whatever the display shows:
// - levels: the meter's smoothed levels, in dB (−infinity for digital silence);
// - peaks: each channel's highest peak of the last 2 s, in dBFS, from the samples as
//   captured, and the clip marks (lit for 2 s after a sample reached full scale);
// - correlation: of left and right, smoothed over about 0.3 s, −1 … +1, offsets removed;
// - bands: correlation and level per octave band (only while asked for: a transform every
//   2,048 frames);
// - loudness: EBU R128 from the samples as captured (only while asked for), see TLoudness.
// It also knows whether they are of the sound of now: once nothing has come for a second
// while recording (a stalled server, a device that stopped delivering) every reading is
// "no signal" until the next buffer. No Qt; one thread, the one the buffers come on. Times
// are readings of the wrapping 32-bit millisecond tick counter (GetTickCount32).
#include <cmath>
#include <cstdint>
#include <memory>

#include "capture/AudioSinks.h"
#include "capture/Freshness.h"
#include "displays/BandCorrelation.h"
#include "displays/Loudness.h"
#include "displays/StereoMeasures.h"

namespace lumi {

class TReadings : public IReadingsSink {
 public:
  // BufferFrames: the analyser's buffer length, which fixes the meter's digital silence.
  explicit TReadings(int32_t BufferFrames = 4410);
  ~TReadings() override;

  // The bands are worked out only while on; turning them off forgets them.
  void SetBands(bool On);
  bool BandsOn() const { return FBands != nullptr; }
  // The loudness is measured only while on; turning it off forgets it.
  void SetLoudness(bool On);
  bool LoudnessOn() const { return FLoudness != nullptr; }

  // Recording starts: nothing read yet, and the count towards staleness runs.
  void Start(uint32_t Now);
  // Recording ends: every reading back to no signal, and nothing is stale.
  void Stop();
  // Every reading back to no signal, as before the first buffer; the loudness starts again.
  void Clear();
  // Whether the readings are stale at Now. The first call that finds them so clears them;
  // the next buffer ends it.
  bool CheckStale(uint32_t Now);
  bool Stale() const { return FStale; }

  void AddCaptured(const TStereoFrame* Frames, int32_t FrameCount, uint32_t Now) override;
  void AddOffsetFree(const TStereoFrame* Frames, int32_t FrameCount, float LeftdB,
                     float RightdB) override;

  // Full buffers read since the start or the last clear.
  uint64_t Buffers() const { return FBuffers; }
  // The meter's levels of the last buffer in dB; −infinity for digital silence and while
  // there is no buffer.
  float LeftdB() const { return FLeftdB; }
  float RightdB() const { return FRightdB; }
  // The correlation, while there is one (a buffer since the start or the last clear).
  bool HasCorrelation() const { return FBuffers > 0; }
  float Correlation() const { return FCorrelation.Value(); }
  // The held peaks in dBFS (−infinity for silence, and while there are none).
  bool HasPeaks() const { return !FPeakLeft.Empty(); }
  float PeakLeftdB() const { return FPeakLeft.Value(); }
  float PeakRightdB() const { return FPeakRight.Value(); }
  bool ClipLeftLit(uint32_t Now) const { return FClipLeft.Lit(Now); }
  bool ClipRightLit(uint32_t Now) const { return FClipRight.Lit(Now); }
  // The bands; nullptr while they are off. HasReading() is false until a transform is done.
  const TBandCorrelation* Bands() const { return FBands.get(); }
  // The loudness; nullptr while it is off. Reset() starts its integration again.
  const TLoudness* Loudness() const { return FLoudness.get(); }
  void ResetLoudness();

 private:
  float FSilencedB;
  TFreshness FFreshness;
  bool FStale = false;
  uint64_t FBuffers = 0;
  float FLeftdB = -INFINITY, FRightdB = -INFINITY;
  TCorrelationSmoother FCorrelation;
  TPeakHold FPeakLeft, FPeakRight;
  TClipHold FClipLeft, FClipRight;
  std::unique_ptr<TBandCorrelation> FBands;
  std::unique_ptr<TLoudness> FLoudness;
};

}  // namespace lumi
