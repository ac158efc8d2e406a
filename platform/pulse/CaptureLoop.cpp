#include "platform/pulse/CaptureLoop.h"

#include <pthread.h>
#include <pulse/mainloop.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumi {

#ifdef LUMI_LOCK_CHECKS
void FailLockCheck(const char* where, const char* what) {
  std::fprintf(stderr, "lumivane: %s uses the sound-server connection %s\n", where, what);
  std::abort();
}
#endif

bool CaptureLoop::Start() {
  FLoop = pa_mainloop_new();
  FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!FLoop || FWake < 0) return false;
  pa_mainloop_set_poll_func(FLoop, &CaptureLoop::Poll, this);
  FThread = std::thread([this] {
    pthread_setname_np(pthread_self(), "lumi-capture");
    Lock();
    while (!FQuit) {
      FWaitError = 0;
      if (pa_mainloop_iterate(FLoop, 1, nullptr) >= 0 || FQuit) continue;
      // Only a failed wait ends an iteration with an error here (nothing calls quit). The
      // loop itself stays usable: whoever relies on it hears of the failure and starts over.
      const int error = FWaitError;
      const std::string cause = std::string("The sound server connection failed (") +
                                (error ? std::strerror(error) : "unknown error") + ").";
      if (OnFailure) OnFailure(cause);
      // A wait that keeps failing at once must not spin a core.
      const int depth = Release();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Retake(depth);
    }
    Unlock(false);
  });
  return true;
}

void CaptureLoop::Stop() {
  if (FThread.joinable()) {
    Lock();
    FQuit = true;
    pa_mainloop_wakeup(FLoop);
    Unlock();
    FThread.join();
  }
  if (FLoop) pa_mainloop_free(FLoop);
  FLoop = nullptr;
  if (FWake >= 0) close(FWake);
  FWake = -1;
}

pa_mainloop_api* CaptureLoop::Api() {
  return pa_mainloop_get_api(FLoop);
}

void CaptureLoop::Lock() {
  FMutex.lock();
  if (FDepth++ == 0) FOwner = std::this_thread::get_id();
}

void CaptureLoop::Unlock(bool wake) {
  if (--FDepth == 0) FOwner = std::thread::id{};
  FMutex.unlock();
  if (wake && !OnLoopThread() && FWake >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(FWake, &one, sizeof one);
  }
}

bool CaptureLoop::Wait(std::chrono::steady_clock::time_point deadline) {
  if (!HeldByMe() || FDepth != 1 || OnLoopThread()) {
#ifdef LUMI_LOCK_CHECKS
    FailLockCheck(__func__, !HeldByMe()      ? "in a wait without its lock"
                            : OnLoopThread() ? "in a wait on its own loop thread"
                                             : "in a wait with its lock held more than once");
#endif
    return false;
  }
  // What the caller asked for before the wait may sit in a pause of the loop (see Poll).
  if (FWake >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(FWake, &one, sizeof one);
  }
  FDepth = 0;
  FOwner = std::thread::id{};
  std::unique_lock<std::recursive_mutex> held(FMutex, std::adopt_lock);
  const bool signalled = FSignal.wait_until(held, deadline) == std::cv_status::no_timeout;
  held.release();
  FDepth = 1;
  FOwner = std::this_thread::get_id();
  return signalled;
}

int CaptureLoop::Release() {
  const int depth = FDepth;
  FDepth = 0;
  FOwner = std::thread::id{};
  for (int i = 0; i < depth; ++i) FMutex.unlock();
  return depth;
}

void CaptureLoop::Retake(int depth) {
  for (int i = 0; i < depth; ++i) FMutex.lock();
  FDepth = depth;
  FOwner = std::this_thread::get_id();
}

// Runs on the loop thread with the lock held; waits without it.
int CaptureLoop::Poll(pollfd* fds, unsigned long count, int timeoutMs, void* user) {
  auto* self = static_cast<CaptureLoop*>(user);
  if (const int error = self->FFailNext.exchange(0); error != 0) {
    self->FWaitError = error;
    errno = error;
    return -1;
  }
  // Work already queued (timeout 0) or a quit is never held back.
  int hold = timeoutMs != 0 && !self->FQuit && self->HoldMs ? self->HoldMs() : 0;
  if (timeoutMs > 0) hold = std::min(hold, timeoutMs);
  // Whoever woke us before we took the lock has had their changes seen by now.
  uint64_t drained = 0;
  [[maybe_unused]] ssize_t n = read(self->FWake, &drained, sizeof drained);
  const int depth = self->Release();
  if (hold > 0) {
    // What has already arrived is taken first: libpulse reads one message per turn.
    const int ready = poll(fds, count, 0);
    if (ready != 0) {
      const int error = errno;
      if (ready < 0 && error != EINTR) self->FWaitError = error;
      self->Retake(depth);
      errno = error;
      return ready;
    }
    const auto start = std::chrono::steady_clock::now();
    pollfd wake{self->FWake, POLLIN, 0};
    if (poll(&wake, 1, hold) > 0) n = read(self->FWake, &drained, sizeof drained);
    if (timeoutMs > 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      timeoutMs = static_cast<int>(std::max<int64_t>(0, timeoutMs - spent));
    }
  }
  const int r = poll(fds, count, timeoutMs);
  const int error = errno;
  if (r < 0 && error != EINTR) self->FWaitError = error;
  self->Retake(depth);
  errno = error;
  return r;
}

}  // namespace lumi
