// The command line and the display check made before any window exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/CommandLine.h"

using namespace lumi;
using Action = TCommandLine::Action;

namespace {

TEST(CommandLine, TheProgramsOwnOptionsChooseWhatItDoes) {
  struct Case {
    std::vector<std::string> args;
    Action what;
    std::string input;
  };
  const Case cases[] = {
      {{"Lumivane"}, Action::Run, ""},
      {{"Lumivane", "--input", "Monitor of Built-in Audio"},
       Action::Run,
       "Monitor of Built-in Audio"},
      {{"Lumivane", "--input=@DEFAULT_MONITOR@"}, Action::Run, "@DEFAULT_MONITOR@"},
      // The window system's options, with their values, are no input and no error.
      {{"Lumivane", "-platform", "offscreen", "--input", "x", "-reverse"}, Action::Run, "x"},
      {{"Lumivane", "-display", ":3", "--input", "y"}, Action::Run, "y"},
      {{"Lumivane", "--version"}, Action::Version, ""},
      {{"Lumivane", "-v"}, Action::Version, ""},
      {{"Lumivane", "--help"}, Action::Help, ""},
      {{"Lumivane", "--bogus"}, Action::Error, ""},
      {{"Lumivane", "--input"}, Action::Error, ""},
      {{"Lumivane", "stray"}, Action::Error, ""},
      {{"Lumivane", "-display"}, Action::Error, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const TCommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.What, c.what) << cl.Text;
    EXPECT_EQ(cl.Input, c.input);
  }
  EXPECT_EQ(ParseCommandLine({"Lumivane", "--version"}).Text, "Lumivane 1.0.0.1\n");
  const std::string help = ParseCommandLine({"Lumivane", "--help"}).Text;
  for (const char* part : {"Usage: Lumivane", "--input NAME", "@DEFAULT_MONITOR@", "--version"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  EXPECT_EQ(ParseCommandLine({"Lumivane", "--bogus"}).Text.rfind("lumivane: ", 0), 0u);
}

// The check made at start-up looks at the display the window system will connect to: the one
// -display names when given, DISPLAY otherwise.
TEST(CommandLine, TheDisplayCheckedIsTheOneTheWindowSystemWillUse) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> vars;
    std::vector<std::string> reachable;  // X displays that answer
    std::string tried;                   // the display the check opens, if any
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {{"Lumivane"}, {{"DISPLAY", ":3"}}, {":3"}, ":3", std::nullopt},
      {{"Lumivane", "-display", ":5"}, {}, {":5"}, ":5", std::nullopt},
      {{"Lumivane", "--display", ":5"}, {}, {":5"}, ":5", std::nullopt},
      {{"Lumivane", "-display", ":5"}, {{"DISPLAY", ":3"}}, {":5"}, ":5", std::nullopt},
      {{"Lumivane", "-display", ":7"},
       {{"DISPLAY", ":3"}},
       {":3"},
       ":7",
       "cannot connect to the X server \":7\""},
      {{"Lumivane", "-platform", "xcb", "-display", ":5"}, {}, {":5"}, ":5", std::nullopt},
      {{"Lumivane", "-display", ":5", "-platform", "offscreen"}, {}, {}, "", std::nullopt},
      {{"Lumivane"}, {}, {":0"}, "", "DISPLAY is not set (no X server to connect to)"},
      {{"Lumivane", "-platform", "xcb"},
       {{"QT_QPA_PLATFORM", "offscreen"}},
       {":0"},
       "",
       "DISPLAY is not set (no X server to connect to)"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const TCommandLine cl = ParseCommandLine(c.args);
    ASSERT_EQ(cl.What, Action::Run) << cl.Text;
    TDisplayEnvironment env = ReadDisplayEnvironment(cl, [&](const char* name) {
      const auto it = c.vars.find(name);
      return it == c.vars.end() ? std::string() : it->second;
    });
    std::string tried;
    env.OpensX = [&](const std::string& display) {
      tried = display;
      return std::find(c.reachable.begin(), c.reachable.end(), display) != c.reachable.end();
    };
    EXPECT_EQ(DisplayProblem(env), c.problem);
    EXPECT_EQ(tried, c.tried);
  }
}

// Which window system the program starts on, and the one line that says why it cannot.
// X servers ":0" and ":5" answer; the compositor answers at /run/user/1/wayland-0 only.
TEST(CommandLine, TheWindowGoesWhereADisplayAnswersOrOneLineSaysWhyNot) {
  struct Case {
    const char* what;
    std::string platform, display, wayland, session, runtime;
    bool plugin;
    std::string chosen;  // what is handed to Qt
    std::optional<std::string> problem;
  };
  const std::string x = "DISPLAY is not set (no X server to connect to)";
  const Case cases[] = {
      {"no DISPLAY", "", "", "", "", "", true, "xcb", x},
      {"an X server that does not answer", "", ":99", "", "", "", true, "xcb",
       "cannot connect to the X server \":99\""},
      {"an X server", "", ":0", "", "", "", true, "xcb", std::nullopt},
      {"xcb asked for by name", "xcb", "", "", "", "", true, "", x},
      {"offscreen needs none", "offscreen", "", "", "", "", true, "", std::nullopt},
      {"fallbacks: the first counts", "xcb;offscreen", ":5", "", "", "", true, "", std::nullopt},
      {"a Wayland session", "", "", "wayland-0", "wayland", "/run/user/1", true, "wayland",
       std::nullopt},
      {"WAYLAND_DISPLAY alone", "", "", "wayland-0", "", "/run/user/1", true, "wayland",
       std::nullopt},
      {"the session type alone: Wayland's default socket", "", "", "", "wayland", "/run/user/1",
       true, "wayland", std::nullopt},
      {"an absolute socket path", "", "", "/run/user/1/wayland-0", "", "", true, "wayland",
       std::nullopt},
      {"Wayland and X11 both: native Wayland", "", ":0", "wayland-0", "wayland", "/run/user/1",
       true, "wayland", std::nullopt},
      {"no Wayland plugin: XWayland", "", ":0", "wayland-0", "wayland", "/run/user/1", false, "xcb",
       std::nullopt},
      {"a compositor that does not answer: XWayland", "", ":0", "wayland-9", "wayland",
       "/run/user/1", true, "xcb", std::nullopt},
      {"no Wayland plugin and no X server", "", "", "wayland-0", "wayland", "/run/user/1", false,
       "xcb", "Qt's Wayland platform plugin is not installed (package qt6-wayland), and " + x},
      {"only WAYLAND_DISPLAY, and nothing there", "", "", "wayland-9", "", "/run/user/1", true,
       "xcb", "cannot connect to the Wayland compositor \"wayland-9\", and " + x},
      {"only WAYLAND_DISPLAY, and no runtime directory", "", "", "wayland-0", "", "", true, "xcb",
       "XDG_RUNTIME_DIR is not set (no Wayland compositor to connect to), and " + x},
      {"Wayland asked for without one", "wayland", "", "", "x11", "", true, "",
       "WAYLAND_DISPLAY is not set"},
      {"Wayland asked for, and nothing there", "wayland", ":0", "wayland-9", "", "/run/user/1",
       true, "", "cannot connect to the Wayland compositor \"wayland-9\""},
      {"Wayland asked for, and there", "wayland", "", "wayland-0", "", "/run/user/1", true, "",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDisplayEnvironment env;
    env.Platform = c.platform;
    env.Display = c.display;
    env.Wayland = c.wayland;
    env.SessionType = c.session;
    env.RuntimeDir = c.runtime;
    env.OpensX = [](const std::string& d) { return d == ":0" || d == ":5"; };
    env.OpensWayland = [](const std::string& path) { return path == "/run/user/1/wayland-0"; };
    env.HasWaylandPlugin = [&] { return c.plugin; };
    const TDisplayChoice choice = ChooseDisplay(env);
    EXPECT_EQ(choice.Platform, c.chosen);
    EXPECT_EQ(choice.Problem, c.problem);
    EXPECT_EQ(DisplayProblem(env), c.problem);
  }
}

}  // namespace
