#pragma once
// The server's capture sources, monitor sources included, as one listing reads them. Device
// numbers are not positions in such a list: the source directory gives them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/AppStreams.h"

struct pa_source_info;
struct pa_server_info;
struct pa_sink_input_info;

namespace lumi {

struct PulseSourceInfo {
  uint32_t Index = 0;               // the server's own source index
  std::string Name;                 // the server's source name (what a stream connects to)
  std::string Description;          // the name shown to people
  bool Monitor = false;             // a monitor of a playback sink
  std::string MonitorOfSink;        // that sink's name, for a monitor
  uint32_t MonitorOfSinkIndex = 0;  // and its index
};

struct PulseSourceList {
  bool Ok = false;
  std::string Error;          // why the list could not be read, when !Ok
  std::string DefaultSource;  // the server's default source name
  std::string DefaultSink;    // the server's default sink name
  bool OnPipeWire = false;    // pipewire-pulse serves the connection
  std::vector<PulseSourceInfo> Sources;
  std::vector<TAppStream> Streams;  // the playback streams (sink inputs)
};

// One source of a listing, and the defaults of a server-information answer.
PulseSourceInfo SourceInfoFrom(const pa_source_info& info);
void DefaultsFrom(const pa_server_info& info, PulseSourceList& list);
// The server's name says it is PipeWire's PulseAudio service: "PulseAudio (on PipeWire 0.3.65)".
bool NamesPipeWire(const std::string& serverName);
// One playback stream of a listing of sink inputs.
TAppStream StreamFrom(const pa_sink_input_info& info);

}  // namespace lumi
