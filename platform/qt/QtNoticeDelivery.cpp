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
  bool event(QEvent* e) override {
    if (e->type() != kNoticeEvent) return QObject::event(e);
    FWindow->DispatchOne();
    return true;
  }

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
