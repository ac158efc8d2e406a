// The real program with the live picture on, minimised under a real window manager (openbox,
// started and stopped here): nobody sees it, so it takes nothing ahead of its buffers, and the
// server goes back to delivering its stream in the default fragments, as it does for the
// default mode; restored, the picture is back at once. The fragment is read from the server
// as pactl lists the program's recording stream: PipeWire's node latency, or PulseAudio's
// buffer latency (which follows the fragment).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "ProgramRun.h"  // after Qt: Xlib's macros clash with Qt's headers
#include "pulse/StreamLatency.h"

namespace {

using namespace lumi::e2e;

// The program's viewable main window anywhere in the tree (a window manager reparents it).
Window FindClientWindow(Display* dpy, Window under) {
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (!XQueryTree(dpy, under, &root, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (HasClass(dpy, children[i], "Lumivane") && XGetWindowAttributes(dpy, children[i], &a) &&
        a.map_state == IsViewable && a.width > 300)
      found = children[i];
    else
      found = FindClientWindow(dpy, children[i]);
  }
  if (children) XFree(children);
  return found;
}

Window WaitForClientWindow(Display* dpy, int ms) {
  QElapsedTimer clock;
  clock.start();
  Window w = 0;
  while (!(w = FindClientWindow(dpy, DefaultRootWindow(dpy))) && clock.elapsed() < ms)
    QThread::msleep(20);
  return w;
}

bool Viewable(Display* dpy, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

// Whether a window manager runs on the display (it names its check window on the root).
bool ManagerRuns(Display* dpy) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  const bool ok = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW,
                                     &type, &format, &n, &after, &data) == Success &&
                  n == 1;
  if (data) XFree(data);
  return ok;
}

// The server's fragment for the recording stream of process `pid`, in µs; -1 if it has none.
long ServerBufferLatency(qint64 pid) {
  QProcess pactl;
  pactl.start("pactl", {"list", "source-outputs"});
  if (!pactl.waitForFinished(5000)) return -1;
  return lumi::test::StreamFragmentUs(QString::fromUtf8(pactl.readAllStandardOutput()), pid);
}

// Waits at most `ms` for the latency to satisfy `want`; returns the last one read.
template <typename Want>
long WaitForLatency(qint64 pid, int ms, Want want) {
  QElapsedTimer clock;
  clock.start();
  long latency = ServerBufferLatency(pid);
  while (!want(latency) && clock.elapsed() < ms) {
    QThread::msleep(100);
    latency = ServerBufferLatency(pid);
  }
  return latency;
}

// A window that goes away between finding it and reading it (a program closing, a window
// manager unmapping it) is no reason to end the test process, as Xlib's own handler would.
int IgnoreXErrors(Display*, XErrorEvent*) {
  return 0;
}

std::vector<int16_t> Tone() {
  std::vector<int16_t> out;
  for (int i = 0; i < 44100 * 30; ++i) {
    const double t = i / 44100.0;
    out.push_back(static_cast<int16_t>(9000 * std::sin(2 * M_PI * 220 * t)));
    out.push_back(static_cast<int16_t>(9000 * std::sin(2 * M_PI * 220 * t + 1.2)));
  }
  return out;
}

TEST(ProgramLivePicture, MinimisedItRestsAtTheDefaultFragmentAndRestoredItIsBackAtOnce) {
  const char* display = nullptr;
  Display* dpy = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestServers(display, dpy));
  XSetErrorHandler(IgnoreXErrors);

  QProcess manager;
  {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    manager.setProcessEnvironment(env);
  }
  manager.start("openbox", {"--sm-disable"});
  ASSERT_TRUE(manager.waitForStarted(5000)) << "openbox is missing (scripts/install-deps.sh)";
  struct StopManager {
    QProcess& p;
    ~StopManager() {
      p.terminate();
      if (!p.waitForFinished(3000)) p.kill();
      p.waitForFinished(3000);
    }
  } stopManager{manager};
  QElapsedTimer clock;
  clock.start();
  while (!ManagerRuns(dpy) && clock.elapsed() < 5000) QThread::msleep(20);
  ASSERT_TRUE(ManagerRuns(dpy)) << "openbox did not take the display";

  QTemporaryDir toneDir;
  const QString toneFile = toneDir.filePath("tone.raw");
  ASSERT_NO_FATAL_FAILURE(WriteRawSamples(toneFile, Tone()));
  QProcess tone;
  ASSERT_NO_FATAL_FAILURE(PlayIntoNullSink(tone, toneFile));

  // The default mode's fragment on this server, from the same program.
  long defaultLatency = -1;
  {
    QTemporaryDir config;
    QProcess program;
    RunOnX(program, display, config.path());
    Window w = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(program, dpy, w, WaitForClientWindow));
    defaultLatency = WaitForLatency(program.processId(), 5000, [](long l) { return l > 0; });
    ASSERT_GT(defaultLatency, 0) << "no recording stream on the server";
    ASSERT_GE(CloseAndTimeExit(dpy, w, program), 0);
    clock.restart();
    while (FindClientWindow(dpy, DefaultRootWindow(dpy)) != 0 && clock.elapsed() < 5000)
      QThread::msleep(20);
  }

  QTemporaryDir config;
  ASSERT_NO_FATAL_FAILURE(WriteEarlierSettings(config, "LivePicture=dword:00000001\n"));
  QProcess program;
  RunOnX(program, display, config.path());
  Window w = 0;
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(program, dpy, w, WaitForClientWindow));
  const qint64 pid = program.processId();
  const QString id = QString::number(w);
  // Lit: redder than the background (0x40) by more than a colour step or two; the overlay's
  // lime has no red.
  auto pictureShows = [&] {
    if (!Viewable(dpy, w)) return false;
    const QImage shot = Screenshot(dpy, w);
    if (shot.isNull()) return false;
    const QRect area = QRect(9, shot.height() - 425 + 9, 340, 340).intersected(shot.rect());
    int lit = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) lit += qRed(shot.pixel(x, y)) > 0x48;
    return lit > 20;
  };
  clock.restart();
  while (!pictureShows() && clock.elapsed() < 5000) QThread::msleep(50);
  ASSERT_TRUE(pictureShows()) << "no live picture to begin with";
  const long live = WaitForLatency(pid, 5000, [&](long l) { return l > 0 && l < defaultLatency; });
  ASSERT_LT(live, defaultLatency) << "the live picture's tap did not shorten the fragment";

  // Minimised: the window manager unmaps it; the tap comes off.
  ASSERT_TRUE(Xdotool(display, {"windowminimize", id}));
  clock.restart();
  while (Viewable(dpy, w) && clock.elapsed() < 5000) QThread::msleep(20);
  ASSERT_FALSE(Viewable(dpy, w)) << "openbox did not iconify the window";
  const long resting = WaitForLatency(pid, 5000, [&](long l) { return l == defaultLatency; });
  EXPECT_EQ(resting, defaultLatency) << "minimised, the stream keeps the live picture's fragment";
  ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();

  // Restored: the picture and the short fragment are back.
  ASSERT_TRUE(Xdotool(display, {"windowactivate", id}));
  clock.restart();
  while (!Viewable(dpy, w) && clock.elapsed() < 5000) QThread::msleep(5);
  ASSERT_TRUE(Viewable(dpy, w)) << "the window did not come back";
  const qint64 mapped = clock.elapsed();
  while (!pictureShows() && clock.elapsed() < 5000) QThread::msleep(5);
  EXPECT_TRUE(pictureShows()) << "restored, the live picture did not come back";
  std::printf("restored: picture back %lld ms after the window was viewable again\n",
              static_cast<long long>(clock.elapsed() - mapped));
  const long back = WaitForLatency(pid, 5000, [&](long l) { return l == live; });
  EXPECT_EQ(back, live) << "restored, the tap is not back";

  const qint64 exit = CloseAndTimeExit(dpy, w, program);
  ASSERT_GE(exit, 0) << "the program did not end after its window closed";
  EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
  tone.kill();
  tone.waitForFinished(3000);
  XCloseDisplay(dpy);
}

}  // namespace
