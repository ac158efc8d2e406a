// Window titles as the window system sees them: the program's windows on the test X server
// (LUMI_E2E_DISPLAY), their _NET_WM_NAME read back through Xlib. Qt's own windowTitle()
// does not show what the platform layer adds to it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/AboutBox.h"
#include "app/MainForm.h"
#include "app/RegistryVariables.h"
#include "fakes/FakeMixer.h"
#include "fakes/FakeWaveIn.h"
#include "platform/RegistryFile.h"
#include "platform/VersionInfo.h"

// After Qt: Xlib's macros clash with Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace lumi;

namespace {

const char* TestDisplay() {
  const char* display = std::getenv("LUMI_E2E_DISPLAY");
  return display && *display ? display : nullptr;
}

// The window's _NET_WM_NAME (UTF-8), or nothing while it has none.
std::optional<std::string> NetWmName(Display* dpy, Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  const Atom name = XInternAtom(dpy, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  if (XGetWindowProperty(dpy, w, name, 0, 4096, False, utf8, &type, &format, &count, &after,
                         &data) != Success ||
      !data)
    return std::nullopt;
  std::string text(reinterpret_cast<const char*>(data), count);
  XFree(data);
  return text;
}

// What the window system shows as `widget`'s title, once the window is shown and named.
std::string TitleOnScreen(Display* dpy, QWidget& widget) {
  widget.show();
  QElapsedTimer clock;
  clock.start();
  std::optional<std::string> title;
  while (clock.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    XSync(dpy, False);
    title = NetWmName(dpy, static_cast<Window>(widget.winId()));
    if (title && !title->empty()) break;
  }
  return title.value_or("(no title)");
}

class WindowTitleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings.isValid());
    SetRegistryRootDirectory(HKEY_CURRENT_USER, settings.path().toStdString());
    InitRegistryVariables("/opt/lumivane/Lumivane");
    dpy = XOpenDisplay(TestDisplay());
    ASSERT_NE(dpy, nullptr);
  }
  void TearDown() override {
    if (dpy) XCloseDisplay(dpy);
    SetRegistryRootDirectory(HKEY_CURRENT_USER, "");
  }
  QTemporaryDir settings;
  ScopedFakeWaveIn waveIn;
  ScopedFakeMixer mixer;
  Display* dpy = nullptr;
};

// The main window's caption is also the application's title; no other window gets it
// appended to its own.
TEST_F(WindowTitleTest, EveryWindowShowsExactlyItsOwnTitle) {
  TFormMain form;
  TAboutBoxOrv1 about(&form);
  QColorDialog colours(&form);
  const std::string caption = "Lumivane - V" + VersionString("FileVersion") + " from Ardenholt";
  EXPECT_EQ(TitleOnScreen(dpy, form), caption);
  EXPECT_EQ(TitleOnScreen(dpy, about), "About " + VersionString("ProductName"));
  EXPECT_EQ(TitleOnScreen(dpy, colours), colours.windowTitle().toStdString());
  EXPECT_EQ(colours.windowTitle().toStdString().find("Lumivane"), std::string::npos);
  about.hide();
  colours.hide();
  form.close();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no X server; running them does.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  const char* display = TestDisplay();
  if (!display) {
    std::fprintf(stderr, "LUMI_E2E_DISPLAY must name the test X server\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", display);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
