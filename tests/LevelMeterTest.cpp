#include <gtest/gtest.h>

#include <QLabel>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "DisplaysTestSupport.h"
#include "displays/LevelMeterAu.h"
#include "platform/TickCount.h"

using namespace lumi;
using lumi::test::PumpPending;
using lumi::test::PumpUntil;

namespace {

constexpr TColor kBack = 0x00404040;
constexpr TColor kBar = 0x00C0FFFF;

// The main window's meter: LevelMeter1 at 544, 8, 33 × 193, on a parent, with a tick
// counter the test moves by hand.
class LevelMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.resize(700, 500);
    m = std::make_unique<TLevelMeterAu>(&parent);
    m->setObjectName("LevelMeter1");
    m->SetBounds(544, 8, 33, 193);
  }
  QLabel* Label(const char* name) {
    return parent.findChild<QLabel*>(name, Qt::FindDirectChildrenOnly);
  }
  int LabelCount() {
    return static_cast<int>(parent.findChildren<QLabel*>(Qt::FindDirectChildrenOnly).size());
  }
  TColor Px(int32_t x, int32_t y) { return m->BitmapCanvas().Pixel(x, y); }
  // Top row of the bar whose columns include x, or -1 when it is empty.
  int32_t BarTop(int32_t x) {
    for (int32_t y = 1; y < m->Height() - 1; ++y)
      if (Px(x, y) == kBar) return y;
    return -1;
  }

  uint32_t now = 1000;
  ScopedTickSource ticks{[this] { return now; }};
  QWidget parent;
  std::unique_ptr<TLevelMeterAu> m;
};

TEST_F(LevelMeterTest, StartValues) {
  EXPECT_EQ(m->UpdateCount(), 0);
  EXPECT_EQ(m->MaxdB(), 0);
  EXPECT_EQ(m->MindB(), -60);
  EXPECT_EQ(m->IntervaldB(), 10);
  EXPECT_EQ(m->LeftdB(), -60.0f);
  EXPECT_EQ(m->RightdB(), -60.0f);
  EXPECT_EQ(m->BarColour(), kBar);
  EXPECT_EQ(m->DecayRate(), 20);
  EXPECT_EQ(m->LastPaintTick(), 1000u);
  EXPECT_EQ(m->ShownLeftdB(), -60.0f);
  EXPECT_EQ(m->ShownRightdB(), -60.0f);
  EXPECT_FALSE(m->LabelsCreated());
  EXPECT_EQ(m->DelayTimer->interval(), 125);
  EXPECT_FALSE(m->DelayTimer->isActive());
  EXPECT_EQ(m->BackgroundColour(), kBack);
}

TEST_F(LevelMeterTest, RowsOf193And32PixelMeters) {
  struct Case {
    int32_t height;
    float level;
    int32_t row;
  };
  for (const Case c : {Case{193, 0, 1}, Case{193, -10, 33}, Case{193, -20, 65}, Case{193, -30, 97},
                       Case{193, -40, 128}, Case{193, -50, 160}, Case{193, -60, 192},
                       Case{193, 6, -18}, Case{32, -5, 3}, Case{32, -15, 9}, Case{32, -60, 31}}) {
    m->SetBounds(544, 8, 33, c.height);
    EXPECT_EQ(m->DBToY(c.level), c.row) << c.height << " " << c.level;
  }
}

TEST_F(LevelMeterTest, LabelsStandRightOfAndUnderTheMeter) {
  m->CreateLabels();
  EXPECT_TRUE(m->LabelsCreated());
  const int tops[] = {4, 36, 68, 100, 131, 163, 195};
  for (int i = 0; i <= 6; ++i) {
    const std::string name = "LevelMeter1_" + std::to_string(i);
    QLabel* l = Label(name.c_str());
    ASSERT_NE(l, nullptr) << name;
    EXPECT_EQ(l->text(), QString::number(-10 * i));
    EXPECT_EQ(l->pos(), QPoint(579, tops[i])) << name;
    EXPECT_EQ(l->size(), l->sizeHint());
    EXPECT_EQ(l->font(), parent.font());
  }
  QLabel* left = Label("LevelMeter1_L");
  QLabel* right = Label("LevelMeter1_R");
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(left->text(), "L");
  EXPECT_EQ(right->text(), "R");
  EXPECT_EQ(left->pos(), QPoint(549, 203));
  EXPECT_EQ(right->pos(), QPoint(566, 203));
  EXPECT_EQ(left->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_EQ(right->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(LabelCount(), 9);
  EXPECT_EQ(left->parentWidget(), &parent);
}

TEST_F(LevelMeterTest, SecondCreateLabelsCreatesNothing) {
  m->CreateLabels();
  m->CreateLabels();
  m->SetMindB(-90);  // a later range change builds nothing new either
  m->CreateLabels();
  EXPECT_EQ(LabelCount(), 9);
}

TEST_F(LevelMeterTest, MovingTheMeterMovesAllNineLabels) {
  m->CreateLabels();
  m->SetBounds(100, 50, 60, 131);  // H = 129
  for (int i = 0; i <= 6; ++i) {
    const std::string name = "LevelMeter1_" + std::to_string(i);
    const int32_t top = m->DBToY(-10.0f * i) + 50 - 5;
    EXPECT_EQ(Label(name.c_str())->pos(), QPoint(162, top)) << name;
  }
  EXPECT_EQ(Label("LevelMeter1_L")->pos(), QPoint(110, 183));
  EXPECT_EQ(Label("LevelMeter1_R")->pos(), QPoint(140, 183));
  // A label someone removed is passed over.
  delete Label("LevelMeter1_3");
  m->SetBounds(0, 0, 33, 193);
  EXPECT_EQ(Label("LevelMeter1_0")->pos(), QPoint(35, -4));
  EXPECT_EQ(Label("LevelMeter1_R")->pos(), QPoint(22, 195));
}

TEST_F(LevelMeterTest, NoLabelsWithoutParentOrBeforeCreation) {
  TLevelMeterAu orphan;
  orphan.CreateLabels();
  EXPECT_FALSE(orphan.LabelsCreated());
  m->SetBounds(10, 10, 33, 193);  // nothing to move yet
  EXPECT_EQ(LabelCount(), 0);
}

TEST_F(LevelMeterTest, MirroredRangeNamesEachLabelOnce) {
  m->SetMaxdB(20);
  m->SetMindB(-20);
  m->CreateLabels();
  // 20, 10, 0, -10, -20 would be _2, _1, _0, _1, _2: the repeats are left out.
  EXPECT_EQ(LabelCount(), 3 + 2);
  EXPECT_EQ(Label("LevelMeter1_2")->text(), "20");
  EXPECT_EQ(Label("LevelMeter1_1")->text(), "10");
}

TEST_F(LevelMeterTest, ZeroOrNegativeStepGivesNoScale) {
  for (const int32_t step : {0, -10}) {
    QWidget p;
    TLevelMeterAu meter(&p);
    meter.SetBounds(0, 0, 33, 193);
    meter.SetIntervaldB(step);
    meter.CreateLabels();
    EXPECT_EQ(p.findChildren<QLabel*>().size(), 2);  // "L" and "R" only
    meter.ComposeFrame();                            // must end: no scale lines
    EXPECT_EQ(meter.BitmapCanvas().Pixel(16, 33), kBack);
  }
}

TEST_F(LevelMeterTest, HigherLevelJumpsLowerOneFallsAtDecayRate) {
  m->SetLeftdB(-10.0f);
  m->SetRightdB(-30.0f);
  m->ComposeFrame();
  EXPECT_EQ(m->ShownLeftdB(), -10.0f);
  EXPECT_EQ(m->ShownRightdB(), -30.0f);
  EXPECT_EQ(m->LastPaintTick(), 1000u);
  m->SetLeftdB(-40.0f);
  m->SetRightdB(-40.0f);
  now += 100;
  m->ComposeFrame();
  EXPECT_EQ(m->ShownLeftdB(), -12.0f);
  EXPECT_EQ(m->ShownRightdB(), -32.0f);
  now += 250;
  m->ComposeFrame();
  EXPECT_EQ(m->ShownLeftdB(), -17.0f);
  m->SetDecayRate(40);
  now += 100;
  m->ComposeFrame();
  EXPECT_EQ(m->ShownLeftdB(), -21.0f);
  now += 1000;
  m->ComposeFrame();
  EXPECT_EQ(m->ShownLeftdB(), -40.0f);  // never below the level itself
  EXPECT_EQ(m->ShownRightdB(), -40.0f);
}

TEST_F(LevelMeterTest, FallCountsOverTheTickCounterWrap) {
  now = 0xFFFFFF00u;
  m->SetLeftdB(0.0f);
  m->ComposeFrame();
  m->SetLeftdB(-60.0f);
  now = 0x00000064u;  // 0x164 = 356 ms later
  m->ComposeFrame();
  EXPECT_NEAR(m->ShownLeftdB(), -7.12f, 1e-5f);
  EXPECT_EQ(m->LastPaintTick(), 0x64u);
}

TEST_F(LevelMeterTest, HoursWithoutDrawingDoNotLiftTheBars) {
  m->SetLeftdB(-20.0f);
  m->ComposeFrame();
  m->SetLeftdB(-45.0f);
  now += 30u * 3600u * 1000u;  // a window minimised for 30 hours
  m->ComposeFrame();
  EXPECT_EQ(m->ShownLeftdB(), -45.0f);
}

TEST_F(LevelMeterTest, NotANumberNeverReplacesTheShownLevel) {
  m->SetLeftdB(-20.0f);
  m->ComposeFrame();
  m->SetLeftdB(std::numeric_limits<float>::quiet_NaN());
  now += 100;
  m->ComposeFrame();
  EXPECT_EQ(m->ShownLeftdB(), -22.0f);
}

TEST_F(LevelMeterTest, UpdateLockBlocksDrawingAndKeepsState) {
  m->SetLeftdB(-10.0f);
  m->SetRightdB(-10.0f);
  m->ComposeFrame();
  m->DelayTimer->stop();
  m->BeginUpdate();
  m->SetLeftdB(-5.0f);
  now += 500;
  m->ComposeFrame();
  EXPECT_EQ(m->ShownLeftdB(), -10.0f);
  EXPECT_EQ(m->LastPaintTick(), 1000u);
  EXPECT_FALSE(m->DelayTimer->isActive());
  EXPECT_EQ(BarTop(8), -1);      // background and border only
  EXPECT_EQ(Px(16, 33), kBack);  // no scale lines either
  EXPECT_EQ(Px(0, 0), clBlack);
  m->EndUpdate();
  m->SetLeftdB(-40.0f);
  m->ComposeFrame();
  // The fall counts the whole 500 ms since the last drawing.
  EXPECT_EQ(m->ShownLeftdB(), -20.0f);
  // A count below zero does not block.
  m->EndUpdate();
  now += 100;
  m->ComposeFrame();
  EXPECT_EQ(m->ShownLeftdB(), -22.0f);
}

TEST_F(LevelMeterTest, BarsAndScaleLinesPixelByPixel) {
  m->SetLeftdB(-10.0f);   // row 33
  m->SetRightdB(-35.0f);  // 35 × 191 / 60 = 111.42 -> row 112
  m->ComposeFrame();
  // W = 31, mid = 16: left bar x 3..13, right bar x 18..28, both down to row 191.
  const int32_t lines[] = {160, 128, 97, 65, 33};  // -50 .. -10 dB
  auto isLine = [&](int32_t y) {
    for (const int32_t l : lines)
      if (y == l) return true;
    return false;
  };
  for (int32_t y = 1; y <= 191; ++y) {
    for (int32_t x = 1; x <= 31; ++x) {
      TColor want = kBack;
      if (x >= 3 && x <= 13 && y >= 33) want = kBar;
      if (x >= 18 && x <= 28 && y >= 112) want = kBar;
      if (isLine(y)) want = clSilver;
      ASSERT_EQ(Px(x, y), want) << x << "," << y;
    }
  }
  EXPECT_EQ(Px(32, 33), clWhite);  // the border covers the end of the scale line
}

TEST_F(LevelMeterTest, FloorLevelsGiveEmptyBarsAboveTheMaxReachesTheBorder) {
  m->SetLeftdB(-60.0f);
  m->SetRightdB(12.0f);
  m->ComposeFrame();
  EXPECT_EQ(BarTop(8), -1);
  EXPECT_EQ(BarTop(20), 1);
  EXPECT_EQ(Px(20, 0), clBlack);
}

TEST_F(LevelMeterTest, DelayTimerRunsWhileABarIsAtOrAboveTheFloor) {
  struct Case {
    float left, right;
    bool running;
  };
  for (const Case c : {Case{-60.0f, -60.0f, true}, Case{-61.0f, -60.0f, true},
                       Case{-30.0f, -80.0f, true}, Case{-60.5f, -70.0f, false}}) {
    TLevelMeterAu meter(&parent);
    meter.SetBounds(0, 0, 33, 193);
    meter.SetLeftdB(c.left);
    meter.SetRightdB(c.right);
    meter.ComposeFrame();
    // Shown levels start at -60, so set them lower first when the case needs it.
    if (c.left < -60.0f && c.right < -60.0f) {
      now += 1000;
      meter.ComposeFrame();
    }
    EXPECT_EQ(meter.DelayTimer->isActive(), c.running) << c.left << " " << c.right;
  }
}

TEST_F(LevelMeterTest, EachDrawingRestartsTheTimerAndItsTickRepaints) {
  m->SetLeftdB(-20.0f);
  m->ComposeFrame();
  ASSERT_TRUE(m->DelayTimer->isActive());
  m->DelayTimerTimer();
  EXPECT_FALSE(m->DelayTimer->isActive());
  m->SetLeftdB(-60.0f);

  parent.show();
  ASSERT_TRUE(PumpUntil([&] { return m->CopyCount() >= 1; }));
  PumpPending();
  const int copies = m->CopyCount();
  // Nothing writes the levels: the timer alone keeps the bar falling.
  now += 125;
  EXPECT_TRUE(PumpUntil([&] { return m->CopyCount() > copies; }, 3000));
  EXPECT_LT(m->ShownLeftdB(), -20.0f);
}

TEST_F(LevelMeterTest, WhichWritesAskForARepaint) {
  parent.show();
  ASSERT_TRUE(PumpUntil([&] { return m->CopyCount() >= 1; }));
  PumpPending();
  m->DelayTimer->stop();
  int copies = m->CopyCount();
  m->SetDecayRate(5);
  m->BeginUpdate();
  m->EndUpdate();
  PumpPending();
  EXPECT_EQ(m->CopyCount(), copies);
  m->DelayTimer->stop();
  // Each write asks for a paint itself; the timer is kept out of it (stopped, and no wait
  // long enough for it).
  for (auto write : std::vector<std::function<void()>>{
           [&] { m->SetLeftdB(-3.0f); }, [&] { m->SetRightdB(-3.0f); }, [&] { m->SetMaxdB(0); },
           [&] { m->SetMindB(-60); }, [&] { m->SetIntervaldB(10); },
           [&] { m->SetBarColour(kBar); }}) {
    m->DelayTimer->stop();
    copies = m->CopyCount();
    write();
    PumpPending();
    EXPECT_GT(m->CopyCount(), copies);
  }
}

}  // namespace
