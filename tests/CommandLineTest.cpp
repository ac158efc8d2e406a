// The command line and the display check made before any window exists.
#include <gtest/gtest.h>

#include "app/CommandLine.h"

using namespace lumi;
using Action = TCommandLine::Action;

namespace {

TEST(CommandLine, OptionsAreReadAndTheWindowSystemKeepsItsOwn) {
  struct Case {
    std::vector<std::string> args;
    Action what;
    std::string input, platform;
    std::vector<std::string> qt;
  };
  const Case cases[] = {
      {{"Lumivane"}, Action::Run, "", "", {}},
      {{"Lumivane", "--input", "Monitor of Built-in Audio"},
       Action::Run,
       "Monitor of Built-in Audio",
       "",
       {}},
      {{"Lumivane", "--input=@DEFAULT_MONITOR@"}, Action::Run, "@DEFAULT_MONITOR@", "", {}},
      {{"Lumivane", "-platform", "offscreen", "--input", "x", "-reverse"},
       Action::Run,
       "x",
       "offscreen",
       {"-platform", "offscreen", "-reverse"}},
      {{"Lumivane", "--version"}, Action::Version, "", "", {}},
      {{"Lumivane", "-v"}, Action::Version, "", "", {}},
      {{"Lumivane", "--help"}, Action::Help, "", "", {}},
      {{"Lumivane", "--bogus"}, Action::Error, "", "", {}},
      {{"Lumivane", "--input"}, Action::Error, "", "", {}},
      {{"Lumivane", "stray"}, Action::Error, "", "", {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const TCommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.What, c.what) << cl.Text;
    EXPECT_EQ(cl.Input, c.input);
    EXPECT_EQ(cl.Platform, c.platform);
    EXPECT_EQ(cl.QtArgs, c.qt);
  }
  EXPECT_EQ(ParseCommandLine({"Lumivane", "--version"}).Text, "Lumivane 1.0.0.1\n");
  const std::string help = ParseCommandLine({"Lumivane", "--help"}).Text;
  for (const char* part : {"Usage: Lumivane", "--input NAME", "@DEFAULT_MONITOR@", "--version"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  EXPECT_EQ(ParseCommandLine({"Lumivane", "--bogus"}).Text.rfind("lumivane: ", 0), 0u);
}

TEST(CommandLine, AMissingDisplayIsNamedBeforeTheWindowSystemStarts) {
  struct Case {
    const char* what;
    TDisplayEnvironment env;
    std::optional<std::string> problem;
  };
  auto opens = [](bool ok) { return [ok](const std::string&) { return ok; }; };
  const Case cases[] = {
      {"no DISPLAY",
       {"", "", "", "", opens(true)},
       "DISPLAY is not set (no X server to connect to)"},
      {"an X server that does not answer",
       {"", ":99", "", "", opens(false)},
       "cannot connect to the X server \":99\""},
      {"an X server", {"", ":0", "", "", opens(true)}, std::nullopt},
      {"xcb asked for by name",
       {"xcb", "", "", "", opens(true)},
       "DISPLAY is not set (no X server to connect to)"},
      {"offscreen needs none", {"offscreen", "", "", "", opens(false)}, std::nullopt},
      {"a Wayland session", {"", "", "wayland-0", "wayland", opens(false)}, std::nullopt},
      {"Wayland asked for without one",
       {"wayland", "", "", "x11", opens(true)},
       "WAYLAND_DISPLAY is not set"},
      {"fallbacks: the first counts", {"xcb;offscreen", ":5", "", "", opens(true)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DisplayProblem(c.env), c.problem);
  }
}

}  // namespace
