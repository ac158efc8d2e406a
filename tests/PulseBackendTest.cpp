// The sound-server backend's pure parts: how long the capture thread may leave the connection
// unread, and the directory that numbers the server's sources for the life of the program.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/pulse/HoldTime.h"
#include "platform/pulse/SourceDirectory.h"

using namespace lumi;

namespace {

constexpr size_t kStereo44k = 176400;  // bytes a second
constexpr uint32_t kBuffer = 17640;    // 4,410 frames: 100 ms

THoldDevice Running(uint32_t fill, uint32_t length = kBuffer, size_t rate = kStereo44k) {
  return {true, true, length, fill, rate};
}

TEST(HoldTime, WaitsUntilTheFirstBufferCanBeFull) {
  THoldDevice idle = Running(0);
  idle.Running = false;
  THoldDevice empty = Running(0);
  empty.Queued = false;
  THoldDevice tapped = Running(0);
  tapped.Tapped = true;
  THoldDevice resting = tapped;
  resting.TapResting = true;
  THoldDevice nearlyFull = resting;
  nearlyFull.Fill = kBuffer * 3 / 4;
  struct Case {
    const char* name;
    std::vector<THoldDevice> devices;
    int ms;
  } cases[] = {
      {"nothing runs", {}, 0},
      {"an empty buffer of 100 ms", {Running(0)}, 100},
      {"half filled", {Running(kBuffer / 2)}, 50},
      {"a device not running is not waited for", {idle}, 0},
      {"a stopped device beside a running one", {idle, Running(kBuffer / 2)}, 50},
      {"no buffer queued: its data must be taken and counted", {empty, Running(0)}, 0},
      {"a full buffer", {Running(kBuffer)}, 0},
      {"a fill past the length", {Running(kBuffer + 4)}, 0},
      {"an unknown rate", {Running(0, kBuffer, 0)}, 0},
      {"less than a millisecond left", {Running(kBuffer - 4)}, 0},
      {"capped at one second", {Running(0, 10 * kBuffer)}, 1000},
      {"the soonest of several", {Running(0), Running(kBuffer * 3 / 4), Running(kBuffer / 2)}, 25},
      {"a live picture's device is read as its data comes", {tapped}, 0},
      {"a live picture's device beside another", {Running(0), tapped}, 0},
      {"a live picture at rest waits, up to the usual delivery", {resting}, kRestingTapMs},
      {"a resting live picture whose buffer is nearly full", {nearlyFull}, 25},
      {"a resting live picture beside a fuller device", {resting, Running(kBuffer * 4 / 5)}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HoldMs(c.devices), c.ms);
  }
}

PulseSourceInfo Source(uint32_t index, const std::string& name, const std::string& description,
                       const std::string& monitorOf = {}) {
  return {index, name, description, !monitorOf.empty(), monitorOf};
}

PulseSourceList List(std::vector<PulseSourceInfo> sources, const std::string& defaultSink = "out",
                     const std::string& defaultSource = "mic") {
  PulseSourceList list;
  list.Ok = true;
  list.Sources = std::move(sources);
  list.DefaultSink = defaultSink;
  list.DefaultSource = defaultSource;
  return list;
}

std::vector<uint32_t> NumbersPresent(const TSourceDirectory& d) {
  std::vector<uint32_t> out;
  for (const auto& e : d.Present()) out.push_back(e.Number);
  return out;
}

TEST(SourceDirectory, NumbersHoldWhateverTheServerDoes) {
  const auto mic = Source(3, "mic", "Microphone");
  const auto monitor = Source(1, "out.monitor", "Monitor of Speakers", "out");
  const auto usb = Source(7, "usb", "USB Interface");
  TSourceDirectory d;

  // First seen, numbered in the server's order (by its index, not the list's order).
  EXPECT_TRUE(d.Update(List({mic, monitor})));
  EXPECT_EQ(d.NumberOf("out.monitor"), 0u);
  EXPECT_EQ(d.NumberOf("mic"), 1u);
  EXPECT_EQ(NumbersPresent(d), (std::vector<uint32_t>{0, 1}));
  EXPECT_FALSE(d.Update(List({mic, monitor}))) << "the same list is no change";

  // A source that goes keeps its number while gone; a new one never takes it.
  EXPECT_TRUE(d.Update(List({monitor, usb})));
  EXPECT_EQ(NumbersPresent(d), (std::vector<uint32_t>{0, 2}));
  ASSERT_TRUE(d.Find(1).has_value());
  EXPECT_FALSE(d.Find(1)->Present);
  EXPECT_EQ(d.Find(1)->Name, "mic");

  // It comes back under a new server index, and under its old number.
  auto back = mic;
  back.Index = 12;
  EXPECT_TRUE(d.Update(List({monitor, usb, back})));
  EXPECT_EQ(d.NumberOf("mic"), 1u);
  EXPECT_EQ(NumbersPresent(d), (std::vector<uint32_t>{0, 2, 1})) << "shown in the server's order";

  // A change of server index alone renumbers nothing (and reorders what is shown).
  auto moved = usb;
  moved.Index = 20;
  EXPECT_TRUE(d.Update(List({monitor, moved, back})));
  EXPECT_EQ(d.NumberOf("usb"), 2u);
  EXPECT_EQ(NumbersPresent(d), (std::vector<uint32_t>{0, 1, 2}));

  // The server goes: nothing is present, every number is kept for its return.
  const uint64_t before = d.Generation();
  EXPECT_TRUE(d.ServerGone());
  EXPECT_GT(d.Generation(), before);
  EXPECT_TRUE(d.Present().empty());
  EXPECT_EQ(d.DefaultSink(), "");
  EXPECT_FALSE(d.ServerGone()) << "gone twice is one change";
  EXPECT_TRUE(d.Update(List({usb, mic})));
  EXPECT_EQ(d.NumberOf("usb"), 2u);
  EXPECT_EQ(d.NumberOf("mic"), 1u);
  EXPECT_FALSE(d.Find(7).has_value());
}

TEST(SourceDirectory, FindInputByNameDescriptionOrDefault) {
  // Two sources share a description, and a third's name is the first's description.
  TSourceDirectory d;
  d.Update(List({Source(0, "out.monitor", "Monitor of Speakers", "out"),
                 Source(1, "hdmi.monitor", "Monitor of Speakers", "hdmi"),
                 Source(2, "Monitor of Speakers", "Odd Name"), Source(3, "mic", "Microphone")}));
  struct Case {
    const char* wanted;
    std::optional<uint32_t> number;
  } cases[] = {
      {"mic", 3},
      {"Microphone", 3},
      {"Monitor of Speakers", 2},  // a name before any description
      {"Odd Name", 2},
      {"hdmi.monitor", 1},
      {"@DEFAULT_MONITOR@", 0},  // the monitor of the default sink "out"
      {"@DEFAULT_SOURCE@", 3},
      {"nothing", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    EXPECT_EQ(FindInput(d, c.wanted), c.number);
  }
  // With two monitors of one description and no such name, the first in the server's order.
  TSourceDirectory twins;
  twins.Update(
      List({Source(5, "b.monitor", "Monitor", "b"), Source(4, "a.monitor", "Monitor", "a")}));
  EXPECT_EQ(FindInput(twins, "Monitor"), twins.NumberOf("a.monitor"));

  // No default sink: there is no default monitor, whatever monitors there are.
  TSourceDirectory noSink;
  noSink.Update(List({Source(0, "out.monitor", "Monitor of Speakers", "out")}, ""));
  EXPECT_EQ(FindInput(noSink, "@DEFAULT_MONITOR@"), std::nullopt);
  // Nothing present after the server went: nothing is found, not even by an old name.
  d.ServerGone();
  EXPECT_EQ(FindInput(d, "mic"), std::nullopt);
  EXPECT_EQ(ListOfInputs(d), "none");
}

}  // namespace

// The server's name tells PipeWire's PulseAudio service from PulseAudio itself: only there
// is one application recorded through PipeWire's graph.
TEST(SourceDirectory, PipeWireIsToldByTheServersName) {
  const struct {
    const char* name;
    bool pipeWire;
  } cases[] = {
      {"PulseAudio (on PipeWire 0.3.65)", true},
      {"PulseAudio (on PipeWire 1.0.5)", true},
      {"pulseaudio", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NamesPipeWire(c.name), c.pipeWire);
    PulseSourceList list;
    list.Ok = true;
    list.OnPipeWire = NamesPipeWire(c.name);
    TAppStream s;
    s.Index = 7;
    s.Name = "Player";
    s.Node = c.pipeWire ? 61 : kNoNode;
    list.Streams = {s};
    TSourceDirectory d;
    d.Update(list);
    EXPECT_EQ(d.OnPipeWire(), c.pipeWire);
    ASSERT_EQ(d.Streams().size(), 1u);
    EXPECT_EQ(d.Streams()[0].Node, s.Node);  // the node to link stays with its stream
  }
}
