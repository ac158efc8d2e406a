// A desktop's X server lives on from one run of the program to the next. After a run that
// lost its sound server, had it back and was closed, the next run started with no sound
// server must still show its error box, and say why it cannot record.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "X11Window.h"  // after Qt: Xlib's macros clash with Qt's headers

namespace {

using namespace lumi::e2e;

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QThread::msleep(20);
  }
  return true;
}

// An X server of the test's own on a free display that, like a desktop's, does not reset
// when its last client leaves. Stopped by its process id.
class NoResetXServer {
 public:
  NoResetXServer() {
    // A box may go between listing the windows and asking about one: Xlib's default handler
    // would end the test there, leaving the program and this server behind.
    oldHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    for (int n = 150; n < 250 && !dpy; ++n) {
      const QString number = QString::number(n);
      if (QFile::exists("/tmp/.X11-unix/X" + number) || QFile::exists("/tmp/.X" + number + "-lock"))
        continue;
      process.start("Xvfb",
                    {":" + number, "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
      if (!process.waitForStarted(3000)) return;
      name = ":" + number.toStdString();
      // Another server may take the number first: then this one exits and the next is tried.
      WaitFor(
          [&] {
            return process.state() != QProcess::Running || (dpy = XOpenDisplay(name.c_str()));
          },
          10000);
      if (!dpy) Stop();
    }
  }
  ~NoResetXServer() {
    if (dpy) XCloseDisplay(dpy);
    Stop();
    XSetErrorHandler(oldHandler);
  }
  void Stop() {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
      process.kill();
      process.waitForFinished(3000);
    }
  }

  QProcess process;
  std::string name;
  Display* dpy = nullptr;
  XErrorHandler oldHandler = nullptr;
};

// The test's own sound server, through the script the test command uses for the shared one.
class SoundServer {
 public:
  SoundServer() {
    const QByteArray named = qgetenv("LUMI_SERVER_SCRIPT");
    // From the source folder CMake names: __FILE__ may be relative (a compiler cache).
    script = named.isEmpty() ? QStringLiteral(LUMI_SOURCE_DIR "/scripts/pulse-server.sh")
                             : QString::fromLocal8Bit(named);
  }
  ~SoundServer() { Stop(); }
  // Starts it; false when it did not come up. `address` is what clients connect to.
  bool Start() {
    QProcess p;
    p.start("bash", {script, "start", dir.path()});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return false;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
      if (line.startsWith("export PULSE_SERVER=")) address = QString::fromLocal8Bit(line.mid(20));
    return !address.isEmpty();
  }
  void Stop() { QProcess::execute("bash", {script, "stop", dir.path()}); }

  QString script;
  QTemporaryDir dir;
  QString address;
};

// The program on the test's display and sound server, ended by its process id if the test
// leaves it running.
class Program {
 public:
  ~Program() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(3000);
    }
  }
  void Start(const std::string& display, const QString& server, const QString& config) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("PULSE_SERVER", server);
    env.insert("XDG_CONFIG_HOME", config);
    env.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(LUMI_BINARY, {});
    process.waitForStarted(5000);
  }
  // What it printed so far.
  std::string Output() {
    // No event loop runs here: QProcess reads what the program wrote only when asked to wait.
    if (process.state() != QProcess::NotRunning) process.waitForReadyRead(20);
    output += process.readAll().toStdString();
    return output;
  }

  QProcess process;
  std::string output;
};

// The program's mapped top-level windows that are not its main window: its message boxes.
std::vector<Window> Boxes(Display* dpy, Window main) {
  std::vector<Window> out;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (children[i] != main && HasClass(dpy, children[i], "Lumivane") &&
        XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
      out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

// Where `w` lies on the screen.
QRect ScreenRect(Display* dpy, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) return {};
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  return QRect(x, y, a.width, a.height);
}

// A key pressed and released in window `w`, as the keyboard would deliver it there.
void PressKey(Display* dpy, Window w, KeySym key) {
  XEvent ev{};
  ev.xkey.type = KeyPress;
  ev.xkey.window = w;
  ev.xkey.root = DefaultRootWindow(dpy);
  ev.xkey.time = CurrentTime;
  ev.xkey.x = ev.xkey.y = 1;
  ev.xkey.keycode = XKeysymToKeycode(dpy, key);
  ev.xkey.same_screen = True;
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  ev.xkey.type = KeyRelease;
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  XFlush(dpy);
}

// A left click at (x, y) of window `w`.
void Click(Display* dpy, Window w, int x, int y) {
  XEvent ev{};
  ev.xbutton.type = ButtonPress;
  ev.xbutton.window = w;
  ev.xbutton.root = DefaultRootWindow(dpy);
  ev.xbutton.time = CurrentTime;
  ev.xbutton.x = x;
  ev.xbutton.y = y;
  ev.xbutton.button = Button1;
  ev.xbutton.same_screen = True;
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  ev.xbutton.type = ButtonRelease;
  ev.xbutton.state = Button1Mask;
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  XFlush(dpy);
}

TEST(ProgramErrorBox, ShowsAfterAnEarlierRunOnTheSameDisplayLostItsServer) {
  NoResetXServer x;
  ASSERT_NE(x.dpy, nullptr) << "no display of the test's own could be started";
  Display* dpy = x.dpy;
  SoundServer server;
  ASSERT_TRUE(server.Start()) << "the sound server did not start: " << server.script.toStdString();
  QTemporaryDir config;

  // A steady tone for the first run to record.
  QTemporaryDir toneDir;
  const QString tonePath = toneDir.filePath("tone.raw");
  {
    QFile f(tonePath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 44100 * 20; ++i) {
      const auto s = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * i / 100.0)));
      const int16_t frame[2] = {s, s};
      f.write(reinterpret_cast<const char*>(frame), sizeof frame);
    }
  }
  QProcess tone;
  auto toneEnv = QProcessEnvironment::systemEnvironment();
  toneEnv.insert("PULSE_SERVER", server.address);
  tone.setProcessEnvironment(toneEnv);
  tone.start("pacat", {"--playback", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                       "--device=lumi_null", "--latency-msec=20", tonePath});
  ASSERT_TRUE(tone.waitForStarted(3000));

  // First run: recording, then the server goes and the program says so once.
  Window main = 0;
  {
    Program first;
    first.Start(x.name, server.address, config.path());
    ASSERT_TRUE(WaitFor([&] { return (main = FindProgramWindow(dpy)) != 0; }, 10000))
        << "no window; output: " << first.Output();
    ASSERT_TRUE(WaitFor(
        [&] {
          const QImage shot = Screenshot(dpy, main);
          const int menu = shot.height() - 425;
          return CountNear(shot, QRect(465, menu + 222, 30, 30), qRgb(0, 0xFF, 0)) > 20;
        },
        10000))
        << "the LED did not light; output: " << first.Output();
    server.Stop();
    std::vector<Window> boxes;
    ASSERT_TRUE(WaitFor([&] { return !(boxes = Boxes(dpy, main)).empty(); }, 10000))
        << "no box for the lost server; output: " << first.Output();
    EXPECT_NE(first.Output().find("Capture stopped."), std::string::npos) << first.Output();
    PressKey(dpy, boxes.front(), XK_Return);
    ASSERT_TRUE(WaitFor([&] { return Boxes(dpy, main).empty(); }, 5000))
        << "Return did not dismiss the box";

    // The server is back; the user closes the program with its Close button.
    ASSERT_TRUE(server.Start());
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy, main, &a));
    Click(dpy, main, 510 + 42, a.height - 425 + 224 + 12);
    ASSERT_TRUE(first.process.waitForFinished(10000))
        << "the program did not end after Close; output: " << first.Output();
    EXPECT_EQ(first.process.exitCode(), 0) << first.Output();
  }
  tone.kill();
  tone.waitForFinished(3000);

  // Second run on the same display, with no sound server at all.
  server.Stop();
  Program second;
  second.Start(x.name, server.address, config.path());
  ASSERT_TRUE(WaitFor([&] { return (main = FindProgramWindow(dpy)) != 0; }, 10000))
      << "no window; output: " << second.Output();
  std::vector<Window> boxes;
  EXPECT_TRUE(WaitFor([&] { return !(boxes = Boxes(dpy, main)).empty(); }, 10000))
      << "no error box; output: " << second.Output();
  // The box's message also goes to the program's output, where the test can read it.
  EXPECT_TRUE(WaitFor(
      [&] { return second.Output().find("No sound server is running") != std::string::npos; },
      5000))
      << second.Output();
  ASSERT_FALSE(boxes.empty());
  // Over the program's window, not loose somewhere on the screen.
  EXPECT_TRUE(ScreenRect(dpy, main).contains(ScreenRect(dpy, boxes.front()).center()));
  PressKey(dpy, boxes.front(), XK_Return);
  ASSERT_TRUE(WaitFor([&] { return Boxes(dpy, main).empty(); }, 5000));
  CloseWindow(dpy, main);
  ASSERT_TRUE(second.process.waitForFinished(5000))
      << "the program did not end after its window closed";
  EXPECT_EQ(second.process.exitCode(), 0) << second.Output();
}

}  // namespace
