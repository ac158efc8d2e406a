// The program as a native Wayland client, on the compositor the test command starts
// (LUMI_E2E_WAYLAND names its socket, LUMI_E2E_WAYLAND_LOG its protocol log) with the private
// sound server playing a tone. A compositor lets no other client look at a window, so what
// the compositor saw is read from its protocol log, and the picture from the window's own
// rendering. Each test runs in a process of its own (one application object per process).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/AboutBox.h"
#include "app/CommandLine.h"
#include "app/DisplayProbe.h"
#include "app/MainForm.h"
#include "app/Program.h"
#include "displays/LumivaneAu.h"

extern char** environ;

using namespace lumi;

namespace {

const char kCaption[] = "Lumivane - V1.0.0.1 from Ardenholt";

std::string Var(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Runs the event loop until `done` holds or `ms` have passed.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  return true;
}

// How often the compositor was asked for `title` since the test began.
int TitlesSeen(const std::string& log, qint64 from, const QString& title) {
  QFile f(QString::fromStdString(log));
  if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) return 0;
  return static_cast<int>(f.readAll().count(("set_title(\"" + title + "\")").toUtf8()));
}

qint64 LogSize(const std::string& log) {
  QFile f(QString::fromStdString(log));
  return f.open(QIODevice::ReadOnly) ? f.size() : 0;
}

// Pixels of `image` inside `rect` within a small distance of `colour`.
int CountNear(const QImage& image, const QRect& rect, QRgb colour) {
  int n = 0;
  for (int y = rect.top(); y <= rect.bottom() && y < image.height(); ++y)
    for (int x = rect.left(); x <= rect.right() && x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
              std::abs(qBlue(p) - qBlue(colour)) <
          40)
        ++n;
    }
  return n;
}

// The longest the program may take to end once its window is closed or the session ends, in
// ms: a program that lingers after its window has gone looks hung to the session. In the
// address-sanitizer build the leak check at exit scans the whole heap first, which alone
// takes one to two seconds.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kCloseToExitMs = 5000;
#else
constexpr qint64 kCloseToExitMs = 2000;
#endif

// A steady stereo tone played into the test server's null sink while the object lives.
class Tone {
 public:
  Tone() {
    path = dir.filePath("tone.raw").toStdString();
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly)) return;
    for (int i = 0; i < 44100 * 30; ++i) {
      const double a = 2 * M_PI * (i % 100) / 100.0;
      const int16_t frame[2] = {static_cast<int16_t>(std::lround(12000 * std::sin(a))),
                                static_cast<int16_t>(std::lround(9000 * std::sin(a + 0.6)))};
      f.write(reinterpret_cast<const char*>(frame), sizeof frame);
    }
    f.close();
    // Spawned directly: the application object, which QProcess would want, belongs to the
    // program under test.
    const char* argv[] = {"pacat",
                          "--playback",
                          "--raw",
                          "--format=s16le",
                          "--rate=44100",
                          "--channels=2",
                          "--device=lumi_null",
                          "--latency-msec=20",
                          path.c_str(),
                          nullptr};
    if (posix_spawnp(&pid, "pacat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      pid = 0;
  }
  ~Tone() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  bool Playing() const { return pid > 0; }

 private:
  QTemporaryDir dir;
  std::string path;
  pid_t pid = 0;
};

class ProgramOnWayland : public ::testing::Test {
 protected:
  void SetUp() override {
    socket = Var("LUMI_E2E_WAYLAND");
    log = Var("LUMI_E2E_WAYLAND_LOG");
    ASSERT_FALSE(socket.empty()) << "LUMI_E2E_WAYLAND must name the test compositor's socket";
    ASSERT_FALSE(log.empty()) << "LUMI_E2E_WAYLAND_LOG must name its protocol log";
    ASSERT_FALSE(Var("PULSE_SERVER").empty()) << "PULSE_SERVER must name the test sound server";
    ASSERT_TRUE(config.isValid());
    logStart = LogSize(log);
  }

  // The environment of a user's Wayland session: no X server, nothing forced.
  void WaylandSession() {
    unsetenv("DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
  }

  std::string socket, log;
  qint64 logStart = 0;
  QTemporaryDir config;
};

// The whole program in this process, started as main() starts it: the display choice, then
// the program with its own application object and event loop.
TEST_F(ProgramOnWayland, RecordsShowsTheAboutBoxResizesAndEndsWithZeroFromClose) {
  WaylandSession();
  Tone tone;
  ASSERT_TRUE(tone.Playing());

  const TCommandLine command = ParseCommandLine({"Lumivane"});
  TDisplayEnvironment env = ReadDisplayEnvironment(command, [](const char* n) { return Var(n); });
  env.OpensWayland = [](const std::string& path) { return WaylandAnswers(path); };
  env.HasWaylandPlugin = HasWaylandPlugin;
  const TDisplayChoice choice = ChooseDisplay(env);
  ASSERT_EQ(choice.Problem, std::nullopt);
  ASSERT_EQ(choice.Platform, "wayland");
  setenv("QT_QPA_PLATFORM", choice.Platform.c_str(), 1);

  // The compositor's output scale (2 for a high-density screen): the window draws at it.
  const double scale = Var("LUMI_E2E_WAYLAND_SCALE").empty()
                           ? 1.0
                           : std::atof(Var("LUMI_E2E_WAYLAND_SCALE").c_str());
  double ratio = 0;
  QSize picture, logical;
  // A stand-in volume control that notes each start, to count them, and then runs under the
  // real one's name (a copy of sleep), as the program checks that name.
  QTemporaryDir bin;
  const QString starts = bin.filePath("starts");
  {
    QDir(bin.path()).mkdir("real");
    ASSERT_TRUE(QFile::copy("/bin/sleep", bin.filePath("real/pavucontrol")));
    QFile mixer(bin.filePath("pavucontrol"));
    ASSERT_TRUE(mixer.open(QIODevice::WriteOnly));
    mixer.write(("#!/bin/sh\necho $$ >> '" + starts + "'\nexec '" +
                 bin.filePath("real/pavucontrol") + "' 30\n")
                    .toLocal8Bit());
    mixer.close();
    mixer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  setenv("PATH", (bin.path() + ":" + QString::fromLocal8Bit(qgetenv("PATH"))).toLocal8Bit(), 1);
  auto startsSeen = [&] {
    QFile f(starts);
    return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QByteArrayList();
  };
  int mixersStarted = 0;

  std::string platform;
  bool titled = false, recorded = false, aboutOpened = false, aboutTitled = false;
  bool aboutClosed = false, square = false;
  int trace = 0;
  QSize displayAfterResize;
  QElapsedTimer closing;
  char arg0[] = "Lumivane";
  char* argv[] = {arg0, nullptr};
  int argc = 1;
  const int rc = RunProgram(argc, argv, command, [&](TFormMain& form) {
    platform = QGuiApplication::platformName().toStdString();
    titled = WaitUntil([&] { return TitlesSeen(log, logStart, kCaption) > 0; }, 5000);

    // Capture starts by itself: the trace (pale yellow on grey) in the display's own picture.
    const QRgb pale = qRgb(0xFF, 0xFF, 0xC0);
    recorded = WaitUntil(
        [&] {
          const QImage shot = form.Lumivane1->grab().toImage();
          trace = CountNear(shot, shot.rect(), pale);
          return trace > 100;
        },
        8000);
    ratio = form.devicePixelRatioF();
    picture = form.Lumivane1->grab().toImage().size();
    logical = form.Lumivane1->size();
    QDir().mkpath(LUMI_ARTIFACT_DIR);
    form.grab().save(QString(LUMI_ARTIFACT_DIR) +
                     QString("/main-window-wayland-x%1.png").arg(scale));

    // The About box: modal, so it is looked at and closed from within its own loop.
    QTimer::singleShot(0, [&] {
      aboutOpened = WaitUntil(
          [&] { return form.AboutBoxOrv1->isVisible() && form.AboutBoxOrv1->windowHandle(); },
          3000);
      aboutTitled = WaitUntil(
          [&] { return TitlesSeen(log, logStart, form.AboutBoxOrv1->windowTitle()) > 0; }, 3000);
      form.AboutBoxOrv1->OKButton->click();
    });
    form.HelpAbout->trigger();
    aboutClosed = !form.AboutBoxOrv1->isVisible();

    // A bigger window keeps the display square.
    form.resize(900, 640);
    square = WaitUntil(
        [&] {
          displayAfterResize = form.Lumivane1->size();
          return form.width() == 900 && displayAfterResize.width() == displayAfterResize.height() &&
                 displayAfterResize.width() > 345;
        },
        3000);

    // The volume control: started once; its window cannot be raised on Wayland, and a
    // second click starts no second one while it runs.
    form.ShowVolumeControls->trigger();
    WaitUntil([&] { return startsSeen().size() > 1; }, 3000);
    form.ShowVolumeControls->trigger();
    WaitUntil([] { return false; }, 500);
    mixersStarted = static_cast<int>(startsSeen().size()) - 1;

    closing.start();
    form.ButtonClose->click();
  });
  // Everything the program does on its way out but the end of the process itself: the
  // capture stopped, the window and the application object gone.
  const qint64 closeToReturn = closing.isValid() ? closing.elapsed() : -1;
  std::printf("close to the program's return: %lld ms\n", static_cast<long long>(closeToReturn));
  for (const QByteArray& pid : startsSeen())
    if (!pid.isEmpty()) ::kill(pid.toInt(), SIGTERM);

  EXPECT_EQ(rc, 0);
  EXPECT_GE(closeToReturn, 0) << "\"&Close\" was never clicked";
  EXPECT_LT(closeToReturn, kCloseToExitMs) << "the program lingered after its window closed";
  EXPECT_EQ(platform, "wayland");
  EXPECT_TRUE(titled) << "the compositor never got the title \"" << kCaption << "\"";
  EXPECT_TRUE(recorded) << "no trace: " << trace << " pale pixels";
  EXPECT_EQ(ratio, scale);
  EXPECT_EQ(picture, logical * scale) << "the display's picture is not drawn at the screen's scale";
  EXPECT_TRUE(aboutOpened);
  EXPECT_TRUE(aboutTitled) << "the compositor never got the About box's title";
  EXPECT_TRUE(aboutClosed);
  EXPECT_EQ(mixersStarted, 1);
  EXPECT_TRUE(square) << displayAfterResize.width() << " x " << displayAfterResize.height();
  QFile settings(config.filePath("Ardenholt/Lumivane.conf"));
  EXPECT_TRUE(settings.exists()) << "settings not saved at exit";
}

// The installed program as a user starts it in a Wayland session without an X server: it
// comes up as a Wayland client of its own accord, records, and a session's end (SIGTERM)
// closes it the normal way.
TEST_F(ProgramOnWayland, TheProgramStartsAsANativeClientAndRecords) {
  WaylandSession();
  int argc = 1;
  char arg0[] = "lumi_wayland_tests";
  char* argv[] = {arg0, nullptr};
  QCoreApplication app(argc, argv);
  Tone tone;
  ASSERT_TRUE(tone.Playing());
  QProcess program;
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(LUMI_BINARY, {});
  ASSERT_TRUE(program.waitForStarted(5000));

  EXPECT_TRUE(WaitUntil([&] { return TitlesSeen(log, logStart, kCaption) > 0; }, 10000))
      << "no window on the compositor; output: " << program.readAll().toStdString();
  // Its recording stream, on the server, belongs to this process.
  const QString pid = QString::number(program.processId());
  QString outputs;
  EXPECT_TRUE(WaitUntil(
      [&] {
        QProcess pactl;
        pactl.start("pactl", {"list", "source-outputs"});
        pactl.waitForFinished(3000);
        outputs = QString::fromLocal8Bit(pactl.readAllStandardOutput());
        return outputs.contains("application.process.id = \"" + pid + "\"");
      },
      8000))
      << outputs.toStdString();
  ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();

  QElapsedTimer clock;
  clock.start();
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(10000));
  const qint64 exit = clock.elapsed();
  std::printf("SIGTERM to exit: %lld ms\n", static_cast<long long>(exit));
  EXPECT_LT(exit, kCloseToExitMs) << "the program lingered after the end of the session";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

}  // namespace
