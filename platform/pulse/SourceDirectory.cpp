#include "platform/pulse/SourceDirectory.h"

#include <algorithm>

namespace lumi {

bool TSourceDirectory::Update(const PulseSourceList& list) {
  std::vector<PulseSourceInfo> sources = list.Sources;
  std::sort(sources.begin(), sources.end(),
            [](const PulseSourceInfo& a, const PulseSourceInfo& b) { return a.Index < b.Index; });
  std::lock_guard lock(FLock);
  const std::vector<TSourceEntry> before = FEntries;
  for (auto& e : FEntries) e.Present = false;
  for (const auto& s : sources) {
    auto it = std::find_if(FEntries.begin(), FEntries.end(),
                           [&](const TSourceEntry& e) { return e.Name == s.Name; });
    if (it == FEntries.end()) {
      TSourceEntry e;
      e.Number = static_cast<uint32_t>(FEntries.size());
      e.Name = s.Name;
      FEntries.push_back(e);
      it = FEntries.end() - 1;
    }
    it->Description = s.Description;
    it->Monitor = s.Monitor;
    it->MonitorOfSink = s.MonitorOfSink;
    it->MonitorOfSinkIndex = s.MonitorOfSinkIndex;
    it->Index = s.Index;
    it->Present = true;
  }
  bool changed = before.size() != FEntries.size() || FDefaultSink != list.DefaultSink ||
                 FDefaultSource != list.DefaultSource;
  for (size_t i = 0; !changed && i < before.size(); ++i) {
    const auto& a = before[i];
    const auto& b = FEntries[i];
    changed = a.Present != b.Present || a.Description != b.Description ||
              (b.Present && a.Index != b.Index);
  }
  FDefaultSink = list.DefaultSink;
  FDefaultSource = list.DefaultSource;
  FOnPipeWire = list.OnPipeWire;
  // Applications: numbered as first seen; each one's caption from its newest stream.
  std::vector<TAppStream> streams = list.Streams;
  std::sort(streams.begin(), streams.end(),
            [](const TAppStream& a, const TAppStream& b) { return a.Index < b.Index; });
  const std::vector<TAppEntry> appsBefore = FApps;
  for (auto& a : FApps) a.Present = false;
  for (const auto& s : streams) {
    const TAppIdentity id = IdentityOf(s);
    auto it = std::find_if(FApps.begin(), FApps.end(),
                           [&](const TAppEntry& a) { return a.Identity == id; });
    if (it == FApps.end()) {
      TAppEntry a;
      a.Number = static_cast<uint32_t>(FApps.size());
      a.Identity = id;
      FApps.push_back(a);
      it = FApps.end() - 1;
    }
    it->Caption = AppCaption(s);
    it->Present = true;
  }
  changed |= streams != FStreams || appsBefore.size() != FApps.size();
  for (size_t i = 0; !changed && i < appsBefore.size(); ++i)
    changed =
        appsBefore[i].Present != FApps[i].Present || appsBefore[i].Caption != FApps[i].Caption;
  FStreams = std::move(streams);
  if (changed) ++FGeneration;
  return changed;
}

bool TSourceDirectory::ServerGone() {
  std::lock_guard lock(FLock);
  bool changed = !FDefaultSink.empty() || !FDefaultSource.empty();
  for (auto& e : FEntries) {
    changed |= e.Present;
    e.Present = false;
  }
  FDefaultSink.clear();
  FDefaultSource.clear();
  for (auto& a : FApps) {
    changed |= a.Present;
    a.Present = false;
  }
  FStreams.clear();
  if (changed) ++FGeneration;
  return changed;
}

std::vector<TSourceEntry> TSourceDirectory::Present() const {
  std::lock_guard lock(FLock);
  std::vector<TSourceEntry> out;
  for (const auto& e : FEntries)
    if (e.Present) out.push_back(e);
  std::sort(out.begin(), out.end(),
            [](const TSourceEntry& a, const TSourceEntry& b) { return a.Index < b.Index; });
  return out;
}

std::optional<TSourceEntry> TSourceDirectory::Find(uint32_t number) const {
  std::lock_guard lock(FLock);
  if (number >= FEntries.size()) return std::nullopt;
  return FEntries[number];
}

std::optional<uint32_t> TSourceDirectory::NumberOf(const std::string& name) const {
  std::lock_guard lock(FLock);
  for (const auto& e : FEntries)
    if (e.Name == name) return e.Number;
  return std::nullopt;
}

std::string TSourceDirectory::DefaultSink() const {
  std::lock_guard lock(FLock);
  return FDefaultSink;
}

std::string TSourceDirectory::DefaultSource() const {
  std::lock_guard lock(FLock);
  return FDefaultSource;
}

std::vector<TAppEntry> TSourceDirectory::Applications() const {
  std::lock_guard lock(FLock);
  std::vector<TAppEntry> out;
  for (const auto& a : FApps)
    if (a.Present) out.push_back(a);
  return out;
}

std::optional<TAppEntry> TSourceDirectory::FindApp(uint32_t number) const {
  std::lock_guard lock(FLock);
  if (number >= FApps.size()) return std::nullopt;
  return FApps[number];
}

std::vector<TAppStream> TSourceDirectory::Streams() const {
  std::lock_guard lock(FLock);
  return FStreams;
}

std::string TSourceDirectory::MonitorOf(uint32_t sink) const {
  std::lock_guard lock(FLock);
  for (const auto& e : FEntries)
    if (e.Present && e.Monitor && e.MonitorOfSinkIndex == sink) return e.Name;
  return {};
}

bool TSourceDirectory::OnPipeWire() const {
  std::lock_guard lock(FLock);
  return FOnPipeWire;
}

uint64_t TSourceDirectory::Generation() const {
  std::lock_guard lock(FLock);
  return FGeneration;
}

std::optional<uint32_t> FindInput(const TSourceDirectory& directory, const std::string& wanted) {
  const std::vector<TSourceEntry> present = directory.Present();
  auto first = [&](auto pred) -> std::optional<uint32_t> {
    for (const auto& e : present)
      if (pred(e)) return e.Number;
    return std::nullopt;
  };
  if (wanted == "@DEFAULT_MONITOR@") {
    const std::string sink = directory.DefaultSink();
    if (sink.empty()) return std::nullopt;
    return first([&](const TSourceEntry& e) { return e.Monitor && e.MonitorOfSink == sink; });
  }
  if (wanted == "@DEFAULT_SOURCE@") {
    const std::string source = directory.DefaultSource();
    return first([&](const TSourceEntry& e) { return e.Name == source; });
  }
  if (auto n = first([&](const TSourceEntry& e) { return e.Name == wanted; })) return n;
  return first([&](const TSourceEntry& e) { return e.Description == wanted; });
}

std::string ListOfInputs(const TSourceDirectory& directory) {
  std::string out;
  for (const auto& e : directory.Present()) {
    if (!out.empty()) out += ", ";
    out += "\"" + e.Description + "\"";
  }
  return out.empty() ? "none" : out;
}

std::optional<uint32_t> FindApplication(const TSourceDirectory& directory,
                                        const std::string& wanted, std::string& playing) {
  std::optional<uint32_t> found;
  playing.clear();
  for (const auto& a : directory.Applications()) {
    if (!playing.empty()) playing += ", ";
    playing += "\"" + (a.Identity.Name.empty() ? a.Identity.Binary : a.Identity.Name) + "\"";
    if (!found && NamesApp(a.Identity, wanted)) found = a.Number;
  }
  if (playing.empty()) playing = "none";
  return found;
}

}  // namespace lumi
