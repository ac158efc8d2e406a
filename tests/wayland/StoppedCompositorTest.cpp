// The built program in a Wayland session whose compositor has stopped (SIGSTOP): its socket
// is still there and takes connections, but nothing answers. The program must not wait for
// it: with DISPLAY set its window opens on that X server (XWayland in a real session),
// without it one line says why and the program ends with status 1, in both cases within
// two seconds. A compositor of the test's own is started and stopped here (with
// scripts/weston-server.sh), beside the X server the test command names in LUMI_E2E_DISPLAY.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "X11Window.h"  // after Qt: Xlib's macros clash with Qt's headers

namespace {

using namespace lumi::e2e;

constexpr qint64 kBoundMs = 2000;

class StoppedCompositor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QProcess start;
    start.start("bash",
                {QString(LUMI_SOURCE_DIR) + "/scripts/weston-server.sh", "start", dir.path(), "1"});
    ASSERT_TRUE(start.waitForFinished(30000));
    ASSERT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
    const QString out = QString::fromLocal8Bit(start.readAllStandardOutput());
    const auto m = QRegularExpression("LUMI_E2E_WAYLAND=(\\S+)").match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    socket = m.captured(1);
    QFile pidFile(dir.filePath("weston.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    pid = pidFile.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    stopped = true;
  }

  void TearDown() override {
    if (stopped) ::kill(pid, SIGCONT);
    QProcess::execute("bash",
                      {QString(LUMI_SOURCE_DIR) + "/scripts/weston-server.sh", "stop", dir.path()});
  }

  // A Wayland session on the stopped compositor: WAYLAND_DISPLAY names its socket in the
  // runtime directory; DISPLAY and the platform as each test sets them.
  QProcessEnvironment Session() const {
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    env.insert("XDG_SESSION_TYPE", "wayland");
    env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    env.insert("WAYLAND_DISPLAY", "lumi-wayland");
    env.insert("XDG_CONFIG_HOME", config.path());
    return env;
  }

  int argc = 1;
  char arg0[32] = "lumi_wayland_tests";
  char* argv[2] = {arg0, nullptr};
  QCoreApplication app{argc, argv};
  QTemporaryDir dir, config;
  QString socket;
  pid_t pid = 0;
  bool stopped = false;
};

TEST_F(StoppedCompositor, WithDISPLAYTheWindowOpensOnX11) {
  const char* display = std::getenv("LUMI_E2E_DISPLAY");
  ASSERT_TRUE(display && *display) << "LUMI_E2E_DISPLAY must name the test X server";
  Display* dpy = XOpenDisplay(display);
  ASSERT_NE(dpy, nullptr) << "cannot reach X server " << display;
  ASSERT_EQ(FindProgramWindow(dpy), 0u) << "a window of the program is already there";

  QProcess program;
  auto env = Session();
  env.insert("DISPLAY", display);
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer clock;
  clock.start();
  program.start(LUMI_BINARY, {});
  ASSERT_TRUE(program.waitForStarted(5000));
  // Waited for longer than the bound, so that a slow start shows how slow it was.
  Window w = 0;
  while (!(w = FindProgramWindow(dpy)) && program.state() == QProcess::Running &&
         clock.elapsed() < 15000)
    QThread::msleep(10);
  const qint64 shown = clock.elapsed();
  std::printf("window on X11 after %lld ms\n", static_cast<long long>(shown));
  ASSERT_NE(w, 0u) << "no window after " << shown
                   << " ms; output: " << program.readAll().toStdString();
  EXPECT_LT(shown, kBoundMs);

  CloseWindow(dpy, w);
  ASSERT_TRUE(program.waitForFinished(5000)) << "the program did not end after its window closed";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
  XCloseDisplay(dpy);
}

TEST_F(StoppedCompositor, WithoutDISPLAYOneLineSaysWhyAndTheStatusIsOne) {
  struct Case {
    const char* what;
    const char* platform;  // QT_QPA_PLATFORM, "" for none
    std::string line;
  };
  const Case cases[] = {
      {"the session's choice", "",
       "lumivane: cannot open a display: the Wayland compositor \"lumi-wayland\" does not "
       "answer, and DISPLAY is not set (no X server to connect to)\n"},
      {"Wayland asked for", "wayland",
       "lumivane: cannot open a display: the Wayland compositor \"lumi-wayland\" does not "
       "answer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QProcess program;
    auto env = Session();
    if (*c.platform) env.insert("QT_QPA_PLATFORM", c.platform);
    program.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    program.start(LUMI_BINARY, {});
    const bool ended = program.waitForFinished(15000);
    const qint64 took = clock.elapsed();
    std::printf("%s: ended after %lld ms\n", c.what, static_cast<long long>(took));
    if (!ended) {
      program.kill();
      program.waitForFinished(3000);
    }
    ASSERT_TRUE(ended) << "still running after " << took << " ms";
    EXPECT_LT(took, kBoundMs);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardError().toStdString(), c.line);
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "");
  }
}

}  // namespace
