// Entry for the tests against a real PulseAudio server. They need PULSE_SERVER to name a
// running server (the test command starts a private one) and fail loudly without it.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/qt/QtNoticeDelivery.h"

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  lumi::InstallQtNoticeDelivery();
  ::testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests) && !std::getenv("PULSE_SERVER")) {
    std::fprintf(stderr, "PULSE_SERVER is not set: run these tests through scripts/test.sh\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
