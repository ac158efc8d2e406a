// The live picture on its own, without a widget: when its steps stop, and what it composes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "displays/LivePicture.h"

using namespace lumi;

namespace {

constexpr TColor kBack = 0x00404040;
constexpr TColor kTrace = 0x00C0FFFF;
constexpr int kSide = 200;
constexpr TAfterglowTime kAllTimes[] = {TAfterglowTime::Short, TAfterglowTime::Medium,
                                        TAfterglowTime::Long};

// Sets `p` up as a kSide square picture in the test colours with afterglow `time`.
void Prepare(TLivePicture& p, TAfterglowTime time) {
  p.SetSize(kSide, kSide);
  p.SetColours(kBack, kTrace);
  p.SetTime(time);
}

// A buffer of dots on a slanted ellipse around the centre, a period of 97.3 frames.
void QueueTone(TLivePicture& p, double radius) {
  std::vector<float> xs(TLivePicture::kBufferFrames), ys(TLivePicture::kBufferFrames);
  for (size_t i = 0; i < xs.size(); ++i) {
    const double a = 2 * M_PI * static_cast<double>(i) / 97.3;
    xs[i] = static_cast<float>(kSide / 2 + radius * std::sin(a));
    ys[i] = static_cast<float>(kSide / 2 - 0.4 * radius * std::sin(a + 1.0));
  }
  p.Queue(xs.data(), ys.data(), xs.size());
}

bool ShowsOnlyBackground(const TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (PixelToColor(b.ScanLine(y)[x]) != kBack) return false;
  return true;
}

// The steps go on exactly as long as a step can change what is shown: while dots are queued
// and while any pixel differs from the background; then the picture is exactly 0.
TEST(LivePictureEngineTest, StepsStopWhenThePictureShowsTheBackground) {
  for (TAfterglowTime time : kAllTimes) {
    SCOPED_TRACE(AfterglowCaption(time));
    TLivePicture p;
    Prepare(p, time);
    TBitmap out;
    out.SetSize(kSide, kSide);
    EXPECT_FALSE(p.Step(1.0 / 60, false)) << "nothing to show";
    QueueTone(p, 80);
    int steps = 0;
    bool more = true;
    while (more && steps < 100000) {
      more = p.Step(1.0 / 60, false);
      ++steps;
      p.Compose(out);
      if (more) {
        EXPECT_TRUE(p.Pending() > 0 || !ShowsOnlyBackground(out)) << "a step that changes nothing";
      }
      if (!more && p.Pending() > 0) ADD_FAILURE() << "stopped with dots queued";
    }
    EXPECT_TRUE(ShowsOnlyBackground(out));
    EXPECT_EQ(p.Glow().TotalIntensity(), 0.0);
    EXPECT_TRUE(p.Glow().LitBox().Empty());
    EXPECT_GT(steps, 6) << "the buffer is played out over its time";
  }
}

// Frames are aged from their capture, not from the step that takes them: a steady stream
// delivered every 1/60 s, with the steps at any phase to the deliveries (a chunk arriving 0
// to 16 ms before the step), gives the same picture at the same moment.
TEST(LivePictureEngineTest, PictureDoesNotDependOnTheDeliveryPhase) {
  constexpr double kStart = 1000.0, kEnd = kStart + 2.0, kPeriod = 1.0 / 60;
  constexpr size_t kChunk = 735;
  std::vector<float> xs(kChunk), ys(kChunk);
  // The picture at kEnd with the steps `phase` seconds after each delivery.
  auto picture = [&](TAfterglowTime time, double phase) {
    TLivePicture p;
    Prepare(p, time);
    size_t delivered = 0, frame = 0;
    auto deliverUntil = [&](double now) {
      for (double end = kStart + (delivered + 1) * kPeriod; end <= now + 1e-9;
           end = kStart + (++delivered + 1) * kPeriod) {
        for (size_t i = 0; i < kChunk; ++i, ++frame) {
          const double a = 2 * M_PI * static_cast<double>(frame) / 97.3;
          xs[i] = static_cast<float>(kSide / 2 + 60 * std::sin(a));
          ys[i] = static_cast<float>(kSide / 2 - 25 * std::sin(a + 1.0));
        }
        p.Queue(xs.data(), ys.data(), kChunk, end);
      }
    };
    double last = kStart + phase;
    for (double step = last; step < kEnd; step += kPeriod) {
      deliverUntil(step);
      p.Step(step - last, true, step);
      last = step;
    }
    deliverUntil(kEnd);
    p.Step(kEnd - last, true, kEnd);
    std::vector<float> out;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) out.push_back(p.Glow().Intensity(x, y));
    return out;
  };
  for (TAfterglowTime time : kAllTimes) {
    SCOPED_TRACE(AfterglowCaption(time));
    const std::vector<float> reference = picture(time, 0.0);
    double total = 0;
    for (float v : reference) total += v;
    ASSERT_GT(total, 1000.0);
    for (int ms = 1; ms <= 16; ++ms) {
      SCOPED_TRACE(ms);
      const std::vector<float> other = picture(time, ms / 1000.0);
      double off = 0;
      for (size_t i = 0; i < other.size(); ++i) off += std::fabs(other[i] - reference[i]);
      EXPECT_LT(off, 0.01 * total);
    }
  }
}

// A steady tone delivered in chunks, stepped at a pace of its own: from one picture to the
// next the total brightness holds within 1 % over 5 s, in every afterglow (steps and
// deliveries at different paces must not beat). Deliveries every 1/60 s as soon as
// captured, and as a server delivers them: every 21.3 ms, captured 25 ms before they
// arrive, so that some steps find nothing new and must hold the picture, not fade it.
TEST(LivePictureEngineTest, SteadyToneHoldsItsBrightnessFromPictureToPicture) {
  constexpr double kStart = 100.0;
  struct TDelivery {
    size_t Chunk;    // frames a delivery
    double Latency;  // seconds from the capture of its last frame to its arrival
  };
  for (const TDelivery delivery : {TDelivery{735, 0.0}, TDelivery{940, 0.025}}) {
    const double every = static_cast<double>(delivery.Chunk) / 44100;
    std::vector<float> xs(delivery.Chunk), ys(delivery.Chunk);
    for (TAfterglowTime time : kAllTimes) {
      for (double period : {0.017, 1.0 / 60}) {
        SCOPED_TRACE(std::string(AfterglowCaption(time)) + " every " + std::to_string(period) +
                     ", deliveries of " + std::to_string(delivery.Chunk) + " frames " +
                     std::to_string(delivery.Latency) + " s late");
        TLivePicture p;
        Prepare(p, time);
        size_t frame = 0, delivered = 0;
        // Settled after five time constants, then watched for 5 s.
        const double watch = kStart + 5 * AfterglowSeconds(time) + 0.5;
        double last = kStart + 0.003, previous = 0;
        int pictures = 0;
        for (double t = last; t < watch + 5.0; t += period) {
          for (; kStart + (delivered + 1) * every + delivery.Latency <= t; ++delivered) {
            for (size_t i = 0; i < delivery.Chunk; ++i, ++frame) {
              const double a = 2 * M_PI * static_cast<double>(frame) / 97.3;
              xs[i] = static_cast<float>(kSide / 2 + 70 * std::sin(a));
              ys[i] = static_cast<float>(kSide / 2 - 30 * std::sin(a + 1.0));
            }
            p.Queue(xs.data(), ys.data(), delivery.Chunk, kStart + (delivered + 1) * every);
          }
          p.Step(t - last, true, t);
          last = t;
          const double total = p.Glow().TotalIntensity();
          if (t >= watch) {
            ASSERT_NEAR(total, previous, 0.01 * previous) << "at " << t - watch << " s";
            ++pictures;
          }
          previous = total;
        }
        EXPECT_GT(pictures, 290);
      }
    }
  }
}

// Silence is a dot at the centre, saturated: once the rest of the picture has faded, more of
// it changes no pixel, and the steps stop while it lasts; the first frame that lands
// elsewhere starts them again.
TEST(LivePictureEngineTest, SilenceRestsOnceFadedAndAChangingFrameWakesIt) {
  for (TAfterglowTime time : kAllTimes) {
    SCOPED_TRACE(AfterglowCaption(time));
    TLivePicture p;
    Prepare(p, time);
    const std::vector<float> centre(735, static_cast<float>(kSide / 2));
    double now = 10.0;
    auto silence = [&] {
      now += 1.0 / 60;
      p.Queue(centre.data(), centre.data(), centre.size(), now);
      return p.Step(1.0 / 60, true, now);
    };
    for (int i = 0; i < 6; ++i) {
      QueueTone(p, 70);
      now += 0.1;
      ASSERT_TRUE(p.Step(0.1, true, now));
    }
    TBitmap out;
    out.SetSize(kSide, kSide);
    int steps = 0;
    const int most = static_cast<int>(40 * AfterglowSeconds(time) * 60);
    while (silence() && steps < most) ++steps;
    ASSERT_LT(steps, most) << "the steps never stopped";
    // Stopped only once the tone had faded: what shows is the dot at the centre alone.
    p.Compose(out);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const TColor c = PixelToColor(out.ScanLine(y)[x]);
        if (x == kSide / 2 && y == kSide / 2)
          EXPECT_EQ(c, kTrace);
        else
          ASSERT_EQ(c, kBack) << "at " << x << ", " << y << " after " << steps << " steps";
      }
    EXPECT_GT(steps, 10) << "the tone took its time to fade";
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(silence()) << "silence goes on resting";
    QueueTone(p, 30);
    now += 0.1;
    EXPECT_TRUE(p.Step(0.1, true, now)) << "a changing frame starts the steps";
  }
}

// Composing only what changed gives the same bitmap as composing all of it, overlay included;
// a bitmap drawn over meanwhile (Forget) is composed whole again.
TEST(LivePictureEngineTest, ChangedPartAndWholePictureAgree) {
  TBitmap overlay;
  overlay.SetSize(kSide, kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      overlay.ScanLine(y)[x] = ColorToPixel(x == kSide / 2 || y == kSide / 3 ? clLime : kBack);
  TLivePicture step, whole;
  for (TLivePicture* p : {&step, &whole}) {
    Prepare(*p, TAfterglowTime::Short);
    p->SetOverlay(overlay);
  }
  TBitmap a, b;
  a.SetSize(kSide, kSide);
  b.SetSize(kSide, kSide);
  for (int i = 0; i < 150; ++i) {
    if (i % 6 == 0 && i < 36) {
      QueueTone(step, 20 + 2 * i);
      QueueTone(whole, 20 + 2 * i);
    }
    step.Step(1.0 / 60, false);
    whole.Step(1.0 / 60, false);
    if (i == 50) {  // drawn over by something else
      std::fill_n(a.Bits(), kSide * kSide, 0xFF123456u);
      step.Forget();
    }
    step.Compose(a);
    whole.Forget();
    whole.Compose(b);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        ASSERT_EQ(a.ScanLine(y)[x], b.ScanLine(y)[x]) << "step " << i << " at " << x << ", " << y;
  }
  // Faded out: the overlay on the background.
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) ASSERT_EQ(a.ScanLine(y)[x], overlay.ScanLine(y)[x]);
}

// The picture as composed for the screen (its fade carried out as it is drawn, only the
// changed blocks drawn, the overlay laid over row by row) is the picture faded at every step
// and drawn whole, within a colour level: a noisy cloud large enough that the fade waits for
// the drawing, composed after every step and, for a stretch, only every fifth.
TEST(LivePictureEngineTest, ComposedPictureIsTheFadedPictureWithinAColourLevel) {
  constexpr int kBig = 320;
  TBitmap overlay;
  overlay.SetSize(kBig, kBig);
  for (int y = 0; y < kBig; ++y)
    for (int x = 0; x < kBig; ++x)
      overlay.ScanLine(y)[x] =
          ColorToPixel(x == y || x == kBig / 2 || (y == 40 && x % 3 == 0) ? clLime : kBack);
  for (TAfterglowTime time : kAllTimes) {
    SCOPED_TRACE(AfterglowCaption(time));
    TLivePicture live;
    live.SetSize(kBig, kBig);
    live.SetColours(kBack, kTrace);
    live.SetTime(time);
    live.SetOverlay(overlay);
    // The same dots, faded at once at every step and drawn whole.
    TAfterglow reference(kBig, kBig);
    reference.SetTime(time);
    reference.SetSaturation(live.Glow().Saturation());
    TBitmap composed, drawn;
    composed.SetSize(kBig, kBig);
    drawn.SetSize(kBig, kBig);
    std::mt19937 rng(7);
    std::normal_distribution<float> spread(0.0f, 45.0f);
    std::vector<float> xs(735), ys(735);
    int compared = 0;
    for (int step = 0; step < 150; ++step) {
      for (size_t i = 0; i < xs.size(); ++i) {
        const double a = 2 * M_PI * static_cast<double>(step * 735 + i) / 61.7;
        xs[i] = static_cast<float>(kBig / 2 + 90 * std::sin(a)) + spread(rng);
        ys[i] = static_cast<float>(kBig / 2 - 60 * std::sin(1.5 * a)) + spread(rng);
      }
      // Quiet from step 110 on: the cloud fades out, the steps carry only the fade.
      if (step < 110) live.Queue(xs.data(), ys.data(), xs.size());
      live.Step(1.0 / 60, false);
      reference.Fade(1.0 / 60);
      if (step < 110) reference.Plot(xs.data(), ys.data(), 735, TLivePicture::kFrameSeconds);
      if (step >= 40 && step < 60 && step % 5 != 0) continue;  // not drawn: the fade waits on
      live.Compose(composed);
      if (step % 10 != 0) continue;
      reference.Render(kBack, kTrace, drawn, 0, 0);
      int lit = 0;
      for (int y = 0; y < kBig; ++y)
        for (int x = 0; x < kBig; ++x) {
          uint32_t want = drawn.ScanLine(y)[x];
          if (overlay.ScanLine(y)[x] != ColorToPixel(kBack) &&
              reference.Intensity(x, y) < reference.HalfLit())
            want = overlay.ScanLine(y)[x];
          const uint32_t got = composed.ScanLine(y)[x];
          for (int shift : {0, 8, 16}) {
            const int d =
                static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
            ASSERT_LE(std::abs(d), 1) << "step " << step << " at " << x << ", " << y;
          }
          lit += want != ColorToPixel(kBack) && overlay.ScanLine(y)[x] == ColorToPixel(kBack);
        }
      if (step >= 30 && step < 110) {
        EXPECT_GT(lit, 20000) << "step " << step << ": large";
      }
      ++compared;
    }
    EXPECT_EQ(compared, 15);
  }
}

// A picture shaped like a diamond asks the screen for its bands, not its box: every pixel a
// Compose changes lies in a band the picture named before it, and the bands cover well
// under the box around them.
TEST(LivePictureEngineTest, ChangedBandsHoldEveryChangedPixelAndLittleMore) {
  TLivePicture p;
  Prepare(p, TAfterglowTime::Medium);
  TBitmap out, before;
  out.SetSize(kSide, kSide);
  std::vector<float> xs(735), ys(735);
  std::vector<TAfterglow::TBox> bands;
  // Composes, and checks that every pixel it changed lies in `bands`; returns how many and
  // the area of the bands against the box around them.
  struct TChange {
    int Pixels;
    int64_t Area, BoxArea;
  };
  const auto compose = [&](const char* when) {
    before = out;
    p.Compose(out);
    TChange c{0, 0, 0};
    TAfterglow::TBox around;
    for (const TAfterglow::TBox& b : bands) {
      c.Area += int64_t{b.Right - b.Left} * (b.Bottom - b.Top);
      around = around.United(b);
    }
    c.BoxArea = int64_t{around.Right - around.Left} * (around.Bottom - around.Top);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        if (out.ScanLine(y)[x] == before.ScanLine(y)[x]) continue;
        ++c.Pixels;
        bool inside = false;
        for (const TAfterglow::TBox& b : bands)
          inside |= x >= b.Left && x < b.Right && y >= b.Top && y < b.Bottom;
        EXPECT_TRUE(inside) << when << ": " << x << ", " << y << " changed outside the bands";
        if (!inside) return c;
      }
    return c;
  };
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE(step);
    // Mono and antiphase at once: a diamond's outline, |x| + |y| = r about the centre, growing.
    const double radius = 30 + 1.5 * step;
    for (size_t i = 0; i < xs.size(); ++i) {
      const double u = std::fmod(static_cast<double>(step * 735 + i) / 97.3, 4.0);
      const double s = u < 2 ? u - 1 : 3 - u;  // -1 .. 1 .. -1
      const double r = radius * (1 - std::fabs(s));
      xs[i] = static_cast<float>(kSide / 2 + radius * s);
      ys[i] = static_cast<float>(kSide / 2 + (u < 2 ? r : -r));
    }
    p.Queue(xs.data(), ys.data(), xs.size());
    p.Step(1.0 / 60, false);
    p.ChangedBands(16, bands);
    if (step == 0) {  // the first Compose is whole: one box
      EXPECT_EQ(bands.size(), 1u);
      p.Compose(out);
      continue;
    }
    const TChange c = compose("a step");
    ASSERT_GT(c.Pixels, 0);
    // Blocks of 16 columns and bands of 16 rows: a diamond of 60 pixels or more.
    if (radius >= 60) {
      EXPECT_LT(c.Area, c.BoxArea * 3 / 4);
    }
  }
  // Cleared at once (the display shown again): the bands hold what the bitmap still shows.
  p.Clear();
  p.ChangedBands(16, bands);
  EXPECT_GT(compose("cleared").Pixels, 10000);
  EXPECT_TRUE(ShowsOnlyBackground(out));
}

}  // namespace

namespace {

// Woken when each wait ends (to a millisecond), the steps keep the screen's period on
// average and never drift, each wait a whole number of milliseconds next to the period; a
// step that comes late is not followed by a burst.
TEST(StepPacerTest, KeepsThePeriodOnAverageWithWholeMilliseconds) {
  struct Case {
    double hz;
    int shortest, longest;
  } cases[] = {{60.0, 16, 17}, {59.94, 16, 17}, {50.0, 20, 20}, {30.0, 33, 34}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    TStepPacer pacer;
    double now = 123.456;
    pacer.Start(now);
    const double start = now;
    const int steps = static_cast<int>(c.hz * 10);
    for (int i = 0; i < steps; ++i) {
      const int wait = pacer.Next(now, 1.0 / c.hz);
      ASSERT_GE(wait, c.shortest);
      ASSERT_LE(wait, c.longest);
      now += wait / 1000.0;
    }
    EXPECT_NEAR(now - start, steps / c.hz, 0.001) << "no drift over ten seconds";
  }
  // Woken 50 ms late: the next wait is a whole period from then, not 0.
  TStepPacer pacer;
  pacer.Start(0.0);
  EXPECT_EQ(pacer.Next(0.0, 1.0 / 60), 17);
  EXPECT_EQ(pacer.Next(0.0167 + 0.05, 1.0 / 60), 17);
}

}  // namespace
