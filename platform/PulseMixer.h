#pragma once
// The mixer service on a PulseAudio (or PipeWire-Pulse) server: every capture source of
// the server, monitor sources included, is one device with one destination, its capture
// line. Device numbers are positions in ListPulseSources(), the numbering under which the
// capture service opens a source. With no server there are no devices.
#include <functional>
#include <vector>

#include "platform/MixerService.h"
#include "platform/PulseSources.h"

namespace lumi {

class PulseMixer : public IMixerService {
 public:
  using Lister = std::function<PulseSourceList()>;
  // `lister` reads the server's sources; tests hand in their own lists.
  explicit PulseMixer(Lister lister = [] { return ListPulseSources(); });

  uint32_t GetNumDevs() override;
  uint32_t GetDevCaps(uint32_t device, TMixerCaps& caps) override;
  uint32_t Open(MixerHandle& handle, uint32_t device) override;
  uint32_t GetLineInfo(MixerHandle handle, TMixerLine& line) override;
  uint32_t Close(MixerHandle handle) override;

 private:
  Lister FLister;
  // The sources as of the last GetNumDevs(), so that one scan sees one numbering.
  std::vector<PulseSourceInfo> FSources;
};

}  // namespace lumi
