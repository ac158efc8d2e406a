#pragma once
// Follows the server's capture sources as they come and go: subscribes to the server's
// source and server events, re-reads the list after each, and keeps a directory up to
// date. When the server goes, the directory empties and the watcher tries to reach a
// server again every second, so that a server started later is found.
//
// Threading: the watcher runs its own libpulse thread. OnChange is called on that thread,
// never with a lock of the watcher held; receivers pass it on to their own thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/pulse/SourceDirectory.h"

namespace lumi {

class PulseSourceWatcher {
 public:
  // `server`: the address to use; empty for the one the environment names (PULSE_SERVER or
  // the user's). `onChange` runs after each change of what the directory holds.
  PulseSourceWatcher(TSourceDirectory& directory, std::function<void()> onChange,
                     std::string server = {});
  ~PulseSourceWatcher();
  PulseSourceWatcher(const PulseSourceWatcher&) = delete;
  PulseSourceWatcher& operator=(const PulseSourceWatcher&) = delete;

  // A list has been read from a server that is still connected.
  bool Live() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace lumi
