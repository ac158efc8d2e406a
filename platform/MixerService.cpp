#include "platform/MixerService.h"

#include "platform/AppStreams.h"

namespace lumi {

std::optional<uint32_t> IMixerService::FindInput(const std::string& wanted, std::string& inputs) {
  // The inputs as the input list shows them: one a device, its first capture line, named as
  // that line's target; a device that cannot be read or opened ends the list.
  std::optional<uint32_t> found;
  inputs.clear();
  const uint32_t count = GetNumDevs();
  for (uint32_t device = 0; device < count; ++device) {
    TMixerCaps caps;
    MixerHandle handle = 0;
    if (GetDevCaps(device, caps) != 0 || Open(handle, device) != 0) break;
    for (uint32_t destination = 0; destination < caps.cDestinations; ++destination) {
      TMixerLine line;
      line.dwDestination = destination;
      if (GetLineInfo(handle, line) != 0) break;
      if (line.dwComponentType != MIXERLINE_COMPONENTTYPE_DST_WAVEIN) continue;
      if (!inputs.empty()) inputs += ", ";
      inputs += "\"" + line.Target.szPname + "\"";
      if (!found && line.Target.szPname == wanted) found = line.Target.dwDeviceID;
      break;
    }
    Close(handle);
  }
  if (inputs.empty()) inputs = "none";
  return found;
}

std::optional<uint32_t> IMixerService::FindApplication(const std::string& wanted,
                                                       std::string& playing) {
  std::optional<uint32_t> found;
  playing.clear();
  for (const TPlayingApp& a : Applications()) {
    if (!playing.empty()) playing += ", ";
    playing += "\"" + (a.Name.empty() ? a.Binary : a.Name) + "\"";
    if (!found && NamesApp({a.Name, a.Binary}, wanted)) found = a.DeviceId;
  }
  if (playing.empty()) playing = "none";
  return found;
}

}  // namespace lumi
