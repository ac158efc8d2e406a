#pragma once
// Stand-in for a hidden notice window: a queue of capture notices that any thread may
// post to, delivered one at a time on the thread that owns the window.
//
// Delivery: each Post() also asks the installed waker to schedule one DispatchOne() on the
// owning thread (with a Qt application that is a posted event, so notices interleave with
// paints, timers and input). Without a waker (plain unit tests) the owner calls
// DispatchOne()/DispatchAll() itself.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/WaveTypes.h"

namespace lumi {

using WaveHandle = uint64_t;  // 0 = no device

enum class NoticeKind { Open, Close, Data };

struct WaveNotice {
  NoticeKind Kind = NoticeKind::Open;
  WaveHandle Device = 0;
  TWaveHeader* Header = nullptr;  // Data only
  std::string Cause;              // Close only: why the device went away, empty when asked for
};

class TNoticeWindow {
 public:
  using Handler = std::function<void(const WaveNotice&)>;
  // Schedules one DispatchOne() on the owning thread; called with no lock held.
  using Waker = std::function<void()>;

  explicit TNoticeWindow(Handler handler);
  ~TNoticeWindow();
  TNoticeWindow(const TNoticeWindow&) = delete;
  TNoticeWindow& operator=(const TNoticeWindow&) = delete;

  // Any thread.
  void Post(WaveNotice notice);

  // Owning thread: hand the first queued notice to the handler. False when none.
  bool DispatchOne();
  // Owning thread: dispatch until the queue is empty; returns how many ran.
  int DispatchAll();
  // Owning thread: wait up to `timeout` for the first notice of `kind`, take it out of the
  // queue (the others stay queued in their order) and return it without dispatching.
  std::optional<WaveNotice> Take(NoticeKind kind, std::chrono::milliseconds timeout);

  size_t Pending() const;

  // Hook used by the Qt layer; nullptr factory means manual dispatch.
  using WakerFactory = std::function<Waker(TNoticeWindow*)>;
  static void SetWakerFactory(WakerFactory factory);

 private:
  Handler FHandler;
  std::shared_ptr<struct NoticeState> FState;
};

}  // namespace lumi
