#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>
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

// `text` broken between words into lines of at most `width` characters (a longer word
// stands alone), each ended by a newline.
std::string Wrap(const std::string& text, size_t width) {
  std::string out, line;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return line.empty() ? out : out + line + "\n";
}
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
      "input list shows it, @DEFAULT_MONITOR@ for what the desktop is playing, or app:NAME "
      "for the sound of the application whose name or program is NAME alone.",
      "NAME");
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(input);
  const QCommandLineOption measure(
      "measure",
      "Record for SECONDS without a window and print the readings as JSON, one line a "
      "tenth of a second.",
      "SECONDS");
  parser.addOption(measure);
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
    // Wrapped to the 80 columns of a terminal, as the options are.
    out.Text = "Usage: " + program + " [--input NAME] [--measure SECONDS]\n" +
               Wrap(parser.applicationDescription().toStdString(), 79) + "\nOptions:\n" +
               "  -h, --help      Show this help and exit.\n" +
               "  -v, --version   Show the version and exit.\n" +
               "  --input NAME    Start capturing from NAME: a source name of the sound\n" +
               "                  server, its description as the input list shows it, or\n" +
               "                  @DEFAULT_MONITOR@ for what the desktop is playing, or\n" +
               "                  app:NAME for the application named NAME alone.\n" +
               "  --measure SECONDS\n" +
               "                  Record the input for SECONDS with no window and no\n" +
               "                  display, and print one JSON object a tenth of a second:\n" +
               "                  t, left_db, right_db, correlation, peak_left_db,\n" +
               "                  peak_right_db, clip, the EBU R128 loudness and bands\n" +
               "                  (hz, db, correlation, null for no signal). The\n" +
               "                  loudness: momentary_lufs (400 ms), short_term_lufs (3 s),\n" +
               "                  integrated_lufs (gated, since the start), loudness_range_lu\n" +
               "                  (LRA) and true_peak_left_dbtp, true_peak_right_dbtp (the\n" +
               "                  highest true peak of each channel since the start); null\n" +
               "                  where there is no reading, as in digital silence.\n" +
               "                  Errors: one line on standard error, exit status 1.\n" +
               "\nThe integrated loudness at the end of a minute:\n" + "  " + program +
               " --measure 60 | jq -s 'last | .integrated_lufs'\n" +
               "\nThe sound server is the one PULSE_SERVER names, or the user's own.\n";
    return out;
  }
  if (parser.isSet(version)) {
    out.What = TCommandLine::Action::Version;
    out.Text = VersionString("ProductName") + " " + VersionString("FileVersion") + "\n";
    return out;
  }
  out.Input = parser.value(input).toStdString();
  if (parser.isSet(measure)) {
    bool ok = false;
    const QString text = parser.value(measure);
    const double seconds = text.toDouble(&ok);
    // Up to a day; longer runs are better cut into pieces by the caller.
    if (!ok || !(seconds >= 0.1) || seconds > 86400) {
      out.What = TCommandLine::Action::Error;
      out.Text = "lumivane: --measure needs a number of seconds from 0.1 to 86400, not '" +
                 text.toStdString() + "'\nTry 'Lumivane --help'.\n";
      return out;
    }
    out.MeasureSeconds = seconds;
  }
  return out;
}

TDisplayEnvironment ReadDisplayEnvironment(const TCommandLine& command,
                                           const std::function<std::string(const char*)>& getenv) {
  TDisplayEnvironment env;
  env.Platform = command.Platform.empty() ? getenv("QT_QPA_PLATFORM") : command.Platform;
  env.Display = command.Display.empty() ? getenv("DISPLAY") : command.Display;
  env.Wayland = getenv("WAYLAND_DISPLAY");
  env.SessionType = getenv("XDG_SESSION_TYPE");
  env.RuntimeDir = getenv("XDG_RUNTIME_DIR");
  return env;
}

std::string WaylandSocketPath(const TDisplayEnvironment& env) {
  const std::string name = env.Wayland.empty() ? "wayland-0" : env.Wayland;
  if (name.front() == '/') return name;
  if (env.RuntimeDir.empty()) return "";
  return env.RuntimeDir + "/" + name;
}

namespace {

// Why the server `name` (an "X server" or a "Wayland compositor") cannot take the window.
std::optional<std::string> AnswerProblem(TDisplayAnswer answer, const std::string& server,
                                         const std::string& name) {
  switch (answer) {
    case TDisplayAnswer::Answered:
      return std::nullopt;
    case TDisplayAnswer::Refused:
      return "cannot connect to the " + server + " \"" + name + "\"";
    case TDisplayAnswer::Silent:
      return "the " + server + " \"" + name + "\" does not answer";
  }
  return std::nullopt;
}

std::optional<std::string> XProblem(const TDisplayEnvironment& env) {
  if (env.Display.empty()) return "DISPLAY is not set (no X server to connect to)";
  if (!env.OpensX) return std::nullopt;
  return AnswerProblem(env.OpensX(env.Display), "X server", env.Display);
}

std::optional<std::string> WaylandProblem(const TDisplayEnvironment& env) {
  const std::string name = env.Wayland.empty() ? "wayland-0" : env.Wayland;
  const std::string path = WaylandSocketPath(env);
  if (path.empty()) return "XDG_RUNTIME_DIR is not set (no Wayland compositor to connect to)";
  if (!env.OpensWayland) return std::nullopt;
  return AnswerProblem(env.OpensWayland(path), "Wayland compositor", name);
}

bool IsWayland(const std::string& platform) {
  return platform == "wayland" || platform.rfind("wayland-", 0) == 0;
}

}  // namespace

TDisplayChoice ChooseDisplay(const TDisplayEnvironment& env) {
  TDisplayChoice out;
  if (!env.Platform.empty()) {
    // Named by the user: only the first of a list of fallbacks is checked.
    const std::string platform = env.Platform.substr(0, env.Platform.find_first_of(":;"));
    if (IsWayland(platform)) {
      if (env.Wayland.empty() && env.SessionType != "wayland")
        out.Problem = "WAYLAND_DISPLAY is not set";
      else
        out.Problem = WaylandProblem(env);
    } else if (platform == "xcb") {
      out.Problem = XProblem(env);
    }  // offscreen, vnc, ...: no display to reach
    return out;
  }
  const bool waylandSession = !env.Wayland.empty() || env.SessionType == "wayland";
  if (!waylandSession) {
    out.Platform = "xcb";
    out.Problem = XProblem(env);
    return out;
  }
  const bool plugin = !env.HasWaylandPlugin || env.HasWaylandPlugin();
  const std::optional<std::string> wayland =
      plugin ? WaylandProblem(env)
             : std::optional<std::string>(
                   "Qt's Wayland platform plugin is not installed "
                   "(package qt6-wayland)");
  if (!wayland) {
    out.Platform = "wayland";
    return out;
  }
  // No native window: XWayland, or the X server the session also names.
  out.Platform = "xcb";
  if (const auto x = XProblem(env)) out.Problem = *wayland + ", and " + *x;
  return out;
}

std::optional<std::string> DisplayProblem(const TDisplayEnvironment& env) {
  return ChooseDisplay(env).Problem;
}

}  // namespace lumi
