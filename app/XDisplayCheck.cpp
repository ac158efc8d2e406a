// Kept apart from the Qt sources: Xlib's macros (None, Bool, Status) clash with Qt's headers.
#include <X11/Xlib.h>

#include <string>

namespace lumi {

bool CanOpenXDisplay(const std::string& display) {
  ::Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  XCloseDisplay(dpy);
  return true;
}

}  // namespace lumi
