// Recording one application on the real program and the test's sound server: two players with
// different application names play at once into one output, one mono noise, one antiphase
// noise. Each recorded alone reads its own correlation, the output's monitor their mix; a
// player that opens a new stream for every track is followed from one to the next; a name
// that plays nothing is answered in one line with the names that play.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "ProgramRun.h"

namespace {

using namespace lumi::e2e;

enum class Image { Mono, Antiphase, LowAntiphase };

// `seconds` of noise at about -18 dBFS: left equal to right, or right equal to minus left.
std::vector<int16_t> Noise(Image image, double seconds, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> n(0.0, 4000.0);
  std::vector<int16_t> s;
  const auto frames = static_cast<size_t>(seconds * 44100);
  s.reserve(frames * 2);
  // LowAntiphase: through two 200 Hz low passes, so that it has next to nothing at 4 kHz.
  const double a = 1 - std::exp(-2 * M_PI * 200 / 44100.0);
  double y1 = 0, y2 = 0;
  for (size_t i = 0; i < frames; ++i) {
    double x = n(gen);
    if (image == Image::LowAntiphase) {
      y1 += a * (x * 4 - y1);
      y2 += a * (y1 - y2);
      x = y2;
    }
    const auto v = static_cast<int16_t>(std::clamp(std::lround(x), -32000L, 32000L));
    s.push_back(v);
    s.push_back(image == Image::Mono ? v : static_cast<int16_t>(-v));
  }
  return s;
}

// A player named `app` on the test server: pacat through the shell, playing `files` one after
// another (a new stream each) with `gapMs` between them, printing the time (ms since the epoch)
// as each file starts and ends.
void StartPlayer(QProcess& p, const QString& app, const QStringList& files, int gapMs = 0) {
  // The shell ends its pacat by PID when it is told to end.
  QString script = "trap 'kill $c 2>/dev/null; exit 0' TERM; ";
  for (const QString& f : files) {
    if (&f != &files.front()) script += QString("sleep %1; ").arg(gapMs / 1000.0);
    script +=
        "date +s%s%3N; pacat --playback --raw --format=s16le --rate=44100 --channels=2 "
        "--device=lumi_null --latency-msec=50 --property=application.name='" +
        app + "' '" + f + "' & c=$!; wait $c; date +e%s%3N; ";
  }
  p.start("sh", {"-c", script});
  ASSERT_TRUE(p.waitForStarted(3000));
}

void StopPlayer(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(3000)) {
    p.kill();
    p.waitForFinished(3000);
  }
}

struct Outcome {
  int exitCode = -1;
  QString err;
  std::vector<QJsonObject> lines;
};

void StartMeasure(QProcess& p, const QString& input, double seconds) {
  auto env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  p.setProcessEnvironment(env);
  p.start(LUMI_BINARY, {"--input", input, "--measure", QString::number(seconds)});
}

Outcome FinishMeasure(QProcess& p, double seconds) {
  Outcome r;
  if (!p.waitForFinished(static_cast<int>(seconds * 1000) + 15000)) {
    p.kill();
    p.waitForFinished(3000);
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.err = QString::fromUtf8(p.readAllStandardError());
  for (const QString& l :
       QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
    r.lines.push_back(QJsonDocument::fromJson(l.toUtf8()).object());
  return r;
}

Outcome Measure(const QString& input, double seconds) {
  QProcess p;
  StartMeasure(p, input, seconds);
  return FinishMeasure(p, seconds);
}

// The level of the 4 kHz band, where only the track player has sound (-inf for none).
double Band4k(const QJsonObject& line) {
  const QJsonValue db = line.value("bands").toArray()[7].toObject().value("db");
  return db.isDouble() ? db.toDouble() : -INFINITY;
}

// The runs of sound between the first and the last, and the longest gap between them.
struct Runs {
  int Sounding = 0;
  double LongestGap = 0;
};
// The band's level is smoothed (it falls some 13 dB a second): a line reads the track player
// while it is within 2.5 dB of its level while it plays; a gap of half a second dips about 6 dB.
Runs RunsOf(const std::vector<QJsonObject>& lines) {
  double playing = -INFINITY;
  for (const QJsonObject& line : lines) playing = std::max(playing, Band4k(line));
  std::vector<std::pair<bool, double>> runs;  // sound, seconds
  for (const QJsonObject& line : lines) {
    const bool s = Band4k(line) > playing - 2.5;
    if (runs.empty() && !s) continue;
    if (runs.empty() || runs.back().first != s) runs.push_back({s, 0.0});
    runs.back().second += 0.1;
  }
  while (!runs.empty() && !runs.back().first) runs.pop_back();
  Runs r;
  for (const auto& [s, seconds] : runs) {
    r.Sounding += s ? 1 : 0;
    if (!s) r.LongestGap = std::max(r.LongestGap, seconds);
  }
  return r;
}

class AppCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::getenv("PULSE_SERVER")) << "PULSE_SERVER must name the test sound server";
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override {
    StopPlayer(first);
    StopPlayer(second);
  }
  QString Write(const QString& name, Image image, double seconds, unsigned seed) {
    const QString path = dir.filePath(name);
    WriteRawSamples(path, Noise(image, seconds, seed));
    return path;
  }
  QTemporaryDir dir;
  QProcess first, second;
};

TEST_F(AppCapture, EachPlayerAloneAndTheOutputTheirMix) {
  ASSERT_NO_FATAL_FAILURE(
      StartPlayer(first, "Lumi Mono Player", {Write("m.raw", Image::Mono, 30, 1)}));
  ASSERT_NO_FATAL_FAILURE(
      StartPlayer(second, "Lumi Antiphase Player", {Write("a.raw", Image::Antiphase, 30, 2)}));
  QThread::msleep(500);
  struct Want {
    QString Input;
    double Low, High;
  };
  for (const Want& w :
       {Want{"app:Lumi Mono Player", 0.95, 1.0}, Want{"app:lumi antiphase player", -1.0, -0.95},
        Want{"@DEFAULT_MONITOR@", -0.3, 0.3}}) {
    SCOPED_TRACE(w.Input.toStdString());
    const Outcome r = Measure(w.Input, 2);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 20u);
    const QJsonObject& last = r.lines.back();
    ASSERT_TRUE(last.value("correlation").isDouble());
    const double c = last.value("correlation").toDouble();
    std::printf("[ figure ] %s: correlation %.3f, left %.1f dB\n", qPrintable(w.Input), c,
                last.value("left_db").toDouble());
    EXPECT_GE(c, w.Low);
    EXPECT_LE(c, w.High);
    // Both players are as loud (noise of 4,000 rms, -15.3 dB on the meter): the mix of the two
    // unrelated sounds reads 3 dB above either alone.
    EXPECT_NEAR(last.value("left_db").toDouble(), w.Input.startsWith("app:") ? -15.3 : -12.3, 1.0);
  }
}

TEST_F(AppCapture, ANewStreamForEachTrackIsFollowed) {
  const QStringList tracks = {Write("t1.raw", Image::Mono, 1.5, 3),
                              Write("t2.raw", Image::Mono, 1.5, 4),
                              Write("t3.raw", Image::Mono, 1.5, 5)};
  ASSERT_NO_FATAL_FAILURE(
      StartPlayer(second, "Lumi Antiphase Player", {Write("a.raw", Image::LowAntiphase, 30, 6)}));
  ASSERT_NO_FATAL_FAILURE(StartPlayer(first, "Lumi Track Player", tracks, 400));
  // The application must play when the program starts on it.
  QThread::msleep(300);
  // The output's monitor, recorded at the same time, shows the gaps in the sound as played.
  QProcess app, monitor;
  StartMeasure(app, "app:Lumi Track Player", 8);
  StartMeasure(monitor, "@DEFAULT_MONITOR@", 8);
  const Outcome a = FinishMeasure(app, 8);
  const Outcome m = FinishMeasure(monitor, 8);
  ASSERT_EQ(a.exitCode, 0) << a.err.toStdString();
  ASSERT_EQ(m.exitCode, 0) << m.err.toStdString();
  const Runs played = RunsOf(m.lines), read = RunsOf(a.lines);
  std::printf(
      "[ figure ] gaps in the output up to %.1f s, in the application's readings up to %.1f s\n",
      played.LongestGap, read.LongestGap);
  ASSERT_EQ(played.Sounding, 3) << "the output plays the three tracks";
  EXPECT_EQ(read.Sounding, 3) << "every track is read";
  EXPECT_LE(read.LongestGap, played.LongestGap + 0.5 + 1e-6);
  // While it sounds, it is the mono player alone, never the antiphase one or the mix.
  for (const QJsonObject& line : a.lines)
    if (line.value("correlation").toDouble() > 0.95) return;
  ADD_FAILURE() << "no reading of the mono player alone";
}

TEST_F(AppCapture, AnApplicationThatDoesNotPlayGivesOneLineAndStatusOne) {
  ASSERT_NO_FATAL_FAILURE(
      StartPlayer(first, "Lumi Mono Player", {Write("m.raw", Image::Mono, 30, 1)}));
  ASSERT_NO_FATAL_FAILURE(
      StartPlayer(second, "Lumi Antiphase Player", {Write("a.raw", Image::Antiphase, 30, 2)}));
  QThread::msleep(500);
  const Outcome r = Measure("app:nosuch", 1);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.lines.empty());
  const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
  EXPECT_TRUE(lines[0].startsWith("lumivane: there is no application \"nosuch\" playing"))
      << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains("\"Lumi Mono Player\"")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains("\"Lumi Antiphase Player\"")) << lines[0].toStdString();
}

}  // namespace
