// The real program with correlation by frequency on, as a user who turned it on runs it: a
// mix whose bass was recorded out of phase (50 and 100 Hz, the right inverted) under mids in
// phase and a haze of unrelated noise on top, played into the private server; the bars read
// back from the X server and kept as the README's screenshot of them.
#include <gtest/gtest.h>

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

std::vector<int16_t> Mix() {
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 700.0);
  std::vector<int16_t> out;
  out.reserve(44100 * 20 * 2);
  for (int i = 0; i < 44100 * 20; ++i) {
    const double t = i / 44100.0;
    const double bass = 7000 * std::sin(2 * M_PI * 50 * t) + 5000 * std::sin(2 * M_PI * 100 * t);
    const double mids = 3500 * std::sin(2 * M_PI * 440 * t) + 2500 * std::sin(2 * M_PI * 880 * t) +
                        2000 * std::sin(2 * M_PI * 1760 * t);
    const double l = bass + mids + noise(random);
    const double r = -bass + mids + noise(random);
    out.push_back(static_cast<int16_t>(std::clamp(l, -32767.0, 32767.0)));
    out.push_back(static_cast<int16_t>(std::clamp(r, -32767.0, 32767.0)));
  }
  return out;
}

TEST(ProgramBandCorrelation, AnOutOfPhaseBassShowsRedUnderGreenMids) {
  const char* display = nullptr;
  Display* dpy = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestServers(display, dpy));

  // The user turned the strip and the bars on in an earlier run.
  QTemporaryDir config;
  ASSERT_NO_FATAL_FAILURE(WriteEarlierSettings(
      config, "ShowCorrelation=dword:00000001\nBandCorrelation=dword:00000001\n"));
  QTemporaryDir toneDir;
  const QString mix = toneDir.filePath("mix.raw");
  ASSERT_NO_FATAL_FAILURE(WriteRawSamples(mix, Mix()));
  QProcess tone;
  ASSERT_NO_FATAL_FAILURE(PlayIntoNullSink(tone, mix));

  QProcess program;
  RunOnX(program, display, config.path());
  QElapsedTimer clock;
  clock.start();
  Window w = 0;
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(program, dpy, w));

  // The bars sit below the strip across the left of the window: red bars down in the bass
  // columns (left), green bars up in the mids' (middle).
  const QRgb red = qRgb(0xFF, 0, 0), green = qRgb(0x40, 0xD0, 0x40);
  QImage shot;
  int redBass = 0, greenMids = 0, redMids = 0;
  while (clock.elapsed() < 10000) {
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
    shot = Screenshot(dpy, w);
    ASSERT_FALSE(shot.isNull());
    const int top = shot.height() - 425;
    // Under the display (285 pixels at this size) and the strip: the lower part of the
    // client area, left of the controls. The bass bands are the first three tenths of it.
    const QRect bars(8, top + 343, 290, 70);
    const QRect bass(bars.left(), bars.top(), bars.width() * 3 / 10, bars.height());
    const QRect mids(bars.left() + bars.width() * 4 / 10, bars.top(), bars.width() * 3 / 10,
                     bars.height());
    redBass = CountNear(shot, bass, red);
    greenMids = CountNear(shot, mids, green);
    redMids = CountNear(shot, mids, red);
    if (redBass > 150 && greenMids > 150 && clock.elapsed() > 2000) break;
    QThread::msleep(100);
  }
  const QString artifacts = ArtifactDir();
  shot.save(artifacts + "/band-correlation.png");
  EXPECT_GT(redBass, 150) << "no red bars where the bass is";
  EXPECT_GT(greenMids, 150) << "no green bars where the mids are";
  EXPECT_EQ(redMids, 0) << "red among the mids";

  ASSERT_NO_FATAL_FAILURE(CloseAndEnd(dpy, w, program, tone));
}

}  // namespace
