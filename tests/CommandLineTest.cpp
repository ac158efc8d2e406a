// The command line and the display check made before any window exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/CommandLine.h"

using namespace lumi;
using Action = TCommandLine::Action;

namespace {

// Each case passes a whole argument list with the program's name first, as main would get it, and
// compares the chosen action and the input name. Expected message texts are kept out of the table
// and tested after the loop.
TEST(CommandLine, TheProgramsOwnOptionsChooseWhatItDoes) {
  struct Case {
    std::vector<std::string> args;
    Action what;
    // The name given with --input, in either spelling. It stays empty when the option is absent
    // and in the cases that end in Version, Help or Error.
    std::string input;
  };
  // The mixed cases show that the value after -platform or -display is consumed with its option:
  // left over, "offscreen" would count as a stray argument, and a stray argument alone is an
  // Error. An option that needs a value and comes last, --input or -display, is an Error too.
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
    // The joined arguments only name the case in a failure message; the parser gets the list
    // itself, so a name with spaces such as "Monitor of Built-in Audio" stays one argument.
    SCOPED_TRACE(line);
    const TCommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.What, c.what) << cl.Text;
    EXPECT_EQ(cl.Input, c.input);
  }
  // Text is complete output, newline included.
  EXPECT_EQ(ParseCommandLine({"Lumivane", "--version"}).Text, "Lumivane 1.0.0.1\n");
  const std::string help = ParseCommandLine({"Lumivane", "--help"}).Text;
  for (const char* part : {"Usage: Lumivane", "--input NAME", "@DEFAULT_MONITOR@", "--version"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the error line begins with the lower-case prefix.
  EXPECT_EQ(ParseCommandLine({"Lumivane", "--bogus"}).Text.rfind("lumivane: ", 0), 0u);
}

// --help fits a terminal of 80 columns: its description as well as its options, with no
// word of the description lost to the wrapping.
TEST(CommandLine, HelpFitsEightyColumns) {
  const std::string help = ParseCommandLine({"Lumivane", "--help"}).Text;
  std::vector<std::string> lines;
  // The loop has no step of its own: each turn moves `at` just past the newline it found, so it
  // ends only when the text ends in a newline.
  for (size_t at = 0; at < help.size();) {
    const size_t end = help.find('\n', at);
    // This has to stop the test. With no newline found, `end` is npos, `end + 1` wraps to 0, and
    // the loop would start over from the top without end.
    ASSERT_NE(end, std::string::npos) << "the last line has no newline";
    lines.push_back(help.substr(at, end - at));
    at = end + 1;
  }
  // size() counts bytes, which equals columns as long as the help is plain ASCII.
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  // The description: the lines between the usage line and the blank line before the options.
  ASSERT_GE(lines.size(), 3u);
  std::string description;
  // Starts at 1 to skip the usage line and puts one space where each line break was. A word lost,
  // split or doubled by the wrapping therefore makes the joined text differ from the sentence
  // below.
  for (size_t i = 1; i < lines.size() && !lines[i].empty(); ++i)
    description += (description.empty() ? "" : " ") + lines[i];
  EXPECT_EQ(description,
            "Watch live stereo audio: an X-Y (phase) trace of left against right, a two-bar level "
            "meter and DC-offset removal, from any capture input of a PulseAudio or PipeWire "
            "desktop.");
  EXPECT_NE(help.find("\n\nOptions:\n"), std::string::npos);
}

// The check made at start-up looks at the display the window system will connect to: the one
// -display names when given, DISPLAY otherwise.
TEST(CommandLine, TheDisplayCheckedIsTheOneTheWindowSystemWillUse) {
  struct Case {
    std::vector<std::string> args;
    // The environment as the case sees it; a name that is not in the map reads as an empty string,
    // the same as unset.
    std::map<std::string, std::string> vars;
    std::vector<std::string> reachable;  // X displays that answer
    // Empty means that no X server may be asked at all, as with offscreen or when no display is
    // named.
    std::string tried;                   // the display the check opens, if any
    std::optional<std::string> problem;
  };
  // The ":7" case has a working ":3" in DISPLAY and must still fail, because a display named on
  // the command line has no fallback. In the case without DISPLAY, ":0" would answer but may not
  // be guessed. The last case shows -platform xcb winning over QT_QPA_PLATFORM: with offscreen in
  // force there would be no problem to report.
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
    // The display check only makes sense for a command line that starts the program, so any other
    // action ends the test here.
    ASSERT_EQ(cl.What, Action::Run) << cl.Text;
    // The variable lookup is passed in, so a case sets its variables without changing those of the
    // test process.
    TDisplayEnvironment env = ReadDisplayEnvironment(cl, [&](const char* name) {
      const auto it = c.vars.find(name);
      return it == c.vars.end() ? std::string() : it->second;
    });
    std::string tried;
    // Replaces the X connection with the case's list and notes which display was asked for. It has
    // to be in place before DisplayProblem runs, as that call is what fills `tried`.
    env.OpensX = [&](const std::string& display) {
      tried = display;
      return std::find(c.reachable.begin(), c.reachable.end(), display) != c.reachable.end()
                 ? TDisplayAnswer::Answered
                 : TDisplayAnswer::Refused;
    };
    EXPECT_EQ(DisplayProblem(env), c.problem);
    EXPECT_EQ(tried, c.tried);
  }
}

// Which window system the program starts on, and the one line that says why it cannot.
// X servers ":0" and ":5" answer and ":6" takes the connection but never answers; the
// compositor answers at /run/user/1/wayland-0, and at /run/user/1/wayland-1 one has stopped
// (its socket is there, and it answers nothing).
TEST(CommandLine, TheWindowGoesWhereADisplayAnswersOrOneLineSaysWhyNot) {
  struct Case {
    const char* what;
    // Copied one to one into the environment below. An empty platform means that none was asked
    // for by name, which leaves the choice to ChooseDisplay.
    std::string platform, display, wayland, session, runtime;
    bool plugin;
    // Empty in each case that names a platform, since there is nothing to override. Otherwise it
    // is "wayland" or "xcb", and "xcb" also when neither server can be used.
    std::string chosen;  // what is handed to Qt
    std::optional<std::string> problem;
  };
  // The X half of the message, shared by the cases with no DISPLAY, alone or after the Wayland
  // reason.
  const std::string x = "DISPLAY is not set (no X server to connect to)";
  // With no platform named, Wayland is preferred when WAYLAND_DISPLAY or the session type points
  // to it, and X is the fallback. If X answers, the Wayland failure is not reported; if both fail,
  // the line gives the Wayland reason first, then the X one. A platform asked for by name has no
  // fallback: "wayland" with a dead socket fails although ":0" answers, and "xcb" on ":6" fails
  // although wayland-0 answers.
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
      {"a stopped compositor and an X server: X11", "", ":0", "wayland-1", "wayland", "/run/user/1",
       true, "xcb", std::nullopt},
      {"a stopped compositor alone", "", "", "wayland-1", "", "/run/user/1", true, "xcb",
       "the Wayland compositor \"wayland-1\" does not answer, and " + x},
      {"a stopped compositor and a stopped X server", "", ":6", "wayland-1", "wayland",
       "/run/user/1", true, "xcb",
       "the Wayland compositor \"wayland-1\" does not answer, and the X server \":6\" does "
       "not answer"},
      {"Wayland asked for, and stopped", "wayland", ":0", "wayland-1", "", "/run/user/1", true, "",
       "the Wayland compositor \"wayland-1\" does not answer"},
      {"a stopped X server", "", ":6", "", "", "", true, "xcb",
       "the X server \":6\" does not answer"},
      {"xcb asked for, and stopped", "xcb", ":6", "wayland-0", "wayland", "/run/user/1", true, "",
       "the X server \":6\" does not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDisplayEnvironment env;
    env.Platform = c.platform;
    env.Display = c.display;
    env.Wayland = c.wayland;
    env.SessionType = c.session;
    env.RuntimeDir = c.runtime;
    // X display names and Wayland socket paths go into the same list, in the order they were
    // asked.
    std::vector<std::string> asked;
    // Any name other than the three known ones, such as ":99", is refused.
    env.OpensX = [&](const std::string& d) {
      asked.push_back(d);
      return d == ":0" || d == ":5" ? TDisplayAnswer::Answered
             : d == ":6"            ? TDisplayAnswer::Silent
                                    : TDisplayAnswer::Refused;
    };
    // Gets the full socket path, not the variable's value: "wayland-0" with the runtime directory
    // /run/user/1 arrives as /run/user/1/wayland-0, while the messages quote the short name.
    env.OpensWayland = [&](const std::string& path) {
      asked.push_back(path);
      return path == "/run/user/1/wayland-0"   ? TDisplayAnswer::Answered
             : path == "/run/user/1/wayland-1" ? TDisplayAnswer::Silent
                                               : TDisplayAnswer::Refused;
    };
    env.HasWaylandPlugin = [&] { return c.plugin; };
    const TDisplayChoice choice = ChooseDisplay(env);
    EXPECT_EQ(choice.Platform, c.chosen);
    EXPECT_EQ(choice.Problem, c.problem);
    // Each server is asked once at most: every question may cost the whole of its bound.
    std::vector<std::string> once = asked;
    // std::unique only finds neighbours that are equal, so the copy is sorted first; if it returns
    // the end, nothing was asked twice.
    std::sort(once.begin(), once.end());
    EXPECT_EQ(std::unique(once.begin(), once.end()), once.end());
    // The short form must agree with the full choice. Whatever it asks is added to `asked` after
    // the copy was taken, so it does not disturb the count above.
    EXPECT_EQ(DisplayProblem(env), c.problem);
  }
}

// A display server's answer, or the lack of one, in words: the line the program prints.
TEST(CommandLine, EachAnswerOfADisplayServerHasItsReason) {
  struct Case {
    TDisplayAnswer x, wayland;
    std::optional<std::string> problem;
  };
  // Refused reads "cannot connect to" and Silent reads "does not answer", for each server
  // separately. In the first case the silent compositor goes unmentioned because X answered.
  const Case cases[] = {
      {TDisplayAnswer::Answered, TDisplayAnswer::Silent, std::nullopt},
      {TDisplayAnswer::Refused, TDisplayAnswer::Refused,
       "cannot connect to the Wayland compositor \"w\", and cannot connect to the X server "
       "\":1\""},
      {TDisplayAnswer::Silent, TDisplayAnswer::Refused,
       "cannot connect to the Wayland compositor \"w\", and the X server \":1\" does not "
       "answer"},
      {TDisplayAnswer::Refused, TDisplayAnswer::Silent,
       "the Wayland compositor \"w\" does not answer, and cannot connect to the X server "
       "\":1\""},
  };
  for (const Case& c : cases) {
    // Platform and session type keep their defaults; WAYLAND_DISPLAY alone is enough for the
    // compositor to be tried.
    TDisplayEnvironment env;
    env.Display = ":1";
    env.Wayland = "w";
    env.RuntimeDir = "/run/user/1";
    // Both servers give the case's answer whatever name they are asked for, so only the wording is
    // under test.
    env.OpensX = [&](const std::string&) { return c.x; };
    env.OpensWayland = [&](const std::string&) { return c.wayland; };
    const TDisplayChoice choice = ChooseDisplay(env);
    // Holds for the whole table because the compositor answers in none of the cases. A case with
    // Wayland answering would need its own expected platform.
    EXPECT_EQ(choice.Platform, "xcb");
    EXPECT_EQ(choice.Problem, c.problem);
  }
}

}  // namespace
