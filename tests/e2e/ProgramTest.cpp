// The real program as a user runs it: started under an X server with the private sound
// server playing a tone; checked from outside through a screenshot, the settings file and
// the process; then closed through its window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramRun.h"  // after Qt: Xlib's macros clash with Qt's headers

namespace {

using namespace lumi::e2e;

// How many clients of the sound server belong to process `pid`, as `pactl list clients`
// reports them; -1 when pactl cannot be run.
int ServerClientsOf(qint64 pid) {
  QProcess pactl;
  pactl.start("pactl", {"list", "clients"});
  if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) return -1;
  const QString pattern = QString("application\\.process\\.id = \"%1\"").arg(pid);
  return int(QString::fromUtf8(pactl.readAllStandardOutput()).count(QRegularExpression(pattern)));
}

// The names of process `pid`'s threads, one per thread.
QStringList ThreadNamesOf(qint64 pid) {
  QStringList names;
  const QDir tasks(QString("/proc/%1/task").arg(pid));
  for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(t + "/comm"));
    if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll()).trimmed();
  }
  return names;
}

TEST(Program, CapturesByItselfShowsTheSoundAndSavesColoursOnClose) {
  const char* display = nullptr;
  Display* dpy = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestServers(display, dpy));

  QTemporaryDir config;
  QProcess program;
  RunOnX(program, display, config.path());

  // A steady stereo tone (left leads right), played for the whole test.
  QTemporaryDir toneDir;
  const QString tonePath = toneDir.filePath("tone.raw");
  {
    std::vector<int16_t> samples;
    for (int i = 0; i < 44100 * 20; ++i) {
      const double a = 2 * M_PI * (i % 100) / 100.0;
      samples.push_back(static_cast<int16_t>(std::lround(12000 * std::sin(a))));
      samples.push_back(static_cast<int16_t>(std::lround(9000 * std::sin(a + 0.6))));
    }
    ASSERT_NO_FATAL_FAILURE(WriteRawSamples(tonePath, samples));
  }
  QProcess tone;
  ASSERT_NO_FATAL_FAILURE(PlayIntoNullSink(tone, tonePath, 20));

  QElapsedTimer clock;
  clock.start();
  Window w = 0;
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(program, dpy, w));
  std::printf("window on screen after %lld ms\n", static_cast<long long>(clock.elapsed()));

  // Capture starts by itself; wait (bounded) until the sound shows: a trace (pale yellow) on
  // the X–Y display, bars on the meter and a bright green LED.
  const QRgb pale = qRgb(0xFF, 0xFF, 0xC0);
  QImage shot;
  int trace = 0, bars = 0, led = 0;
  while (clock.elapsed() < 8000) {
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
    shot = Screenshot(dpy, w);
    ASSERT_FALSE(shot.isNull());
    const int menu = shot.height() - 425;
    trace = CountNear(shot, QRect(9, menu + 9, 340, 340), pale);
    bars = CountNear(shot, QRect(536, menu + 9, 31, 190), pale);
    led = CountNear(shot, QRect(465, menu + 222, 30, 30), qRgb(0, 0xFF, 0));
    if (trace > 100 && bars > 400 && led > 20) break;
    QThread::msleep(100);
  }
  std::printf("sound on screen after %lld ms\n", static_cast<long long>(clock.elapsed()));
  const QString artifacts = ArtifactDir();
  shot.save(artifacts + "/main-window.png");
  EXPECT_GT(trace, 100) << "no trace";
  EXPECT_GT(bars, 400) << "no level bars";
  EXPECT_GT(led, 20) << "LED not lit";
  ASSERT_EQ(program.state(), QProcess::Running);

  // Recording and following the inputs share one connection to the server and one thread.
  EXPECT_EQ(ServerClientsOf(program.processId()), 1);
  const QStringList threads = ThreadNamesOf(program.processId());
  EXPECT_EQ(threads.filter(QRegularExpression("^lumi-capture$|threaded-ml|^pulse")).size(), 1)
      << threads.join(", ").toStdString();

  const qint64 exit = CloseAndTimeExit(dpy, w, program);
  ASSERT_GE(exit, 0) << "the program did not end after its window closed";
  EXPECT_LT(exit, kCloseToExitMs) << "the program lingered after its window closed";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  const QString output = QString::fromLocal8Bit(program.readAll());
  EXPECT_FALSE(output.contains("Error")) << output.toStdString();

  QFile settings(config.filePath("Ardenholt/Lumivane.conf"));
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << "settings not saved at exit";
  // The colours and nothing else: the extras, untouched, stay out of the file.
  EXPECT_EQ(settings.readAll().toStdString(),
            "ColourBackground=dword:00404040\nColourGrid=dword:0000ff00\n"
            "ColourTrace=dword:00c0ffff\n");

  tone.kill();
  tone.waitForFinished(3000);
  XCloseDisplay(dpy);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
