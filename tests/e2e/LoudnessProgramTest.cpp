// The real program as a user turns its loudness panel on from the Show menu: a 1 kHz tone
// around -23 dBFS whose level swells and fades by a few dB every five seconds, played into
// the private server; the panel read back from the X server, in the EBU target's green where
// the sound is on target and amber where it swells above, and kept as the README's
// screenshot of it. A click on the panel starts it again: the graph is empty at once.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <vector>

#include "ProgramRun.h"  // after Qt: Xlib's macros clash with Qt's headers

namespace {

using namespace lumi::e2e;

std::vector<int16_t> SwellingTone() {
  std::vector<int16_t> out;
  out.reserve(44100 * 30 * 2);
  for (int i = 0; i < 44100 * 30; ++i) {
    const double t = i / 44100.0;
    const double dBFS = -23.0 + 5.0 * std::sin(2 * M_PI * t / 5.0);
    const double v = 32768.0 * std::pow(10.0, dBFS / 20.0) * std::sin(2 * M_PI * 1000.0 * t);
    out.push_back(static_cast<int16_t>(std::lround(v)));
    out.push_back(static_cast<int16_t>(std::lround(v)));
  }
  return out;
}

TEST(ProgramLoudness, TurnedOnFromTheMenuItReadsTheTargetAndAClickStartsItAgain) {
  const char* display = nullptr;
  Display* dpy = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestServers(display, dpy));
  QTemporaryDir config;
  QTemporaryDir toneDir;
  const QString tonePath = toneDir.filePath("tone.raw");
  ASSERT_NO_FATAL_FAILURE(WriteRawSamples(tonePath, SwellingTone()));
  QProcess tone;
  ASSERT_NO_FATAL_FAILURE(PlayIntoNullSink(tone, tonePath));

  QProcess program;
  RunOnX(program, display, config.path());
  Window w = 0;
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(program, dpy, w));
  // Show: Volume controls..., the strip, whole buffer, bearings, gain, live picture, (the
  // afterglow, greyed out while the live picture is off), the bars, then "Loudness".
  ASSERT_NO_FATAL_FAILURE(ChooseShowItem(display, dpy, w, 8, config, "Loudness=dword:00000001"));
  QElapsedTimer clock;
  clock.start();

  // The panel spans the left column under the display (307 pixels at this size); its graph
  // is the lower part.
  const QRgb green = qRgb(0x40, 0xD0, 0x40), amber = qRgb(0xFF, 0xD0, 0x00);
  auto panel = [](const QImage& shot) { return QRect(8, shot.height() - 425 + 321, 342, 88); };
  auto graph = [&](const QImage& shot) {
    const QRect p = panel(shot);
    return QRect(p.left(), p.bottom() - 34, p.width(), 32);
  };
  QImage shot;
  int greens = 0, ambers = 0;
  while (clock.elapsed() < 15000) {
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
    shot = Screenshot(dpy, w);
    ASSERT_FALSE(shot.isNull());
    greens = CountNear(shot, panel(shot), green);
    ambers = CountNear(shot, panel(shot), amber);
    if (greens > 150 && ambers > 20 && clock.elapsed() > 10000) break;
    QThread::msleep(100);
  }
  const QString artifacts = ArtifactDir();
  shot.save(artifacts + "/loudness.png");
  EXPECT_GT(greens, 150) << "nothing on target";
  EXPECT_GT(ambers, 20) << "no swell above the target";
  const int drawn = CountNear(shot, graph(shot), green) + CountNear(shot, graph(shot), amber);
  ASSERT_GT(drawn, 100) << "no history in the graph";

  // A click on the panel: the history starts again, so the graph is empty at once.
  const QRect p = panel(shot);
  ASSERT_TRUE(Xdotool(display,
                      {"mousemove", "--window", QString::number(w), QString::number(p.center().x()),
                       QString::number(p.center().y()), "click", "1"}));
  clock.restart();
  int left = drawn;
  while (clock.elapsed() < 1000 && left > 10) {
    QThread::msleep(50);
    shot = Screenshot(dpy, w);
    left = CountNear(shot, graph(shot), green) + CountNear(shot, graph(shot), amber);
  }
  EXPECT_LE(left, 10) << "the click did not start the loudness again";

  ASSERT_NO_FATAL_FAILURE(CloseAndEnd(dpy, w, program, tone));
}

}  // namespace
