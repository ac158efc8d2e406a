// The main window's least size: at it nothing overlaps and every drawn text fits its control,
// with any of the extras turned on from the Show menu and in the desktop's font or a wider
// one; smaller sizes are refused, an extra that needs more room grows the window, and with
// the extras off the design size stands. Also the tooltip of the bars by frequency, hovered
// in the window.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DisplaysTestSupport.h"
#include "FormFixture.h"
#include "TestSignals.h"
#include "app/MainForm.h"
#include "app/RegistryVariables.h"
#include "displays/BandCorrelationAu.h"
#include "displays/LoudnessPanelAu.h"
#include "displays/LumivaneAu.h"
#include "displays/StereoStripAu.h"
#include "fakes/FakeMixer.h"
#include "fakes/FakeTextEngine.h"
#include "fakes/FakeWaveIn.h"
#include "platform/ExceptionHandler.h"
#include "platform/RegistryFile.h"
#include "platform/qt/QtNoticeDelivery.h"

using namespace lumi;

namespace {

// Where a control drew each text: the box its canvas filled for it.
struct Drawn {
  std::string Text;
  TRect Box;
};
using DrawnLog = std::shared_ptr<std::vector<Drawn>>;

// Measures and draws with another engine and writes down every text drawn at scale 1.
class RecordingTextEngine : public ITextEngine {
 public:
  RecordingTextEngine(std::unique_ptr<ITextEngine> Inner, DrawnLog Log)
      : FInner(std::move(Inner)), FLog(std::move(Log)) {}
  int32_t TextWidth(std::string_view Text) override { return FInner->TextWidth(Text); }
  int32_t TextHeight(std::string_view Text) override { return FInner->TextHeight(Text); }
  void DrawText(TBitmap& Bitmap, int32_t x, int32_t y, std::string_view Text,
                TColor Colour) override {
    FLog->push_back({std::string(Text), {x, y, x + TextWidth(Text), y + TextHeight(Text)}});
    FInner->DrawText(Bitmap, x, y, Text, Colour);
  }
  uint64_t FontKey() const override { return FInner->FontKey(); }

 private:
  std::unique_ptr<ITextEngine> FInner;
  DrawnLog FLog;
};

bool Apart(const TRect& a, const TRect& b) {
  return a.Right <= b.Left || b.Right <= a.Left || a.Bottom <= b.Top || b.Bottom <= a.Top;
}

bool Inside(const TRect& inner, const TRect& r) {
  return r.Left >= inner.Left && r.Top >= inner.Top && r.Right <= inner.Right &&
         r.Bottom <= inner.Bottom;
}

std::string Describe(const Drawn& d) {
  return "\"" + d.Text + "\" at " + std::to_string(d.Box.Left) + "," + std::to_string(d.Box.Top) +
         "-" + std::to_string(d.Box.Right) + "," + std::to_string(d.Box.Bottom);
}

class MainFormFitTest : public test::FormFixture {
 protected:
  // Asks for a client area of w × h and waits until the window has settled on one.
  QSize Resize(TFormMain& f, int w, int h) {
    f.resize(w, h + f.menuBar()->height());
    const QSize least = f.MinimumClientSize();
    const QSize expected(std::max(w, least.width()), std::max(h, least.height()));
    EXPECT_TRUE(test::PumpUntil([&] { return f.Client()->size() == expected; }))
        << "asked " << w << "x" << h << ", least " << least.width() << "x" << least.height();
    return f.Client()->size();
  }
  void Feed(const std::vector<TStereoFrame>& frames, int buffers) {
    for (int i = 0; i < buffers; ++i) {
      ASSERT_TRUE(fake.Fill(frames));
      QCoreApplication::processEvents();
    }
  }
};

// The widest texts the strip draws: a left channel that clips (a lit mark beside "0.0 dBFS")
// and a right one a step from silence ("-90.3 dBFS"), under a 100 Hz and 4 kHz sound that
// lights bars.
std::vector<TStereoFrame> WidestStripTexts() {
  std::vector<TStereoFrame> frames = test::BassInPhaseHighsOutOfPhase();
  for (size_t i = 0; i < frames.size(); ++i) frames[i].Right = i % 2 ? 1 : -1;
  frames[7].Left = 32767;
  return frames;
}

TEST_F(MainFormFitTest, AtItsLeastSizeNothingOverlapsWithAnyExtrasInAnyFont) {
  struct Font {
    const char* name;
    std::function<std::unique_ptr<ITextEngine>()> make;
  } fonts[] = {{"the desktop's font", [] { return CreateTextEngine(); }},
               {"a wide font", [] { return std::make_unique<FakeTextEngine>(9, 16); }}};
  struct Extras {
    bool strip, bars, live, loudness;
  };
  std::vector<Extras> extras;
  for (int bits = 0; bits < 16; ++bits)
    extras.push_back({(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0});
  const std::vector<TStereoFrame> frames = WidestStripTexts();
  for (const Font& font : fonts) {
    for (const Extras& e : extras) {
      SCOPED_TRACE(std::string(font.name) + (e.strip ? ", strip" : "") + (e.bars ? ", bars" : "") +
                   (e.live ? ", live picture" : "") + (e.loudness ? ", loudness" : ""));
      auto& f = Started();
      const DrawnLog stripTexts = std::make_shared<std::vector<Drawn>>();
      const DrawnLog barTexts = std::make_shared<std::vector<Drawn>>();
      const DrawnLog panelTexts = std::make_shared<std::vector<Drawn>>();
      f.StereoStrip->SetTextEngine(std::make_unique<RecordingTextEngine>(font.make(), stripTexts));
      f.BandBars->SetTextEngine(std::make_unique<RecordingTextEngine>(font.make(), barTexts));
      f.LoudnessPanel->SetTextEngine(
          std::make_unique<RecordingTextEngine>(font.make(), panelTexts));
      if (e.strip) f.ShowCorrelation->trigger();
      if (e.bars) f.ShowBandCorrelation->trigger();
      if (e.live) f.ShowLivePicture->trigger();
      if (e.loudness) f.ShowLoudness->trigger();
      ASSERT_EQ(f.StereoStrip->isVisible(), e.strip);
      ASSERT_EQ(f.BandBars->isVisible(), e.bars);
      ASSERT_EQ(f.Lumivane1->LivePicture(), e.live);
      ASSERT_EQ(f.LoudnessPanel->isVisible(), e.loudness);

      // A pixel narrower and shorter than the least size is refused: the window lays out at
      // its least size.
      const QSize least = f.MinimumClientSize();
      const QSize shown = Resize(f, least.width() - 1, least.height() - 1);
      ASSERT_EQ(shown, least);
      Feed(frames, 6);
      ASSERT_EQ(f.Client()->size(), least);

      // No two visible controls or labels overlap, and each lies inside the client area.
      const QRect client(QPoint(0, 0), f.Client()->size());
      std::vector<QWidget*> shownControls;
      for (QWidget* w : f.Client()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible()) shownControls.push_back(w);
      ASSERT_GE(shownControls.size(),
                8u + (e.strip ? 1 : 0) + (e.bars ? 1 : 0) + (e.loudness ? 1 : 0));
      for (size_t i = 0; i < shownControls.size(); ++i) {
        const QWidget* a = shownControls[i];
        EXPECT_TRUE(client.contains(a->geometry()))
            << a->objectName().toStdString() << " leaves the client area";
        for (size_t j = i + 1; j < shownControls.size(); ++j) {
          EXPECT_FALSE(a->geometry().intersects(shownControls[j]->geometry()))
              << a->objectName().toStdString() << " overlaps "
              << shownControls[j]->objectName().toStdString();
        }
      }
      // The meter's labels show their whole text.
      for (QLabel* label : f.Client()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->objectName().startsWith("LevelMeter1_")) {
          EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }

      // Every text the strip draws lies inside it, apart from the others and the clip marks.
      if (e.strip) {
        stripTexts->clear();
        f.StereoStrip->ComposeFrame(1.0);
        ASSERT_TRUE(f.StereoStrip->ClipLeftLit());
        // After the correlation's number, the channels.
        std::vector<std::string> texts;
        for (const Drawn& d : *stripTexts) texts.push_back(d.Text);
        ASSERT_EQ(texts.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end()),
                  (std::vector<std::string>{"L", "0.0 dBFS", "CLIP", "R", "-90.3 dBFS"}))
            << "the widest peak is drawn, and the lit mark";
        const TRect inner = f.StereoStrip->InnerRect();
        const TRect marks[] = {f.StereoStrip->ClipMarkRect(0), f.StereoStrip->ClipMarkRect(1)};
        for (const TRect& m : marks) EXPECT_TRUE(Inside(inner, m));
        for (size_t i = 0; i < stripTexts->size(); ++i) {
          const Drawn& d = (*stripTexts)[i];
          EXPECT_TRUE(Inside(inner, d.Box)) << Describe(d);
          if (d.Text != "CLIP") {
            for (const TRect& m : marks) EXPECT_TRUE(Apart(d.Box, m)) << Describe(d);
          }
          for (size_t j = i + 1; j < stripTexts->size(); ++j) {
            EXPECT_TRUE(Apart(d.Box, (*stripTexts)[j].Box))
                << Describe(d) << " and " << Describe((*stripTexts)[j]);
          }
        }
      }
      // Each band label lies inside the bars, with clear space between neighbours.
      if (e.bars) {
        barTexts->clear();
        f.BandBars->ComposeFrame(1.0);
        ASSERT_EQ(barTexts->size(), static_cast<size_t>(TBandCorrelation::kBandCount));
        const TRect inner = f.BandBars->InnerRect();
        for (size_t i = 0; i < barTexts->size(); ++i) {
          const Drawn& d = (*barTexts)[i];
          EXPECT_EQ(d.Text, TBandCorrelation::Label(static_cast<int>(i)));
          EXPECT_TRUE(Inside(inner, d.Box)) << Describe(d);
          if (i > 0) {
            EXPECT_LT((*barTexts)[i - 1].Box.Right, d.Box.Left) << Describe(d);
          }
        }
      }
      // The panel's names and smaller figures lie inside it, apart from each other.
      if (e.loudness) {
        panelTexts->clear();
        f.LoudnessPanel->ComposeFrame(1.0);
        ASSERT_GE(panelTexts->size(), 8u) << "M, S, I and its figure, LRA, TP and theirs";
        const TRect inner = f.LoudnessPanel->InnerRect();
        for (size_t i = 0; i < panelTexts->size(); ++i) {
          const Drawn& d = (*panelTexts)[i];
          EXPECT_TRUE(Inside(inner, d.Box)) << Describe(d);
          for (size_t j = i + 1; j < panelTexts->size(); ++j)
            EXPECT_TRUE(Apart(d.Box, (*panelTexts)[j].Box))
                << Describe(d) << " and " << Describe((*panelTexts)[j]);
        }
      }
      // Off again, so that the next window starts without them.
      if (e.loudness) f.ShowLoudness->trigger();
      if (e.strip) f.ShowCorrelation->trigger();
      if (e.bars) f.ShowBandCorrelation->trigger();
      if (e.live) f.ShowLivePicture->trigger();
      form.reset();
    }
  }
}

// Turning the strip or the bars on raises the least height by what it takes; a window at
// the lower least size grows to the new one. Off again, the least size falls back and the
// window keeps the size it has.
TEST_F(MainFormFitTest, AnExtraThatNeedsMoreRoomGrowsTheWindow) {
  auto& f = Started();
  const QSize plain = f.MinimumClientSize();
  ASSERT_EQ(Resize(f, 1, 1), plain);
  f.ShowCorrelation->trigger();
  const QSize strip = f.MinimumClientSize();
  EXPECT_EQ(strip.width(), plain.width());
  EXPECT_GE(strip.height(), plain.height());
  EXPECT_GE(strip.height(), 8 + f.Lumivane1->Width() + 6 + TStereoStripAu::kStripHeight + 8);
  EXPECT_TRUE(test::PumpUntil([&] { return f.Client()->size() == strip; }));
  f.ShowBandCorrelation->trigger();
  const QSize both = f.MinimumClientSize();
  EXPECT_EQ(both.height(), strip.height() + TBandCorrelationAu::kBarsHeight + 6);
  EXPECT_TRUE(test::PumpUntil([&] { return f.Client()->size() == both; }));
  EXPECT_GE(f.BandBars->Width(), f.BandBars->MinimumWidth());
  EXPECT_GE(f.StereoStrip->Width(), f.StereoStrip->MinimumWidth());
  f.ShowCorrelation->trigger();
  f.ShowBandCorrelation->trigger();
  EXPECT_EQ(f.MinimumClientSize(), plain);
  test::PumpPending();
  EXPECT_EQ(f.Client()->size(), both) << "turning an extra off does not shrink the window";
  EXPECT_EQ(Resize(f, 1, 1), plain);
}

// A wide font: the bars' labels need more than the display's least side, and the window's
// least width follows them.
TEST_F(MainFormFitTest, TheLeastWidthFollowsTheWidthOfTheBandLabels) {
  auto& f = Started();
  const QSize plain = f.MinimumClientSize();
  f.BandBars->SetTextEngine(std::make_unique<FakeTextEngine>(12, 13));  // "16k": 36 pixels
  f.ShowBandCorrelation->trigger();
  const int needed = 2 * 6 + TBandCorrelation::kBandCount * (36 + TBandCorrelationAu::kLabelGap);
  EXPECT_EQ(f.BandBars->MinimumWidth(), needed);
  // The display's side grows from what the least height left it to what the labels need.
  const QSize least = f.MinimumClientSize();
  EXPECT_EQ(least.width(), plain.width() + needed - (plain.height() - 8 - 16));
  EXPECT_GT(least.width(), TFormMain::kClientWidth);
  ASSERT_TRUE(test::PumpUntil([&] { return f.Client()->size() == least; }))
      << "the design size is too small for these labels: the window grows";
  EXPECT_EQ(Resize(f, 1, 1), least);
  EXPECT_EQ(f.BandBars->Width(), needed);
}

// With the extras off the window opens at its design size, and turning every extra on and
// off again at that size leaves it there.
TEST_F(MainFormFitTest, TheDesignSizeStands) {
  auto& f = Started();
  test::PumpPending();
  EXPECT_EQ(f.Client()->size(), QSize(TFormMain::kClientWidth, TFormMain::kClientHeight));
  EXPECT_EQ(f.Lumivane1->Width(), 342);
  for (QAction* item : {f.ShowCorrelation, f.ShowBandCorrelation, f.ShowLivePicture}) {
    item->trigger();
    EXPECT_LE(f.MinimumClientSize().width(), TFormMain::kClientWidth);
    EXPECT_LE(f.MinimumClientSize().height(), TFormMain::kClientHeight);
  }
  for (QAction* item : {f.ShowCorrelation, f.ShowBandCorrelation, f.ShowLivePicture})
    item->trigger();
  test::PumpPending();
  EXPECT_EQ(f.Client()->size(), QSize(TFormMain::kClientWidth, TFormMain::kClientHeight));
  EXPECT_EQ(f.Lumivane1->Width(), 342);
}

// Hovering over a bar of the window's bars by frequency shows that band's reading, and over
// a band without a signal says so.
TEST_F(MainFormFitTest, HoveringABandShowsItsReading) {
  auto& f = Started();
  f.ShowBandCorrelation->trigger();
  Feed(test::BassInPhaseHighsOutOfPhase(), 10);
  const TBandCorrelation* bands = f.BandBars->Bands();
  ASSERT_NE(bands, nullptr);
  auto hover = [&](QPoint at) {
    QToolTip::hideText();  // it goes after a moment
    EXPECT_TRUE(test::PumpUntil([] { return !QToolTip::isVisible(); }));
    QHelpEvent help(QEvent::ToolTip, at, f.BandBars->mapToGlobal(at));
    QCoreApplication::sendEvent(f.BandBars, &help);
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  };
  const TRect bass = f.BandBars->BarRect(2);
  ASSERT_GT(bass.Right, bass.Left);
  const std::string tip = hover({(bass.Left + bass.Right) / 2, (bass.Top + bass.Bottom) / 2});
  EXPECT_EQ(tip, TBandCorrelation::TipText(2, true, bands->Correlation(2), bands->LevelDB(2)));
  EXPECT_EQ(tip.rfind("125 Hz: correlation +", 0), 0u) << tip;
  const TRect highs = f.BandBars->BarRect(7);
  EXPECT_EQ(hover({highs.Left, highs.Bottom - 1}).rfind("4 kHz: correlation -", 0), 0u);
  // 1 kHz has no sound: its column, at the height of the centre line.
  EXPECT_EQ(hover({highs.Left - 2 * (highs.Left - bass.Left) / 5, bass.Bottom}),
            "1 kHz: no signal");
  EXPECT_EQ(hover({2, bass.Bottom}), "") << "the padding before the first band has no tip";
  QToolTip::hideText();
}

}  // namespace
