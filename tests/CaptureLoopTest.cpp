// The audio thread's loop without a sound server: another thread waits for what the loop
// thread changes, without its lock and without polling, and a wait that could never end
// well is refused.
#include <gtest/gtest.h>
#include <pulse/mainloop-api.h>
#include <pulse/timeval.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/pulse/CaptureLoop.h"

using namespace lumi;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `run` once on the loop thread, with its lock, `ms` from now.
void RunOnLoop(CaptureLoop& loop, int ms, std::function<void()> run) {
  struct Job {
    std::function<void()> Run;
  };
  timeval when;
  pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(ms) * 1000);
  pa_mainloop_api* api = loop.Api();
  loop.Lock();
  api->time_new(
      api, &when,
      [](pa_mainloop_api* a, pa_time_event* e, const timeval*, void* user) {
        auto* job = static_cast<Job*>(user);
        a->time_free(e);
        job->Run();
        delete job;
      },
      new Job{std::move(run)});
  loop.Unlock();
}

TEST(CaptureLoop, AWaitLetsTheLoopRunAndEndsWhenItSignals) {
  CaptureLoop loop;
  ASSERT_TRUE(loop.Start());
  bool changed = false;  // under the lock
  std::thread::id changedOn;
  RunOnLoop(loop, 50, [&] {
    changed = true;
    changedOn = std::this_thread::get_id();
    loop.Signal();
  });
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  loop.Lock();
  bool signalled = true;
  while (!changed && signalled) signalled = loop.Wait(deadline);
  EXPECT_TRUE(changed) << "the wait ended at its deadline: the loop could not run or signal";
  EXPECT_TRUE(signalled);
  EXPECT_TRUE(loop.HeldByMe()) << "the lock comes back with the wait";
  EXPECT_NE(changedOn, std::this_thread::get_id());
  loop.Unlock();
  loop.Stop();
}

TEST(CaptureLoop, AWaitNobodySignalsEndsAtItsDeadlineWithTheLockHeld) {
  CaptureLoop loop;
  ASSERT_TRUE(loop.Start());
  loop.Lock();
  const auto deadline = Clock::now() + std::chrono::milliseconds(50);
  bool signalled = false;
  // A spurious wake-up may end a turn early; the deadline ends the wait.
  while (Clock::now() < deadline) signalled = loop.Wait(deadline);
  EXPECT_FALSE(signalled);
  EXPECT_TRUE(loop.HeldByMe());
  loop.Unlock();
  // The loop still runs: the lock was given back whole.
  std::atomic<bool> ran{false};
  RunOnLoop(loop, 0, [&] { ran = true; });
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (!ran && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(ran);
  loop.Stop();
}

// A wait with the lock held twice would let go of one level only, so the loop thread could
// never signal; on the loop thread itself it would stop the loop it waits for; without the
// lock there is nothing to let go of. Builds with lock checks abort, saying which; the
// others refuse at once (a far deadline shows that they do not wait for it).
struct Misuse {
  const char* name;
  const char* message;
  std::function<bool(CaptureLoop&, Clock::time_point)> wait;  // the misused wait's result
};

class CaptureLoopMisuse : public ::testing::TestWithParam<Misuse> {};

TEST_P(CaptureLoopMisuse, IsRefused) {
  const Misuse& m = GetParam();
  const auto far = Clock::now() + std::chrono::hours(1);
#ifdef LUMI_LOCK_CHECKS
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        CaptureLoop loop;
        loop.Start();
        m.wait(loop, far);
      },
      m.message);
#else
  CaptureLoop loop;
  ASSERT_TRUE(loop.Start());
  EXPECT_FALSE(m.wait(loop, far));
  loop.Stop();
#endif
}

INSTANTIATE_TEST_SUITE_P(
    CaptureLoop, CaptureLoopMisuse,
    ::testing::Values(Misuse{"NestedGuard", "held more than once",
                             [](CaptureLoop& loop, Clock::time_point deadline) {
                               loop.Lock();
                               loop.Lock();
                               const bool r = loop.Wait(deadline);
                               loop.Unlock();
                               loop.Unlock();
                               return r;
                             }},
                      Misuse{"OnTheLoopThread", "on its own loop thread",
                             [](CaptureLoop& loop, Clock::time_point deadline) {
                               std::atomic<int> result{-1};
                               RunOnLoop(loop, 0, [&] { result = loop.Wait(deadline) ? 1 : 0; });
                               while (result < 0)
                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                               return result == 1;
                             }},
                      Misuse{"WithoutTheLock", "without its lock",
                             [](CaptureLoop& loop, Clock::time_point deadline) {
                               return loop.Wait(deadline);
                             }}),
    [](const ::testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

}  // namespace
