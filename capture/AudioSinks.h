#pragma once
// What the analyser needs of the meter and the display it feeds. The displays implement
// these; the capture layer stays free of any widget code. All calls on the window thread.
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

}  // namespace lumi
