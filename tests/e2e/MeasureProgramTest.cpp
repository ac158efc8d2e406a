// --measure SECONDS as a script uses it: no display at all, a known sound played into the
// private server's null sink, the JSON lines read back; and the errors, one line each.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "GermanLocale.h"
#include "ServerStall.h"

namespace {

struct Outcome {
  int exitCode = -1;
  QString out, err;
};

// The environment of a run with no display of any kind; `server` replaces PULSE_SERVER.
QProcessEnvironment NoDisplay(const QString& server = {}) {
  auto env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
    env.remove(name);
  if (!server.isEmpty()) env.insert("PULSE_SERVER", server);
  return env;
}

// The program with `args`, with no display of any kind; `server` replaces PULSE_SERVER.
Outcome Measure(const QStringList& args, const QString& server = {}, QProcessEnvironment env = {}) {
  QProcess p;
  if (env.isEmpty()) env = NoDisplay(server);
  p.setProcessEnvironment(env);
  p.start(LUMI_BINARY, args);
  Outcome r;
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished(3000);
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// 100 Hz in phase under 4 kHz out of phase, whole periods in every 4,410 frames.
std::pair<double, double> BassUnderHighs(double t) {
  const double bass = 8000 * std::sin(2 * M_PI * 100 * t);
  const double high = 6000 * std::sin(2 * M_PI * 4000 * t);
  return {bass + high, bass - high};
}

// The EBU's reference: 1 kHz with its peaks at -23 dBFS on both channels, -23 LUFS.
std::pair<double, double> ReferenceTone(double t) {
  const double s = 32768 * std::pow(10.0, -23 / 20.0) * std::sin(2 * M_PI * 1000 * t);
  return {s, s};
}

// Signal(t), left and right in steps of the 16-bit scale, played for 20 s.
class Tone {
 public:
  explicit Tone(std::pair<double, double> (*Signal)(double) = BassUnderHighs) {
    const QString path = dir.filePath("tone.raw");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    for (int i = 0; i < 44100 * 20; ++i) {
      const auto [left, right] = Signal(i / 44100.0);
      const int16_t frame[2] = {static_cast<int16_t>(std::lround(left)),
                                static_cast<int16_t>(std::lround(right))};
      f.write(reinterpret_cast<const char*>(frame), sizeof frame);
    }
    f.close();
    proc.start("pacat", {"--playback", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                         "--device=lumi_null", "--latency-msec=20", path});
  }
  ~Tone() {
    proc.kill();
    proc.waitForFinished(3000);
  }
  QTemporaryDir dir;
  QProcess proc;
};

TEST(MeasureProgram, ThreeSecondsOfJsonLinesWithoutADisplay) {
  ASSERT_TRUE(std::getenv("PULSE_SERVER")) << "PULSE_SERVER must name the test sound server";
  Tone tone;
  ASSERT_TRUE(tone.proc.waitForStarted(3000));
  QThread::msleep(500);  // the sound is in the sink before the first buffer
  const Outcome r = Measure({"--measure", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 30) << "one a tenth of a second";
  EXPECT_TRUE(r.out.endsWith('\n'));
  const QRegularExpression number("[-0-9.]+(?=[,}\\]])");
  const QRegularExpression threeDecimals("^-?[0-9]+\\.[0-9]{3}$");
  QJsonObject last;
  for (int i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].toStdString());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(lines[i].toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_TRUE(doc.isObject());
    const QJsonObject o = doc.object();
    for (const char* key :
         {"t", "left_db", "right_db", "correlation", "peak_left_db", "peak_right_db"})
      EXPECT_TRUE(o.value(key).isDouble()) << key;
    EXPECT_TRUE(o.value("clip").isBool());
    EXPECT_NEAR(o.value("t").toDouble(), i * 0.1, 1e-9);
    const QJsonArray bands = o.value("bands").toArray();
    ASSERT_EQ(bands.size(), 10);
    const double hz[] = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (int b = 0; b < 10; ++b) EXPECT_EQ(bands[b].toObject().value("hz").toDouble(), hz[b]);
    auto it = number.globalMatch(lines[i]);
    while (it.hasNext()) {
      const QString n = it.next().captured();
      EXPECT_TRUE(threeDecimals.match(n).hasMatch()) << n.toStdString();
    }
    last = o;
  }
  // The sound as played: about -10.3 dB on the meter, peaks near -7.4 dBFS, no clip, the
  // bass band in phase, the 4 kHz band out of phase, the bands far from both without signal, and
  // the whole sound between the two.
  SCOPED_TRACE(lines.last().toStdString());
  EXPECT_NEAR(last.value("left_db").toDouble(), -10.3, 1.0);
  EXPECT_NEAR(last.value("right_db").toDouble(), -10.3, 1.0);
  EXPECT_NEAR(last.value("peak_left_db").toDouble(), -7.4, 1.0);
  EXPECT_FALSE(last.value("clip").toBool());
  const double whole = last.value("correlation").toDouble();
  EXPECT_GT(whole, -0.9);
  EXPECT_LT(whole, 0.9);
  const QJsonArray bands = last.value("bands").toArray();
  EXPECT_GT(bands[2].toObject().value("correlation").toDouble(), 0.95) << "125 Hz";
  EXPECT_LT(bands[7].toObject().value("correlation").toDouble(), -0.95) << "4 kHz";
  // Two octaves and more from either tone, nothing reaches -60 dBFS.
  for (int b : {4, 5, 9}) EXPECT_TRUE(bands[b].toObject().value("correlation").isNull()) << b;
  EXPECT_NEAR(bands[2].toObject().value("db").toDouble(), -12.2, 1.5);
}

TEST(MeasureProgram, NoSuchInputAndNoServerGiveOneLineAndStatusOne) {
  ASSERT_TRUE(std::getenv("PULSE_SERVER")) << "PULSE_SERVER must name the test sound server";
  QTemporaryDir nowhere;
  struct Case {
    const char* what;
    QStringList args;
    QString server;
    const char* says;
  } cases[] = {
      {"no such input", {"--input", "no_such_input", "--measure", "2"}, {}, "no_such_input"},
      {"no sound server", {"--measure", "2"}, "unix:" + nowhere.filePath("pulse.sock"), ""},
      {"no sound server, an input named",
       {"--input", "lumi_mic", "--measure", "2"},
       "unix:" + nowhere.filePath("pulse.sock"),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = Measure(c.args, c.server);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.startsWith("lumivane: ")) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.endsWith('\n'));
    EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
  }
  // A number of seconds that is none: the command line's own error.
  const Outcome wrong = Measure({"--measure", "soon"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_TRUE(wrong.out.isEmpty());
}

// Every line parsed by a parser that takes no NaN, no Infinity and no decimal comma.
std::vector<QJsonObject> StrictLines(const QString& out) {
  std::vector<QJsonObject> objects;
  for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    EXPECT_TRUE(doc.isObject()) << line.toStdString();
    objects.push_back(doc.object());
  }
  return objects;
}

TEST(MeasureProgram, StrictJsonUnderAGermanLocaleAndNullForDigitalSilence) {
  ASSERT_TRUE(std::getenv("PULSE_SERVER")) << "PULSE_SERVER must name the test sound server";
  lumi::test::GermanLocale german;
  ASSERT_TRUE(german.Ready()) << "localedef could not build de_DE.UTF-8 (Debian's locales)";
  auto env = NoDisplay();
  env.insert("LOCPATH", german.Path());
  env.insert("LC_ALL", lumi::test::GermanLocale::kName);
  // Nothing plays: the null sink's monitor gives digital silence.
  const Outcome r = Measure({"--measure", "1"}, {}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const auto lines = StrictLines(r.out);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[1].value("t").toDouble(), 0.1) << r.out.toStdString();
  for (const auto& o : lines) {
    EXPECT_TRUE(o.value("left_db").isNull()) << "digital silence has no level";
    EXPECT_TRUE(o.value("right_db").isNull());
    EXPECT_TRUE(o.value("peak_left_db").isNull());
  }
}

// The reference tone through the server reads -23 LUFS integrated by the end of the run,
// whatever the first buffers held while the stream started.
TEST(MeasureProgram, TheReferenceToneIntegratesToMinus23Lufs) {
  ASSERT_TRUE(std::getenv("PULSE_SERVER")) << "PULSE_SERVER must name the test sound server";
  Tone tone(ReferenceTone);
  ASSERT_TRUE(tone.proc.waitForStarted(3000));
  QThread::msleep(500);
  const Outcome r = Measure({"--measure", "8"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const auto lines = StrictLines(r.out);
  ASSERT_EQ(lines.size(), 80u);
  const char* keys[] = {"momentary_lufs",    "short_term_lufs",     "integrated_lufs",
                        "loudness_range_lu", "true_peak_left_dbtp", "true_peak_right_dbtp"};
  for (const auto& o : lines)
    for (const char* key : keys)
      EXPECT_TRUE(o.value(key).isDouble() || o.value(key).isNull()) << key;
  const QJsonObject& last = lines.back();
  SCOPED_TRACE(QJsonDocument(last).toJson(QJsonDocument::Compact).toStdString());
  for (const char* key : keys) ASSERT_TRUE(last.value(key).isDouble()) << key;
  EXPECT_NEAR(last.value("integrated_lufs").toDouble(), -23.0, 0.3);
  EXPECT_NEAR(last.value("short_term_lufs").toDouble(), -23.0, 0.3);
  EXPECT_NEAR(last.value("momentary_lufs").toDouble(), -23.0, 0.3);
  // A 1 kHz sine's true peak is its sample peak. The stream starts with a step from silence
  // into the sine at whatever phase it has then, and the true-peak filter rings on that step:
  // up to about 1 dB above it at the worst phase (seen at -21.98 on PulseAudio, 0.4 dB on
  // PipeWire), since the highest true peak since the start is what is read.
  for (const char* key : {"true_peak_left_dbtp", "true_peak_right_dbtp"}) {
    EXPECT_GE(last.value(key).toDouble(), -23.4) << key;
    EXPECT_LE(last.value(key).toDouble(), -21.5) << key;
  }
}

// With SIGPIPE ignored (as service managers run programs) a reader that goes away is a
// write error: one line, status 1, at once rather than after the whole run.
TEST(MeasureProgram, AClosedPipeEndsTheRunWithStatusOne) {
  ASSERT_TRUE(std::getenv("PULSE_SERVER")) << "PULSE_SERVER must name the test sound server";
  QProcess p;
  p.setProcessEnvironment(NoDisplay());
  p.start("bash", {"-c", QString("trap '' PIPE; '%1' --measure 30 | head -n 1 >/dev/null; "
                                 "exit ${PIPESTATUS[0]}")
                             .arg(LUMI_BINARY)});
  ASSERT_TRUE(p.waitForFinished(15000)) << "ran on after its reader had gone";
  EXPECT_EQ(p.exitCode(), 1);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(err.startsWith("lumivane: cannot write the readings")) << err.toStdString();
  EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
}

using lumi::e2e::ServerStall;

TEST(MeasureProgram, AStalledServerGivesNullReadingsAndTheRunGoesOn) {
  ASSERT_TRUE(std::getenv("PULSE_SERVER")) << "PULSE_SERVER must name the test sound server";
  ServerStall stall;
  ASSERT_TRUE(stall.Found()) << "LUMI_PULSE_DIR must hold the server's PIDs";
  Tone tone;
  ASSERT_TRUE(tone.proc.waitForStarted(3000));
  QThread::msleep(500);
  QProcess p;
  p.setProcessEnvironment(NoDisplay());
  p.start(LUMI_BINARY, {"--measure", "6"});
  ASSERT_TRUE(p.waitForStarted(3000));
  // Each line as it arrives, with the time it came.
  QElapsedTimer clock;
  clock.start();
  struct Line {
    qint64 at;
    QJsonObject o;
  };
  std::vector<Line> lines;
  QByteArray pending;
  auto read = [&] {
    pending += p.readAllStandardOutput();
    for (int n; (n = pending.indexOf('\n')) >= 0; pending.remove(0, n + 1)) {
      QJsonParseError error;
      const QJsonDocument doc = QJsonDocument::fromJson(pending.left(n), &error);
      EXPECT_EQ(error.error, QJsonParseError::NoError) << pending.left(n).toStdString();
      lines.push_back({clock.elapsed(), doc.object()});
    }
  };
  auto live = [](const Line& l) { return l.o.value("left_db").isDouble(); };
  while (lines.size() < 15 && clock.elapsed() < 10000) {
    p.waitForReadyRead(200);
    read();
  }
  ASSERT_GE(lines.size(), 15u);
  ASSERT_TRUE(live(lines.back()));
  const qint64 stopped = clock.elapsed();
  stall.Stop();
  while (clock.elapsed() < stopped + 3000) {
    p.waitForReadyRead(100);
    read();
  }
  stall.Resume();
  const qint64 resumed = clock.elapsed();
  // Read on while it runs: a line read only once the run is over would carry the time the
  // run ended, not the time it came.
  while (p.state() != QProcess::NotRunning && clock.elapsed() < resumed + 20000) {
    p.waitForReadyRead(100);
    read();
  }
  ASSERT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(3000));
  read();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

  // Live lines, then null ones from no later than 1.5 s into the stall, then live ones
  // again within a second of the server going on.
  size_t firstNull = lines.size(), lastNull = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (live(lines[i])) continue;
    firstNull = std::min(firstNull, i);
    lastNull = i;
  }
  ASSERT_LT(firstNull, lines.size()) << "no null line through a 3 s stall";
  EXPECT_LE(lines[firstNull].at, stopped + 1500);
  for (size_t i = firstNull; i <= lastNull; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(live(lines[i])) << "one stretch of null lines";
    EXPECT_TRUE(lines[i].o.value("correlation").isNull());
    EXPECT_TRUE(lines[i].o.value("peak_left_db").isNull());
    EXPECT_TRUE(lines[i].o.value("integrated_lufs").isNull());
    EXPECT_TRUE(lines[i].o.value("true_peak_left_dbtp").isNull());
    EXPECT_TRUE(lines[i].o.value("bands").toArray()[2].toObject().value("db").isNull());
  }
  EXPECT_GE(lastNull - firstNull + 1, 15u) << "a line a tenth of a second";
  ASSERT_LT(lastNull + 1, lines.size()) << "live again after the stall";
  EXPECT_LE(lines[lastNull + 1].at, resumed + 1000);
  EXPECT_EQ(lines.size(), 60u) << "every line of the 6 s";
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_GT(lines[i].o.value("t").toDouble(), lines[i - 1].o.value("t").toDouble());
}

}  // namespace
