#pragma once
// The start of a run of the real program as a user makes it: the settings an earlier run left,
// a sound played into the test server's null sink, the program started on the test X server
// with its window waited for, and the Show menu's items chosen as a user does. Include after Qt's
// headers (it includes X11Window.h). Test thread only; each helper fails the calling test through
// gtest, so call it inside ASSERT_NO_FATAL_FAILURE.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "X11Window.h"

namespace lumi::e2e {

// The test X server (LUMI_E2E_DISPLAY) as `display`, opened as `dpy`, once the test sound server
// (PULSE_SERVER) is named too.
inline void OpenTestServers(const char*& display, Display*& dpy) {
  display = std::getenv("LUMI_E2E_DISPLAY");
  dpy = nullptr;
  ASSERT_TRUE(display && *display) << "LUMI_E2E_DISPLAY must name the test X server";
  ASSERT_TRUE(std::getenv("PULSE_SERVER")) << "PULSE_SERVER must name the test sound server";
  dpy = XOpenDisplay(display);
  ASSERT_NE(dpy, nullptr) << "cannot reach X server " << display;
}

// Writes the settings file an earlier run left under `config` (the XDG_CONFIG_HOME the program
// is given): `lines` as they stand, "Key=value" a line.
inline void WriteEarlierSettings(const QTemporaryDir& config, const char* lines) {
  ASSERT_TRUE(QDir().mkpath(config.filePath("Ardenholt")));
  QFile settings(config.filePath("Ardenholt/Lumivane.conf"));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  ASSERT_EQ(settings.write(lines), static_cast<qint64>(std::strlen(lines)));
}

// Writes interleaved stereo samples (left, right, ...) to `path` as raw s16le.
inline void WriteRawSamples(const QString& path, const std::vector<int16_t>& samples) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const auto bytes = static_cast<qint64>(samples.size() * sizeof(int16_t));
  ASSERT_EQ(f.write(reinterpret_cast<const char*>(samples.data()), bytes), bytes);
}

// The user closes the window: the program ends with status 0 within 5 s; then the player
// stops and the display connection closes.
inline void CloseAndEnd(Display* dpy, Window w, QProcess& program, QProcess& player) {
  CloseWindow(dpy, w);
  ASSERT_TRUE(program.waitForFinished(5000)) << "the program did not end after its window closed";
  EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
  player.kill();
  player.waitForFinished(3000);
  XCloseDisplay(dpy);
}

// The folder the end-to-end tests leave their screenshots in (made if need be).
inline QString ArtifactDir() {
  const QString dir = QString(LUMI_ARTIFACT_DIR);
  QDir().mkpath(dir);
  return dir;
}

// Starts `pacat` playing the raw stereo s16le file `path` at 44100 Hz into the test server's
// null sink (lumi_null), asking the server for `latencyMs` of buffer.
inline void PlayIntoNullSink(QProcess& pacat, const QString& path, int latencyMs = 100) {
  pacat.start("pacat", {"--playback", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                        "--device=lumi_null", QString("--latency-msec=%1").arg(latencyMs), path});
  ASSERT_TRUE(pacat.waitForStarted(3000));
}

// Starts `program` (set up with RunOnX) without arguments and waits at most 10 s for its main
// window, found by `wait` (WaitForProgramWindow when null); the window in `w`.
inline void StartAndWaitForWindow(QProcess& program, Display* dpy, Window& w,
                                  Window (*wait)(Display*, int) = nullptr) {
  w = 0;
  program.start(LUMI_BINARY, {});
  ASSERT_TRUE(program.waitForStarted(5000));
  w = wait ? wait(dpy, 10000) : WaitForProgramWindow(dpy, 10000);
  ASSERT_NE(w, 0u) << "no window; output: " << program.readAll().toStdString();
}

// Viewable top-level windows of the program other than its main window: a box or a menu.
inline int OtherWindows(Display* dpy, Window main) {
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  int others = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (children[i] != main && HasClass(dpy, children[i], "Lumivane") &&
          XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
        ++others;
    }
    if (children) XFree(children);
  }
  return others;
}

// The horizontal middle of the menu bar's `index`th title (0 File, 1 Show, 2 Help), found as
// the runs of columns with dark text in the bar; -1 if there are not that many.
inline int MenuTitleX(const QImage& shot, int index) {
  const int barHeight = shot.height() - 425;
  int run = 0, start = -1, gap = 100;
  for (int x = 0; x < shot.width(); ++x) {
    bool dark = false;
    for (int y = 2; y < barHeight - 2 && !dark; ++y) dark = qGray(shot.pixel(x, y)) < 100;
    if (dark && gap >= 6) start = x;
    if (dark) gap = 0;
    if (!dark && start >= 0 && ++gap == 6) {
      if (run++ == index) return (start + x - 6) / 2;
      start = -1;
    }
  }
  return -1;
}

// Turns a Show menu item over as a user does: a click on "Show", `downs` times the down key
// to the item, Enter. The item is told by the line it writes to the settings file at once.
inline void ChooseShowItem(const char* display, Display* dpy, Window w, int downs,
                           const QTemporaryDir& config, const QByteArray& written) {
  QElapsedTimer clock;
  clock.start();
  QImage shot = Screenshot(dpy, w);
  int x = MenuTitleX(shot, 1);
  while (x < 0 && clock.elapsed() < 3000) {  // a window just mapped may not be drawn yet
    QThread::msleep(20);
    shot = Screenshot(dpy, w);
    x = MenuTitleX(shot, 1);
  }
  ASSERT_GT(x, 0) << "no menu bar";
  const QString id = QString::number(w);
  ASSERT_TRUE(Xdotool(display, {"mousemove", "--window", id, QString::number(x),
                                QString::number((shot.height() - 425) / 2), "click", "1"}));
  clock.restart();
  while (OtherWindows(dpy, w) == 0 && clock.elapsed() < 3000) QThread::msleep(20);
  ASSERT_EQ(OtherWindows(dpy, w), 1) << "the Show menu did not open";
  QStringList keys{"key", "--delay", "50"};
  for (int i = 0; i < downs; ++i) keys << "Down";
  keys << "Return";
  ASSERT_TRUE(Xdotool(display, keys));
  QFile settings(config.filePath("Ardenholt/Lumivane.conf"));
  clock.restart();
  QByteArray text;
  while (!text.contains(written) && clock.elapsed() < 3000) {
    QThread::msleep(20);
    if (settings.open(QIODevice::ReadOnly)) text = settings.readAll(), settings.close();
  }
  ASSERT_TRUE(text.contains(written)) << "settings: " << text.toStdString();
  clock.restart();
  while (OtherWindows(dpy, w) != 0 && clock.elapsed() < 3000) QThread::msleep(20);
}

}  // namespace lumi::e2e
