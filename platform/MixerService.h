#pragma once
// Stand-in for the system's mixer service, as far as the input selector needs it: the
// mixer devices in a fixed order, each with a name and destination lines, of which a
// capture line names the capture device that feeds it. One process-wide instance is
// picked by MixerService(): the PulseAudio one unless a test installed another (the fake).
//
// Contract (what the input selector relies on):
// - GetNumDevs() gives the device count; the devices are numbered 0 .. count - 1 and keep
//   their numbers until the next GetNumDevs().
// - GetDevCaps(), Open() and GetLineInfo() return 0 on success and an error code
//   otherwise; a failed Open() leaves nothing open. Close() releases a handle from Open().
// - A capture line's Target.dwDeviceID is the number under which the capture service
//   opens that very input, for the life of the program.
// - SetOnChange() asks to hear when the devices change; the call may come on any thread.
// - FindInput() names the capture device a user means by a name (the command line's --input).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumi {

using MixerHandle = uint64_t;  // 0 = none

// What the mixer tells about a device.
struct TMixerCaps {
  std::string szPname;         // the device's name
  uint32_t cDestinations = 0;  // number of destination lines
};

constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;  // a capture line

// One destination line: asked for by dwDestination (dwSource 0).
struct TMixerLine {
  uint32_t dwDestination = 0;
  uint32_t dwSource = 0;
  uint32_t dwComponentType = 0;
  struct {
    uint32_t dwDeviceID = 0;  // for a capture line: the capture device's number
    std::string szPname;      // and its name
  } Target;
};

// An application that plays now, as the File menu lists it.
struct TPlayingApp {
  uint32_t DeviceId = 0;  // the capture device that records it (IsApplicationDevice)
  std::string Caption;    // as the desktop names it: "Music Player — Song title"
  std::string Name;       // its name, and its program
  std::string Binary;
  bool operator==(const TPlayingApp&) const = default;
};

class IMixerService {
 public:
  virtual ~IMixerService() = default;
  virtual uint32_t GetNumDevs() = 0;
  virtual uint32_t GetDevCaps(uint32_t device, TMixerCaps& caps) = 0;
  virtual uint32_t Open(MixerHandle& handle, uint32_t device) = 0;
  // Fills `line` for the destination line line.dwDestination.
  virtual uint32_t GetLineInfo(MixerHandle handle, TMixerLine& line) = 0;
  virtual uint32_t Close(MixerHandle handle) = 0;
  // `onChange` runs, on any thread, after the set of devices or their names changed; an
  // empty function stops it. Services whose devices never change ignore it.
  virtual void SetOnChange(std::function<void()> onChange) { (void)onChange; }
  // The capture device (the number its capture line names) of the input a user calls
  // `wanted`, or nothing; `inputs` then gets the inputs there are, quoted and separated by
  // commas, or why there are none, for a message. A service whose list comes from a server
  // waits for that list at most about a second. By default: the first capture line whose
  // device is named `wanted`, from the devices as listed now. Window thread.
  virtual std::optional<uint32_t> FindInput(const std::string& wanted, std::string& inputs);
  // The applications that play now, in the order they were first seen; their change is
  // reported through SetOnChange too. Never waits. Window thread.
  virtual std::vector<TPlayingApp> Applications() { return {}; }
  // The capture device of the application a user calls `wanted` (its name or its program, in
  // any case), or nothing; `playing` then gets the names of those that play, quoted and
  // separated by commas, or "none". A service whose list comes from a server waits for that
  // list at most about a second. By default: from Applications(). Window thread.
  virtual std::optional<uint32_t> FindApplication(const std::string& wanted, std::string& playing);
};

// The command line's --input names an application with this prefix: "app:NAME".
constexpr const char* kApplicationPrefix = "app:";

// The service in use. Never null.
IMixerService& MixerService();
// Installs `service` for the rest of the process (nullptr restores the default).
void SetMixerService(IMixerService* service);

}  // namespace lumi
