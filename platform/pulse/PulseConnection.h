#pragma once
// The program's one connection to the sound server (PulseAudio, or PipeWire through its
// PulseAudio server): one context on one loop thread (CaptureLoop), shared by the list of
// inputs and every capture stream. It follows the server's sources and defaults into its
// source directory (their only writer), and reconnects once a second while no server answers,
// so that a server started or restarted later is found.
//
// Threading: callbacks (a client's HoldMs and ServerLost, the sources-changed function) run on
// the loop thread with the loop's lock held: they must not block, and pass anything for the
// window on by posting. Everything else is called from any thread; the members marked "lock
// held" need the caller to hold the lock (Guard).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pulse/CaptureLoop.h"
#include "platform/pulse/SourceDirectory.h"

struct pa_context;

namespace lumi {

class PulseConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // Someone whose streams live on the connection: the capture service.
  class Client {
   public:
    virtual ~Client() = default;
    // How long nothing is worth reading for this client, in ms (see CaptureLoop).
    virtual int HoldMs() = 0;
    // The connection is gone (the server died, or the loop's wait failed); every stream on
    // it is dead. `cause` is a sentence for the user.
    virtual void ServerLost(const std::string& cause) = 0;
    // The directory took a new listing that differs from the last (sources, streams).
    virtual void Relisted() {}
  };

  enum class State { Down, Connecting, Ready };

  // `server`: the address to use; empty for the one the environment names (PULSE_SERVER or
  // the user's), read at each connection attempt. Starts the loop thread; the first attempt
  // waits for the first ConnectNow().
  explicit PulseConnection(std::string server = {});
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // The loop thread runs; false when it could not be started (nothing else works then).
  bool Usable() const { return FUsable; }
  TSourceDirectory& Directory() { return FDirectory; }
  CaptureLoop& Loop() { return FLoop; }

  class Guard {
   public:
    explicit Guard(PulseConnection& c, bool wake = true) : L(c.FLoop), Wake(wake) { L.Lock(); }
    ~Guard() { L.Unlock(Wake); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    CaptureLoop& L;
    bool Wake;
  };

  // Lock held, for all below.
  State GetState() const;
  // The context while Ready, else null.
  pa_context* Context();
  // Why the last attempt failed or the connection was lost, for messages.
  std::string LastError() const;
  // The directory holds a list read over the current connection.
  bool Listed() const { return FListed; }
  // Connects at once when down (instead of at the next retry). A user's click goes through
  // here, so that a server that is back is used without waiting for the retry.
  void ConnectNow();
  // Waits until `done` or `deadline`, without the lock between looks; `done` is looked at
  // again whenever the loop thread signals a change (of the connection, of the listing, of a
  // stream). True when done. Not on the loop thread, with the lock held once (Guard).
  bool WaitUntil(const std::function<bool()>& done, Clock::time_point deadline);

  void Attach(Client* client);
  void Detach(Client* client);
  // Runs after each change of what the directory holds; empty to stop.
  void SetOnSourcesChanged(std::function<void()> onChange);

 private:
  struct Impl;
  CaptureLoop FLoop;
  TSourceDirectory FDirectory;
  std::unique_ptr<Impl> d;
  bool FUsable = false;
  bool FListed = false;
};

// The program's own connection: made on first use, for the rest of the process.
std::shared_ptr<PulseConnection> ProgramConnection();

// The input a user means by `wanted` (see FindInput) on `connection`, once the directory
// holds the server's list; waits for that at most until `deadline`. `inputs` gets the
// inputs present for a message, or why there are none.
std::optional<uint32_t> ResolveInput(PulseConnection& connection, const std::string& wanted,
                                     std::string& inputs,
                                     PulseConnection::Clock::time_point deadline);

}  // namespace lumi
