#include "platform/qt/QtNoticeDelivery.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <memory>

#include "platform/NoticeWindow.h"

namespace lumi {

namespace {

const QEvent::Type kNoticeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class NoticeReceiver : public QObject {
 public:
  explicit NoticeReceiver(TNoticeWindow* window) : FWindow(window) {}

 protected:
  // Only our own events come here. The event was made on the capture thread; its fields are
  // left to Qt, and DispatchOne takes the lock the poster held, which orders the two threads
  // for the thread sanitizer too (it cannot see Qt's own queue lock).
  void customEvent(QEvent*) override { FWindow->DispatchOne(); }

 private:
  TNoticeWindow* FWindow;
};

}  // namespace

void InstallQtNoticeDelivery() {
  TNoticeWindow::SetWakerFactory([](TNoticeWindow* window) -> TNoticeWindow::Waker {
    // Lives on the creating thread; deleting it there also discards its pending events.
    std::shared_ptr<NoticeReceiver> receiver(new NoticeReceiver(window));
    return [receiver] { QCoreApplication::postEvent(receiver.get(), new QEvent(kNoticeEvent)); };
  });
}

void RemoveQtNoticeDelivery() {
  TNoticeWindow::SetWakerFactory(nullptr);
}

}  // namespace lumi
