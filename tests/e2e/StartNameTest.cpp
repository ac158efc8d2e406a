// The program started under another name (a link called "Other", as a wrapper or exec -a
// would give it) keeps its settings in the file of its own executable, the one its About
// box names.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>

#include "X11Window.h"  // after Qt: Xlib's macros clash with Qt's headers

namespace {

using namespace lumi::e2e;

TEST(ProgramStartName, ALinkUnderAnotherNameKeepsTheExecutablesSettingsFile) {
  const char* display = std::getenv("LUMI_E2E_DISPLAY");
  ASSERT_TRUE(display && *display) << "LUMI_E2E_DISPLAY must name the test X server";
  Display* dpy = XOpenDisplay(display);
  ASSERT_NE(dpy, nullptr) << "cannot reach X server " << display;

  QTemporaryDir config, bin;
  const QString link = bin.filePath("Other");
  ASSERT_TRUE(QFile::link(LUMI_BINARY, link));
  QProcess program;
  RunOnX(program, display, config.path());
  program.start(link, {});
  ASSERT_TRUE(program.waitForStarted(5000));

  // Qt names the window class after the name the program was started under.
  const Window w = WaitForProgramWindow(dpy, 10000, "Other");
  ASSERT_NE(w, 0u) << "no window; output: " << program.readAll().toStdString();
  CloseWindow(dpy, w);
  ASSERT_TRUE(program.waitForFinished(5000)) << "the program did not end after its window closed";
  EXPECT_EQ(program.exitCode(), 0);

  const QString own = QFileInfo(LUMI_BINARY).fileName();
  EXPECT_TRUE(QFile::exists(config.filePath("Ardenholt/" + own + ".conf")))
      << "settings not saved under the executable's own name";
  EXPECT_FALSE(QFile::exists(config.filePath("Ardenholt/Other.conf")))
      << "settings follow the name the program was started under";
  XCloseDisplay(dpy);
}

}  // namespace
