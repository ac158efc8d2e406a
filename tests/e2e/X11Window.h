#pragma once
// The program's window on the test X server, seen from outside: found by its window class,
// read back as pixels, closed as the window manager would close it. Include after Qt's
// headers: Xlib's macros clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumi::e2e {

inline bool HasClass(Display* dpy, Window w, const char* cls) {
  XClassHint hint{};
  if (!XGetClassHint(dpy, w, &hint)) return false;
  const bool match = hint.res_class && std::string(hint.res_class) == cls;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return match;
}

// The program's mapped main window (of window class `cls`), or 0.
inline Window FindProgramWindow(Display* dpy, const char* cls = "Lumivane") {
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) {
      XWindowAttributes a;
      if (HasClass(dpy, children[i], cls) && XGetWindowAttributes(dpy, children[i], &a) &&
          a.map_state == IsViewable && a.width > 300)
        found = children[i];
    }
    if (children) XFree(children);
  }
  return found;
}

// The program's main window once it is mapped, waiting at most `ms`; 0 if it never is.
inline Window WaitForProgramWindow(Display* dpy, int ms, const char* cls = "Lumivane") {
  QElapsedTimer clock;
  clock.start();
  Window w = 0;
  while (!(w = FindProgramWindow(dpy, cls)) && clock.elapsed() < ms) QThread::msleep(10);
  return w;
}

// Sets `program` up to run on the X server `display` with its settings under `config`, its
// output and errors read together.
inline void RunOnX(QProcess& program, const char* display, const QString& config) {
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("XDG_CONFIG_HOME", config);
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
}

// Runs xdotool with `args` on the X server `display` (its clicks and keys come through the
// server's input, as a user's do); whether it ran and succeeded.
inline bool Xdotool(const char* display, const QStringList& args) {
  QProcess x;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  x.setProcessEnvironment(env);
  x.start("xdotool", args);
  return x.waitForFinished(5000) && x.exitCode() == 0;
}

inline QImage Screenshot(Display* dpy, Window w) {
  XWindowAttributes a;
  XGetWindowAttributes(dpy, w, &a);
  XImage* img = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return {};
  QImage out(a.width, a.height, QImage::Format_RGB32);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) out.setPixel(x, y, XGetPixel(img, x, y) & 0xFFFFFF);
  XDestroyImage(img);
  return out;
}

// Pixels of `area` within 24 of `colour` in each channel.
inline int CountNear(const QImage& img, QRect area, QRgb colour) {
  int n = 0;
  area = area.intersected(img.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = img.pixel(x, y);
      if (std::abs(qRed(p) - qRed(colour)) < 24 && std::abs(qGreen(p) - qGreen(colour)) < 24 &&
          std::abs(qBlue(p) - qBlue(colour)) < 24)
        ++n;
    }
  return n;
}

inline void CloseWindow(Display* dpy, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  XFlush(dpy);
}

// The longest the program may take to end once its window is closed, in ms: a desktop takes
// a program that lingers for one that hangs. In the address-sanitizer build the leak check
// at exit scans the whole heap first, which alone takes one to two seconds.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kCloseToExitMs = 5000;
#else
constexpr qint64 kCloseToExitMs = 2000;
#endif

// Closes the window as above and waits, at most `ms`, for `program` to end: the time from the
// close to the end in ms (logged), -1 if it did not end.
inline qint64 CloseAndTimeExit(Display* dpy, Window w, QProcess& program, int ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  CloseWindow(dpy, w);
  if (!program.waitForFinished(ms)) return -1;
  const qint64 took = clock.elapsed();
  std::printf("close to exit: %lld ms\n", static_cast<long long>(took));
  return took;
}

}  // namespace lumi::e2e
