#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <csignal>
#include <cstring>
#include <fstream>

#include "platform/MixerLauncher.h"
#include "platform/ServiceSlot.h"

// After Qt: Xlib defines macros (None, Bool, Status) that clash with Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lumi {

namespace {

bool HasClass(Display* dpy, Window w, const std::string& cls) {
  XClassHint hint{};
  if (!XGetClassHint(dpy, w, &hint)) return false;
  const bool match =
      (hint.res_class && cls == hint.res_class) || (hint.res_name && cls == hint.res_name);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return match;
}

// Top-level client windows sit directly under the root, or one level down inside a window
// manager's frame.
Window FindByClass(Display* dpy, Window parent, const std::string& cls, int depth) {
  Window root, par, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, parent, &root, &par, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    if (HasClass(dpy, children[i], cls))
      found = children[i];
    else if (depth > 0)
      found = FindByClass(dpy, children[i], cls, depth - 1);
  }
  if (children) XFree(children);
  return found;
}

class DesktopMixerLauncher : public IMixerLauncher {
 public:
  bool RaiseWindow(const std::string& windowClass) override {
    // On Wayland no program may raise another's window; connecting to XWayland only to
    // look would start it on desktops that start it on demand.
    if (QGuiApplication::platformName() != "xcb") return false;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;  // not an X11 session: nothing to raise
    const Window root = DefaultRootWindow(dpy);
    const Window w = FindByClass(dpy, root, windowClass, 1);
    if (w) {
      // Ask the window manager to activate it, and raise it ourselves as well.
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = w;
      ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = 1;
      XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
      XMapRaised(dpy, w);
      XFlush(dpy);
    }
    XCloseDisplay(dpy);
    return w != 0;
  }

  bool Start(const std::string& program, const std::vector<std::string>& args) override {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    qint64 pid = 0;
    if (!QProcess::startDetached(QString::fromStdString(program), list, QString(), &pid))
      return false;
    FStarted = pid;
    FStartedName = program;
    return true;
  }

  bool StartedIsRunning() override {
    if (FStarted <= 0) return false;
    // The same process, not a later one that took its number.
    std::ifstream comm("/proc/" + std::to_string(FStarted) + "/comm");
    std::string name;
    if (!std::getline(comm, name)) return false;
    return FStartedName.compare(0, name.size(), name) == 0;
  }

 private:
  qint64 FStarted = 0;
  std::string FStartedName;
};

TServiceSlot<IMixerLauncher, DesktopMixerLauncher> gLauncher;

}  // namespace

IMixerLauncher& MixerLauncher() {
  return gLauncher.Get();
}

void SetMixerLauncher(IMixerLauncher* launcher) {
  gLauncher.Install(launcher);
}

}  // namespace lumi
