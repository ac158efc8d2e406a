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
  // The window system's own options (-platform NAME, -display NAME, ...), passed on to it.
  std::vector<std::string> QtArgs;
  std::string Platform;  // -platform's value, if given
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

// Why no window can be shown, or nothing when one can.
std::optional<std::string> DisplayProblem(const TDisplayEnvironment& env);

}  // namespace lumi
