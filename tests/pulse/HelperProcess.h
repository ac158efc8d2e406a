#pragma once
// The helper programs of the real-server tests (the server script, pactl, pacat, parec),
// started with posix_spawn. QProcess starts its child in the parent's memory (a clone with
// CLONE_VM and CLONE_VFORK) and runs code there through the thread sanitizer's interceptors,
// which changes the parent's own record of its file descriptors: the sanitizer then reported
// races on the server connection's socket between two accesses under the loop's lock.
// posix_spawn's child runs nothing the sanitizer intercepts. Test thread only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace lumi::test {

class THelperProcess {
 public:
  THelperProcess() = default;
  THelperProcess(const THelperProcess&) = delete;
  THelperProcess& operator=(const THelperProcess&) = delete;
  ~THelperProcess() {
    kill();
    CloseOutputs();
  }

  // A variable of the helper's environment, in place of the test's own.
  void setEnv(const std::string& name, const std::string& value) { FEnv[name] = value; }
  // The helper's standard output goes nowhere (a long-running one that nobody reads).
  void discardOutput() { FDiscard = true; }

  // Starts `program`, looked for in PATH; false when it cannot be started.
  bool start(const QString& program, const QStringList& args) {
    std::vector<std::string> argv{program.toStdString()};
    for (const QString& a : args) argv.push_back(a.toStdString());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      if (!FEnv.count(var.substr(0, var.find('=')))) env.push_back(var);
    }
    for (const auto& [name, value] : FEnv) env.push_back(name + "=" + value);
    std::vector<char*> cargv, cenv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (FDiscard)
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    const int rc = posix_spawnp(&FPid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    FOut = out[0];
    FErr = err[0];
    ::fcntl(FOut, F_SETFL, O_NONBLOCK);
    ::fcntl(FErr, F_SETFL, O_NONBLOCK);
    if (rc != 0) {
      FPid = 0;
      CloseOutputs();
      return false;
    }
    return true;
  }
  bool waitForStarted(int) const { return FPid > 0; }

  // Waits at most `ms` for the helper to end, reading what it writes meanwhile.
  bool waitForFinished(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (FPid > 0) {
      Drain();
      int status = 0;
      const pid_t r = ::waitpid(FPid, &status, WNOHANG);
      if (r == FPid || r < 0) {
        FExitCode = r == FPid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        FPid = 0;
        Drain();
        return true;
      }
      if (std::chrono::steady_clock::now() >= end) return false;
      pollfd fds[2] = {{FOut, POLLIN, 0}, {FErr, POLLIN, 0}};
      ::poll(fds, 2, 10);
    }
    return FExitCode != -2;  // ended before, or never started
  }
  // The exit status once it ended normally; -1 otherwise.
  int exitCode() const { return FExitCode < 0 ? -1 : FExitCode; }
  QByteArray readAllStandardOutput() {
    Drain();
    return std::exchange(FOutput, {});
  }
  QByteArray readAllStandardError() {
    Drain();
    return std::exchange(FError, {});
  }
  void kill() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    FPid = 0;
    FExitCode = -1;
  }

 private:
  void Drain() {
    char buffer[4096];
    for (auto [fd, into] : {std::pair{FOut, &FOutput}, std::pair{FErr, &FError}}) {
      if (fd < 0) continue;
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) into->append(buffer, n);
    }
  }
  void CloseOutputs() {
    for (int* fd : {&FOut, &FErr})
      if (*fd >= 0) ::close(std::exchange(*fd, -1));
  }

  std::map<std::string, std::string> FEnv;
  bool FDiscard = false;
  pid_t FPid = 0;
  int FOut = -1, FErr = -1;
  int FExitCode = -2;  // -2: not ended yet
  QByteArray FOutput, FError;
};

}  // namespace lumi::test
