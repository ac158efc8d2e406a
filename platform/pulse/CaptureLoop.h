#pragma once
// The one audio thread: a libpulse main loop of our own, run under a lock that other threads
// take to use the connection (as pa_threaded_mainloop does), with one difference. A server
// hands a record stream every block its source produces as soon as it has it, whatever
// fragment size we ask for, so a neighbour that records or plays with 10 ms or less would
// have us woken a hundred times a second or more for pieces of a buffer nobody can use yet.
// Before each wait the loop asks how long nothing is worth reading (`HoldMs`); for that long
// it leaves the connection unread and the blocks queue up in the socket, then takes them all
// in one wake-up. Another thread that used the connection during such a pause ends it when
// it lets go of the lock, so its requests are not delayed.
//
// Every libpulse call on objects of this loop, from any other thread, must hold the lock.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct pa_mainloop;
struct pa_mainloop_api;

namespace lumi {

class CaptureLoop {
 public:
  CaptureLoop() = default;
  CaptureLoop(const CaptureLoop&) = delete;
  CaptureLoop& operator=(const CaptureLoop&) = delete;
  ~CaptureLoop() { Stop(); }

  // Called on the loop thread with the lock held. Set before Start().
  // Before each wait: how long nothing is worth reading, in milliseconds.
  std::function<int()> HoldMs;
  // The wait itself failed (not an interruption): `cause` says how. The loop then goes on.
  std::function<void(const std::string& cause)> OnFailure;

  // Starts the thread; false when it cannot (the loop is then unusable).
  bool Start();
  // Ends the thread and frees the loop. Not with the lock held.
  void Stop();

  pa_mainloop_api* Api();

  void Lock();
  // `wake` false: the caller only touched our own state, which the loop reads at its next
  // wake-up anyway, so a pause need not end.
  void Unlock(bool wake = true);
  // Waits, without the lock, until the loop thread calls Signal() or `deadline` passes, and
  // takes the lock back; false at the deadline. Only for a thread other than the loop's that
  // holds the lock exactly once: a deeper hold would stay held through the wait, so the loop
  // could never run to signal, and on the loop thread nothing else would. A misuse aborts
  // where lock checks are on and returns false at once elsewhere. The caller looks again at
  // what it waits for whatever the result (a signal can be for someone else's change).
  bool Wait(std::chrono::steady_clock::time_point deadline);
  // Lock held (normally on the loop thread, in a callback): wakes every Wait() so that it
  // looks again. Called by whoever changes a state that another thread may wait for.
  void Signal() { FSignal.notify_all(); }
  // This thread holds the lock (the loop thread does while it runs callbacks).
  bool HeldByMe() const { return FOwner.load() == std::this_thread::get_id(); }
  bool OnLoopThread() const { return std::this_thread::get_id() == FThread.get_id(); }

  // For tests: the next wait fails with `error` (an errno value) as a broken poll would.
  void FailNextWait(int error) { FFailNext = error; }

 private:
  static int Poll(pollfd* fds, unsigned long count, int timeoutMs, void* user);
  // Lets go of the lock however deep it is held, and takes it back as deep.
  int Release();
  void Retake(int depth);

  pa_mainloop* FLoop = nullptr;
  int FWake = -1;  // an eventfd that ends a pause
  std::recursive_mutex FMutex;
  std::condition_variable_any FSignal;  // Wait() and Signal()
  std::atomic<std::thread::id> FOwner{};
  int FDepth = 0;  // under the lock
  std::thread FThread;
  bool FQuit = false;  // under the lock
  std::atomic<int> FFailNext{0};
  int FWaitError = 0;  // errno of the last failed wait; loop thread only
};

// Aborts with a message when the calling thread does not hold `loop`'s lock. Active in debug
// and sanitizer builds, where a missing lock would otherwise race inside libpulse unseen.
#ifdef LUMI_LOCK_CHECKS
void FailLockCheck(const char* where, const char* what = "without its lock");
#define LUMI_ASSERT_HELD(loop)                               \
  do {                                                       \
    if (!(loop).HeldByMe()) ::lumi::FailLockCheck(__func__); \
  } while (0)
#else
#define LUMI_ASSERT_HELD(loop) \
  do {                         \
  } while (0)
#endif

}  // namespace lumi
