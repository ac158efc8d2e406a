#pragma once
// Stand-in for the system's wave-input service. One process-wide instance is picked by
// WaveInService(): the PulseAudio backend unless a test installed another (the fake).
//
// Contract (what the capture component relies on):
// - Open() returns 0 and a handle, then posts exactly one Open notice; any other result is
//   an error code with no device held, and ErrorText(code) says what went wrong.
// - AddBuffer() queues a prepared header; buffers are filled in queue order, and each full
//   buffer comes back by a Data notice with dwBytesRecorded set.
// - Reset() stops recording and hands back every queued buffer (Data notice each) with what
//   it holds. Close() posts the Close notice, at most one per handle in all.
// - A device that vanishes, or a server that dies, posts one Close notice with a Cause.
// - SetFrameTap() attaches a tap to an open device (nullptr detaches it): every frame the
//   device receives from then on is pushed to it as it arrives, before the buffer it goes
//   into is full, and the device delivers in steps of at most 1/60 s while a tap is on.
// - Notices may be posted from any thread. All calls come from the component's thread.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FrameTap.h"
#include "platform/NoticeWindow.h"
#include "platform/WaveTypes.h"

namespace lumi {

// Result codes, numbered like the classic multimedia codes.
enum : uint32_t {
  MMSYSERR_NOERROR = 0,
  MMSYSERR_ERROR = 1,
  MMSYSERR_BADDEVICEID = 2,
  MMSYSERR_ALLOCATED = 4,
  MMSYSERR_INVALHANDLE = 5,
  MMSYSERR_NODRIVER = 6,
  MMSYSERR_NOMEM = 7,
  WAVERR_BADFORMAT = 32,
};

class IWaveInService {
 public:
  virtual ~IWaveInService() = default;
  virtual uint32_t Open(WaveHandle& handle, uint32_t deviceId, const TWaveFormat& format,
                        TNoticeWindow* window) = 0;
  virtual uint32_t PrepareHeader(WaveHandle handle, TWaveHeader* header) = 0;
  virtual uint32_t UnprepareHeader(WaveHandle handle, TWaveHeader* header) = 0;
  virtual uint32_t AddBuffer(WaveHandle handle, TWaveHeader* header) = 0;
  virtual uint32_t Start(WaveHandle handle) = 0;
  virtual uint32_t Stop(WaveHandle handle) = 0;
  virtual uint32_t Reset(WaveHandle handle) = 0;
  virtual uint32_t Close(WaveHandle handle) = 0;
  virtual uint32_t SetFrameTap(WaveHandle handle, std::shared_ptr<TFrameTap> tap) = 0;
  // Text for a result code; for the last failed Open it names the cause in detail.
  virtual std::string ErrorText(uint32_t code) = 0;
  // Frames that arrived while no buffer was queued for them, since the service was created
  // (for the diagnostics summary). Any thread.
  virtual uint64_t DroppedFrames() const = 0;
};

// The service in use. Never null.
IWaveInService& WaveInService();
// Installs `service` for the rest of the process (nullptr restores the default backend).
void SetWaveInService(IWaveInService* service);

// Generic texts for the result codes.
std::string GenericWaveErrorText(uint32_t code);

}  // namespace lumi
