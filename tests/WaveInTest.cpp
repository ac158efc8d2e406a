#include <gtest/gtest.h>

#include "capture/WaveIn.h"
#include "platform/FakeWaveIn.h"

using namespace lumi;

TEST(WaveIn, Placeholder) {
  ScopedFakeWaveIn fake;
  TWaveIn w;
  EXPECT_EQ(w.BufferSamples(), 4410);
}
