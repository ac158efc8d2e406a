#pragma once
// The start of a run of the real program as a user makes it: the settings an earlier run left,
// a sound played into the test server's null sink, the program started on the test X server
// with its window waited for. Include after Qt's headers (it includes X11Window.h). Test
// thread only; each helper fails the calling test through gtest, so call it inside
// ASSERT_NO_FATAL_FAILURE.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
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

}  // namespace lumi::e2e
