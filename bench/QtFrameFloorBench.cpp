// What one frame costs the window thread before any drawing of ours: Qt's event loop woken
// by a 60 Hz precise timer, and the two ways to put a picture of the X-Y display's size on
// screen (a widget repaint through Qt's repaint manager, or a window's own backing store
// flushed directly). Each iteration is one frame; the CPU column is the window thread's CPU
// per frame, the real-time column the frame period.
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
#include <functional>
#include <memory>

namespace {

constexpr int kSide = 342;  // the X-Y display at the default window size
constexpr int kPeriodMs = 16;

// The picture every mode shows: a grey square with a moving streak, as a stored image.
struct Picture {
  QImage Image{kSide, kSide, QImage::Format_RGB32};
  int Frame = 0;
  Picture() { Image.fill(QColor(0x40, 0x40, 0x40)); }
  // The streak's column band, the part that changed.
  QRect Step() {
    ++Frame;
    QPainter p(&Image);
    p.fillRect(QRect(120, 0, 100, kSide), QColor(0x40, 0x40, 0x40));
    p.setPen(QColor(0xFF, 0xFF, 0xC0));
    p.drawLine(kSide / 2, 10 + Frame % 50, kSide / 2, kSide - 10 - Frame % 50);
    return QRect(120, 0, 100, kSide);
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
  Picture picture;
  QWidget top;
  top.resize(kSide + 250, kSide + 80);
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
      w->setGeometry(9, 9, kSide, kSide);
      w->Painted = [&] { ++shown; };
      QObject::connect(&timer, &QTimer::timeout, [&, w] { w->update(picture.Step()); });
      break;
    }
    case Mode::BackingStoreFlush: {
      auto* window = new PictureWindow(picture);
      QWidget* box = QWidget::createWindowContainer(window, &top);
      box->setGeometry(9, 9, kSide, kSide);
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

BENCHMARK_CAPTURE(BM_Frame, timer_only, Mode::Timer)->MinTime(3.0)->UseRealTime();
BENCHMARK_CAPTURE(BM_Frame, widget_repaint, Mode::WidgetRepaint)->MinTime(3.0)->UseRealTime();
BENCHMARK_CAPTURE(BM_Frame, backing_store_flush, Mode::BackingStoreFlush)
    ->MinTime(3.0)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
