// The round trips made before the window system starts: against a stand-in compositor on a
// socket of the test's own, which answers, answers after other events, refuses, or has
// stopped; and the bound on an attempt that may never finish (the X server's check).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/DisplayProbe.h"

using namespace lumi;
using namespace std::chrono_literals;

namespace {

// Sent as a compositor sends, whether the client is still there to read it or not.
void Send(int fd, const std::vector<uint32_t>& words) {
  [[maybe_unused]] ssize_t n = ::send(fd, words.data(), words.size() * 4, MSG_NOSIGNAL);
}

// wl_callback(2).done(serial) and wl_display.delete_id(2), as a compositor answers a sync.
const std::vector<uint32_t> kDone = {2, (12u << 16) | 0, 77};
const std::vector<uint32_t> kDeleteId = {1, (12u << 16) | 1, 2};

// A compositor's socket. `serve` gets each accepted connection; without it, nothing is
// accepted: the socket takes connections into its backlog, as a stopped compositor's does.
class FakeCompositor {
 public:
  explicit FakeCompositor(std::function<void(int fd)> serve) {
    path = dir.filePath("wayland-test").toStdString();
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ok = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
         ::listen(listener, 8) == 0;
    if (ok && serve)
      thread = std::thread([this, serve] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        serve(fd);
        ::close(fd);
      });
  }
  ~FakeCompositor() {
    ::shutdown(listener, SHUT_RDWR);  // ends an accept still waiting
    if (thread.joinable()) thread.join();
    ::close(listener);
  }

  QTemporaryDir dir;
  std::string path;
  int listener = -1;
  bool ok = false;
  std::thread thread;
};

TEST(DisplayProbe, ACompositorCountsAsAnsweringOnlyWhenItAnswersTheRoundTrip) {
  std::vector<uint32_t> asked;  // what the probe sent, as the compositor read it
  auto readRequest = [&](int fd) {
    uint32_t request[3] = {};
    if (::recv(fd, request, sizeof request, MSG_WAITALL) == sizeof request)
      asked.assign(request, request + 3);
  };
  struct Case {
    const char* what;
    std::function<void(int)> serve;
    TDisplayAnswer answer;
  };
  const Case cases[] = {
      {"answers", [&](int fd) { readRequest(fd), Send(fd, kDone), Send(fd, kDeleteId); },
       TDisplayAnswer::Answered},
      {"other events first",
       [&](int fd) {
         readRequest(fd);
         Send(fd, {1, (16u << 16) | 1, 5, 6});  // a longer message of another object
         Send(fd, kDeleteId);
         Send(fd, kDone);
       },
       TDisplayAnswer::Answered},
      {"the answer in pieces",
       [&](int fd) {
         readRequest(fd);
         const uint32_t done[3] = {kDone[0], kDone[1], kDone[2]};
         ::send(fd, done, 5, MSG_NOSIGNAL);
         std::this_thread::sleep_for(20ms);
         ::send(fd, reinterpret_cast<const char*>(done) + 5, 7, MSG_NOSIGNAL);
       },
       TDisplayAnswer::Answered},
      {"answers another callback, then nothing",
       [&](int fd) {
         readRequest(fd);
         Send(fd, {3, 12u << 16, 1});
         std::this_thread::sleep_for(600ms);  // open beyond the bound
       },
       TDisplayAnswer::Silent},
      {"closes the connection", [&](int fd) { readRequest(fd); }, TDisplayAnswer::Refused},
      {"reports a protocol error",
       [&](int fd) {
         readRequest(fd), Send(fd, {1, (20u << 16) | 0, 1, 1, 0});
       },
       TDisplayAnswer::Refused},
      {"speaks no Wayland",
       [&](int fd) {
         readRequest(fd), Send(fd, {2, 0});
       },
       TDisplayAnswer::Refused},
      {"has stopped", nullptr, TDisplayAnswer::Silent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asked.clear();
    FakeCompositor compositor(c.serve);
    ASSERT_TRUE(compositor.ok);
    EXPECT_EQ(WaylandAnswers(compositor.path, 300ms), c.answer);
    if (c.serve) {
      // wl_display (1) .sync (opcode 0, 12 bytes) for a new callback object 2.
      ::shutdown(compositor.listener, SHUT_RDWR);
      if (compositor.thread.joinable()) compositor.thread.join();
      EXPECT_EQ(asked, (std::vector<uint32_t>{1, 12u << 16, 2}));
    }
  }
}

TEST(DisplayProbe, NoCompositorAtThePathIsARefusal) {
  QTemporaryDir dir;
  EXPECT_EQ(WaylandAnswers(dir.filePath("nothing-here").toStdString()), TDisplayAnswer::Refused);
  EXPECT_EQ(WaylandAnswers(dir.path().toStdString()), TDisplayAnswer::Refused);     // a folder
  EXPECT_EQ(WaylandAnswers("/" + std::string(200, 'x')), TDisplayAnswer::Refused);  // too long
}

TEST(DisplayProbe, AnAttemptThatDoesNotFinishInTimeIsSilent) {
  EXPECT_EQ(AnswerWithin([] { return true; }, 2s), TDisplayAnswer::Answered);
  EXPECT_EQ(AnswerWithin([] { return false; }, 2s), TDisplayAnswer::Refused);
  // A server that never answers: the attempt outlives the call, and owns what it uses.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  EXPECT_EQ(AnswerWithin(
                [released, finished] {
                  released.wait();
                  *finished = true;
                  return true;
                },
                100ms),
            TDisplayAnswer::Silent);
  EXPECT_FALSE(*finished);
  release->set_value();
  for (int i = 0; i < 500 && !*finished; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(*finished);
}

}  // namespace
