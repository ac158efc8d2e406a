// The real program with the loudness panel on, as a user who turned it on runs it: a 1 kHz
// tone around -23 dBFS whose level swells and fades by a few dB every five seconds, played
// into the private server; the panel read back from the X server, in the EBU target's green,
// and kept as the README's screenshot of it.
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

TEST(ProgramLoudness, APanelOfATrendAroundTheTarget) {
  const char* display = nullptr;
  Display* dpy = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestServers(display, dpy));

  // The user turned the panel on in an earlier run.
  QTemporaryDir config;
  ASSERT_NO_FATAL_FAILURE(WriteEarlierSettings(config, "Loudness=dword:00000001\n"));
  QTemporaryDir toneDir;
  const QString tonePath = toneDir.filePath("tone.raw");
  ASSERT_NO_FATAL_FAILURE(WriteRawSamples(tonePath, SwellingTone()));
  QProcess tone;
  ASSERT_NO_FATAL_FAILURE(PlayIntoNullSink(tone, tonePath));

  QProcess program;
  RunOnX(program, display, config.path());
  QElapsedTimer clock;
  clock.start();
  Window w = 0;
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(program, dpy, w));

  // The panel spans the left column under the display (307 pixels at this size): green
  // figures and graph where the sound is on target, amber where it swells above it.
  const QRgb green = qRgb(0x40, 0xD0, 0x40), amber = qRgb(0xFF, 0xD0, 0x00);
  QImage shot;
  int greens = 0, ambers = 0;
  while (clock.elapsed() < 15000) {
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
    shot = Screenshot(dpy, w);
    ASSERT_FALSE(shot.isNull());
    const int top = shot.height() - 425;
    const QRect panel(8, top + 321, 342, 88);
    greens = CountNear(shot, panel, green);
    ambers = CountNear(shot, panel, amber);
    if (greens > 150 && ambers > 20 && clock.elapsed() > 10000) break;
    QThread::msleep(100);
  }
  const QString artifacts = QString(LUMI_ARTIFACT_DIR);
  QDir().mkpath(artifacts);
  shot.save(artifacts + "/loudness.png");
  EXPECT_GT(greens, 150) << "nothing on target";
  EXPECT_GT(ambers, 20) << "no swell above the target";

  CloseWindow(dpy, w);
  ASSERT_TRUE(program.waitForFinished(5000)) << "the program did not end after its window closed";
  EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
  tone.kill();
  tone.waitForFinished(3000);
  XCloseDisplay(dpy);
}

}  // namespace
