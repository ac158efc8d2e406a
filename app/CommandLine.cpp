#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QStringList>
#include <set>

#include "platform/VersionInfo.h"

namespace lumi {

namespace {
// The window system's options that take a value, and those that do not.
const std::set<std::string> kQtValueOptions = {"platform",
                                               "platformpluginpath",
                                               "platformtheme",
                                               "plugin",
                                               "qwindowgeometry",
                                               "qwindowtitle",
                                               "qwindowicon",
                                               "display",
                                               "geometry",
                                               "style",
                                               "stylesheet",
                                               "session",
                                               "name",
                                               "title"};
const std::set<std::string> kQtFlagOptions = {"reverse", "nograb", "dograb", "sync", "widgetcount"};
}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine out;
  QStringList own;
  // Qt's own options come with one dash or two; they stay in argv for Qt to read.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::string bare = a.rfind("--", 0) == 0  ? a.substr(2)
                             : a.rfind('-', 0) == 0 ? a.substr(1)
                                                    : "";
    if (i > 0 && kQtValueOptions.count(bare) && i + 1 < args.size()) {
      if (bare == "platform") out.Platform = args[i + 1];
      if (bare == "display") out.Display = args[i + 1];
      ++i;
      continue;
    }
    if (i > 0 && kQtFlagOptions.count(bare)) continue;
    own << QString::fromStdString(a);
  }

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Watch live stereo audio: an X-Y (phase) trace of left against right, a two-bar level "
      "meter and DC-offset removal, from any capture input of a PulseAudio or PipeWire "
      "desktop.");
  const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
  const QCommandLineOption version({"v", "version"}, "Show the version and exit.");
  const QCommandLineOption input(
      "input",
      "Start capturing from NAME: a source name of the sound server, its description as the "
      "input list shows it, or @DEFAULT_MONITOR@ for what the desktop is playing.",
      "NAME");
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(input);
  const std::string program = "Lumivane";
  if (!parser.parse(own)) {
    out.What = TCommandLine::Action::Error;
    out.Text = "lumivane: " + parser.errorText().toStdString() + "\nTry 'Lumivane --help'.\n";
    return out;
  }
  if (!parser.positionalArguments().isEmpty()) {
    out.What = TCommandLine::Action::Error;
    out.Text = "lumivane: unexpected argument '" +
               parser.positionalArguments().first().toStdString() + "'\nTry 'Lumivane --help'.\n";
    return out;
  }
  if (parser.isSet(help)) {
    out.What = TCommandLine::Action::Help;
    out.Text = "Usage: " + program + " [--input NAME]\n" +
               parser.applicationDescription().toStdString() + "\n\nOptions:\n" +
               "  -h, --help      Show this help and exit.\n" +
               "  -v, --version   Show the version and exit.\n" +
               "  --input NAME    Start capturing from NAME: a source name of the sound\n" +
               "                  server, its description as the input list shows it, or\n" +
               "                  @DEFAULT_MONITOR@ for what the desktop is playing.\n" +
               "\nThe sound server is the one PULSE_SERVER names, or the user's own.\n";
    return out;
  }
  if (parser.isSet(version)) {
    out.What = TCommandLine::Action::Version;
    out.Text = VersionString("ProductName") + " " + VersionString("FileVersion") + "\n";
    return out;
  }
  out.Input = parser.value(input).toStdString();
  return out;
}

TDisplayEnvironment ReadDisplayEnvironment(const TCommandLine& command,
                                           const std::function<std::string(const char*)>& getenv) {
  TDisplayEnvironment env;
  env.Platform = command.Platform.empty() ? getenv("QT_QPA_PLATFORM") : command.Platform;
  env.Display = command.Display.empty() ? getenv("DISPLAY") : command.Display;
  env.Wayland = getenv("WAYLAND_DISPLAY");
  env.SessionType = getenv("XDG_SESSION_TYPE");
  return env;
}

std::optional<std::string> DisplayProblem(const TDisplayEnvironment& env) {
  std::string platform = env.Platform;
  platform = platform.substr(0, platform.find_first_of(":;"));
  const bool waylandSession = !env.Wayland.empty() && env.SessionType == "wayland";
  if (platform.empty()) platform = waylandSession ? "wayland" : "xcb";
  if (platform == "wayland" || platform.rfind("wayland-", 0) == 0) {
    if (env.Wayland.empty() && env.SessionType != "wayland") return "WAYLAND_DISPLAY is not set";
    return std::nullopt;
  }
  if (platform != "xcb") return std::nullopt;  // offscreen, vnc, ...: no display to reach
  if (env.Display.empty()) return "DISPLAY is not set (no X server to connect to)";
  if (env.OpensX && !env.OpensX(env.Display))
    return "cannot connect to the X server \"" + env.Display + "\"";
  return std::nullopt;
}

}  // namespace lumi
