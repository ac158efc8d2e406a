// Program start: settings location first, then the main window and the About box, then the
// event loop.
#include <sys/socket.h>
#include <unistd.h>

#include <QIcon>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/AboutBox.h"
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "app/RegistryVariables.h"
#include "platform/Diagnostics.h"
#include "platform/ExceptionHandler.h"
#include "platform/pulse/PulseWaveIn.h"
#include "platform/qt/QtNoticeDelivery.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminate(int) {
  const char c = 1;
  [[maybe_unused]] auto n = ::write(gSignalPipe[1], &c, 1);
}

// A session that ends (SIGTERM) or a Ctrl+C closes the window the normal way, so capture
// stops and the colours are saved.
void CloseOnTerminate(QWidget* window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char c;
    [[maybe_unused]] auto n = ::read(gSignalPipe[0], &c, 1);
    window->close();
  });
  struct sigaction sa {};
  sa.sa_handler = OnTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

// Opens and closes a connection to an X display (Xlib only here, away from Qt's headers).
bool CanOpenXDisplay(const std::string& display);

int main(int argc, char** argv) {
  const lumi::TCommandLine command = lumi::ParseCommandLine({argv, argv + argc});
  switch (command.What) {
    case lumi::TCommandLine::Action::Help:
    case lumi::TCommandLine::Action::Version:
      std::fputs(command.Text.c_str(), stdout);
      return 0;
    case lumi::TCommandLine::Action::Error:
      std::fputs(command.Text.c_str(), stderr);
      return 2;
    case lumi::TCommandLine::Action::Run:
      break;
  }
  lumi::TDisplayEnvironment env = lumi::ReadDisplayEnvironment(command, Env);
  env.OpensX = CanOpenXDisplay;
  if (const auto problem = lumi::DisplayProblem(env)) {
    std::fprintf(stderr, "lumivane: cannot open a display: %s\n", problem->c_str());
    return 1;
  }

  // Where settings live depends on the executable's own name, fixed before anything reads.
  lumi::InitRegistryVariables(argc > 0 ? argv[0] : "Lumivane");
  lumi::TApplication app(argc, argv);
  QApplication::setWindowIcon(QIcon(":/lumivane.png"));
  lumi::InstallQtNoticeDelivery();
  lumi::SetErrorBox(lumi::ShowErrorBox);

  lumi::TFormMain FormMain;
  FormMain.SetStartInput(command.Input);
  lumi::TAboutBoxOrv1 AboutBoxOrv1(&FormMain);
  FormMain.AboutBoxOrv1 = &AboutBoxOrv1;
  CloseOnTerminate(&FormMain);
  FormMain.show();
  const int rc = app.exec();
  if (lumi::diag::Enabled()) {
    auto* pulse = dynamic_cast<lumi::PulseWaveIn*>(&lumi::WaveInService());
    lumi::diag::Report(pulse ? pulse->DroppedFrames() : 0);
  }
  return rc;
}
