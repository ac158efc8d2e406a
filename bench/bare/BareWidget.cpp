// The floor a live picture is measured against: a bare Qt widget of SIDE × SIDE pixels that
// repaints the whole of a stored picture 60 times a second (a precise 16/17 ms timer), with
// nothing of ours in it. bench/live_ab.py runs it beside the real program under the same
// Xvfb and server, and reads its CPU from /proc as it reads the program's.
//
//   BareWidget [SIDE]      (342 by default; about 1,000 for a maximised window)
//
// Every picture differs from the one before in every pixel (a grey that steps), so that
// the whole square goes to the screen each time, as a live picture that fills it does.
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace {

class Picture : public QWidget {
 public:
  explicit Picture(int side) : Image(side, side, QImage::Format_RGB32) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(side, side);
  }
  void Step() {
    ++Frame;
    const int v = 0x30 + Frame % 32;
    Image.fill(QColor(v, v, v));
    update();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.drawImage(e->rect(), Image, e->rect());
  }

 private:
  QImage Image;
  int Frame = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int side = argc > 1 ? std::clamp(std::atoi(argv[1]), 16, 4096) : 342;
  QWidget top;
  top.setWindowTitle("BareWidget");
  top.resize(side + 250, side + 80);
  auto* picture = new Picture(side);
  picture->setParent(&top);
  picture->move(9, 9);
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  int due = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    picture->Step();
    // 16 and 17 ms in turn: 60 pictures a second on average.
    timer.start(++due % 3 == 0 ? 16 : 17);
  });
  top.show();
  timer.start(16);
  return app.exec();
}
