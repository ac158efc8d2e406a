#include "platform/AppStreams.h"

#include <algorithm>
#include <cctype>

namespace lumi {

namespace {
bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

TAppIdentity IdentityOf(const TAppStream& stream) {
  return {stream.Name, stream.Binary};
}

std::string AppCaption(const TAppStream& stream) {
  std::string name = !stream.Name.empty() ? stream.Name : stream.Binary;
  if (name.empty()) name = "Stream " + std::to_string(stream.Index);
  // Many clients name their stream after themselves, or "Playback": nothing to add then.
  if (stream.Media.empty() || stream.Media == name || stream.Media == "Playback" ||
      stream.Media == "playback")
    return name;
  return name + " \u2014 " + stream.Media;
}

bool NamesApp(const TAppIdentity& app, const std::string& wanted) {
  if (wanted.empty()) return false;
  return SameNoCase(app.Name, wanted) || SameNoCase(app.Binary, wanted);
}

bool TAppFollower::Put(const TAppStream& stream) {
  if (IdentityOf(stream) == FApp)
    FStreams[stream.Index] = stream;
  else
    FStreams.erase(stream.Index);  // a stream that renamed itself is another application's
  return Choose();
}

bool TAppFollower::Remove(uint32_t index) {
  FStreams.erase(index);
  return Choose();
}

bool TAppFollower::Replace(const std::vector<TAppStream>& streams) {
  FStreams.clear();
  for (const auto& s : streams)
    if (IdentityOf(s) == FApp) FStreams[s.Index] = s;
  return Choose();
}

bool TAppFollower::Choose() {
  const TAppStream* best = nullptr;
  for (const auto& [index, s] : FStreams) {
    // Ascending indices: a later stream wins among equals, one that plays over a paused one.
    if (!best || !s.Corked || best->Corked) best = &s;
  }
  std::optional<TAppTarget> next;
  if (best) next = TAppTarget{best->Index, best->Sink};
  if (next == FTarget) return false;
  FTarget = next;
  return true;
}

}  // namespace lumi
