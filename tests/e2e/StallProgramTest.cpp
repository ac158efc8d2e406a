// The real program in its window while the sound server hangs: a stereo tone playing, the
// strip and the bars by frequency turned on from the Show menu (and the live picture, in the
// second case), then the server's processes stopped for 5 s. From outside, through the
// window's title and screenshots: the window says the input is not delivering and shows no
// signal, with no box and the LED as it was; when the server goes on, the tone is back by
// itself.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

#include "ProgramRun.h"  // after Qt: Xlib's macros clash with Qt's headers
#include "ServerStall.h"

namespace {

using namespace lumi::e2e;

constexpr QRgb kPale = qRgb(0xFF, 0xFF, 0xC0);  // the default trace and meter colour
constexpr QRgb kLime = qRgb(0, 0xFF, 0);        // the LED lit
constexpr const char* kNotDelivering = " - the input is not delivering";

// The window's title as the window manager reads it (UTF-8), empty if it has none.
std::string TitleOf(Display* dpy, Window w) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &n, &after,
                         &data) == Success &&
      data)
    title.assign(reinterpret_cast<const char*>(data), n);
  if (data) XFree(data);
  return title;
}

// A minute of 441 Hz (whole periods in every buffer), the right channel quieter and 0.6 rad
// behind: an ellipse on the display, a correlation of +0.83, green bars around 500 Hz.
std::vector<int16_t> Tone() {
  std::vector<int16_t> out;
  for (int i = 0; i < 44100 * 60; ++i) {
    const double a = 2 * M_PI * 441 * i / 44100.0;
    out.push_back(static_cast<int16_t>(std::lround(12000 * std::sin(a))));
    out.push_back(static_cast<int16_t>(std::lround(9000 * std::sin(a - 0.6))));
  }
  return out;
}

// What one screenshot shows, in pixels of each reading's colour inside its place.
struct Readings {
  int meter = 0;  // the meter's bars (trace colour)
  int trace = 0;  // the display at the trace colour: the line, or the live picture at its full
  int lit = 0;    // the display lit above the background at all (the live picture fading)
  int strip = 0;  // the strip's bar and figures (trace colour)
  int bars = 0;   // bars by frequency in any of their three colours
  int led = 0;    // the LED lit
  std::string title;
};

Readings Read(Display* dpy, Window w) {
  Readings r;
  r.title = TitleOf(dpy, w);
  const QImage shot = Screenshot(dpy, w);
  if (shot.isNull()) return r;
  // The client area's top; with the strip and the bars on the display is 285 pixels square,
  // the strip 6 below it, the bars 6 below the strip.
  const int top = shot.height() - 425;
  const QRect display(9, top + 9, 283, 283);
  r.meter = CountNear(shot, QRect(536, top + 9, 31, 190), kPale);
  r.trace = CountNear(shot, display, kPale);
  // Redder than the background (0x40) by more than a colour step or two; the overlay's lime
  // has no red.
  for (int y = display.top(); y <= display.bottom(); ++y)
    for (int x = display.left(); x <= display.right(); ++x) r.lit += qRed(shot.pixel(x, y)) > 0x48;
  r.strip = CountNear(shot, QRect(8, top + 299, 285, 40), kPale);
  const QRect bars(8, top + 345, 285, 64);
  for (QRgb c : {qRgb(0x40, 0xD0, 0x40), qRgb(0xFF, 0xD0, 0), qRgb(0xFF, 0xA0, 0xA0)})
    r.bars += CountNear(shot, bars, c);
  r.led = CountNear(shot, QRect(465, top + 222, 30, 30), kLime);
  return r;
}

std::string Describe(const Readings& r) {
  char text[160];
  std::snprintf(text, sizeof text,
                "meter %d, trace %d, lit %d, strip %d, bars %d, led %d, title \"", r.meter, r.trace,
                r.lit, r.strip, r.bars, r.led);
  return text + r.title + "\"";
}

// The tone as the window shows it with every reading on.
bool ShowsTheTone(const Readings& r, bool live) {
  return r.meter > 1500 && (live ? r.lit > 150 : r.trace > 100) && r.strip > 40 && r.bars > 100;
}

// No reading shows a signal: the meter's bars down, the strip and the bars empty, the trace a
// dot of silence, or the live picture, which fades at its afterglow, down to a quarter of
// `before` at the trace colour.
bool ShowsNoSignal(const Readings& r, bool live, const Readings& before) {
  return r.meter < 50 && r.strip < 5 && r.bars == 0 && r.trace < (live ? before.trace / 4 : 30);
}

struct Mode {
  const char* name;
  bool live;
};

void PrintTo(const Mode& m, std::ostream* os) {
  *os << m.name;
}

class ProgramStall : public ::testing::TestWithParam<Mode> {};

TEST_P(ProgramStall, AHungServerIsShownAsNotDeliveringAndTheToneComesBackByItself) {
  const bool live = GetParam().live;
  const char* display = nullptr;
  Display* dpy = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestServers(display, dpy));
  ServerStall stall;
  ASSERT_TRUE(stall.Found()) << "LUMI_PULSE_DIR must hold the server's PIDs";

  QTemporaryDir toneDir;
  const QString toneFile = toneDir.filePath("tone.raw");
  ASSERT_NO_FATAL_FAILURE(WriteRawSamples(toneFile, Tone()));
  QProcess tone;
  ASSERT_NO_FATAL_FAILURE(PlayIntoNullSink(tone, toneFile, 20));
  struct StopTone {
    QProcess& p;
    ~StopTone() {
      p.kill();
      p.waitForFinished(3000);
    }
  } stopTone{tone};

  QTemporaryDir config;
  QProcess program;
  RunOnX(program, display, config.path());
  struct EndProgram {
    QProcess& p;
    ~EndProgram() {
      if (p.state() == QProcess::NotRunning) return;
      p.kill();
      p.waitForFinished(3000);
    }
  } endProgram{program};
  Window w = 0;
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(program, dpy, w));

  // The extras from the Show menu: with the live picture off, "Whole buffer" is the third
  // item and "Afterglow" is passed over; with it on, the other way round.
  ASSERT_NO_FATAL_FAILURE(
      ChooseShowItem(display, dpy, w, 7, config, "BandCorrelation=dword:00000001"));
  ASSERT_NO_FATAL_FAILURE(
      ChooseShowItem(display, dpy, w, 2, config, "ShowCorrelation=dword:00000001"));
  if (live) {
    ASSERT_NO_FATAL_FAILURE(
        ChooseShowItem(display, dpy, w, 6, config, "LivePicture=dword:00000001"));
  }

  QElapsedTimer clock;
  clock.start();
  Readings r = Read(dpy, w);
  while (!ShowsTheTone(r, live) && clock.elapsed() < 8000) {
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
    QThread::msleep(50);
    r = Read(dpy, w);
  }
  ASSERT_TRUE(ShowsTheTone(r, live)) << Describe(r);
  QThread::msleep(1000);  // the live picture built up over a few afterglows
  r = Read(dpy, w);
  ASSERT_TRUE(ShowsTheTone(r, live)) << Describe(r);
  const std::string caption = r.title;
  ASSERT_FALSE(caption.empty());
  ASSERT_EQ(caption.find(kNotDelivering), std::string::npos);
  const Readings before = r;
  ASSERT_GT(before.led, 20) << "the LED is not lit while recording";
  const QString artifacts = ArtifactDir();
  const QString prefix = artifacts + QString("/stall-%1-").arg(GetParam().name);

  // Stopped for 5 s, read from the window every 50 ms or so: once the title says so, no
  // reading shows a signal until the server goes on, and the live picture fades out.
  const std::string stale = caption + kNotDelivering;
  qint64 titleSays = -1, noSignal = -1, faded = -1, dark = -1;
  int relapses = 0;
  clock.restart();
  stall.Stop();
  while (clock.elapsed() < 5000) {
    r = Read(dpy, w);
    const qint64 at = clock.elapsed();
    if (titleSays < 0 && r.title == stale) titleSays = at;
    if (noSignal >= 0 && !ShowsNoSignal(r, live, before)) ++relapses;
    if (noSignal < 0 && ShowsNoSignal(r, live, before)) noSignal = at;
    if (faded < 0 && r.trace < 5) faded = at;
    if (dark < 0 && r.lit < 20) dark = at;
    EXPECT_GT(r.led, 20) << "at " << at << " ms the LED went out; " << Describe(r);
    EXPECT_EQ(OtherWindows(dpy, w), 0) << "at " << at << " ms a box opened";
    if (at >= 1500 && at < 1600) Screenshot(dpy, w).save(prefix + "stalled.png");
    QThread::msleep(40);
  }
  const Readings stalled = r;
  stall.Resume();
  std::printf(
      "%s: stop -> title says so %lld ms, -> no signal shown %lld ms, -> nothing at "
      "the trace colour %lld ms, -> display dark %lld ms\n",
      GetParam().name, static_cast<long long>(titleSays), static_cast<long long>(noSignal),
      static_cast<long long>(faded), static_cast<long long>(dark));
  EXPECT_GE(titleSays, 0) << "the title never said so; " << Describe(stalled);
  EXPECT_LE(titleSays, 1500);
  EXPECT_GE(noSignal, 0) << "a signal shown through the stall; " << Describe(stalled);
  EXPECT_LE(noSignal, 1500) << "before: " << Describe(before);
  EXPECT_EQ(relapses, 0) << "a signal shown again in the stall";
  EXPECT_GE(dark, 0) << "the picture did not fade out; " << Describe(stalled);
  EXPECT_EQ(stalled.title, stale);

  // Going on: the caption and the tone come back by themselves.
  clock.restart();
  qint64 titleBack = -1, toneBack = -1;
  while (clock.elapsed() < 5000 && (titleBack < 0 || toneBack < 0)) {
    r = Read(dpy, w);
    const qint64 at = clock.elapsed();
    if (titleBack < 0 && r.title == caption) titleBack = at;
    if (toneBack < 0 && ShowsTheTone(r, live)) toneBack = at;
    EXPECT_GT(r.led, 20) << "at " << at << " ms: the LED went out";
    EXPECT_EQ(OtherWindows(dpy, w), 0) << "at " << at << " ms: a box opened";
    QThread::msleep(20);
  }
  std::printf("%s: cont -> title %lld ms, -> tone shown %lld ms\n", GetParam().name,
              static_cast<long long>(titleBack), static_cast<long long>(toneBack));
  Screenshot(dpy, w).save(prefix + "after.png");
  EXPECT_GE(titleBack, 0) << Describe(r);
  EXPECT_LE(titleBack, 1000);
  EXPECT_GE(toneBack, 0) << Describe(r) << "; before the stall: " << Describe(before);
  EXPECT_LE(toneBack, 1000);

  ASSERT_EQ(program.state(), QProcess::Running);
  const qint64 exit = CloseAndTimeExit(dpy, w, program);
  ASSERT_GE(exit, 0) << "the program did not end after its window closed";
  EXPECT_EQ(program.exitCode(), 0);
  const QString output = QString::fromLocal8Bit(program.readAll());
  EXPECT_FALSE(output.contains("lumivane: ")) << "an error: " << output.toStdString();
  XCloseDisplay(dpy);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProgramStall,
                         ::testing::Values(Mode{"trace", false}, Mode{"live", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
