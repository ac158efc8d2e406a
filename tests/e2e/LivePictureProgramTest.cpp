// The real program with the live picture on, as a user who turned it on runs it: a
// music-like signal (a chord panned across the stereo field, a wide, quieter haze of
// unrelated noise on both sides) played into the private server; the window's picture read
// back from the X server and kept as the README's second screenshot.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "ProgramRun.h"  // after Qt: Xlib's macros clash with Qt's headers

namespace {

using namespace lumi::e2e;

// Twenty seconds of a chord (A3, C#4, E4 and A4, each at its own place between left and
// right, swelling and fading like held notes) over a wide haze of noise.
std::vector<int16_t> Music() {
  const double notes[] = {220.0, 277.18, 329.63, 440.0};
  const double pans[] = {0.5, 0.2, 0.8, 0.45};  // 0 left, 1 right
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 900.0);
  std::vector<int16_t> out;
  out.reserve(44100 * 20 * 2);
  for (int i = 0; i < 44100 * 20; ++i) {
    const double t = i / 44100.0;
    double l = 0, r = 0;
    for (int n = 0; n < 4; ++n) {
      const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * (0.3 + 0.11 * n) * t + n);
      const double v = 2600 * swell * std::sin(2 * M_PI * notes[n] * t);
      l += v * std::cos(pans[n] * M_PI / 2);
      r += v * std::sin(pans[n] * M_PI / 2);
    }
    l += noise(random);
    r += noise(random);
    out.push_back(static_cast<int16_t>(std::clamp(l, -32767.0, 32767.0)));
    out.push_back(static_cast<int16_t>(std::clamp(r, -32767.0, 32767.0)));
  }
  return out;
}

TEST(ProgramLivePicture, AMusicLikeSignalIsABrightCoreInAFaintHaze) {
  const char* display = nullptr;
  Display* dpy = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestServers(display, dpy));

  // The user turned the live picture on in an earlier run.
  QTemporaryDir config;
  ASSERT_NO_FATAL_FAILURE(WriteEarlierSettings(config, "LivePicture=dword:00000001\n"));
  QTemporaryDir toneDir;
  const QString music = toneDir.filePath("music.raw");
  ASSERT_NO_FATAL_FAILURE(WriteRawSamples(music, Music()));
  QProcess tone;
  ASSERT_NO_FATAL_FAILURE(PlayIntoNullSink(tone, music));

  QProcess program;
  RunOnX(program, display, config.path());
  QElapsedTimer clock;
  clock.start();
  Window w = 0;
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(program, dpy, w));

  // Saturated trace colour where the chord's notes overlap most, a blend between background
  // and trace colour around it: the picture, not a line.
  const QRgb back = qRgb(0x40, 0x40, 0x40), trace = qRgb(0xFF, 0xFF, 0xC0), grid = qRgb(0, 0xFF, 0);
  QImage shot;
  int saturated = 0, blended = 0;
  while (clock.elapsed() < 10000) {
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
    shot = Screenshot(dpy, w);
    ASSERT_FALSE(shot.isNull());
    const QRect area(9, shot.height() - 425 + 9, 340, 340);
    saturated = CountNear(shot, area, trace);
    blended = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) {
        const QRgb p = shot.pixel(x, y);
        // Between the two colours on every channel, and neither of them nor the grid.
        const bool between = qRed(p) > qRed(back) + 8 && qRed(p) < qRed(trace) - 8 &&
                             qBlue(p) >= qBlue(back) && qBlue(p) <= qBlue(trace);
        if (between && p != grid) ++blended;
      }
    // A second and a half in, the picture has built up over several afterglows.
    if (saturated > 30 && blended > 2000 && clock.elapsed() > 2500) break;
    QThread::msleep(100);
  }
  const QString artifacts = ArtifactDir();
  shot.save(artifacts + "/live-picture.png");
  EXPECT_GT(saturated, 30) << "no bright core";
  EXPECT_GT(blended, 2000) << "no haze around it";

  const qint64 exit = CloseAndTimeExit(dpy, w, program);
  ASSERT_GE(exit, 0) << "the program did not end after its window closed";
  EXPECT_LT(exit, kCloseToExitMs) << "the program lingered after its window closed";
  EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
  tone.kill();
  tone.waitForFinished(3000);
  XCloseDisplay(dpy);
}

}  // namespace
