#pragma once
// The program's window on the test X server, seen from outside: found by its window class,
// closed as the window manager would close it. Include after Qt's headers: Xlib's macros
// clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

}  // namespace lumi::e2e
