// --measure SECONDS as a script uses it: no display at all, a known sound played into the
// private server's null sink, the JSON lines read back; and the errors, one line each.
#include <gtest/gtest.h>

#include <QFile>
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

namespace {

struct Outcome {
  int exitCode = -1;
  QString out, err;
};

// The program with `args`, with no display of any kind; `server` replaces PULSE_SERVER.
Outcome Measure(const QStringList& args, const QString& server = {}) {
  QProcess p;
  auto env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
    env.remove(name);
  if (!server.isEmpty()) env.insert("PULSE_SERVER", server);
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

// 100 Hz in phase under 4 kHz out of phase, whole periods in every 4,410 frames, for 20 s.
class Tone {
 public:
  Tone() {
    const QString path = dir.filePath("tone.raw");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    for (int i = 0; i < 44100 * 20; ++i) {
      const double t = i / 44100.0;
      const double bass = 8000 * std::sin(2 * M_PI * 100 * t);
      const double high = 6000 * std::sin(2 * M_PI * 4000 * t);
      const int16_t frame[2] = {static_cast<int16_t>(std::lround(bass + high)),
                                static_cast<int16_t>(std::lround(bass - high))};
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

}  // namespace
