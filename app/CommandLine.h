#pragma once
// The program's command line: --help, --version and --input NAME, read before any window
// exists, and the check that a display can be reached, so that a missing one gives one
// clear line instead of the window system's abort.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumi {

struct TCommandLine {
  enum class Action { Run, Help, Version, Error };
  Action What = Action::Run;
  std::string Input;  // --input NAME
  std::string Text;   // what Help, Version or Error print
  // The window system's own options (-platform NAME, -display NAME, ...) are left to it; the
  // two that say where the window goes are kept for the display check.
  std::string Platform;  // -platform's value, if given
  std::string Display;   // -display's value, if given
};

// Reads `args` (args[0] is the program).
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// What the environment says about displays, and whether an X display opens.
struct TDisplayEnvironment {
  std::string Platform;     // -platform or QT_QPA_PLATFORM; empty for the default
  std::string Display;      // DISPLAY
  std::string Wayland;      // WAYLAND_DISPLAY
  std::string SessionType;  // XDG_SESSION_TYPE
  std::function<bool(const std::string& display)> OpensX;
};

// The environment the window system will start in: -platform and -display on the command
// line stand before QT_QPA_PLATFORM and DISPLAY, as they do for Qt. `getenv` gives a
// variable's value, "" when it is unset; OpensX is left for the caller.
TDisplayEnvironment ReadDisplayEnvironment(const TCommandLine& command,
                                           const std::function<std::string(const char*)>& getenv);

// Why no window can be shown, or nothing when one can.
std::optional<std::string> DisplayProblem(const TDisplayEnvironment& env);

}  // namespace lumi
