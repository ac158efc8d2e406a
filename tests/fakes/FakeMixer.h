#pragma once
// A mixer service for tests: devices as listed, each failing as told, every call
// recorded. Install it with ScopedFakeMixer.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/MixerService.h"

namespace lumi {

class FakeMixer : public IMixerService {
 public:
  struct Line {
    uint32_t ComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    uint32_t DeviceId = 0;
    std::string Name;
    bool InfoFails = false;  // asking for this line's information fails
  };
  struct Device {
    std::string Name;
    std::vector<Line> Destinations;
    bool CapsFail = false;  // its capabilities cannot be read
    bool OpenFails = false;
  };

  std::vector<Device> Devices;
  // The applications that play, as Applications() gives them.
  std::vector<TPlayingApp> Apps;
  // Record of calls, as "NumDevs", "Caps 0", "Open 0", "Line 0.1", "Close 0".
  std::vector<std::string> Calls;

  // A device with one capture line for capture device `deviceId`, named like the device.
  static Device Capture(const std::string& name, uint32_t deviceId);
  // A device with an output line only.
  static Device OutputOnly(const std::string& name);

  uint32_t GetNumDevs() override;
  uint32_t GetDevCaps(uint32_t device, TMixerCaps& caps) override;
  uint32_t Open(MixerHandle& handle, uint32_t device) override;
  uint32_t GetLineInfo(MixerHandle handle, TMixerLine& line) override;
  uint32_t Close(MixerHandle handle) override;
  void SetOnChange(std::function<void()> onChange) override { FOnChange = std::move(onChange); }
  std::vector<TPlayingApp> Applications() override { return Apps; }

  // Tells the listener that the devices changed, as a server's event would.
  void Changed() {
    if (FOnChange) FOnChange();
  }

  // Handles opened and not closed.
  size_t OpenHandles() const { return FOpen.size(); }

 private:
  std::set<MixerHandle> FOpen;
  MixerHandle FNext = 1;
  std::vector<uint32_t> FDeviceOf = {0};  // handle -> device
  std::function<void()> FOnChange;
};

// Installs a FakeMixer for the lifetime of the object.
class ScopedFakeMixer : public FakeMixer {
 public:
  ScopedFakeMixer() { SetMixerService(this); }
  ~ScopedFakeMixer() override { SetMixerService(nullptr); }
};

}  // namespace lumi
