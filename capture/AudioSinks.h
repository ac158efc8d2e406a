#pragma once
// What the analyser needs of the meter, the display and the readings it feeds. The displays
// implement these; the capture layer stays free of any widget code. All calls on the thread
// the buffers are handled on (the window thread in the program).
#include <cstdint>

namespace lumi {

class TWaveIn;
struct TStereoFrame;

class ILevelMeter {
 public:
  virtual ~ILevelMeter() = default;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void SetLeftdB(float dB) = 0;   // stores and asks for a repaint
  virtual void SetRightdB(float dB) = 0;  // stores and asks for a repaint
  virtual int32_t MindB() const = 0;
};

class IAudioDisplay {
 public:
  virtual ~IAudioDisplay() = default;
  virtual void SetSource(TWaveIn* source) = 0;
  // frames: FrameCount stereo frames, valid only during the call. Clear Continue to ask
  // the caller to stop capturing.
  virtual void ProcessBuffer(TStereoFrame* frames, int32_t frameCount, bool& Continue) = 0;
};

// Every reading of the sound, fed each full buffer once, in two halves on its way through the
// analyser: as captured, then with the DC offsets removed.
class IReadingsSink {
 public:
  virtual ~IReadingsSink() = default;
  // The buffer as captured. Now: the wrapping 32-bit millisecond tick counter.
  virtual void AddCaptured(const TStereoFrame* frames, int32_t frameCount, uint32_t now) = 0;
  // The same buffer with its offsets removed, and the meter's smoothed levels in dB.
  virtual void AddOffsetFree(const TStereoFrame* frames, int32_t frameCount, float leftdB,
                             float rightdB) = 0;
};

}  // namespace lumi
