#pragma once
// The mixer service on a PulseAudio (or PipeWire-Pulse) server: every capture source of
// the server, monitor sources included, is one device with one destination, its capture
// line. A capture line names its source by the source directory's number, the numbering
// under which the capture service opens it. With no server there are no devices.
// Once someone asks to hear of changes, a watcher follows the server's events and the
// devices are the directory's live view; before that each scan reads the list itself.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/MixerService.h"
#include "platform/pulse/PulseSourceWatcher.h"
#include "platform/pulse/PulseSources.h"
#include "platform/pulse/SourceDirectory.h"

namespace lumi {

class PulseMixer : public IMixerService {
 public:
  using Lister = std::function<PulseSourceList()>;
  // `lister` reads the server's sources; tests hand in their own lists.
  explicit PulseMixer(
      Lister lister = [] { return ListPulseSources(); },
      TSourceDirectory& directory = SourceDirectory());
  ~PulseMixer() override;

  uint32_t GetNumDevs() override;
  uint32_t GetDevCaps(uint32_t device, TMixerCaps& caps) override;
  uint32_t Open(MixerHandle& handle, uint32_t device) override;
  uint32_t GetLineInfo(MixerHandle handle, TMixerLine& line) override;
  uint32_t Close(MixerHandle handle) override;
  void SetOnChange(std::function<void()> onChange) override;

  // The watcher has a list from a connected server (for tests).
  bool Live() const { return FWatcher && FWatcher->Live(); }

 private:
  Lister FLister;
  TSourceDirectory& FDirectory;
  // The sources as of the last GetNumDevs(), so that one scan sees one list.
  std::vector<TSourceEntry> FSources;
  std::mutex FLock;  // guards FOnChange, which the watcher's thread reads
  std::function<void()> FOnChange;
  std::unique_ptr<PulseSourceWatcher> FWatcher;
};

}  // namespace lumi
