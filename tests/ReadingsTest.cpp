// The readings on their own: stale after a second without a buffer while recording, and
// then every reading is no signal (not the last one) until the next buffer; the bands only
// while asked for; a --measure line of stale readings is all null.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/Measure.h"
#include "capture/AudioAnalyser.h"
#include "displays/Readings.h"

using namespace lumi;

namespace {

std::vector<TStereoFrame> Tone() {
  std::vector<TStereoFrame> f(4410);
  for (size_t i = 0; i < f.size(); ++i) {
    const auto s = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * i / 100.0)));
    f[i] = {s, s};
  }
  return f;
}

void Feed(TReadings& r, const std::vector<TStereoFrame>& f, uint32_t now) {
  r.AddCaptured(f.data(), static_cast<int32_t>(f.size()), now);
  r.AddOffsetFree(f.data(), static_cast<int32_t>(f.size()), -9.0f, -9.0f);
}

TEST(Readings, AStallClearsEveryReadingUntilTheNextBuffer) {
  TReadings r;
  r.SetBands(true);
  r.SetLoudness(true);
  const auto tone = Tone();
  uint32_t now = 4294960000u;  // the tick counter wraps during the test
  r.Start(now);
  for (int i = 0; i < 30; ++i, now += 100) Feed(r, tone, now);
  ASSERT_TRUE(r.HasCorrelation() && r.HasPeaks() && r.ClipLeftLit(now) == false);
  ASSERT_TRUE(r.Bands()->HasReading());
  const std::string live = MeasureJson(MeasureReadingOf(r, 3.0, now), r.Bands());
  EXPECT_EQ(live.find("null"), std::string::npos) << live;

  EXPECT_FALSE(r.CheckStale(now + 899));
  EXPECT_TRUE(r.HasCorrelation());
  ASSERT_TRUE(r.CheckStale(now + 901));
  EXPECT_FALSE(r.HasCorrelation());
  EXPECT_FALSE(r.HasPeaks());
  EXPECT_EQ(r.LeftdB(), -INFINITY);
  EXPECT_FALSE(r.Bands()->HasReading());
  const std::string stale = MeasureJson(MeasureReadingOf(r, 4.0, now + 901), r.Bands());
  EXPECT_EQ(stale,
            "{\"t\":4.000,\"left_db\":null,\"right_db\":null,\"correlation\":null,"
            "\"peak_left_db\":null,\"peak_right_db\":null,\"clip\":false,"
            "\"momentary_lufs\":null,\"short_term_lufs\":null,\"integrated_lufs\":null,"
            "\"loudness_range_lu\":null,\"true_peak_left_dbtp\":null,"
            "\"true_peak_right_dbtp\":null,\"bands\":["
            "{\"hz\":31.500,\"db\":null,\"correlation\":null},"
            "{\"hz\":63.000,\"db\":null,\"correlation\":null},"
            "{\"hz\":125.000,\"db\":null,\"correlation\":null},"
            "{\"hz\":250.000,\"db\":null,\"correlation\":null},"
            "{\"hz\":500.000,\"db\":null,\"correlation\":null},"
            "{\"hz\":1000.000,\"db\":null,\"correlation\":null},"
            "{\"hz\":2000.000,\"db\":null,\"correlation\":null},"
            "{\"hz\":4000.000,\"db\":null,\"correlation\":null},"
            "{\"hz\":8000.000,\"db\":null,\"correlation\":null},"
            "{\"hz\":16000.000,\"db\":null,\"correlation\":null}]}");

  // The next buffer ends it, and the readings start again from it alone.
  Feed(r, tone, now + 5000);
  EXPECT_FALSE(r.Stale());
  EXPECT_FALSE(r.CheckStale(now + 5001));
  EXPECT_EQ(r.Buffers(), 1u);
  EXPECT_NEAR(r.Correlation(), 1.0f, 1e-6f);

  // Stopped, nothing is expected: never stale, and nothing left to show.
  r.Stop();
  EXPECT_FALSE(r.CheckStale(now + 60000));
  EXPECT_FALSE(r.HasCorrelation());
}

TEST(Readings, BandsOnlyWhileAskedForAndDigitalSilenceHasNoLevel) {
  TReadings r;
  EXPECT_EQ(r.Bands(), nullptr);
  r.SetBands(true);
  const std::vector<TStereoFrame> silence(4410);
  r.AddCaptured(silence.data(), 4410, 0);
  r.AddOffsetFree(silence.data(), 4410, MeanSquareToDB(1e-8f / (4410.0f * 32767 * 32767)), -40.0f);
  EXPECT_EQ(r.LeftdB(), -INFINITY) << "the meter's floor is not a level";
  EXPECT_EQ(r.RightdB(), -40.0f);
  EXPECT_EQ(r.PeakLeftdB(), -INFINITY);
  r.SetBands(false);
  EXPECT_EQ(r.Bands(), nullptr);
}

}  // namespace
