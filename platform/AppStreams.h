#pragma once
// Applications that play, and which of an application's playback streams to record. No Qt, no
// sound server: the rules are tested on their own.
//
// An application is the same application while its name and its program stay the same: a
// player may open a new stream for each track, move its stream to another output, or close it
// in a pause, and the one recording it follows. What to record is the application's newest
// stream that plays, or its newest paused one when none plays; nothing while it has no stream.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumi {

// No PipeWire node known.
constexpr uint32_t kNoNode = 0xFFFFFFFFu;

// One playback stream of the server (PulseAudio's sink input, PipeWire's output node).
struct TAppStream {
  uint32_t Index = 0;   // the server's stream index; a later stream has a higher one
  std::string Name;     // application.name
  std::string Binary;   // application.process.binary
  std::string Media;    // media.name: what it plays, when it says so
  uint32_t Sink = 0;    // the output it plays to (the server's sink index)
  bool Corked = false;  // paused
  // On PipeWire, the graph node that plays it (the sink input's object.id); kNoNode elsewhere.
  uint32_t Node = kNoNode;
  bool operator==(const TAppStream&) const = default;
};

// What makes an application the same one from stream to stream.
struct TAppIdentity {
  std::string Name;
  std::string Binary;
  bool operator==(const TAppIdentity&) const = default;
  auto operator<=>(const TAppIdentity&) const = default;
};

TAppIdentity IdentityOf(const TAppStream& stream);

// How the desktop names an application: its name (its program's when it gives none), then
// what it plays when it says so ("Music Player — Song title").
std::string AppCaption(const TAppStream& stream);

// `wanted` names this application: its name or its program, in any case.
bool NamesApp(const TAppIdentity& app, const std::string& wanted);

// The stream to record, and the output it plays to.
struct TAppTarget {
  uint32_t Stream = 0;
  uint32_t Sink = 0;
  bool operator==(const TAppTarget&) const = default;
};

// The streams of the server, as they start, change (a move, a pause) and end, and the one of
// `app` to record. Not thread-safe: one owner.
class TAppFollower {
 public:
  explicit TAppFollower(TAppIdentity app = {}) : FApp(std::move(app)) {}
  const TAppIdentity& App() const { return FApp; }

  // A stream appeared or changed. True when the target changed.
  bool Put(const TAppStream& stream);
  // A stream ended. True when the target changed.
  bool Remove(uint32_t index);
  // The server's complete list now (the events in between unknown). True when the target
  // changed.
  bool Replace(const std::vector<TAppStream>& streams);
  // Nothing to record while the application plays no stream.
  std::optional<TAppTarget> Target() const { return FTarget; }

 private:
  bool Choose();
  TAppIdentity FApp;
  std::map<uint32_t, TAppStream> FStreams;  // the application's own, by index
  std::optional<TAppTarget> FTarget;
};

}  // namespace lumi
