// --input on the real program and the test's sound server: the input it names is the one
// recorded from (here the monitor of the default output, which is not the default input),
// and a name the server does not know is answered with the inputs there are.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>

#include "X11Window.h"  // after Qt: Xlib's macros clash with Qt's headers

namespace {

using namespace lumi::e2e;

QString Pactl(const QStringList& args) {
  QProcess p;
  p.start("pactl", args);
  p.waitForFinished(5000);
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The index of the source `name` on the server, or "" when there is none.
QString SourceIndex(const QString& name) {
  for (const QString& line : Pactl({"list", "short", "sources"}).split('\n')) {
    const QStringList f = line.split('\t');
    if (f.size() > 1 && f[1] == name) return f[0];
  }
  return {};
}

// The source the process `pid` records from, as the server lists its stream; "" if none.
QString RecordedSource(qint64 pid) {
  QString source;
  for (const QString& block : Pactl({"list", "source-outputs"}).split("Source Output #")) {
    if (!block.contains("application.process.id = \"" + QString::number(pid) + "\"")) continue;
    const auto m = QRegularExpression("\\n\\s*Source: (\\d+)").match(block);
    if (m.hasMatch()) source = m.captured(1);
  }
  return source;
}

class InputOption : public ::testing::Test {
 protected:
  void SetUp() override {
    display = std::getenv("LUMI_E2E_DISPLAY");
    ASSERT_TRUE(display && *display) << "LUMI_E2E_DISPLAY must name the test X server";
    ASSERT_TRUE(std::getenv("PULSE_SERVER")) << "PULSE_SERVER must name the test sound server";
    dpy = XOpenDisplay(display);
    ASSERT_NE(dpy, nullptr) << "cannot reach X server " << display;
  }
  void TearDown() override {
    if (dpy) XCloseDisplay(dpy);
  }

  const char* display = nullptr;
  Display* dpy = nullptr;
  QTemporaryDir config;
};

TEST_F(InputOption, TheNamedInputIsRecordedFrom) {
  const QString sink = Pactl({"get-default-sink"}).trimmed();
  const QString monitor = SourceIndex(sink + ".monitor");
  const QString input = SourceIndex(Pactl({"get-default-source"}).trimmed());
  ASSERT_FALSE(monitor.isEmpty()) << "no monitor of the default sink \"" << sink.toStdString()
                                  << "\"";
  ASSERT_NE(monitor, input) << "the test needs a default input other than the monitor";

  QProcess program;
  RunOnX(program, display, config.path());
  program.start(LUMI_BINARY, {"--input", "@DEFAULT_MONITOR@"});
  ASSERT_TRUE(program.waitForStarted(5000));
  const Window w = WaitForProgramWindow(dpy, 10000);
  ASSERT_NE(w, 0u) << "no window; output: " << program.readAll().toStdString();
  QElapsedTimer clock;
  clock.start();
  QString recorded;
  while ((recorded = RecordedSource(program.processId())).isEmpty() && clock.elapsed() < 8000)
    QThread::msleep(50);
  EXPECT_EQ(recorded, monitor) << "output: " << program.readAll().toStdString();

  CloseWindow(dpy, w);
  ASSERT_TRUE(program.waitForFinished(5000)) << "the program did not end after its window closed";
  EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(InputOption, AnUnknownNameIsAnsweredWithTheInputsThereAre) {
  QProcess program;
  RunOnX(program, display, config.path());
  program.setProcessChannelMode(QProcess::SeparateChannels);
  program.start(LUMI_BINARY, {"--input", "No Such Input"});
  ASSERT_TRUE(program.waitForStarted(5000));
  const Window w = WaitForProgramWindow(dpy, 10000);
  ASSERT_NE(w, 0u) << "no window";
  QElapsedTimer clock;
  clock.start();
  // The program's own line; the window system may write lines of its own.
  QString err, line;
  while (line.isEmpty() && clock.elapsed() < 8000) {
    program.waitForReadyRead(100);
    err += QString::fromLocal8Bit(program.readAllStandardError());
    for (const QString& l : err.split('\n'))
      if (l.startsWith("lumivane: ") && err.contains(l + '\n')) line = l;
  }
  EXPECT_TRUE(
      line.startsWith("lumivane: Error 2 opening wave input - There is no capture "
                      "input \"No Such Input\"; the inputs are: \""))
      << err.toStdString();
  // Every input of the server is named.
  for (const QString& row : Pactl({"list", "sources"}).split('\n')) {
    if (!row.trimmed().startsWith("Description: ")) continue;
    EXPECT_TRUE(line.contains("\"" + row.trimmed().mid(13) + "\"")) << line.toStdString();
  }
  EXPECT_EQ(RecordedSource(program.processId()), "") << "nothing records";
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(5000));
}

}  // namespace
