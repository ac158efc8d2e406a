// The frame tap between the capture thread and the live picture: order, holes, a window
// thread that takes nothing for a while, and two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "platform/FrameTap.h"

using namespace lumi;

namespace {

std::vector<TStereoFrame> Counting(int16_t from, int count) {
  std::vector<TStereoFrame> out;
  for (int i = 0; i < count; ++i)
    out.push_back({static_cast<int16_t>(from + i), static_cast<int16_t>(-(from + i))});
  return out;
}

std::vector<int16_t> Lefts(const std::vector<TStereoFrame>& frames) {
  std::vector<int16_t> out;
  for (const auto& f : frames) out.push_back(f.Left);
  return out;
}

TEST(FrameTap, KeepsOrderFillsHolesWithSilenceAndCountsWhatDoesNotFit) {
  struct Step {
    int16_t from;
    int count;  // from == 0: a hole of `count` frames
  };
  struct Case {
    const char* name;
    size_t capacity;
    std::vector<Step> pushes;
    std::vector<int16_t> drained;
    uint64_t overflowed;
  } cases[] = {
      {"in order", 8, {{1, 3}, {4, 2}}, {1, 2, 3, 4, 5}, 0},
      {"a hole is silence", 8, {{1, 2}, {0, 2}, {5, 1}}, {1, 2, 0, 0, 5}, 0},
      {"full: what does not fit is lost", 4, {{1, 3}, {4, 3}}, {1, 2, 3, 4}, 2},
      {"more than it holds at once", 4, {{1, 2}, {10, 6}}, {1, 2, 10, 11}, 4},
      {"exactly full", 4, {{1, 4}}, {1, 2, 3, 4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFrameTap tap(c.capacity);
    for (const Step& s : c.pushes) {
      const auto frames = Counting(s.from, s.count);
      tap.Push(s.from ? frames.data() : nullptr, static_cast<size_t>(s.count));
    }
    std::vector<TStereoFrame> out = Counting(-1, 1);  // drained frames go after what is there
    EXPECT_EQ(tap.Drain(out), c.drained.size());
    std::vector<int16_t> expected = {-1};
    expected.insert(expected.end(), c.drained.begin(), c.drained.end());
    EXPECT_EQ(Lefts(out), expected);
    EXPECT_EQ(tap.Overflowed(), c.overflowed);
    out.clear();
    EXPECT_EQ(tap.Drain(out), 0u) << "drained twice";
  }
}

// Each chunk keeps the time its last frame was captured, whenever it is drained; a drain
// that comes in the middle of the pushes splits nothing.
TEST(FrameTap, EachChunkKeepsItsCaptureTime) {
  using namespace std::chrono_literals;
  TFrameTap tap(100);
  const TFrameTap::TClock::time_point t0{};
  const auto a = Counting(1, 10), b = Counting(11, 5);
  tap.Push(a.data(), a.size(), t0 + 5ms);
  std::vector<TStereoFrame> out;
  std::vector<TFrameTap::TChunk> chunks;
  EXPECT_EQ(tap.Drain(out, &chunks), 10u);
  tap.Push(b.data(), b.size(), t0 + 20ms);
  tap.Push(nullptr, 3, t0 + 21ms);
  EXPECT_EQ(tap.Drain(out, &chunks), 8u);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].Frames, 10u);
  EXPECT_EQ(chunks[0].Captured, t0 + 5ms);
  EXPECT_EQ(chunks[1].Frames, 5u);
  EXPECT_EQ(chunks[1].Captured, t0 + 20ms);
  EXPECT_EQ(chunks[2].Frames, 3u);
  EXPECT_EQ(chunks[2].Captured, t0 + 21ms);
  EXPECT_EQ(Lefts(out).back(), 0) << "a hole is silence";
  // A chunk cut short by a full ring is timed by the last frame kept.
  const auto big = Counting(1, 141);
  chunks.clear();
  tap.Push(big.data(), big.size(), t0 + 1s);
  EXPECT_EQ(tap.Drain(out, &chunks), 100u);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_NEAR(std::chrono::duration<double>(chunks[0].Captured - t0).count(), 1.0 - 41 / 44100.0,
              1e-6);
  EXPECT_EQ(tap.Overflowed(), 41u);
}

// One thread pushes a counting sequence while another drains: every frame arrives once, in
// order (the thread sanitizer build checks the hand-over).
// A chunk's capture time from the server's timing: back from its reading by the source's
// latency and by the frames that came after it; the arrival when the server gives no
// plausible figure.
TEST(FrameTap, CaptureTimeFromTheServersTiming) {
  using namespace std::chrono;
  const auto now = TFrameTap::TClock::time_point{} + hours(5);
  struct Case {
    const char* what;
    double latency;
    size_t after;
    uint32_t rate;
    double back;  // seconds before now
  } cases[] = {
      {"source latency only", 0.010, 0, 44100, 0.010},
      {"frames queued after the chunk", 0.010, 441, 44100, 0.020},
      {"another rate", 0.0, 480, 48000, 0.010},
      {"no latency, nothing queued", 0.0, 0, 44100, 0.0},
      {"rate 0 counts as 44,100", 0.0, 4410, 0, 0.1},
      {"latency unknown", std::nan(""), 441, 44100, 0.0},
      {"negative latency", -0.005, 441, 44100, 0.0},
      {"more than a second back", 0.5, 44100, 44100, 0.0},
      {"a second back exactly", 0.5, 22050, 44100, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto t = TFrameTap::CaptureTime(now, c.latency, c.after, c.rate);
    EXPECT_NEAR(duration<double>(now - t).count(), c.back, 1e-6);
  }
}

TEST(FrameTap, AConcurrentWriterAndReaderLoseNothing) {
  TFrameTap tap(1 << 20);
  constexpr int kFrames = 200000;
  std::thread writer([&] {
    for (int i = 0; i < kFrames; i += 100) {
      std::vector<TStereoFrame> block;
      for (int j = i; j < i + 100; ++j)
        block.push_back({static_cast<int16_t>(j & 0x7FFF), static_cast<int16_t>(j >> 15)});
      tap.Push(block.data(), block.size());
    }
  });
  std::vector<TStereoFrame> got;
  while (got.size() < static_cast<size_t>(kFrames)) {
    tap.Drain(got);
    std::this_thread::yield();
  }
  writer.join();
  ASSERT_EQ(got.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i)
    ASSERT_EQ(got[static_cast<size_t>(i)].Left | (got[static_cast<size_t>(i)].Right << 15), i);
  EXPECT_EQ(tap.Overflowed(), 0u);
}

}  // namespace

namespace {

// A ring much shorter than the stream, so that it wraps and fills while both threads run:
// what arrives is in order, each chunk whole or cut only at its end, and every frame either
// arrives or is counted as lost.
TEST(FrameTap, AShortRingWrapsAndCountsWhatItLoses) {
  TFrameTap tap(1000);
  constexpr int kFrames = 300000;
  std::thread writer([&] {
    std::vector<TStereoFrame> block(100);
    for (int i = 0; i < kFrames; i += 100) {
      for (int j = 0; j < 100; ++j)
        block[static_cast<size_t>(j)] = {static_cast<int16_t>((i + j) & 0x7FFF),
                                         static_cast<int16_t>((i + j) >> 15)};
      tap.Push(block.data(), block.size());
    }
  });
  std::vector<TStereoFrame> got;
  std::vector<TFrameTap::TChunk> chunks;
  auto done = [&] { return got.size() + tap.Overflowed() >= static_cast<size_t>(kFrames); };
  while (!done()) {
    tap.Drain(got, &chunks);
    std::this_thread::yield();
  }
  writer.join();
  tap.Drain(got, &chunks);
  EXPECT_EQ(got.size() + tap.Overflowed(), static_cast<size_t>(kFrames));
  size_t at = 0;
  int last = -1;
  for (const TFrameTap::TChunk& c : chunks) {
    ASSERT_GT(c.Frames, 0u);
    const auto value = [&](size_t k) { return got[k].Left | (got[k].Right << 15); };
    ASSERT_EQ(value(at) % 100, 0) << "a chunk starts at the start of a push";
    ASSERT_GT(value(at), last);
    for (size_t k = at + 1; k < at + c.Frames; ++k) ASSERT_EQ(value(k), value(k - 1) + 1);
    last = value(at + c.Frames - 1);
    at += c.Frames;
  }
  EXPECT_EQ(at, got.size()) << "every frame in a chunk";
}

}  // namespace

// Armed, the tap wakes its reader once, at the first push with a frame outside the range it
// was given (either channel, either side; a hole is silence), and not for frames inside it.
TEST(FrameTap, WakesOnceAtTheFirstFrameOutsideTheArmedRange) {
  struct Case {
    const char* name;
    TStereoFrame low, high;
    std::vector<std::vector<TStereoFrame>> pushes;  // empty: a hole of 4 frames
    int wakes;
    bool armedAfter;
    size_t kept;  // frames drained: the one before arming, then the waking push and later ones
  } cases[] = {
      {"inside", {-2, -2}, {2, 2}, {{{0, 0}, {2, -2}}, {{-2, 2}}}, 0, true, 1},
      {"left above", {-2, -2}, {2, 2}, {{{0, 0}}, {{3, 0}}, {{9, 9}}}, 1, false, 3},
      {"right below", {-2, -2}, {2, 2}, {{{0, -3}}}, 1, false, 2},
      {"left below, last in its chunk", {-2, -2}, {2, 2}, {{{0, 0}, {1, 1}, {-3, 0}}}, 1, false, 4},
      {"a hole inside", {0, 0}, {0, 0}, {{}}, 0, true, 1},
      {"a hole outside", {5, 5}, {9, 9}, {{}}, 1, false, 5},
      {"empty range: any frame", {1, 1}, {0, 0}, {{{0, 0}}}, 1, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFrameTap tap(64);
    int wakes = 0;
    tap.SetWake([&] { ++wakes; });
    // Not armed: nothing wakes.
    tap.Push(std::vector<TStereoFrame>{{30000, -30000}}.data(), 1);
    tap.ArmWake(c.low, c.high);
    for (const auto& p : c.pushes)
      tap.Push(p.empty() ? nullptr : p.data(), p.empty() ? 4 : p.size());
    EXPECT_EQ(wakes, c.wakes);
    EXPECT_EQ(tap.WakeArmed(), c.armedAfter);
    std::vector<TStereoFrame> out;
    tap.Drain(out);
    EXPECT_EQ(out.size(), c.kept) << "waking loses no frame; what the reader has seen is not kept";
    EXPECT_EQ(tap.Overflowed(), 0u);
  }
  // Disarmed or without a function, nothing is called.
  TFrameTap tap(64);
  int wakes = 0;
  tap.SetWake([&] { ++wakes; });
  tap.ArmWake({0, 0}, {0, 0});
  tap.DisarmWake();
  tap.Push(std::vector<TStereoFrame>{{100, 100}}.data(), 1);
  tap.ArmWake({0, 0}, {0, 0});
  tap.SetWake(nullptr);
  EXPECT_FALSE(tap.WakeArmed());
  tap.Push(std::vector<TStereoFrame>{{100, 100}}.data(), 1);
  EXPECT_EQ(wakes, 0);
}

// A reader that rests in silence for longer than the ring holds: the silence is not kept, so
// the ring has room for the click that wakes it, and nothing is counted as lost.
TEST(FrameTap, AClickAfterMoreThanARingOfSilenceWakesTheReaderAndIsKept) {
  TFrameTap tap(441);
  int wakes = 0;
  tap.SetWake([&] { ++wakes; });
  tap.ArmWake({0, 0}, {0, 0});
  const std::vector<TStereoFrame> silence(147, TStereoFrame{0, 0});
  for (int i = 0; i < 30; ++i) tap.Push(silence.data(), silence.size());  // ten rings' worth
  tap.Push(nullptr, 100);                                                 // a hole, silent too
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(tap.Overflowed(), 0u) << "silence the reader has seen is no loss";
  std::vector<TStereoFrame> click(147, TStereoFrame{0, 0});
  click[70] = {12000, -9000};
  tap.Push(click.data(), click.size());
  EXPECT_EQ(wakes, 1);
  std::vector<TStereoFrame> out;
  ASSERT_EQ(tap.Drain(out), click.size());
  EXPECT_EQ(out[70].Left, 12000) << "the frame that woke the reader is there to draw";
  EXPECT_EQ(out[70].Right, -9000);
  EXPECT_EQ(tap.Overflowed(), 0u);
}

// The capture thread pushing while the window thread arms, drains and drops the wake function
// (as a display does when it goes): once SetWake has returned, the old function is never
// called again, and every frame still arrives.
TEST(FrameTap, AWakeFunctionDroppedIsNeverCalledAgain) {
  TFrameTap tap(4096);
  std::atomic<bool> writing{true};
  std::atomic<int> lateCalls{0}, calls{0};
  std::thread writer([&] {
    std::vector<TStereoFrame> loud(64, TStereoFrame{1000, -1000});
    for (int i = 0; i < 20000; ++i) tap.Push(loud.data(), loud.size());
    writing = false;
  });
  std::vector<TStereoFrame> out;
  size_t drained = 0;
  for (int round = 0; writing; ++round) {
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    tap.SetWake([&calls, &lateCalls, dropped] {
      ++calls;
      if (*dropped) ++lateCalls;
    });
    tap.ArmWake({0, 0}, {0, 0});
    out.clear();
    drained += tap.Drain(out);
    tap.SetWake(nullptr);
    *dropped = true;
  }
  writer.join();
  out.clear();
  drained += tap.Drain(out);
  EXPECT_EQ(lateCalls.load(), 0);
  EXPECT_EQ(drained + tap.Overflowed(), 20000u * 64u);
}
