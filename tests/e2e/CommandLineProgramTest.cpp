// The built program's command line, run as a user would: with no display at all, and with
// the display named on the command line alone.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>

#include "X11Window.h"  // after Qt: Xlib's macros clash with Qt's headers

namespace {

using namespace lumi::e2e;

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

// Runs the program with `args` where no display can be reached: none named, or only a
// Wayland compositor that is not there (`wayland`).
Outcome WithoutADisplay(const QStringList& args, const QString& wayland = {}) {
  QProcess p;
  auto env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
    env.remove(name);
  QTemporaryDir runtime;
  if (!wayland.isEmpty()) {
    env.insert("WAYLAND_DISPLAY", wayland);
    env.insert("XDG_RUNTIME_DIR", runtime.path());
  }
  p.setProcessEnvironment(env);
  p.start(LUMI_BINARY, args);
  Outcome r;
  if (!p.waitForFinished(15000)) {
    p.kill();
    p.waitForFinished(3000);
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

TEST(ProgramCommandLine, VersionAndHelpPrintAndExitWithoutAWindow) {
  for (const QString wayland : {"", "wayland-7"}) {
    SCOPED_TRACE(wayland.isEmpty() ? "no display" : "only WAYLAND_DISPLAY");
    const Outcome version = WithoutADisplay({"--version"}, wayland);
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "Lumivane 1.0.0.1\n");
    const Outcome help = WithoutADisplay({"--help"}, wayland);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_NE(help.out.find("--input NAME"), std::string::npos) << help.out;
    const Outcome wrong = WithoutADisplay({"--no-such-option"}, wayland);
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.err.rfind("lumivane: ", 0), 0u) << wrong.err;
  }
}

TEST(ProgramCommandLine, NoDisplayGivesOneClearLineAndAFailure) {
  const Outcome r = WithoutADisplay({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "lumivane: cannot open a display: DISPLAY is not set (no X server to connect to)\n");
  const Outcome noCompositor = WithoutADisplay({}, "wayland-7");
  EXPECT_EQ(noCompositor.exitCode, 1);
  EXPECT_EQ(noCompositor.err,
            "lumivane: cannot open a display: cannot connect to the Wayland compositor "
            "\"wayland-7\", and DISPLAY is not set (no X server to connect to)\n");
  const Outcome unreachable = [] {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", ":7999");
    p.setProcessEnvironment(env);
    p.start(LUMI_BINARY, {});
    Outcome out;
    if (p.waitForFinished(15000)) {
      out.exitCode = p.exitCode();
      out.err = p.readAllStandardError().toStdString();
    }
    return out;
  }();
  EXPECT_EQ(unreachable.exitCode, 1);
  EXPECT_EQ(unreachable.err,
            "lumivane: cannot open a display: cannot connect to the X server \":7999\"\n");
}

// With DISPLAY unset, `-display NAME` (or Qt's `--display NAME`) is where the window goes: the
// program starts there instead of saying there is no display.
TEST(ProgramCommandLine, TheDisplayNamedOnTheCommandLineIsUsedWithoutDISPLAY) {
  const char* display = std::getenv("LUMI_E2E_DISPLAY");
  ASSERT_TRUE(display && *display) << "LUMI_E2E_DISPLAY must name the test X server";
  Display* dpy = XOpenDisplay(display);
  ASSERT_NE(dpy, nullptr) << "cannot reach X server " << display;
  for (const char* option : {"-display", "--display"}) {
    SCOPED_TRACE(option);
    QTemporaryDir config;
    QProcess program;
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
      env.remove(name);
    env.insert("XDG_CONFIG_HOME", config.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(LUMI_BINARY, {option, display});
    ASSERT_TRUE(program.waitForStarted(5000));
    QElapsedTimer clock;
    clock.start();
    Window w = 0;
    while (!(w = FindProgramWindow(dpy)) && program.state() == QProcess::Running &&
           clock.elapsed() < 10000)
      QThread::msleep(10);
    ASSERT_NE(w, 0u) << "no window; output: " << program.readAll().toStdString();
    CloseWindow(dpy, w);
    ASSERT_TRUE(program.waitForFinished(5000)) << "the program did not end after its window closed";
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
  }
  XCloseDisplay(dpy);
}

}  // namespace
