#pragma once
// The mixer service on a PulseAudio (or PipeWire-Pulse) server: every capture source of
// the server, monitor sources included, is one device with one destination, its capture
// line. A capture line names its source by the source directory's number, the numbering
// under which the capture service opens it. The devices are what the connection's directory
// holds now: reading them never waits on the server, so with no server, or before the
// server's first answer, there are none, and a change reported later fills the list.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/MixerService.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/SourceDirectory.h"

namespace lumi {

class PulseMixer : public IMixerService {
 public:
  // The devices of `connection`'s directory (null: the program's connection).
  explicit PulseMixer(std::shared_ptr<PulseConnection> connection = nullptr);
  // The devices of a directory that nothing connects (tests fill it themselves).
  explicit PulseMixer(TSourceDirectory& directory);
  ~PulseMixer() override;

  uint32_t GetNumDevs() override;
  uint32_t GetDevCaps(uint32_t device, TMixerCaps& caps) override;
  uint32_t Open(MixerHandle& handle, uint32_t device) override;
  uint32_t GetLineInfo(MixerHandle handle, TMixerLine& line) override;
  uint32_t Close(MixerHandle handle) override;
  // `onChange` runs on the connection's thread, with its lock held, after the directory
  // changed; at once (on the calling thread) when it changed since the last GetNumDevs().
  void SetOnChange(std::function<void()> onChange) override;
  // A source by its name, its description or "@DEFAULT_MONITOR@" (see FindInput of the
  // source directory), once the connection has the server's list: waits for that at most as
  // long as an open waits for the server.
  std::optional<uint32_t> FindInput(const std::string& wanted, std::string& inputs) override;
  // The sink inputs' applications (see the source directory).
  std::vector<TPlayingApp> Applications() override;
  // Once the connection has the server's list, as FindInput.
  std::optional<uint32_t> FindApplication(const std::string& wanted, std::string& playing) override;

 private:
  std::shared_ptr<PulseConnection> FConnection;
  TSourceDirectory& FDirectory;
  // The sources as of the last GetNumDevs(), so that one scan sees one list.
  std::vector<TSourceEntry> FSources;
  uint64_t FSeen = 0;  // the directory's generation that FSources shows
  std::mutex FLock;    // guards FOnChange, which the connection's thread reads
  std::function<void()> FOnChange;
};

}  // namespace lumi
