// Nothing is allocated per buffer on the capture path: offset removal, levels, meter writes,
// the data event, and the X–Y display's points and gain.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "capture/AudioAnalyser.h"
#include "displays/LevelMeterAu.h"
#include "displays/LumivaneAu.h"
#include "platform/WaveInService.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

// Counting replacements of the global allocation functions; they count only while a test
// asks them to and otherwise behave as the standard ones. Not under the thread sanitizer:
// there they would stand between Qt's threads and the sanitizer's own malloc and free, whose
// hand-offs inside Qt it cannot see.
#if !defined(__SANITIZE_THREAD__)
void* operator new(std::size_t n) {
  if (gCounting.load(std::memory_order_relaxed))
    gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
// The nothrow forms too (Qt's JSON parser uses them): left to the library, they would
// allocate where the replaced delete does not free.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
  return operator new(n, t);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#endif

using namespace lumi;

namespace {

// A service that records nothing, so only the path itself is counted.
class QuietWaveIn : public IWaveInService {
 public:
  QuietWaveIn() { SetWaveInService(this); }
  ~QuietWaveIn() override { SetWaveInService(nullptr); }
  uint32_t Open(WaveHandle& h, uint32_t, const TWaveFormat&, TNoticeWindow* w) override {
    h = 1;
    w->Post({NoticeKind::Open, 1, nullptr, {}});
    return 0;
  }
  uint32_t PrepareHeader(WaveHandle, TWaveHeader*) override { return 0; }
  uint32_t UnprepareHeader(WaveHandle, TWaveHeader*) override { return 0; }
  uint32_t AddBuffer(WaveHandle, TWaveHeader*) override { return 0; }
  uint32_t Start(WaveHandle) override { return 0; }
  uint32_t Stop(WaveHandle) override { return 0; }
  uint32_t Reset(WaveHandle) override { return 0; }
  uint32_t SetFrameTap(WaveHandle, std::shared_ptr<TFrameTap>) override { return 0; }
  uint32_t Close(WaveHandle) override {
    closeWindow->Post({NoticeKind::Close, 1, nullptr, {}});
    return 0;
  }
  std::string ErrorText(uint32_t) override { return {}; }
  uint64_t DroppedFrames() const override { return 0; }
  TNoticeWindow* closeWindow = nullptr;
};

class Analyser : public TBasicAudioAnalyser {
 public:
  void Handle(TWaveHeader* h) {
    FCurrentHeader = h;
    BufferFilled();
  }
};

TEST(Allocation, NonePerBufferOnTheCapturePath) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "allocations are counted only without the thread sanitizer";
#endif
  QuietWaveIn service;
  TLevelMeterAu meter;
  meter.SetBounds(0, 0, 33, 193);
  TLumivaneAu display;
  display.SetBounds(0, 0, 345, 345);
  display.NavigationOverlay = true;
  Analyser a;
  service.closeWindow = &a.NoticeWindow();
  a.LevelMeter = &meter;
  a.SetDisplay(&display);
  int64_t seen = 0;
  a.SetOnData([&](TWaveHeader& h) { seen += h.dwBytesRecorded; });
  a.SetAutoStart(true);
  a.SetEnabled(true);
  a.NoticeWindow().DispatchAll();
  ASSERT_EQ(a.State(), TWaveInState::wsRunning);

  TWaveHeader* h = a.Header(0);
  auto* frames = reinterpret_cast<TStereoFrame*>(h->lpData);
  auto fill = [&](int k) {
    for (int i = 0; i < 4410; ++i)
      frames[i] = {static_cast<int16_t>((i * 37 + k * 11) % 20000 - 10000),
                   static_cast<int16_t>((i * 53 + k * 7) % 16000 - 8000)};
    h->dwBytesRecorded = h->dwBufferLength;
  };
  fill(0);
  a.Handle(h);

  gAllocations = 0;
  gCounting = true;
  for (int k = 1; k <= 500; ++k) {
    fill(k);
    a.Handle(h);
  }
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0);
  EXPECT_EQ(seen, 501LL * 17640);
  EXPECT_GT(display.PointCount(), 2);
}

}  // namespace
