// Whether readings are of the sound of now: stale after a second without a buffer while
// recording, never while stopped, with two seconds more for the first buffer, across the tick
// counter's wrap.
#include <gtest/gtest.h>

#include <cstdint>

#include "capture/Freshness.h"

using namespace lumi;

TEST(Freshness, StaleAfterASecondWithoutABufferWhileRecording) {
  for (const uint32_t start : {100000u, 0xFFFFFF00u}) {  // the second wraps on the way
    SCOPED_TRACE(start);
    TFreshness f;
    EXPECT_FALSE(f.Stale(start + 60000)) << "not recording: nothing expected";
    f.Start(start);
    EXPECT_FALSE(f.Stale(start + 2999)) << "the first buffer may take three seconds";
    EXPECT_TRUE(f.Stale(start + 3000)) << "a stream that never delivers";
    f.Fed(start + 3100);
    EXPECT_FALSE(f.Stale(start + 3100));
    EXPECT_FALSE(f.Stale(start + 4099));
    EXPECT_TRUE(f.Stale(start + 4100));
    EXPECT_TRUE(f.Stale(start + 4100 + 3600000)) << "an hour's stall is still one";
    f.Fed(start + 5000);
    EXPECT_FALSE(f.Stale(start + 5500)) << "the next buffer ends it";
    f.Stop();
    EXPECT_FALSE(f.Stale(start + 9000));
  }
}
