// The frame tap between the capture thread and the live picture: order, holes, a window
// thread that takes nothing for a while, and two threads at once.
#include <gtest/gtest.h>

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

TEST(FrameTap, KeepsOrderFillsHolesWithSilenceAndKeepsTheNewestWhenNobodyTakes) {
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
      {"full: the oldest give way", 4, {{1, 3}, {4, 3}}, {3, 4, 5, 6}, 2},
      {"more than it holds at once", 4, {{1, 2}, {10, 6}}, {12, 13, 14, 15}, 4},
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

// One thread pushes a counting sequence while another drains: every frame arrives once, in
// order (the thread sanitizer build checks the hand-over).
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
