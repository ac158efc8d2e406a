#pragma once
// The program's command line: --help, --version, --input NAME and --measure SECONDS, read
// before any window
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
  // --measure SECONDS: readings on standard output for that long, with no window; 0: none.
  double MeasureSeconds = 0;
  std::string Text;  // what Help, Version or Error print
  // The window system's own options (-platform NAME, -display NAME, ...) are left to it; the
  // two that say where the window goes are kept for the display check.
  std::string Platform;  // -platform's value, if given
  std::string Display;   // -display's value, if given
};

// Reads `args` (args[0] is the program).
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// What a display server did when the program asked it for one round trip: answered;
// refused the connection (or nothing listens there); or took the connection and gave no
// answer in time (stopped or hung), which a window system would wait for without end.
enum class TDisplayAnswer { Answered, Refused, Silent };

// What the environment says about displays, and whether one can be reached.
struct TDisplayEnvironment {
  std::string Platform;     // -platform or QT_QPA_PLATFORM; empty for the default
  std::string Display;      // DISPLAY
  std::string Wayland;      // WAYLAND_DISPLAY
  std::string SessionType;  // XDG_SESSION_TYPE
  // How the X server `display` answers; unset: taken as answered.
  std::function<TDisplayAnswer(const std::string& display)> OpensX;
  std::string RuntimeDir;  // XDG_RUNTIME_DIR, where a Wayland compositor's socket lives
  // How a compositor answers on the socket at `path`; unset: taken as answered.
  std::function<TDisplayAnswer(const std::string& path)> OpensWayland;
  // Whether Qt's Wayland platform plugin is installed; unset: taken as yes.
  std::function<bool()> HasWaylandPlugin;
};

// The environment the window system will start in: -platform and -display on the command
// line stand before QT_QPA_PLATFORM and DISPLAY, as they do for Qt. `getenv` gives a
// variable's value, "" when it is unset; the checks are left for the caller.
TDisplayEnvironment ReadDisplayEnvironment(const TCommandLine& command,
                                           const std::function<std::string(const char*)>& getenv);

// The socket a Wayland client connects to: WAYLAND_DISPLAY ("wayland-0" when unset) inside
// XDG_RUNTIME_DIR, or WAYLAND_DISPLAY itself when it is an absolute path; "" when there is
// no runtime directory to look in.
std::string WaylandSocketPath(const TDisplayEnvironment& env);

// Where the window goes. With no platform named, a Wayland session (WAYLAND_DISPLAY or
// XDG_SESSION_TYPE=wayland) gets a native Wayland window when Qt's plugin is installed and
// the compositor answers, and X11 (XWayland there) otherwise. A server is asked only when
// its answer decides, the compositor before the X server. `Platform` is what to hand
// to Qt ("" when the user named one); `Problem` says why no window can be shown.
struct TDisplayChoice {
  std::string Platform;
  std::optional<std::string> Problem;
};
TDisplayChoice ChooseDisplay(const TDisplayEnvironment& env);

// Why no window can be shown, or nothing when one can.
std::optional<std::string> DisplayProblem(const TDisplayEnvironment& env);

}  // namespace lumi
