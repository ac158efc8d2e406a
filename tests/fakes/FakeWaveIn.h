#pragma once
// A wave-input service for tests: devices open at once (or fail as told), buffers are
// filled on command, and every call is recorded. Install it with ScopedFakeWaveIn.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/WaveInService.h"

namespace lumi {

class FakeWaveIn : public IWaveInService {
 public:
  struct Device {
    WaveHandle Handle = 0;
    uint32_t DeviceId = 0;
    TNoticeWindow* Window = nullptr;
    std::deque<TWaveHeader*> Queue;  // buffers added and not yet handed back
    bool Started = false;
    bool Closed = false;
    bool Lost = false;
    std::shared_ptr<TFrameTap> Tap;
  };

  // Behaviour switches.
  uint32_t FailOpenCode = 0;       // non-zero: the next opens fail with this code ...
  std::string FailOpenText;        // ... and this text
  bool PostOpenNotice = true;      // false: Open succeeds but the open notice is withheld
  bool CloseNeverReports = false;  // Close posts nothing
  uint32_t DeviceCount = 4;        // ids >= this (other than the mapper) do not exist
  uint64_t Dropped = 0;            // what DroppedFrames() reports
  // When frames reach the tap, on the tap's clock; empty: its now. A test that steps the
  // live picture on a clock of its own stamps the frames on that clock.
  std::function<TFrameTap::TClock::time_point()> Clock;

  // Record of calls, as "Open", "Prepare", "Add", "Start", "Stop", "Reset", "Close",
  // "Unprepare", "Tap" (a tap attached) and "Untap".
  std::vector<std::string> Calls;

  uint32_t Open(WaveHandle& handle, uint32_t deviceId, const TWaveFormat& format,
                TNoticeWindow* window) override;
  uint32_t PrepareHeader(WaveHandle handle, TWaveHeader* header) override;
  uint32_t UnprepareHeader(WaveHandle handle, TWaveHeader* header) override;
  uint32_t AddBuffer(WaveHandle handle, TWaveHeader* header) override;
  uint32_t Start(WaveHandle handle) override;
  uint32_t Stop(WaveHandle handle) override;
  uint32_t Reset(WaveHandle handle) override;
  uint32_t Close(WaveHandle handle) override;
  uint32_t SetFrameTap(WaveHandle handle, std::shared_ptr<TFrameTap> tap) override;
  std::string ErrorText(uint32_t code) override;
  uint64_t DroppedFrames() const override { return Dropped; }

  // Commands. They post notices; the test dispatches them (or the event loop does).
  // Fills the first queued buffer of the current device with `frames` (repeated or cut to
  // the buffer length when `fullLength`, else exactly those frames) and hands it back.
  bool Fill(const std::vector<TStereoFrame>& frames, bool fullLength = true);
  // A buffer's frames go to the tap, if any, as it is handed back. Arrive gives the tap
  // frames ahead of their buffer, as the server does between two full buffers; no buffer
  // is filled with them.
  bool Arrive(const std::vector<TStereoFrame>& frames);
  // Fills with one frame value throughout.
  bool FillConstant(int16_t left, int16_t right);
  // Posts an open notice for the current device again (a stale one, in effect).
  void PostOpen(WaveHandle handle);
  // The device vanishes: the service drops its buffers and posts a close with `cause`.
  void Lose(const std::string& cause);

  Device* Current();  // the newest device that is not closed, or nullptr
  Device* Find(WaveHandle handle);
  size_t QueuedCount() { return Current() ? Current()->Queue.size() : 0; }
  int Count(const std::string& call) const;
  const TWaveFormat& LastFormat() const { return FLastFormat; }

 private:
  std::map<WaveHandle, Device> FDevices;
  WaveHandle FNext = 1;
  TWaveFormat FLastFormat{};
};

// Installs a FakeWaveIn for the lifetime of the object.
class ScopedFakeWaveIn : public FakeWaveIn {
 public:
  ScopedFakeWaveIn() { SetWaveInService(this); }
  ~ScopedFakeWaveIn() override { SetWaveInService(nullptr); }
};

}  // namespace lumi
