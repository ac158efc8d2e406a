#pragma once
// Device numbers for the server's capture sources that hold for the life of the program.
// A source is numbered the first time it is seen, by its server name, and keeps that number
// while it is gone and when it comes back; a number is never given to another source. The
// input list and the capture service both use this numbering, so a number read from the
// list earlier still opens the very input it was shown for, or fails naming it.
//
// Thread-safe: the connection's loop thread updates it, the window thread reads it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pulse/PulseSources.h"

namespace lumi {

struct TSourceEntry {
  uint32_t Number = 0;
  std::string Name;                 // the server's source name
  std::string Description;          // as people see it
  bool Monitor = false;             // a monitor of a playback sink
  std::string MonitorOfSink;        // that sink's name, for a monitor
  uint32_t MonitorOfSinkIndex = 0;  // and its index
  bool Present = false;             // in the server's latest list
  uint32_t Index = 0;               // the server's index, while present
};

// An application that played on the server since the program started: numbered by its
// identity (name and program) the first time it is seen, for the life of the program.
struct TAppEntry {
  uint32_t Number = 0;
  TAppIdentity Identity;
  std::string Caption;   // as the desktop shows it, from its newest stream
  bool Present = false;  // it has a stream now
};

class TSourceDirectory {
 public:
  // Takes the server's complete list as it is now; numbers the sources seen for the first
  // time, in the server's order. True when what is present, or how it is shown, changed.
  bool Update(const PulseSourceList& list);
  // The server went away: nothing is present. True when something was.
  bool ServerGone();

  // The sources present now, in the server's order.
  std::vector<TSourceEntry> Present() const;
  std::optional<TSourceEntry> Find(uint32_t number) const;
  std::optional<uint32_t> NumberOf(const std::string& name) const;
  std::string DefaultSink() const;
  // The applications that have a stream now, in the order they were first seen, and every
  // playback stream there is.
  std::vector<TAppEntry> Applications() const;
  std::optional<TAppEntry> FindApp(uint32_t number) const;
  std::vector<TAppStream> Streams() const;
  // The monitor source of the sink with server index `sink`, by its name; empty if none.
  std::string MonitorOf(uint32_t sink) const;
  std::string DefaultSource() const;
  // The server is PipeWire's PulseAudio service (as of its last listing).
  bool OnPipeWire() const;
  // Counts the changes Update() and ServerGone() reported, so that a reader can tell whether
  // what it read earlier still holds.
  uint64_t Generation() const;

 private:
  mutable std::mutex FLock;
  std::vector<TSourceEntry> FEntries;  // by number
  std::vector<TAppEntry> FApps;        // by number
  std::vector<TAppStream> FStreams;
  std::string FDefaultSink;
  std::string FDefaultSource;
  bool FOnPipeWire = false;
  uint64_t FGeneration = 0;
};

// The input a user means by `wanted`: a source's server name, its description as the input
// list shows it, "@DEFAULT_MONITOR@" (the monitor of the default output) or
// "@DEFAULT_SOURCE@". Looks only at what is present.
std::optional<uint32_t> FindInput(const TSourceDirectory& directory, const std::string& wanted);

// The names of the inputs present, for messages: "\"A\", \"B\"", or "none".
std::string ListOfInputs(const TSourceDirectory& directory);

// The application a user means by `wanted` (its name or program, in any case), among those
// that play now; `playing` gets their names for a message ("\"A\", \"B\"", or "none").
std::optional<uint32_t> FindApplication(const TSourceDirectory& directory,
                                        const std::string& wanted, std::string& playing);

}  // namespace lumi
