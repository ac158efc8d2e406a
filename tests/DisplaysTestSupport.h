#pragma once
// Helpers for the drawn-control tests: a parent window on the offscreen platform and a way
// to let queued paints happen.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>

namespace lumi::test {

// Delivers posted events (update requests among them) until `done` holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Delivers events for `ms` milliseconds, whatever comes.
inline void PumpFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Delivers what is queued now, a few rounds, without waiting for anything in particular.
inline void PumpPending() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace lumi::test
