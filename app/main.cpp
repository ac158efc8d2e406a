// Program start: the command line and the display first, so that --help, --version and a
// missing display answer without the window system; then the program itself.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/CommandLine.h"
#include "app/Measure.h"
#include "app/DisplayProbe.h"
#include "app/Program.h"
#include "platform/Diagnostics.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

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
  // Readings on standard output need no display.
  if (command.MeasureSeconds > 0)
    return lumi::RunMeasure(argc, argv, command.MeasureSeconds, command.Input);
  lumi::TDisplayEnvironment env = lumi::ReadDisplayEnvironment(command, Env);
  // Each asks its server for one round trip within a bound: one that has stopped or hangs
  // must not hang the program before it could say so or use the next display.
  env.OpensX = [](const std::string& display) { return lumi::XAnswers(display); };
  env.OpensWayland = [](const std::string& path) { return lumi::WaylandAnswers(path); };
  env.HasWaylandPlugin = lumi::HasWaylandPlugin;
  const lumi::TDisplayChoice choice = lumi::ChooseDisplay(env);
  if (choice.Problem) {
    std::fprintf(stderr, "lumivane: cannot open a display: %s\n", choice.Problem->c_str());
    return 1;
  }
  // Handed to Qt, so that the window goes where the check above looked: a compositor
  // that does not answer sends it to XWayland instead of ending in Qt's abort or wait.
  if (!choice.Platform.empty()) setenv("QT_QPA_PLATFORM", choice.Platform.c_str(), 1);
  const int rc = lumi::RunProgram(argc, argv, command);
  lumi::diag::ExitStep("application-ended");
  return rc;
}
