#include "platform/pulse/PulseSources.h"

#include <pulse/pulseaudio.h>

namespace lumi {

PulseSourceInfo SourceInfoFrom(const pa_source_info& info) {
  PulseSourceInfo s;
  s.Index = info.index;
  s.Name = info.name ? info.name : "";
  s.Description = info.description && *info.description ? info.description : s.Name;
  s.Monitor = info.monitor_of_sink != PA_INVALID_INDEX;
  if (s.Monitor && info.monitor_of_sink_name) s.MonitorOfSink = info.monitor_of_sink_name;
  if (s.Monitor) s.MonitorOfSinkIndex = info.monitor_of_sink;
  return s;
}

void DefaultsFrom(const pa_server_info& info, PulseSourceList& list) {
  list.DefaultSource = info.default_source_name ? info.default_source_name : "";
  list.DefaultSink = info.default_sink_name ? info.default_sink_name : "";
  list.OnPipeWire = NamesPipeWire(info.server_name ? info.server_name : "");
}

bool NamesPipeWire(const std::string& serverName) {
  return serverName.find("on PipeWire") != std::string::npos;
}

TAppStream StreamFrom(const pa_sink_input_info& info) {
  auto property = [&](const char* key) {
    const char* v = info.proplist ? pa_proplist_gets(info.proplist, key) : nullptr;
    return std::string(v ? v : "");
  };
  TAppStream s;
  s.Index = info.index;
  s.Name = property(PA_PROP_APPLICATION_NAME);
  s.Binary = property(PA_PROP_APPLICATION_PROCESS_BINARY);
  s.Media = property(PA_PROP_MEDIA_NAME);
  if (s.Media.empty() && info.name) s.Media = info.name;
  s.Sink = info.sink;
  s.Corked = info.corked != 0;
  // pipewire-pulse names the node behind each sink input; PulseAudio has no such property.
  const std::string node = property("object.id");
  if (!node.empty() && node.find_first_not_of("0123456789") == std::string::npos &&
      node.size() < 10)
    s.Node = static_cast<uint32_t>(std::stoul(node));
  return s;
}

}  // namespace lumi
