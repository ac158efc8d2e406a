// Offset removal, levels, smoothing, the data event and the display call of the analyser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "capture/AudioAnalyser.h"
#include "fakes/FakeWaveIn.h"
#include "platform/ExceptionHandler.h"

using namespace lumi;

namespace {

struct RecordingMeter : ILevelMeter {
  int updates = 0, lockDepthAtWrite = -1;
  std::vector<std::string> writes;
  float left = 0, right = 0;
  void BeginUpdate() override { ++updates; }
  void EndUpdate() override { --updates; }
  void SetLeftdB(float v) override {
    left = v;
    lockDepthAtWrite = updates;
    writes.push_back("L");
  }
  void SetRightdB(float v) override {
    right = v;
    writes.push_back("R");
  }
  int32_t MindB() const override { return -60; }
};

struct RecordingDisplay : IAudioDisplay {
  TWaveIn* source = nullptr;
  int calls = 0;
  int32_t lastCount = -1;
  std::vector<TStereoFrame> firstFrames;
  bool stop = false;
  void SetSource(TWaveIn* s) override { source = s; }
  void ProcessBuffer(TStereoFrame* f, int32_t n, bool& Continue) override {
    ++calls;
    lastCount = n;
    firstFrames.assign(f, f + std::min<int32_t>(n, 4));
    if (stop) Continue = false;
  }
};

class AnalyserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldBox = SetErrorBox([this](const std::string& m) { errors.push_back(m); });
    a.LevelMeter = &meter;
    a.SetDisplay(&display);
    a.SetOnClose([this](TWaveIn*) { ++closes; });
    a.SetAutoStart(true);
    a.SetEnabled(true);
    Pump();
  }
  void TearDown() override { SetErrorBox(oldBox); }
  void Pump() { a.NoticeWindow().DispatchAll(); }
  void Feed(int16_t l, int16_t r) {
    ASSERT_TRUE(fake.FillConstant(l, r));
    Pump();
  }

  ScopedFakeWaveIn fake;
  RecordingMeter meter;
  RecordingDisplay display;
  TBasicAudioAnalyser a;
  std::vector<std::string> errors;
  int closes = 0;
  ErrorBox oldBox;
};

TEST(MeanSquareToDB, KnownPoints) {
  EXPECT_NEAR(MeanSquareToDB(0.5f), 0.0f, 1e-6f);
  EXPECT_NEAR(MeanSquareToDB(0.0f), -196.99f, 0.01f);  // finite thanks to the 1e-20
  EXPECT_NEAR(MeanSquareToDB(1.0f), 3.0103f, 1e-4f);
}

TEST_F(AnalyserTest, ConstructionValues) {
  TBasicAudioAnalyser fresh;
  EXPECT_EQ(fresh.LeftMeanSquare(), 1e-8f);
  uint32_t bits;
  float v = fresh.RightMeanSquare();
  std::memcpy(&bits, &v, 4);
  EXPECT_EQ(bits, 0x322bcc77u);
  EXPECT_EQ(display.source, &a);
}

struct LevelCase {
  const char* name;
  bool peak;
  int16_t sample;
  double meanSquare, dB, tol;
};

TEST_F(AnalyserTest, FirstBufferLevels) {
  const LevelCase cases[] = {
      {"silence, mean square", false, 0, 2.112e-21, -196.16, 0.01},
      {"silence, peak", true, 0, 4.657e-10, -90.31, 0.01},
      {"100 everywhere", false, 100, 9.3138e-6, -47.30, 0.01},
      {"full scale 32767", false, 32767, 1.0000468, 3.0105, 0.0001},
      {"peak of 32767", true, 32767, 0.5, 0.0, 1e-6},
      {"peak of -32768", true, -32768, 0.50003, 0.00027, 0.00002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a.PeakLevel = c.peak;
    a.SetEnabled(false);  // each case is the first buffer after an open
    a.SetEnabled(true);
    Pump();
    Feed(c.sample, c.sample);
    EXPECT_NEAR(a.LeftMeanSquare() / c.meanSquare, 1.0, 1e-4);
    EXPECT_NEAR(meter.left, c.dB, c.tol);
    EXPECT_NEAR(meter.right, c.dB, c.tol);
  }
}

TEST_F(AnalyserTest, SumIsExactlyFortyFourMillionOneHundredThousandForHundreds) {
  Feed(100, 100);
  // 4410 × 100² = 44,100,000, exactly representable once the 1e-8 start is absorbed.
  EXPECT_FLOAT_EQ(a.LeftMeanSquare(), static_cast<float>(44100000.0L / (4410.0L * 32767 * 32767)));
}

// Each square is added in extended precision and the sum rounded to float every time; past
// 2^24 that rounding loses bits, and a sum still at its 1e-8 start rounds differently from
// whole numbers. The mean square must be that float sum to the bit.
TEST_F(AnalyserTest, MeanSquareIsTheFloatRoundedSumToTheBit) {
  for (const int16_t sample :
       {int16_t{1}, int16_t{-3}, int16_t{4097}, int16_t{23171}, int16_t{32767}, int16_t{-32768}}) {
    SCOPED_TRACE(sample);
    a.SetEnabled(false);  // the first buffer after an open: no smoothing
    a.SetEnabled(true);
    Pump();
    Feed(sample, 0);
    float sum = 1e-8f;
    for (int i = 0; i < 4410; ++i)
      sum = static_cast<float>(static_cast<long double>(sum) + int32_t{sample} * sample);
    EXPECT_EQ(a.LeftMeanSquare(),
              static_cast<float>(static_cast<long double>(sum) / (4410.0L * 32767 * 32767)));
    EXPECT_EQ(a.RightMeanSquare(), static_cast<float>(1e-8L / (4410.0L * 32767 * 32767)));
  }
}

TEST_F(AnalyserTest, SmoothingFallsByThreeQuartersPerBuffer) {
  a.PeakLevel = true;
  Feed(32767, 32767);  // 0 dB
  EXPECT_NEAR(meter.left, 0.0, 1e-5);
  a.PeakLevel = false;
  const double expected[] = {-1.249, -2.499, -3.748};
  for (double e : expected) {
    Feed(0, 0);
    EXPECT_NEAR(meter.left, e, 0.001);
  }
  EXPECT_EQ(meter.writes.front(), "L");
  EXPECT_EQ(meter.lockDepthAtWrite, 1) << "levels are written inside the update lock";
  EXPECT_EQ(meter.updates, 0);
}

// Only the low 16 bits of an offset count, and the difference saturates at the ends of the
// range: a clipped peak never turns into a full-scale sample of the other sign.
TEST_F(AnalyserTest, OffsetsUseTheirLowSixteenBitsAndSaturate) {
  struct {
    int32_t offset;
    int16_t in, out;
  } cases[] = {{65536, 1234, 1234},        {1, -32768, -32768},   {-1, 32767, 32767},
               {-5, 32765, 32767},         {65535, 32767, 32767}, {32768, 0, 32767},
               {32767, -2, -32768},        {-5, 32760, 32765},    {100, 100, 0},
               {65536 + 7, -32765, -32768}};
  for (const auto& c : cases) {
    a.LeftOffset = c.offset;
    a.RightOffset = 0;
    Feed(c.in, c.in);
    ASSERT_FALSE(display.firstFrames.empty());
    EXPECT_EQ(display.firstFrames[0].Left, c.out) << "offset " << c.offset;
    EXPECT_EQ(display.firstFrames[0].Right, c.in);
  }
}

TEST_F(AnalyserTest, ShortBufferIsHandedBackUntouchedAndCountedNowhere) {
  std::vector<std::string> seen;
  a.SetOnData([&](TWaveHeader&) { seen.push_back("data"); });
  Pump();  // the reassignment reopened the device
  a.LeftOffset = 10;
  ASSERT_TRUE(fake.Fill({TStereoFrame{50, 50}}, false));  // one frame only
  const size_t queuedBefore = fake.QueuedCount();
  Pump();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(display.calls, 0);
  EXPECT_EQ(a.BufferNumber(), 0);
  EXPECT_EQ(fake.QueuedCount(), queuedBefore + 1);
  EXPECT_EQ(reinterpret_cast<TStereoFrame*>(a.Header(0)->lpData)[0].Left, 50) << "untouched";
  // The next full buffer is still the first: no smoothing.
  Feed(100, 100);
  EXPECT_NEAR(meter.right, -47.30, 0.01);
}

TEST_F(AnalyserTest, DataEventGetsACopyThatSteersOnlyTheDisplay) {
  TWaveHeader* deviceHeader = nullptr;
  a.SetOnData([&](TWaveHeader& c) {
    deviceHeader = &c;
    c.dwBytesRecorded = 400;  // the display sees 100 frames
  });
  Pump();
  Feed(3, 4);
  EXPECT_NE(deviceHeader, a.Header(0));
  EXPECT_NE(deviceHeader, a.Header(1));
  EXPECT_EQ(display.lastCount, 100);
  EXPECT_EQ(a.Header(0)->dwBytesRecorded, 17640u);
  EXPECT_EQ(fake.QueuedCount(), 2u) << "the device's own header went back";
}

TEST_F(AnalyserTest, DisplayThatAsksToStopClosesTheDevice) {
  display.stop = true;
  Feed(1, 1);
  EXPECT_FALSE(a.Enabled());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(meter.left, -60.0f);
  EXPECT_EQ(meter.right, -60.0f);
  EXPECT_TRUE(errors.empty());
}

TEST_F(AnalyserTest, WithoutMeterOrDisplayEveryBufferStillFlows) {
  a.LevelMeter = nullptr;
  int data = 0;
  a.SetOnData([&](TWaveHeader&) { ++data; });
  a.SetDisplay(nullptr);
  Pump();
  const float before = a.LeftMeanSquare();
  for (int i = 0; i < 3; ++i) Feed(1000, 1000);
  EXPECT_EQ(data, 3);
  EXPECT_EQ(a.LeftMeanSquare(), before);
  EXPECT_EQ(fake.QueuedCount(), 2u);
}

TEST_F(AnalyserTest, SetDisplayWhileCapturingReopens) {
  std::vector<std::string> ev;
  a.SetOnOpen([&](TWaveIn*) { ev.push_back("open"); });
  a.SetOnClose([&](TWaveIn*) { ev.push_back("close"); });
  Pump();
  ev.clear();
  RecordingDisplay other;
  a.SetDisplay(&other);
  Pump();
  EXPECT_EQ(ev, (std::vector<std::string>{"close", "open"}));
  EXPECT_EQ(other.source, &a);
  EXPECT_TRUE(a.Enabled());
}

TEST_F(AnalyserTest, ErrorFromTheMeterPathSkipsTheRestAndKeepsTheBuffer) {
  a.SetOnData([](TWaveHeader&) { throw std::runtime_error("boom"); });
  Pump();
  Feed(1, 1);
  EXPECT_EQ(errors, (std::vector<std::string>{"boom"}));
  EXPECT_EQ(display.calls, 0);
  EXPECT_EQ(fake.QueuedCount(), 1u);
}

TEST_F(AnalyserTest, CloseDropsTheMeterToItsFloor) {
  Feed(20000, 20000);
  ASSERT_GT(meter.left, -10);
  a.SetEnabled(false);
  EXPECT_EQ(meter.left, -60.0f);
  EXPECT_EQ(meter.right, -60.0f);
}

}  // namespace
