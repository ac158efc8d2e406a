// The built program's command line, run as a user would, with no display at all.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

// Runs the program with `args` where no display can be reached.
Outcome WithoutADisplay(const QStringList& args) {
  QProcess p;
  auto env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
    env.remove(name);
  p.setProcessEnvironment(env);
  p.start(LUMI_BINARY, args);
  Outcome r;
  if (!p.waitForFinished(15000)) {
    p.kill();
    p.waitForFinished(3000);
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

TEST(ProgramCommandLine, VersionAndHelpPrintAndExitWithoutAWindow) {
  const Outcome version = WithoutADisplay({"--version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, "Lumivane 1.0.0.1\n");
  const Outcome help = WithoutADisplay({"--help"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_NE(help.out.find("--input NAME"), std::string::npos) << help.out;
  const Outcome wrong = WithoutADisplay({"--no-such-option"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_EQ(wrong.err.rfind("lumivane: ", 0), 0u) << wrong.err;
}

TEST(ProgramCommandLine, NoDisplayGivesOneClearLineAndAFailure) {
  const Outcome r = WithoutADisplay({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "lumivane: cannot open a display: DISPLAY is not set (no X server to connect to)\n");
  const Outcome unreachable = [] {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", ":7999");
    p.setProcessEnvironment(env);
    p.start(LUMI_BINARY, {});
    Outcome out;
    if (p.waitForFinished(15000)) {
      out.exitCode = p.exitCode();
      out.err = p.readAllStandardError().toStdString();
    }
    return out;
  }();
  EXPECT_EQ(unreachable.exitCode, 1);
  EXPECT_EQ(unreachable.err,
            "lumivane: cannot open a display: cannot connect to the X server \":7999\"\n");
}

}  // namespace
