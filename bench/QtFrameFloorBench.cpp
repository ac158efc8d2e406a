// What one frame costs the window thread before any drawing of ours: Qt's event loop woken
// by a 60 Hz precise timer, and the two ways to put a picture of the X-Y display's size on
// screen (a widget repaint through Qt's repaint manager, or a window's own backing store
// flushed directly). Each iteration is one frame; the CPU column is the window thread's CPU
// per frame, the real-time column the frame period. Arguments: the picture's side in pixels
// (342 at the default window size, about 1,000 maximised on 1,920 x 1,080) and the share of
// its width that changes each frame, in percent (a streak, or a cloud that fills it).
//
// Meaningful on a real display only: run it on the X server or the Wayland compositor the
// program runs on, e.g. DISPLAY=:0 QT_QPA_PLATFORM=xcb build/bench/QtFrameFloorBench. With
// the offscreen platform nothing reaches a screen and only the event loop is measured.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QExposeEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <functional>

#include "bench/QtBenchmarkMain.h"

namespace {

constexpr int kPeriodMs = 16;

// The picture every mode shows: a grey square with a moving streak in a band of columns
// that is redrawn every frame, as a stored image.
struct Picture {
  QImage Image;
  QRect Band;
  int Frame = 0;
  Picture(int side, int bandPercent) : Image(side, side, QImage::Format_RGB32) {
    Image.fill(QColor(0x40, 0x40, 0x40));
    const int width = std::max(1, side * bandPercent / 100);
    Band = QRect((side - width) / 2, 0, width, side);
  }
  // The part that changed.
  QRect Step() {
    ++Frame;
    const int side = Image.width();
    QPainter p(&Image);
    p.fillRect(Band, QColor(0x40, 0x40, 0x40));
    p.setPen(QColor(0xFF, 0xFF, 0xC0));
    p.drawLine(side / 2, 10 + Frame % 50, side / 2, side - 10 - Frame % 50);
    return Band;
  }
};

class PictureWidget : public QWidget {
 public:
  explicit PictureWidget(Picture& picture, QWidget* parent) : QWidget(parent), P(picture) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  std::function<void()> Painted;

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.drawImage(e->rect(), P.Image, e->rect());
    if (Painted) Painted();
  }

 private:
  Picture& P;
};

class PictureWindow : public QWindow {
 public:
  explicit PictureWindow(Picture& picture) : P(picture), Store(this) {
    setSurfaceType(QSurface::RasterSurface);
  }
  void Flush(const QRect& r) {
    if (!isExposed()) return;
    Store.beginPaint(r);
    QPainter p(Store.paintDevice());
    p.drawImage(r, P.Image, r);
    p.end();
    Store.endPaint();
    Store.flush(r);
  }

 protected:
  void resizeEvent(QResizeEvent*) override { Store.resize(size()); }
  void exposeEvent(QExposeEvent*) override { Flush(QRect(QPoint(), size())); }

 private:
  Picture& P;
  QBackingStore Store;
};

enum class Mode { Timer, WidgetRepaint, BackingStoreFlush };

void BM_Frame(benchmark::State& state, Mode mode) {
  const int side = static_cast<int>(state.range(0));
  Picture picture(side, static_cast<int>(state.range(1)));
  QWidget top;
  top.resize(side + 250, side + 80);
  int shown = 0;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(kPeriodMs);
  switch (mode) {
    case Mode::Timer:
      QObject::connect(&timer, &QTimer::timeout, [&] {
        picture.Step();
        ++shown;
      });
      break;
    case Mode::WidgetRepaint: {
      auto* w = new PictureWidget(picture, &top);
      w->setGeometry(9, 9, side, side);
      w->Painted = [&] { ++shown; };
      QObject::connect(&timer, &QTimer::timeout, [&, w] { w->update(picture.Step()); });
      break;
    }
    case Mode::BackingStoreFlush: {
      auto* window = new PictureWindow(picture);
      QWidget* box = QWidget::createWindowContainer(window, &top);
      box->setGeometry(9, 9, side, side);
      QObject::connect(&timer, &QTimer::timeout, [&, window] {
        window->Flush(picture.Step());
        ++shown;
      });
      break;
    }
  }
  top.show();
  timer.start();
  // Settle: the window mapped and a few frames shown before counting.
  QElapsedTimer settle;
  settle.start();
  while (shown < 10 && settle.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (shown < 10) {
    state.SkipWithError("no frames are shown: is there a display?");
    return;
  }
  for (auto _ : state) {
    const int target = shown + 1;
    while (shown < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  state.counters["frames/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"side", "changed%"});
  b->Args({342, 29})->Args({342, 100})->Args({1000, 100});
  b->MinTime(3.0)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_Frame, timer_only, Mode::Timer)->Args({342, 29})->MinTime(3.0)->UseRealTime();
BENCHMARK_CAPTURE(BM_Frame, widget_repaint, Mode::WidgetRepaint)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Frame, backing_store_flush, Mode::BackingStoreFlush)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  return lumi::bench::RunQtBenchmarks(argc, argv, lumi::bench::TScreen::AsQtPicks);
}
