#include "app/DisplayProbe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace lumi {

namespace {

using Clock = std::chrono::steady_clock;

// Closes a file descriptor when it goes out of scope.
struct TFd {
  explicit TFd(int fd) : Fd(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
  const int Fd;
};

// The Wayland wire format: each message is the object's id, then its size in bytes (header
// included) in the upper 16 bits and the opcode in the lower 16, then the arguments; all
// 32-bit words in the machine's byte order.
constexpr uint32_t kDisplayObject = 1;   // wl_display, there from the start
constexpr uint32_t kCallbackObject = 2;  // the first id a client allocates
constexpr uint16_t kSyncRequest = 0;     // wl_display.sync(new_id callback)
constexpr uint16_t kErrorEvent = 0;      // wl_display.error
constexpr uint16_t kDoneEvent = 0;       // wl_callback.done(serial)

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

}  // namespace

TDisplayAnswer WaylandAnswers(const std::string& path, std::chrono::milliseconds bound) {
  const Clock::time_point deadline = Clock::now() + bound;
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return TDisplayAnswer::Refused;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.Fd < 0) return TDisplayAnswer::Refused;
  if (::connect(fd.Fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    // A full backlog: the compositor has stopped taking its connections.
    return errno == EAGAIN ? TDisplayAnswer::Silent : TDisplayAnswer::Refused;

  const uint32_t sync[3] = {kDisplayObject, (12u << 16) | kSyncRequest, kCallbackObject};
  if (::send(fd.Fd, sync, sizeof sync, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof sync))
    return TDisplayAnswer::Refused;

  // Events may come before the answer (none are expected, but a compositor may send some):
  // they are skipped by their size.
  std::vector<uint8_t> in;
  for (;;) {
    while (in.size() >= 8) {
      uint32_t header[2];
      std::memcpy(header, in.data(), sizeof header);
      const uint32_t size = header[1] >> 16;
      const uint16_t opcode = header[1] & 0xffff;
      if (size < 8) return TDisplayAnswer::Refused;  // not the Wayland protocol
      if (in.size() < size) break;
      if (header[0] == kCallbackObject && opcode == kDoneEvent) return TDisplayAnswer::Answered;
      if (header[0] == kDisplayObject && opcode == kErrorEvent) return TDisplayAnswer::Refused;
      in.erase(in.begin(), in.begin() + size);
    }
    pollfd pfd{fd.Fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return TDisplayAnswer::Refused;
    if (ready == 0) return TDisplayAnswer::Silent;
    uint8_t buffer[256];
    const ssize_t n = ::recv(fd.Fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return TDisplayAnswer::Refused;  // closed on us
    in.insert(in.end(), buffer, buffer + n);
  }
}

TDisplayAnswer XAnswers(const std::string& display, std::chrono::milliseconds bound) {
  // Xlib has no way to bound its connection setup.
  return AnswerWithin([display] { return CanOpenXDisplay(display); }, bound);
}

TDisplayAnswer AnswerWithin(std::function<bool()> attempt, std::chrono::milliseconds bound) {
  // Shared by the caller and the thread, for as long as the longer of the two needs it.
  struct TState {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Answered = false;
  };
  auto state = std::make_shared<TState>();
  try {
    std::thread([state, attempt = std::move(attempt)] {
      const bool answered = attempt();
      std::lock_guard hold(state->Lock);
      state->Finished = true;
      state->Answered = answered;
      state->Done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return TDisplayAnswer::Refused;  // no thread to spare: no window either
  }
  std::unique_lock hold(state->Lock);
  if (!state->Done.wait_for(hold, bound, [&] { return state->Finished; }))
    return TDisplayAnswer::Silent;
  return state->Answered ? TDisplayAnswer::Answered : TDisplayAnswer::Refused;
}

}  // namespace lumi
