#pragma once
// The wave-input service on a PulseAudio (or PipeWire-Pulse) server.
#include <memory>

#include "platform/WaveInService.h"

namespace lumi {

class PulseWaveIn : public IWaveInService {
 public:
  PulseWaveIn();
  ~PulseWaveIn() override;

  uint32_t Open(WaveHandle& handle, uint32_t deviceId, const TWaveFormat& format,
                TNoticeWindow* window) override;
  uint32_t PrepareHeader(WaveHandle handle, TWaveHeader* header) override;
  uint32_t UnprepareHeader(WaveHandle handle, TWaveHeader* header) override;
  uint32_t AddBuffer(WaveHandle handle, TWaveHeader* header) override;
  uint32_t Start(WaveHandle handle) override;
  uint32_t Stop(WaveHandle handle) override;
  uint32_t Reset(WaveHandle handle) override;
  uint32_t Close(WaveHandle handle) override;
  std::string ErrorText(uint32_t code) override;

  // Frames that arrived while no buffer was queued, since the service was created.
  uint64_t DroppedFrames() const;

  // Devices the service holds (open, or lost and not yet closed by their owner), and the
  // server streams among them.
  struct Counts {
    size_t Devices = 0;
    size_t Streams = 0;
  };
  Counts Held() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace lumi
