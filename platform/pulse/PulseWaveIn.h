#pragma once
// The wave-input service on a PulseAudio (or PipeWire-Pulse) server. Its streams live on a
// shared connection (PulseConnection), whose source directory gives the device numbers.
//
// No call waits on the server for more than a second in all: a server that accepts the
// connection and never answers (stopped, hung) makes Open fail with "The sound server does
// not answer." and the next call tries again.
#include <memory>

#include "platform/WaveInService.h"
#include "platform/pulse/PulseConnection.h"

namespace lumi {

class PulseWaveIn : public IWaveInService {
 public:
  // The longest Open waits for the server, in all.
  static constexpr std::chrono::milliseconds kAnswerTimeout{1000};

  // `connection` null: the program's connection.
  explicit PulseWaveIn(std::shared_ptr<PulseConnection> connection = nullptr);
  ~PulseWaveIn() override;

  uint32_t Open(WaveHandle& handle, uint32_t deviceId, const TWaveFormat& format,
                TNoticeWindow* window) override;
  uint32_t PrepareHeader(WaveHandle handle, TWaveHeader* header) override;
  uint32_t UnprepareHeader(WaveHandle handle, TWaveHeader* header) override;
  uint32_t AddBuffer(WaveHandle handle, TWaveHeader* header) override;
  uint32_t Start(WaveHandle handle) override;
  uint32_t Stop(WaveHandle handle) override;
  uint32_t Reset(WaveHandle handle) override;
  uint32_t SetFrameTap(WaveHandle handle, std::shared_ptr<TFrameTap> tap) override;
  uint32_t Close(WaveHandle handle) override;
  std::string ErrorText(uint32_t code) override;
  uint64_t DroppedFrames() const override;

  // Devices the service holds (open, or lost and not yet closed by their owner), and the
  // server streams among them.
  struct Counts {
    size_t Devices = 0;
    size_t Streams = 0;
  };
  Counts Held() const;

  PulseConnection& Connection() const;

 private:
  // A device number from kApplicationDeviceBase up: that application's sound, followed from
  // stream to stream, silence while it plays nothing. Lock held.
  uint32_t OpenApplication(WaveHandle& handle, uint32_t deviceId, const TWaveFormat& format,
                           TNoticeWindow* window, std::chrono::steady_clock::time_point deadline);

  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace lumi
