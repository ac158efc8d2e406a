#pragma once
// TBasicAudioAnalyser: the capture component the program uses. For every full buffer it
// removes the DC offsets in place, measures and smooths both levels, shows them in dB on the
// meter, raises OnData with a copy of the header and hands the frames to the display.
// All on the window thread; nothing is allocated per buffer.
#include <cstdint>
#include <functional>

#include "capture/AudioSinks.h"
#include "capture/WaveIn.h"

namespace lumi {

// 10 × log10((MeanSquare + 1e-20) / 0.5), in extended precision, rounded once to float.
float MeanSquareToDB(float MeanSquare);

// The meter's level (dB) of a single sample one step from zero in a buffer of BufferFrames
// frames: a smoothed level below it is digital silence, which has no level to report (the
// meter's own floor of about −196 dB is an artefact of its sums, not a reading).
float DigitalSilencedB(int32_t BufferFrames);

// The DC-removal loop that runs on every buffer handed out by OnData: the buffer's mean (what
// the offsets in force left in it) moves LeftOffset and RightOffset, wholly during the first
// second of capture, by a quarter until ten seconds, by a sixteenth after. FrameTotal counts
// the frames seen and stops at the top of its range. An empty buffer changes nothing.
void TrackDcOffsets(const TStereoFrame* Frames, uint32_t FrameCount, int32_t& FrameTotal,
                    int32_t& LeftOffset, int32_t& RightOffset);

// A captured sample less a DC offset in force, the one way offsets come off: only the
// offset's low 16 bits count, and the difference saturates (a clipped peak with a little
// offset left stays at its own end of the range instead of wrapping to the other).
inline int16_t LessOffset(int16_t Sample, int32_t Offset) {
  const int32_t d = Sample - static_cast<int16_t>(static_cast<uint16_t>(Offset));
  return static_cast<int16_t>(d < INT16_MIN ? INT16_MIN : d > INT16_MAX ? INT16_MAX : d);
}

class TBasicAudioAnalyser : public TWaveIn {
 public:
  TBasicAudioAnalyser();
  ~TBasicAudioAnalyser() override;

  int32_t LeftOffset = 0;             // only the low 16 bits count
  int32_t RightOffset = 0;            // only the low 16 bits count
  ILevelMeter* LevelMeter = nullptr;  // not owned
  // Fed every full buffer, as captured and with its offsets removed; not owned.
  IReadingsSink* Readings = nullptr;
  bool PeakLevel = false;
  // Each full buffer as captured, before the offsets are removed; none by default.
  std::function<void(const TStereoFrame*, int32_t)> OnCapturedFrames;

  IAudioDisplay* Display() const { return FDisplay; }
  void SetDisplay(IAudioDisplay* Value);

  float LeftMeanSquare() const { return FLeftMeanSquare; }
  float RightMeanSquare() const { return FRightMeanSquare; }

 protected:
  void DeviceClosed() override;
  void BufferFilled() override;

 private:
  float FLeftMeanSquare;
  float FRightMeanSquare;
  IAudioDisplay* FDisplay = nullptr;
};

}  // namespace lumi
