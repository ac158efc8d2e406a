// An hour of capture compressed: 36,000 buffers from the fake service at full speed through
// the real main window. No error, the heap flat after warm-up, and the offsets and levels
// what the input implies.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "DisplaysTestSupport.h"
#include "app/MainForm.h"
#include "app/RegistryVariables.h"
#include "displays/LevelMeterAu.h"
#include "displays/LumivaneAu.h"
#include "fakes/FakeMixer.h"
#include "fakes/FakeWaveIn.h"
#include "platform/ExceptionHandler.h"
#include "platform/RegistryFile.h"
#include "platform/qt/QtNoticeDelivery.h"

using namespace lumi;

namespace {

// Bytes the program holds on the heap now (the sanitizer's own count under AddressSanitizer,
// whose quarantine would otherwise look like growth).
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;  // arena chunks in use and large blocks mapped on their own
#endif
}

TEST(Soak, AnHourOfBuffersThroughTheMainWindow) {
  QTemporaryDir settings;
  SetRegistryRootDirectory(HKEY_CURRENT_USER, settings.path().toStdString());
  InitRegistryVariables("Lumivane");
  ScopedFakeWaveIn fake;
  ScopedFakeMixer mixer;
  std::vector<std::string> errors;
  ErrorBox old = SetErrorBox([&](const std::string& m) { errors.push_back(m); });
  InstallQtNoticeDelivery();
  {
    TFormMain form;
    form.show();
    QElapsedTimer t;
    t.start();
    while (form.ButtonRun->text() != "&Stop" && t.elapsed() < 3000)
      QCoreApplication::processEvents();
    ASSERT_EQ(form.ButtonRun->text(), "&Stop");

    // DC of +100 left and -50 right under square waves of period 90 frames: every buffer holds
    // 49 whole periods, so its mean is exactly the DC.
    std::vector<TStereoFrame> frames(4410);
    for (size_t i = 0; i < frames.size(); ++i) {
      const bool high = (i % 90) < 45;
      frames[i] = {static_cast<int16_t>(100 + (high ? 8000 : -8000)),
                   static_cast<int16_t>(-50 + (high ? 4000 : -4000))};
    }
    size_t heapAfterWarmUp = 0;
    for (int k = 1; k <= 36000; ++k) {
      ASSERT_TRUE(fake.Fill(frames)) << "buffer " << k << " had no queued buffer";
      fake.Calls.clear();  // the fake's own call log is not the program's memory
      QCoreApplication::processEvents();
      if (k == 3600) heapAfterWarmUp = HeapInUse();
    }
    const size_t heapAtEnd = HeapInUse();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_LT(heapAtEnd, heapAfterWarmUp + 256 * 1024)
        << "heap grew from " << heapAfterWarmUp << " to " << heapAtEnd << " bytes";
    EXPECT_EQ(form.LeftOffsetTracked(), 100);
    EXPECT_EQ(form.RightOffsetTracked(), -50);
    EXPECT_EQ(form.FrameTotal(), 36000 * 4410);
    // Squares of 8000 and 4000 once the DC is gone: 20·log10(a/32767) + 3.0103 dB.
    EXPECT_NEAR(form.LevelMeter1->LeftdB(), -9.2365, 0.01);
    EXPECT_NEAR(form.LevelMeter1->RightdB(), -15.2571, 0.01);
    EXPECT_EQ(form.BasicAudioAnalyser1->BufferNumber(), 36000);
  }
  RemoveQtNoticeDelivery();
  SetErrorBox(old);
  SetRegistryRootDirectory(HKEY_CURRENT_USER, "");
}

}  // namespace
