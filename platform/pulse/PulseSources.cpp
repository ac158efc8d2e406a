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
  return s;
}

void DefaultsFrom(const pa_server_info& info, PulseSourceList& list) {
  list.DefaultSource = info.default_source_name ? info.default_source_name : "";
  list.DefaultSink = info.default_sink_name ? info.default_sink_name : "";
}

}  // namespace lumi
