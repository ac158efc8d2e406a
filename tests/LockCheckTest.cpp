// The check that guards the sound-server connection: in debug and sanitizer builds, a use of
// the connection from a thread that does not hold its loop's lock ends the program with a
// line naming the function; other builds carry no check at all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/pulse/CaptureLoop.h"

using namespace lumi;

namespace {

void UseConnection([[maybe_unused]] CaptureLoop& loop) {
  LUMI_ASSERT_HELD(loop);
}

#ifdef LUMI_LOCK_CHECKS

TEST(LockCheckDeathTest, AUseWithoutTheLoopsLockEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CaptureLoop loop;
  const char* message = "UseConnection uses the sound-server connection without its lock";
  EXPECT_DEATH(UseConnection(loop), message);

  // Held, however deep: the use goes on; let go of, it ends the program again.
  loop.Lock();
  loop.Lock();
  UseConnection(loop);
  loop.Unlock(false);
  UseConnection(loop);
  loop.Unlock(false);
  EXPECT_DEATH(UseConnection(loop), message);

  // Another thread holding the lock does not make the use safe.
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    loop.Lock();
    held = true;
    while (!done) std::this_thread::yield();
    loop.Unlock(false);
  });
  while (!held) std::this_thread::yield();
  EXPECT_DEATH(UseConnection(loop), message);
  done = true;
  holder.join();
}

#else

TEST(LockCheck, ReleaseBuildsCarryNoCheck) {
  CaptureLoop loop;
  // Without the lock, and the program goes on.
  EXPECT_EXIT(
      {
        UseConnection(loop);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

#endif

}  // namespace
