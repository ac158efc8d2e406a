#pragma once
// The test sound server stopped as a hung server stops: its processes (PulseAudio, or
// PipeWire and its PulseAudio service) held with SIGSTOP, and let go on with SIGCONT at the
// latest when the object goes, whatever failed in between. The PIDs come from the folder the
// server scripts name in LUMI_PULSE_DIR. Test thread only.
#include <QFile>
#include <QString>
#include <csignal>
#include <vector>

namespace lumi::e2e {

class ServerStall {
 public:
  ServerStall() {
    const QString dir = qEnvironmentVariable("LUMI_PULSE_DIR");
    for (const char* name : {"pulse.pid", "pipewire.pid", "pipewire-pulse.pid"}) {
      QFile f(dir + "/" + name);
      if (f.open(QIODevice::ReadOnly)) FPids.push_back(f.readAll().trimmed().toInt());
    }
  }
  ~ServerStall() { Resume(); }
  ServerStall(const ServerStall&) = delete;
  ServerStall& operator=(const ServerStall&) = delete;
  bool Found() const { return !FPids.empty(); }
  void Stop() {
    for (pid_t pid : FPids) kill(pid, SIGSTOP);
  }
  void Resume() {
    for (pid_t pid : FPids) kill(pid, SIGCONT);
  }

 private:
  std::vector<pid_t> FPids;
};

}  // namespace lumi::e2e
