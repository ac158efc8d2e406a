// The colour list of the main window as the user works it: only a choice in the opened
// list runs an item. Typing (with Enter, or leaving the field), the wheel and the arrow keys
// over the closed box run nothing; a RESET that nobody chose would lose the user's colours.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "DisplaysTestSupport.h"
#include "app/MainForm.h"
#include "app/RegistryVariables.h"
#include "fakes/FakeMixer.h"
#include "fakes/FakeWaveIn.h"
#include "platform/ColourDialog.h"
#include "platform/RegistryFile.h"

using namespace lumi;

namespace {

constexpr int32_t kMine = 0x123456;  // the user's grid colour, which RESET would lose

struct CountingDialog : IColourDialog {
  int runs = 0;
  bool Execute() override {
    ++runs;
    return false;  // cancelled: a run shows only in the count
  }
};

class ColourList : public ::testing::Test {
 public:  // the table of cases below works the fixture from outside
  void SetUp() override {
    ASSERT_TRUE(settings.isValid());
    SetRegistryRootDirectory(HKEY_CURRENT_USER, settings.path().toStdString());
    InitRegistryVariables("/opt/lumivane/Lumivane");
    form = std::make_unique<TFormMain>();
    auto d = std::make_unique<CountingDialog>();
    dialog = d.get();
    form->SetColourDialog(std::move(d));
    form->show();
    form->activateWindow();
    test::PumpPending();
    box = form->ComboBoxColours;
    form->ColourGrid()->Value = kMine;
  }
  void TearDown() override {
    form.reset();
    SetRegistryRootDirectory(HKEY_CURRENT_USER, "");
  }
  void Key(QObject* to, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(to, &release);
    test::PumpPending();
  }
  void Type(const QString& text) {
    box->lineEdit()->setFocus();
    box->lineEdit()->selectAll();
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(box->lineEdit(), &press);
    }
  }
  void Wheel(int notches) {
    const QPointF at(box->width() / 2.0, box->height() / 2.0);
    for (int i = 0; i < notches; ++i) {
      QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(box, &wheel);
    }
    test::PumpPending();
  }
  // Opens the list and waits until it takes clicks (it ignores them for a moment after
  // opening, so the click that opened it chooses nothing).
  QAbstractItemView* Open() {
    box->showPopup();
    test::PumpUntil([] { return false; }, QApplication::doubleClickInterval() + 100);
    return box->view();
  }
  void Click(int row) {
    QAbstractItemView* list = Open();
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &release);
    test::PumpPending();
  }

  QTemporaryDir settings;
  ScopedFakeWaveIn waveIn;
  ScopedFakeMixer mixer;
  std::unique_ptr<TFormMain> form;
  CountingDialog* dialog = nullptr;
  QComboBox* box = nullptr;
};

TEST_F(ColourList, OnlyAChoiceInTheOpenListRunsAnItem) {
  const struct {
    const char* what;
    std::function<void(ColourList&)> act;
  } nothing[] = {
      {"\"reset\" and Enter",
       [](ColourList& t) {
         t.Type("reset");
         t.Key(t.box->lineEdit(), Qt::Key_Return);
       }},
      {"\"Background\" and Enter",
       [](ColourList& t) {
         t.Type("Background");
         t.Key(t.box->lineEdit(), Qt::Key_Return);
       }},
      {"\"new colour\" and Enter",
       [](ColourList& t) {
         t.Type("new colour");
         t.Key(t.box->lineEdit(), Qt::Key_Return);
       }},
      {"\"reset\" and leaving the field",
       [](ColourList& t) {
         t.Type("reset");
         t.form->ButtonClose->setFocus();
         test::PumpPending();
       }},
      {"three wheel notches", [](ColourList& t) { t.Wheel(3); }},
      {"Down, Down, Up, PageDown",
       [](ColourList& t) {
         for (int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown})
           t.Key(t.box, key);
       }},
  };
  for (const auto& c : nothing) {
    dialog->runs = 0;
    form->ColourGrid()->Value = kMine;
    c.act(*this);
    EXPECT_EQ(dialog->runs, 0) << c.what;
    EXPECT_EQ(form->ColourGrid()->Value, kMine) << c.what << ": RESET ran";
    EXPECT_EQ(box->count(), 4) << c.what << ": typed text became an item";
  }

  // Chosen with the mouse in the open list: the dialog runs for that item.
  Click(1);
  EXPECT_EQ(dialog->runs, 1) << "Grid chosen with the mouse";
  EXPECT_EQ(box->currentText(), "Grid");

  // Chosen with the keys inside the open list: from "Grid" up to "Background", then Enter.
  QAbstractItemView* list = Open();
  Key(list, Qt::Key_Up);
  Key(list, Qt::Key_Return);
  EXPECT_EQ(dialog->runs, 2) << "Background chosen with the keys";
  EXPECT_EQ(box->lineEdit()->text(), "Background");
  EXPECT_EQ(box->lineEdit()->cursorPosition(), 0) << "the field shows the item from its start";

  Click(3);
  EXPECT_EQ(form->ColourGrid()->Value, 0x00FF00) << "RESET chosen in the list";
}

}  // namespace
