#pragma once
// One application's sound on a PipeWire server, through PipeWire's own graph: a capture
// stream of ours that the session manager leaves unlinked, and links from the application's
// playback node to it. pipewire-pulse records only a whole output for a libpulse client, so
// this is the way to hear one stream alone there. Everything it makes (the stream, the links)
// belongs to its own connection and goes with it, also when the process dies.
//
// Threads: its own pw_thread_loop. Follow() and Take() from any one thread at a time (the
// libpulse loop thread, under that connection's lock); the PipeWire thread never waits for
// that lock, so holding it while calling in here cannot deadlock.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumi {

class PipeWireCapture {
 public:
  using TClock = std::chrono::steady_clock;

  // Connects to the PipeWire daemon (the one of PIPEWIRE_REMOTE / PIPEWIRE_RUNTIME_DIR /
  // XDG_RUNTIME_DIR) and makes the capture stream: 16-bit frames of `channels` (1 or 2) at
  // `rate` Hz. Null, with `error` a sentence for the user, when that fails.
  static std::unique_ptr<PipeWireCapture> Open(uint32_t rate, uint32_t channels,
                                               std::string& error);
  ~PipeWireCapture();  // our links and stream are removed, the connection closed
  PipeWireCapture(const PipeWireCapture&) = delete;
  PipeWireCapture& operator=(const PipeWireCapture&) = delete;

  // Records the playback node `node` (a PipeWire object id) from now on, or nothing
  // (kNoNode): the links to the one before are removed, those to this one made as soon as
  // both nodes' ports are known.
  void Follow(uint32_t node);

  struct TChunk {
    std::vector<char> Bytes;  // 16-bit frames as opened, native order
    TClock::time_point Arrived;
  };
  // The frames that came since the last call, oldest first; `out` is reused.
  void Take(std::vector<TChunk>& out);
  // The PipeWire connection broke (the daemon went away); nothing more will come.
  bool Broken() const;

 private:
  PipeWireCapture() = default;
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace lumi
