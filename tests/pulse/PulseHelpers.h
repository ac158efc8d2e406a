#pragma once
// Helpers for tests against a private PulseAudio server.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HelperProcess.h"
#include "platform/WaveTypes.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/SourceDirectory.h"

namespace lumi::test {

// The script that starts and stops a private server: PulseAudio's, or PipeWire's when the
// test command runs these tests a second time (LUMI_SERVER_SCRIPT names it).
inline QString ServerScript() {
  const QByteArray script = qgetenv("LUMI_SERVER_SCRIPT");
  return script.isEmpty() ? QString(LUMI_SOURCE_DIR) + "/scripts/pulse-server.sh"
                          : QString::fromLocal8Bit(script);
}
// The server's processes, by the names of their pid files in the server's folder (those of
// both scripts; each folder holds one kind).
inline const std::vector<std::string>& ServerProcesses() {
  static const std::vector<std::string> names = {"pipewire-pulse", "pulse", "wireplumber",
                                                 "pipewire"};
  return names;
}

// Runs the event loop until `done` or the time is up; true when done.
inline bool WaitUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The source `name` once `connection` lists it as present (it connects first if it has not
// yet); none when it is not there within `ms`.
inline std::optional<TSourceEntry> WaitForSource(const std::string& name,
                                                 PulseConnection& connection, int ms = 5000) {
  {
    PulseConnection::Guard lock(connection);
    connection.ConnectNow();
  }
  std::optional<TSourceEntry> found;
  WaitUntil(
      [&] {
        for (const TSourceEntry& e : connection.Directory().Present())
          if (e.Name == name) found = e;
        return found.has_value();
      },
      ms);
  return found;
}

// The number `connection` (the program's unless named) gives the source `name` of its
// server; WAVE_MAPPER when the server does not list it.
inline uint32_t NumberOf(const std::string& name,
                         PulseConnection& connection = *ProgramConnection()) {
  const auto entry = WaitForSource(name, connection);
  return entry ? entry->Number : WAVE_MAPPER;
}

// Plays raw s16le stereo frames with pacat into a sink of the server PULSE_SERVER names: the
// null sink at 44.1 kHz unless told otherwise.
class Player {
 public:
  explicit Player(const std::vector<TStereoFrame>& frames, const QString& sink = "lumi_null",
                  int rate = 44100, int latencyMs = 20, const QString& app = {}) {
    path = dir.filePath("tone.raw");
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    std::fwrite(frames.data(), sizeof(TStereoFrame), frames.size(), f);
    std::fclose(f);
    proc.discardOutput();
    QStringList args = {"--playback",
                        "--raw",
                        "--format=s16le",
                        QString("--rate=%1").arg(rate),
                        "--channels=2",
                        "--device=" + sink,
                        QString("--latency-msec=%1").arg(latencyMs)};
    // A player of that application name, as the desktop lists it.
    if (!app.isEmpty()) args << "--property=application.name=" + app;
    proc.start("pacat", args << path);
    proc.waitForStarted(3000);
  }
  ~Player() {
    proc.kill();
    proc.waitForFinished(3000);
  }
  bool Finished(int ms) { return proc.waitForFinished(ms); }

 private:
  QTemporaryDir dir;
  QString path;
  THelperProcess proc;
};

// A sine of `seconds` with period 100 frames (441 Hz), so its peaks land on whole samples.
inline std::vector<TStereoFrame> Sine(double seconds, int16_t ampL, int16_t ampR) {
  std::vector<TStereoFrame> out(static_cast<size_t>(seconds * 44100));
  for (size_t i = 0; i < out.size(); ++i) {
    const double s = std::sin(2 * M_PI * static_cast<double>(i % 100) / 100.0);
    out[i] = {static_cast<int16_t>(std::lround(s * ampL)),
              static_cast<int16_t>(std::lround(s * ampR))};
  }
  return out;
}

// Sets an environment variable for its lifetime and puts back what was there. libpulse reads
// PULSE_SERVER on a connection's own thread, at every connect, so the variable must not change
// while one runs: declare this before the connections meant for that server, so that it is set
// before they start and put back after they have gone.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (FOld)
      setenv(FName, FOld->c_str(), 1);
    else
      unsetenv(FName);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

// A second private server, for tests that unload sources or kill the server.
class PrivateServer {
 public:
  // `start` false: the address is known (server) but nothing runs there until Start().
  explicit PrivateServer(bool start = true) {
    server = "unix:" + dir.path().toStdString() + "/pulse.sock";
    runtime = dir.path().toStdString() + "/runtime";
    if (start) started = Start();
  }
  ~PrivateServer() { Stop(); }
  bool Start() {
    THelperProcess p;
    p.start("bash", {ServerScript(), "start", dir.path()});
    p.waitForFinished(15000);
    return p.exitCode() == 0 && QString::fromLocal8Bit(p.readAllStandardOutput())
                                    .contains(QString::fromStdString("PULSE_SERVER=" + server));
  }
  void Stop() {
    THelperProcess p;
    p.start("bash", {ServerScript(), "stop", dir.path()});
    p.waitForFinished(15000);
  }
  // Runs pactl against this server; returns its exit code, and its output in `out`.
  int Pactl(const QStringList& args, QString* out = nullptr) {
    THelperProcess p;
    p.setEnv("PULSE_SERVER", server);
    p.start("pactl", args);
    p.waitForFinished(5000);
    if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return p.exitCode();
  }
  // Sends `sig` to each of the server's processes (SIGSTOP: it hangs with its socket open;
  // SIGKILL: it dies at once); false when there was none.
  bool Signal(int sig) {
    bool any = false;
    for (const std::string& name : ServerProcesses()) {
      std::ifstream pidFile(dir.path().toStdString() + "/" + name + ".pid");
      pid_t pid = 0;
      if (pidFile >> pid && pid > 0 && kill(pid, sig) == 0) any = true;
    }
    return any;
  }
  std::string server;
  // PipeWire's own socket folder, on a PipeWire stack (unused by PulseAudio's script).
  std::string runtime;
  bool started = false;

 private:
  QTemporaryDir dir;
};

}  // namespace lumi::test
