#include "app/Program.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>

#include "app/AboutBox.h"
#include "app/Application.h"
#include "app/MainForm.h"
#include "app/RegistryVariables.h"
#include "platform/Diagnostics.h"
#include "platform/ExceptionHandler.h"
#include "platform/WaveInService.h"
#include "platform/qt/QtNoticeDelivery.h"

namespace lumi {

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminate(int) {
  const char c = 1;
  [[maybe_unused]] auto n = ::write(gSignalPipe[1], &c, 1);
}

// A session that ends (SIGTERM) or a Ctrl+C closes the window the normal way, so capture
// stops and the colours are saved.
void CloseOnTerminate(QWidget* window) {
  if (gSignalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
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

}  // namespace

int RunProgram(int& argc, char** argv, const TCommandLine& command,
               const std::function<void(TFormMain&)>& shown) {
  // Where settings live depends on the executable's own name, fixed before anything reads.
  InitRegistryVariables(argc > 0 ? argv[0] : "Lumivane");
  TApplication app(argc, argv);
  QApplication::setWindowIcon(QIcon(":/lumivane.png"));
  // Wayland compositors find the menu entry, and with it the icon, by this name.
  QGuiApplication::setDesktopFileName("lumivane");
  InstallQtNoticeDelivery();
  SetErrorBox(ShowErrorBox);

  int rc = 0;
  {
    TFormMain FormMain;
    FormMain.SetStartInput(command.Input);
    TAboutBoxOrv1 AboutBoxOrv1(&FormMain);
    FormMain.AboutBoxOrv1 = &AboutBoxOrv1;
    CloseOnTerminate(&FormMain);
    FormMain.show();
    if (shown) QTimer::singleShot(0, &FormMain, [&] { shown(FormMain); });
    rc = app.exec();
    diag::ExitStep("event-loop-ended");
    if (diag::Enabled()) diag::Report(WaveInService().DroppedFrames());
  }
  diag::ExitStep("window-destroyed");
  SetErrorBox(nullptr);
  RemoveQtNoticeDelivery();
  return rc;
}

bool HasWaylandPlugin() {
  QStringList dirs = qEnvironmentVariable("QT_PLUGIN_PATH").split(':', Qt::SkipEmptyParts);
  dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath);
  for (const QString& dir : dirs)
    if (QFileInfo::exists(dir + "/platforms/libqwayland-generic.so")) return true;
  return false;
}

}  // namespace lumi
