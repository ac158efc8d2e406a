#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "displays/Afterglow.h"
#include "displays/DisplayMath.h"

using namespace lumi;

namespace {

constexpr double kRate = 44100.0;
constexpr double kFrameSeconds = 1.0 / kRate;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A slow stereo tone: an ellipse, the right channel a little behind the left.
std::vector<TStereoFrame> Tone(size_t n, double Hz) {
  std::vector<TStereoFrame> f(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = 2 * M_PI * Hz * static_cast<double>(i) / kRate;
    f[i] = {static_cast<int16_t>(20000 * std::sin(t)),
            static_cast<int16_t>(15000 * std::sin(t - 0.7))};
  }
  return f;
}

std::vector<TStereoFrame> Noise(size_t n) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> d(-32768, 32767);
  std::vector<TStereoFrame> f(n);
  for (auto& x : f) x = {static_cast<int16_t>(d(rng)), static_cast<int16_t>(d(rng))};
  return f;
}

// Every pixel of the picture, row after row.
std::vector<float> Pixels(const TAfterglow& g) {
  std::vector<float> p;
  for (int32_t y = 0; y < g.Height(); ++y)
    for (int32_t x = 0; x < g.Width(); ++x) p.push_back(g.Intensity(x, y));
  return p;
}

struct AfterglowTest : testing::Test {
  static constexpr int32_t kSide = 64;
  TAfterglow glow{kSide, kSide};
  // The display's mapping for this picture: full scale reaches the edge.
  static constexpr float kScale = kSide / 131072.0f;

  void Dot(float x, float y) { glow.Plot(&x, &y, 1); }
};

// The window draws at `Fps` while the capture runs at 44,100 frames a second: each drawing
// fades by the time its frames took and plots them. Frames are split by whole frames, so at
// 144 a second the drawings hold 306 or 307 frames, as they would live.
void Play(TAfterglow& g, const std::vector<TStereoFrame>& Frames, int Fps, float Scale) {
  const auto n = static_cast<int64_t>(Frames.size());
  const auto perSecond = static_cast<int64_t>(kRate);
  for (int64_t k = 0;; ++k) {
    const int64_t from = k * perSecond / Fps, to = std::min(n, (k + 1) * perSecond / Fps);
    if (from >= n) break;
    g.Fade(static_cast<double>(to - from) * kFrameSeconds);
    g.PlotFrames(Frames.data() + from, static_cast<int32_t>(to - from), 1.0f, Scale, kFrameSeconds);
  }
}

// Silence: the drawings go on fading for Seconds.
void Wait(TAfterglow& g, double Seconds, int Fps) {
  const auto frames = static_cast<int64_t>(std::lround(Seconds * Fps));
  for (int64_t k = 0; k < frames; ++k) g.Fade(1.0 / Fps);
}

// One second of a steady signal leaves the same picture at 30, 60 and 144 drawings a second,
// and so does half a second of silence after it (when the faint pixels matter most).
TEST_F(AfterglowTest, OneSecondLooksTheSameAtAnyFrameRate) {
  struct Case {
    TAfterglowTime time;
    int fps;
  };
  const auto tone = Tone(44100, 50.0);
  // A point held still on the centre of pixel (32, 28): L = R = 4096 maps 4 pixels up.
  const std::vector<TStereoFrame> still(44100, TStereoFrame{4096, 4096});
  for (const Case c : {Case{TAfterglowTime::Short, 30}, Case{TAfterglowTime::Short, 144},
                       Case{TAfterglowTime::Medium, 30}, Case{TAfterglowTime::Medium, 144},
                       Case{TAfterglowTime::Long, 30}, Case{TAfterglowTime::Long, 144}}) {
    SCOPED_TRACE(testing::Message() << AfterglowCaption(c.time) << " at " << c.fps << "/s");
    const double tau = AfterglowSeconds(c.time);

    // Each captured frame, i frames old, weighs exp(-i / (44,100 tau)).
    TAfterglow point(kSide, kSide);
    point.SetTime(c.time);
    Play(point, still, c.fps, kScale);
    const double r = std::exp(-kFrameSeconds / tau);
    const double expected = (1.0 - std::pow(r, 44100.0)) / (1.0 - r);
    EXPECT_NEAR(point.Intensity(32, 28), expected, expected * 1e-3);
    EXPECT_NEAR(point.TotalIntensity(), expected, expected * 1e-3);

    // The tone against the same tone drawn 60 times a second, pixel by pixel.
    TAfterglow here(kSide, kSide), reference(kSide, kSide);
    here.SetTime(c.time);
    reference.SetTime(c.time);
    Play(here, tone, c.fps, kScale);
    Play(reference, tone, 60, kScale);
    for (const double silence : {0.0, 0.5}) {
      SCOPED_TRACE(testing::Message() << "then " << silence << " s of silence");
      Wait(here, silence, c.fps);
      Wait(reference, silence, 60);
      ASSERT_GT(reference.TotalIntensity(), 1.0);
      EXPECT_NEAR(here.TotalIntensity(), reference.TotalIntensity(),
                  0.01 * reference.TotalIntensity());
      const auto a = Pixels(here), b = Pixels(reference);
      int32_t differ = 0;
      for (size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > 0.01f * std::max(a[i], b[i]) + 2 * TAfterglow::kFloor)
          ++differ;
      EXPECT_EQ(differ, 0);
    }
  }
}

// Fading depends on the seconds alone: however they are cut up, a dot left for one time
// constant keeps 1/e of its weight, and the smallest shares fade as the large ones do.
TEST_F(AfterglowTest, FadeFollowsTheSecondsNotTheCalls) {
  for (const int steps : {1, 30, 60, 144, 1000}) {
    SCOPED_TRACE(steps);
    for (const auto time : {TAfterglowTime::Short, TAfterglowTime::Medium, TAfterglowTime::Long}) {
      glow.Clear();
      glow.SetTime(time);
      Dot(10.0f, 10.0f);
      Dot(20.99f, 20.99f);  // a share of 1/10,000 on (20, 20)
      for (int i = 0; i < steps; ++i) glow.Fade(AfterglowSeconds(time) / steps);
      // Each step rounds to single precision: a thousand steps stay within 1/10,000.
      EXPECT_NEAR(glow.Intensity(10, 10), std::exp(-1.0), 1e-4 * std::exp(-1.0));
      EXPECT_NEAR(glow.Intensity(20, 20), 1e-4 * std::exp(-1.0), 1e-8);
    }
  }
}

TEST_F(AfterglowTest, FadeOfNoTimeChangesNothing) {
  glow.PlotFrames(Noise(735).data(), 735, 1.0f, kScale);
  const auto before = Pixels(glow);
  for (const double s : {0.0, -1.0, -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
    glow.Fade(s);
    EXPECT_EQ(Pixels(glow), before) << s;
  }
}

// A picture left alone becomes exactly the background again, however slowly it fades.
TEST_F(AfterglowTest, PictureLeftAloneFadesToNothing) {
  glow.SetTime(TAfterglowTime::Long);
  glow.PlotFrames(Tone(4410, 100.0).data(), 4410, 1.0f, kScale, kFrameSeconds);
  ASSERT_GT(glow.TotalIntensity(), 100.0);
  Wait(glow, 30.0, 144);
  EXPECT_EQ(glow.TotalIntensity(), 0.0);

  glow.PlotFrames(Tone(4410, 100.0).data(), 4410, 1.0f, kScale);
  glow.Fade(std::numeric_limits<double>::infinity());
  EXPECT_EQ(glow.TotalIntensity(), 0.0);
  std::vector<uint32_t> out(kSide * kSide);
  glow.Render(0x00404040, 0x00c0ffff, out.data(), kSide);
  for (const uint32_t p : out) ASSERT_EQ(p, ColorToPixel(0x00404040));
}

// Every captured frame of a buffer is one dot: the picture's sum is the frame count times
// the dot's weight (1), or the sum of the aged weights when the frames are 1/44,100 s apart.
TEST_F(AfterglowTest, EveryFrameOfABufferLandsInThePicture) {
  struct Case {
    const char* name;
    std::vector<TStereoFrame> frames;
    double frameSeconds;
  };
  const Case cases[] = {{"tone, 735 frames", Tone(735, 441.0), 0.0},
                        {"noise, 735 frames", Noise(735), 0.0},
                        {"noise, a whole buffer", Noise(4410), 0.0},
                        {"tone, aged", Tone(735, 441.0), kFrameSeconds},
                        {"noise, a whole buffer, aged", Noise(4410), kFrameSeconds}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glow.Clear();
    // At this scale even full-scale noise stays a pixel inside the edges.
    glow.PlotFrames(c.frames.data(), static_cast<int32_t>(c.frames.size()), 1.0f, kScale * 0.95f,
                    c.frameSeconds);
    const auto n = static_cast<double>(c.frames.size());
    const double r = std::exp(-c.frameSeconds / glow.TimeConstant());
    const double expected = c.frameSeconds > 0 ? (1.0 - std::pow(r, n)) / (1.0 - r) : n;
    EXPECT_NEAR(glow.TotalIntensity(), expected, 1e-3);
  }
}

// A dot's weight goes to the four pixels around it by how near it lies to each.
TEST_F(AfterglowTest, DotSplitsItsWeightByItsFractions) {
  struct Share {
    int32_t x, y;
    float weight;
  };
  struct Case {
    float x, y;
    std::vector<Share> shares;
  };
  const Case cases[] = {
      {3.0f, 5.0f, {{3, 5, 1.0f}}},
      {3.25f, 5.5f, {{3, 5, 0.375f}, {4, 5, 0.125f}, {3, 6, 0.375f}, {4, 6, 0.125f}}},
      {10.75f, 2.0f, {{10, 2, 0.25f}, {11, 2, 0.75f}}},
      {0.0f, 62.125f, {{0, 62, 0.875f}, {0, 63, 0.125f}}},
      {62.5f, 62.5f, {{62, 62, 0.25f}, {63, 62, 0.25f}, {62, 63, 0.25f}, {63, 63, 0.25f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    glow.Clear();
    Dot(c.x, c.y);
    double sum = 0;
    for (const Share& s : c.shares) {
      EXPECT_FLOAT_EQ(glow.Intensity(s.x, s.y), s.weight) << s.x << ", " << s.y;
      sum += s.weight;
    }
    EXPECT_DOUBLE_EQ(glow.TotalIntensity(), sum);  // and nothing anywhere else
  }
}

// What falls off the picture is dropped: a dot on the edge keeps only its share on the
// picture; a dot beyond it, or one at NaN or infinity, adds nothing.
TEST_F(AfterglowTest, DotsOffThePictureAreDropped) {
  constexpr float W = kSide;
  struct Case {
    float x, y;
    int32_t px, py;  // the one pixel that gets a share, if any
    float weight;
  };
  const Case cases[] = {
      {-0.5f, 3.0f, 0, 3, 0.5f},   {W - 0.5f, 3.0f, 63, 3, 0.5f},
      {2.0f, -0.25f, 2, 0, 0.75f}, {5.0f, W - 0.75f, 5, 63, 0.75f},
      {-0.5f, -0.5f, 0, 0, 0.25f}, {W - 0.5f, W - 0.5f, 63, 63, 0.25f},
      {-1.0f, 3.0f, 0, 0, 0.0f},   {W, 3.0f, 0, 0, 0.0f},
      {3.0f, W, 0, 0, 0.0f},       {-1e30f, 3.0f, 0, 0, 0.0f},
      {3.0f, 1e30f, 0, 0, 0.0f},   {kNaN, 3.0f, 0, 0, 0.0f},
      {3.0f, kNaN, 0, 0, 0.0f},    {kInf, 3.0f, 0, 0, 0.0f},
      {3.0f, -kInf, 0, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    glow.Clear();
    Dot(c.x, c.y);
    EXPECT_FLOAT_EQ(static_cast<float>(glow.TotalIntensity()), c.weight);
    if (c.weight > 0) {
      EXPECT_FLOAT_EQ(glow.Intensity(c.px, c.py), c.weight);
    }
  }
  EXPECT_EQ(glow.Intensity(-1, 0), 0.0f);
  EXPECT_EQ(glow.Intensity(0, kSide), 0.0f);
}

// Frames are placed where the display maps them, without the rounding: the picture's centre
// of weight is the unrounded position and its brightest pixel the display's rounded one.
TEST_F(AfterglowTest, FramesLandWhereTheDisplayMapsThem) {
  struct Case {
    int16_t l, r;
    float gain;
  };
  for (const Case c : {Case{1000, 1000, 1.0f}, Case{16384, 0, 1.0f}, Case{-12000, 3000, 1.0f},
                       Case{-700, 150, 3.0f}, Case{2500, -9000, 2.0f}}) {
    SCOPED_TRACE(testing::Message() << c.l << ", " << c.r << " × " << c.gain);
    glow.Clear();
    const TStereoFrame f{c.l, c.r};
    glow.PlotFrames(&f, 1, c.gain, kScale);
    const double k = static_cast<double>(kScale) * c.gain;
    double sx = 0, sy = 0;
    TPoint brightest{-1, -1};
    float most = 0;
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        const float v = glow.Intensity(x, y);
        sx += v * x, sy += v * y;
        if (v > most) most = v, brightest = {x, y};
      }
    EXPECT_NEAR(sx, (c.r - c.l) * k + kSide / 2, 1e-4);
    EXPECT_NEAR(sy, kSide / 2 - (c.l + c.r) * k, 1e-4);
    EXPECT_EQ(brightest, MapStereoPoint(c.l, c.r, c.gain, kScale, kSide, kSide));
  }
}

// The blend is exactly the background at 0 and exactly the trace colour from the saturation
// on, however bright, in the bitmap's 0xFFRRGGBB layout from colours given as 0x00BBGGRR.
TEST_F(AfterglowTest, BlendEndsAreTheColoursExactly) {
  struct Case {
    TColor background, trace;
  };
  for (const Case c :
       {Case{0x00404040, 0x00c0ffff}, Case{clBlack, clWhite}, Case{clWhite, clBlack},
        Case{clRed, clBlue}, Case{0x00123456, 0x00123456}, Case{0x00fe01ff, 0x0001fe00}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.background << " to " << c.trace);
    TAfterglow g(4, 1);
    g.SetSaturation(5.0f);
    // Pixel 0: nothing; 1: the saturation, 5 dots; 2: three times that; 3: a million dots.
    const float xs[] = {1, 2, 2, 2}, ys[] = {0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) g.Plot(xs, ys, 4);
    std::vector<float> many(1000000, 3.0f), zeros(1000000, 0.0f);
    g.Plot(many.data(), zeros.data(), 1000000);
    ASSERT_FLOAT_EQ(g.Intensity(1, 0), 5.0f);
    uint32_t out[4];
    g.Render(c.background, c.trace, out, 4);
    EXPECT_EQ(out[0], ColorToPixel(c.background));
    EXPECT_EQ(out[1], ColorToPixel(c.trace));
    EXPECT_EQ(out[2], ColorToPixel(c.trace));
    EXPECT_EQ(out[3], ColorToPixel(c.trace));
  }
  EXPECT_EQ(ColorToPixel(clRed), 0xFFFF0000u);  // the layout the cases above rely on
}

// In between, every channel moves steadily from the background towards the trace colour,
// never past either: no wrapping, whichever way each channel goes.
TEST_F(AfterglowTest, BlendRisesSmoothlyAndSaturates) {
  constexpr int32_t kSteps = 200;
  TAfterglow g(kSteps, 1);
  g.SetSaturation(100.0f);
  for (int32_t x = 0; x < kSteps; ++x) {  // pixel x holds x dots
    std::vector<float> xs(x, static_cast<float>(x)), ys(x, 0.0f);
    g.Plot(xs.data(), ys.data(), x);
  }
  const TColor background = 0x0010f080, trace = 0x00f0108a;
  std::vector<uint32_t> out(kSteps);
  g.Render(background, trace, out.data(), kSteps);
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    const int from = (ColorToPixel(background) >> (8 * c)) & 0xFF;
    const int to = (ColorToPixel(trace) >> (8 * c)) & 0xFF;
    const int direction = to > from ? 1 : -1;
    int previous = from;
    for (int32_t x = 0; x < kSteps; ++x) {
      const int v = (out[x] >> (8 * c)) & 0xFF;
      ASSERT_GE((v - previous) * direction, 0) << x;
      ASSERT_LE((v - to) * direction, 0) << x;
      previous = v;
    }
    EXPECT_EQ(previous, to);
    // Steepest first: a tenth of the way to saturation is already more than a quarter.
    const int tenth = (out[10] >> (8 * c)) & 0xFF;
    EXPECT_GT(std::abs(tenth - from), std::abs(to - from) / 4);
  }
  for (int32_t x = 100; x < kSteps; ++x) ASSERT_EQ(out[x], ColorToPixel(trace)) << x;
  EXPECT_NE(out[50], ColorToPixel(trace));

  // The fraction itself: 0 for nothing (or nonsense), 1 from the saturation on.
  EXPECT_EQ(g.BlendFraction(0.0f), 0.0f);
  EXPECT_EQ(g.BlendFraction(-5.0f), 0.0f);
  EXPECT_EQ(g.BlendFraction(kNaN), 0.0f);
  EXPECT_EQ(g.BlendFraction(100.0f), 1.0f);
  EXPECT_EQ(g.BlendFraction(kInf), 1.0f);
  EXPECT_FLOAT_EQ(g.BlendFraction(50.0f), 0.875f);
}

TEST_F(AfterglowTest, SaturationMustBePositiveAndFinite) {
  EXPECT_EQ(glow.Saturation(), 4.0f);
  for (const float bad : {0.0f, -1.0f, kNaN, kInf}) {
    glow.SetSaturation(bad);
    EXPECT_EQ(glow.Saturation(), 4.0f) << bad;
  }
  glow.SetSaturation(2.5f);
  EXPECT_EQ(glow.Saturation(), 2.5f);
}

// Into a bitmap at an offset: only the overlap is drawn, everything else stays as it was.
TEST_F(AfterglowTest, RenderIntoABitmapClipsToIt) {
  TAfterglow g(8, 8);
  g.SetSaturation(1.0f);
  const float xs[] = {0.0f, 7.0f, 7.0f}, ys[] = {3.0f, 3.0f, 7.0f};
  g.Plot(xs, ys, 3);
  struct Case {
    int32_t left, top;
  };
  for (const Case c : {Case{0, 0}, Case{5, -3}, Case{-7, 2}, Case{6, 6}, Case{-8, 0}, Case{10, 0},
                       Case{std::numeric_limits<int32_t>::min(), 0},
                       Case{0, std::numeric_limits<int32_t>::max()}}) {
    SCOPED_TRACE(testing::Message() << c.left << ", " << c.top);
    TBitmap b;
    b.SetSize(10, 10);
    std::fill(b.Bits(), b.Bits() + 100, 0x12345678u);
    g.Render(clBlack, clWhite, b, c.left, c.top);
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        const int64_t px = int64_t{x} - c.left, py = int64_t{y} - c.top;
        uint32_t expected = 0x12345678u;
        if (px >= 0 && py >= 0 && px < 8 && py < 8)
          expected = (py == 3 && (px == 0 || px == 7)) || (px == 7 && py == 7)
                         ? ColorToPixel(clWhite)
                         : ColorToPixel(clBlack);
        ASSERT_EQ(b.ScanLine(y)[x], expected) << x << ", " << y;
      }
  }
}

TEST_F(AfterglowTest, ClearAndResizeStartAgain) {
  glow.PlotFrames(Noise(735).data(), 735, 1.0f, kScale);
  ASSERT_GT(glow.TotalIntensity(), 700.0);
  glow.SetSize(kSide, kSide);  // the same size keeps the picture
  EXPECT_GT(glow.TotalIntensity(), 700.0);
  glow.Clear();
  EXPECT_EQ(glow.TotalIntensity(), 0.0);

  Dot(3, 3);
  glow.SetSize(100, 50);
  EXPECT_EQ(glow.Width(), 100);
  EXPECT_EQ(glow.Height(), 50);
  EXPECT_EQ(glow.TotalIntensity(), 0.0);
  Dot(99, 49);  // the new size is in use
  EXPECT_FLOAT_EQ(glow.Intensity(99, 49), 1.0f);

  // No size, or a negative one: nothing to plot, fade or draw, and no harm in trying.
  for (const auto& [w, h] : {std::pair{0, 10}, std::pair{-5, -5}, std::pair{10, 0}}) {
    glow.SetSize(w, h);
    EXPECT_EQ(glow.Width() * glow.Height(), 0);
    Dot(0, 0);
    glow.PlotFrames(Noise(10).data(), 10, 1.0f, kScale);
    glow.Fade(0.1);
    uint32_t sentinel = 7;
    glow.Render(clBlack, clWhite, &sentinel, 0);
    EXPECT_EQ(sentinel, 7u);
    EXPECT_EQ(glow.TotalIntensity(), 0.0);
  }
  glow.SetSize(1 << 30, 1);
  EXPECT_EQ(glow.Width(), TAfterglow::kMaxSide);
}

// As parts of the picture fade out, the lit box shrinks in both directions, so that the
// fade and the drawing work only where light is; pixels inside it fade as before.
TEST(AfterglowLitBox, NarrowsInWidthAndHeightAsPartsFadeOut) {
  TAfterglow g(400, 300);
  const float heavyX[] = {300.0f}, heavyY[] = {200.0f};
  const float lightX[] = {20.0f}, lightY[] = {30.0f};
  for (int i = 0; i < 1000; ++i) g.Plot(heavyX, heavyY, 1);  // a thousand dots
  g.Plot(lightX, lightY, 1);                                 // and one far away
  EXPECT_LE(g.LitBox().Left, 20);
  EXPECT_LE(g.LitBox().Top, 30);
  // After 12 time constants the single dot is below the floor, the heavy one is not.
  for (int i = 0; i < 120; ++i) g.Fade(0.1 * g.TimeConstant());
  EXPECT_EQ(g.Intensity(20, 30), 0.0f);
  EXPECT_GT(g.Intensity(300, 200), 0.0f);
  const TAfterglow::TBox box = g.LitBox();
  EXPECT_EQ(box.Top, 200);
  EXPECT_EQ(box.Bottom, 201);
  EXPECT_GE(box.Left, 300 - 16) << "narrowed to the block of columns still lit";
  EXPECT_LE(box.Left, 300);
  EXPECT_GT(box.Right, 300);
  EXPECT_NEAR(g.Intensity(300, 200), 1000.0 * std::exp(-12.0), 1000.0 * std::exp(-12.0) * 1e-3);
}

TEST(AfterglowTime, ChoicesAndCaptions) {
  struct Case {
    TAfterglowTime time;
    double seconds;
    const char* caption;
  };
  for (const Case c :
       {Case{TAfterglowTime::Short, 0.1, "Short"}, Case{TAfterglowTime::Medium, 0.4, "Medium"},
        Case{TAfterglowTime::Long, 1.5, "Long"},
        Case{static_cast<TAfterglowTime>(7), 0.4, "Medium"}}) {
    EXPECT_EQ(AfterglowSeconds(c.time), c.seconds);
    EXPECT_STREQ(AfterglowCaption(c.time), c.caption);
  }
  TAfterglow g;
  EXPECT_EQ(g.Time(), TAfterglowTime::Medium);
  g.SetTime(TAfterglowTime::Short);
  EXPECT_EQ(g.TimeConstant(), 0.1);
}

}  // namespace
