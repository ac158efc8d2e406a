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

}  // namespace lumi
