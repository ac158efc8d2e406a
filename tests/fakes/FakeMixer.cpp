#include "fakes/FakeMixer.h"

#include "platform/WaveInService.h"

namespace lumi {

FakeMixer::Device FakeMixer::Capture(const std::string& name, uint32_t deviceId) {
  return {name, {{MIXERLINE_COMPONENTTYPE_DST_WAVEIN, deviceId, name, false}}, false, false};
}

FakeMixer::Device FakeMixer::OutputOnly(const std::string& name) {
  return {name, {{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0, name, false}}, false, false};
}

uint32_t FakeMixer::GetNumDevs() {
  Calls.push_back("NumDevs");
  return static_cast<uint32_t>(Devices.size());
}

uint32_t FakeMixer::GetDevCaps(uint32_t device, TMixerCaps& caps) {
  Calls.push_back("Caps " + std::to_string(device));
  if (device >= Devices.size()) return MMSYSERR_BADDEVICEID;
  const Device& d = Devices[device];
  if (d.CapsFail) return MMSYSERR_ERROR;
  caps.szPname = d.Name;
  caps.cDestinations = static_cast<uint32_t>(d.Destinations.size());
  return MMSYSERR_NOERROR;
}

uint32_t FakeMixer::Open(MixerHandle& handle, uint32_t device) {
  Calls.push_back("Open " + std::to_string(device));
  if (device >= Devices.size()) return MMSYSERR_BADDEVICEID;
  if (Devices[device].OpenFails) return MMSYSERR_ALLOCATED;
  handle = FNext++;
  FDeviceOf.push_back(device);
  FOpen.insert(handle);
  return MMSYSERR_NOERROR;
}

uint32_t FakeMixer::GetLineInfo(MixerHandle handle, TMixerLine& line) {
  if (!FOpen.count(handle)) {
    Calls.push_back("Line ?");
    return MMSYSERR_INVALHANDLE;
  }
  const uint32_t device = FDeviceOf[handle];
  Calls.push_back("Line " + std::to_string(device) + "." + std::to_string(line.dwDestination));
  const Device& d = Devices[device];
  if (line.dwSource != 0 || line.dwDestination >= d.Destinations.size()) return MMSYSERR_ERROR;
  const Line& l = d.Destinations[line.dwDestination];
  if (l.InfoFails) return MMSYSERR_ERROR;
  line.dwComponentType = l.ComponentType;
  line.Target.dwDeviceID = l.DeviceId;
  line.Target.szPname = l.Name;
  return MMSYSERR_NOERROR;
}

uint32_t FakeMixer::Close(MixerHandle handle) {
  if (!FOpen.erase(handle)) {
    Calls.push_back("Close ?");
    return MMSYSERR_INVALHANDLE;
  }
  Calls.push_back("Close " + std::to_string(FDeviceOf[handle]));
  return MMSYSERR_NOERROR;
}

}  // namespace lumi
