#include "capture/AudioAnalyser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/TickCount.h"
#include "platform/WaveInService.h"

namespace lumi {

float MeanSquareToDB(float MeanSquare) {
  const long double ratio = (static_cast<long double>(MeanSquare) + 1e-20L) / 0.5L;
  return static_cast<float>(10.0L * std::log10(ratio));
}

float DigitalSilencedB(int32_t BufferFrames) {
  const long double oneStep = 1.0L / (std::max(1, BufferFrames) * 32767.0L * 32767.0L);
  return MeanSquareToDB(static_cast<float>(oneStep));
}

void TrackDcOffsets(const TStereoFrame* Frames, uint32_t FrameCount, int32_t& FrameTotal,
                    int32_t& LeftOffset, int32_t& RightOffset) {
  if (FrameCount == 0 || Frames == nullptr) return;
  // Only the first 441,000 frames steer the divisor; stop counting at the top of the range.
  FrameTotal = FrameTotal > INT32_MAX - static_cast<int32_t>(FrameCount)
                   ? INT32_MAX
                   : FrameTotal + static_cast<int32_t>(FrameCount);
  int64_t sumL = 0, sumR = 0;  // wider than the samples can fill, whatever the buffer size
  for (uint32_t i = 0; i < FrameCount; ++i) {
    sumL += Frames[i].Left;
    sumR += Frames[i].Right;
  }
  const int64_t n = FrameCount;
  const auto meanL = static_cast<int32_t>(sumL / n);  // truncates toward zero
  const auto meanR = static_cast<int32_t>(sumR / n);
  const int32_t divisor = FrameTotal < 44100 ? 1 : FrameTotal < 441000 ? 4 : 16;
  LeftOffset += meanL / divisor;
  RightOffset += meanR / divisor;
}

TBasicAudioAnalyser::TBasicAudioAnalyser() {
  LeftOffset = 0;
  RightOffset = 0;
  FDisplay = nullptr;
  FLeftMeanSquare = 1e-8f;
  FRightMeanSquare = 1e-8f;
  PeakLevel = false;
}

TBasicAudioAnalyser::~TBasicAudioAnalyser() {
  // Close here, while this class's close handling (meter to the floor) still applies.
  CloseForTeardown();
}

void TBasicAudioAnalyser::SetDisplay(IAudioDisplay* Value) {
  const bool wasEnabled = Enabled();
  SetEnabled(false);
  FDisplay = Value;
  if (Value) Value->SetSource(this);
  SetEnabled(wasEnabled);
}

void TBasicAudioAnalyser::DeviceClosed() {
  if (LevelMeter) {
    const float floor = static_cast<float>(LevelMeter->MindB());
    LevelMeter->SetLeftdB(floor);
    LevelMeter->SetRightdB(floor);
  }
  TWaveIn::DeviceClosed();
}

void TBasicAudioAnalyser::BufferFilled() {
  if (FState != TWaveInState::wsRunning) return;
  TWaveHeader* H = FCurrentHeader;
  const uint32_t n = H->dwBytesRecorded / 4;
  bool Continue = true;
  if (n == static_cast<uint32_t>(BufferSamples()) && n > 0) {
    auto* frames = reinterpret_cast<TStereoFrame*>(H->lpData);
    if (OnCapturedFrames) OnCapturedFrames(frames, static_cast<int32_t>(n));
    if (Readings) Readings->AddCaptured(frames, static_cast<int32_t>(n), GetTickCount32());
    for (uint32_t i = 0; i < n; ++i) {
      frames[i].Left = LessOffset(frames[i].Left, LeftOffset);
      frames[i].Right = LessOffset(frames[i].Right, RightOffset);
    }

    if (LevelMeter || Readings) {
      float msL, msR;
      if (!PeakLevel) {
        // Each exact integer square is added in extended precision and the sum rounded
        // to float after every addition, so the levels match the meter's calibration.
        float sumL = 1e-8f, sumR = 1e-8f;
        for (uint32_t i = 0; i < n; ++i) {
          const int32_t l = frames[i].Left, r = frames[i].Right;
          sumL = static_cast<float>(static_cast<long double>(sumL) + (l * l));
          sumR = static_cast<float>(static_cast<long double>(sumR) + (r * r));
        }
        const long double divisor = static_cast<long double>(n) * 32767.0L * 32767.0L;
        msL = static_cast<float>(static_cast<long double>(sumL) / divisor);
        msR = static_cast<float>(static_cast<long double>(sumR) / divisor);
      } else {
        int32_t peakL = 1, peakR = 1;
        for (uint32_t i = 0; i < n; ++i) {
          const int32_t l = std::abs(static_cast<int32_t>(frames[i].Left));
          const int32_t r = std::abs(static_cast<int32_t>(frames[i].Right));
          if (l > peakL) peakL = l;
          if (r > peakR) peakR = r;
        }
        const long double pl = peakL / 32767.0L, pr = peakR / 32767.0L;
        msL = static_cast<float>(pl * pl * 0.5L);
        msR = static_cast<float>(pr * pr * 0.5L);
      }
      if (BufferNumber() != 0) {
        FLeftMeanSquare = static_cast<float>((3.0L * FLeftMeanSquare + msL) / 4.0L);
        FRightMeanSquare = static_cast<float>((3.0L * FRightMeanSquare + msR) / 4.0L);
      } else {
        FLeftMeanSquare = msL;
        FRightMeanSquare = msR;
      }
      const float leftdB = MeanSquareToDB(FLeftMeanSquare);
      const float rightdB = MeanSquareToDB(FRightMeanSquare);
      if (LevelMeter) {
        LevelMeter->BeginUpdate();
        LevelMeter->SetLeftdB(leftdB);
        LevelMeter->SetRightdB(rightdB);
        LevelMeter->EndUpdate();
      }
      if (Readings) Readings->AddOffsetFree(frames, static_cast<int32_t>(n), leftdB, rightdB);
    }

    TWaveHeader C;
    std::memcpy(&C, H, sizeof(TWaveHeader));
    if (OnData()) OnData()(C);

    Continue = true;
    if (FDisplay)
      FDisplay->ProcessBuffer(reinterpret_cast<TStereoFrame*>(C.lpData),
                              static_cast<int32_t>(C.dwBytesRecorded / 4), Continue);
    ++FBufferNumber;
  }
  if (Continue)
    WaveInService().AddBuffer(FDeviceHandle, H);
  else
    SetEnabled(false);
}

}  // namespace lumi
