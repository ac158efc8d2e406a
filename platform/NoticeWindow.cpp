#include "platform/NoticeWindow.h"

#include <algorithm>

namespace lumi {

struct NoticeState {
  mutable std::mutex Mutex;
  std::condition_variable Arrived;
  std::deque<WaveNotice> Queue;
  TNoticeWindow::Waker Wake;  // cleared when the window dies
};

namespace {
TNoticeWindow::WakerFactory& Factory() {
  static TNoticeWindow::WakerFactory f;
  return f;
}
}  // namespace

void TNoticeWindow::SetWakerFactory(WakerFactory factory) {
  Factory() = std::move(factory);
}

TNoticeWindow::TNoticeWindow(Handler handler)
    : FHandler(std::move(handler)), FState(std::make_shared<NoticeState>()) {
  if (Factory()) FState->Wake = Factory()(this);
}

TNoticeWindow::~TNoticeWindow() {
  std::lock_guard lock(FState->Mutex);
  FState->Wake = nullptr;
  FState->Queue.clear();
}

void TNoticeWindow::Post(WaveNotice notice) {
  // The waker runs under the lock so that it can never outlive the window; it only posts
  // an event and never calls back into this object.
  std::lock_guard lock(FState->Mutex);
  FState->Queue.push_back(std::move(notice));
  FState->Arrived.notify_all();
  if (FState->Wake) FState->Wake();
}

bool TNoticeWindow::DispatchOne() {
  WaveNotice n;
  {
    std::lock_guard lock(FState->Mutex);
    if (FState->Queue.empty()) return false;
    n = std::move(FState->Queue.front());
    FState->Queue.pop_front();
  }
  FHandler(n);
  return true;
}

int TNoticeWindow::DispatchAll() {
  int count = 0;
  while (DispatchOne()) ++count;
  return count;
}

std::optional<WaveNotice> TNoticeWindow::Take(NoticeKind kind, std::chrono::milliseconds timeout) {
  std::unique_lock lock(FState->Mutex);
  auto find = [&] {
    return std::find_if(FState->Queue.begin(), FState->Queue.end(),
                        [&](const WaveNotice& n) { return n.Kind == kind; });
  };
  auto it = find();
  if (it == FState->Queue.end()) {
    FState->Arrived.wait_for(lock, timeout, [&] { return (it = find()) != FState->Queue.end(); });
  }
  if (it == FState->Queue.end()) return std::nullopt;
  WaveNotice n = std::move(*it);
  FState->Queue.erase(it);
  return n;
}

size_t TNoticeWindow::Pending() const {
  std::lock_guard lock(FState->Mutex);
  return FState->Queue.size();
}

}  // namespace lumi
