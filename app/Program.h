#pragma once
// The program once a display has been chosen: the settings location, the main window and
// the About box, then the event loop until the window closes. Window thread.
#include <functional>

#include "app/CommandLine.h"

namespace lumi {

class TFormMain;

// Runs the program and returns the event loop's exit code (0 after "&Close"). `shown`, when
// set, is called with the main window once it is on screen; tests drive the program from
// there. `argv[0]` names the executable, which decides where the settings live.
int RunProgram(int& argc, char** argv, const TCommandLine& command,
               const std::function<void(TFormMain&)>& shown = {});

// Whether Qt's Wayland platform plugin is installed where Qt looks for plugins.
bool HasWaylandPlugin();

}  // namespace lumi
