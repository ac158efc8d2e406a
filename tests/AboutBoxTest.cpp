// The About box: design values, the texts from the version information, the link and its
// address rule, literal ampersands, and the version information built into the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QUrl>
#include <optional>

#include "BuildInfo.h"
#include "app/AboutBox.h"
#include "fakes/FakeDesktop.h"
#include "platform/VersionInfo.h"
#include "platform/qt/QtDesktop.h"

using namespace lumi;

namespace {

// Translations match as whole pairs. Table() files its strings under kUK; kUS is only ever listed,
// so it stands for a translation without strings.
constexpr TVersionTranslation kUK{0x0809, 1252};
constexpr TVersionTranslation kUS{0x0409, 1252};

// The strings are filed under kUK whatever `listed` says. Passing another list, or changing
// Translations afterwards, gives a resource whose list and tables disagree.
TVersionResource Table(std::map<std::string, std::string> strings,
                       std::vector<TVersionTranslation> listed = {kUK}) {
  return {std::move(listed), {{kUK, std::move(strings)}}};
}

// The ampersands are there to show that texts arrive unchanged. "Comments" holds a date: it ends
// up in the Version line, not in the label called Comments.
TVersionResource FullTable() {
  return Table({{"CompanyName", "Ardenholt"},
                {"FileVersion", "1.0.0.1"},
                {"LegalCopyright", "Copyright Smith & Sons"},
                {"ProductName", "R&D Scope"},
                {"Comments", "2026-Dec-15"},
                {"Web site", "www.ardenholt.example"}});
}

// `name` is the Qt object name that findChild looks up; `rect` is relative to the control's own
// parent, as QWidget::geometry() reports it.
struct Geometry {
  const char* name;
  QRect rect;
};

// An About box reading a table of the test's, as the executable Lumivane.exe.
class AboutBox : public ::testing::Test {
 protected:
  void SetUp() override { Use(FullTable()); }
  // May be called repeatedly within a test. The box sees the new table only at its next showing.
  void Use(std::optional<TVersionResource> table) {
    FTable = std::move(table);
    // The reader gets a pointer into FTable, not a copy, so FTable has to be filled first. An
    // empty optional becomes a null Resource, which the tests expect to read as no version
    // information.
    Box.VersionReader.Resource = FTable ? &*FTable : nullptr;
    Box.VersionReader.FileName = "/opt/ardenholt/Lumivane.exe";
  }
  // Shows the box (which reads the table) and hides it again.
  void ShowOnce() {
    // show() does not block as exec() would, and the texts stay in the labels after hide(), so
    // tests can check them on the hidden box.
    Box.show();
    Box.hide();
  }
  // Sends a whole left click straight to the label, so it arrives even when the box is hidden or
  // the label is empty and has no width.
  void ClickLink() {
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, Box.WebSite->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // For a release, the buttons argument is the state after the event, hence NoButton; for the
    // press it already includes the left button.
    QMouseEvent release(QEvent::MouseButtonRelease, at, Box.WebSite->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Box.WebSite, &press);
    QCoreApplication::sendEvent(Box.WebSite, &release);
  }

  // The order of these members matters: they are destroyed in reverse, so Box goes first, while
  // the table its reader points to and the fake desktop still exist.
  ScopedFakeDesktop Desk;
  std::optional<TVersionResource> FTable;
  TAboutBoxOrv1 Box;
};

// Measures through sizeHint(), so it counts what the label would really draw. The label keeps the
// new text afterwards.
int TextWidth(QLabel* label, const QString& text) {
  label->setText(text);
  return label->sizeHint().width();
}

}  // namespace

// The box is never shown here, so its labels still hold their design texts rather than version
// strings.
TEST(AboutBoxDesign, ThePlainBox) {
  TAboutBox box;
  EXPECT_EQ(box.windowTitle(), "About");
  EXPECT_EQ(box.size(), QSize(298, 213));
  EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "fixed size";
  // QFont::family() returns the family asked for, not the one the system substituted, so this
  // holds on machines without that font.
  EXPECT_EQ(box.font().family(), "MS Sans Serif");
  EXPECT_EQ(box.font().pointSize(), 8);
  const Geometry controls[] = {
      {"Panel1", {8, 8, 281, 161}},      {"ProgramIcon", {8, 8, 65, 57}},
      {"ProductName", {88, 16, 68, 13}}, {"Version", {88, 40, 35, 13}},
      {"Copyright", {8, 80, 44, 13}},    {"Comments", {8, 104, 49, 13}},
      {"OKButton", {111, 180, 75, 25}},
  };
  for (const Geometry& g : controls) {
    const QWidget* w = box.findChild<QWidget*>(g.name);
    // An assertion rather than an expectation, as the next line dereferences the pointer.
    ASSERT_NE(w, nullptr) << g.name;
    EXPECT_EQ(w->geometry(), g.rect) << g.name;
  }
  EXPECT_EQ(box.ProductName->text(), "Product Name");
  EXPECT_EQ(box.Comments->text(), "Comments");
  EXPECT_TRUE(box.Comments->wordWrap());
  EXPECT_TRUE(box.ProgramIcon->hasScaledContents());
  EXPECT_EQ(box.OKButton->text(), "OK");
  EXPECT_TRUE(box.OKButton->isDefault());
  EXPECT_EQ(box.Panel1->frameShadow(), QFrame::Sunken);
}

TEST(AboutBoxDesign, TheBoxWithLinkAndTheProgramsInstance) {
  TAboutBoxOrv orv;
  TAboutBoxOrv1 orv1;
  EXPECT_EQ(orv.windowTitle(), "AboutBoxOrv");
  EXPECT_EQ(orv1.windowTitle(), "AboutBoxOrv1");
  // The cast gives both list elements one type, as the loop's initializer list requires. Apart
  // from the window title, both classes must match the same design.
  for (TAboutBoxOrv* box : {&orv, static_cast<TAboutBoxOrv*>(&orv1)}) {
    EXPECT_EQ(box->size(), QSize(402, 213));
    EXPECT_EQ(box->minimumSize(), box->maximumSize());
    const Geometry controls[] = {
        {"Panel1", {8, 8, 386, 161}},      {"ProgramIcon", {16, 16, 32, 32}},
        {"ProductName", {64, 16, 81, 13}}, {"Version", {64, 40, 35, 13}},
        {"Copyright", {8, 80, 44, 13}},    {"Comments", {8, 104, 199, 13}},
        {"WebSite", {336, 136, 41, 13}},   {"OKButton", {167, 180, 75, 25}},
    };
    for (const Geometry& g : controls) {
      const QWidget* w = box->findChild<QWidget*>(g.name);
      ASSERT_NE(w, nullptr) << g.name;
      EXPECT_EQ(w->geometry(), g.rect) << g.name;
    }
    EXPECT_EQ(box->Comments->text(), "May not be reproduced without permission");
    EXPECT_FALSE(box->Comments->wordWrap());
    EXPECT_EQ(box->WebSite->text(), "WebSite");
    // Tests the one flag, since alignment() also carries the vertical alignment.
    EXPECT_TRUE(box->WebSite->alignment() & Qt::AlignRight);
    EXPECT_EQ(box->WebSite->cursor().shape(), Qt::PointingHandCursor);
  }
}

TEST_F(AboutBox, FollowsTheDesktopTitleFontExceptForTheBoldProductName) {
  const QFont desktop = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  EXPECT_EQ(Box.font().toString(), desktop.toString());
  EXPECT_EQ(Box.Version->font().toString(), desktop.toString());
  EXPECT_TRUE(Box.ProductName->font().bold());
  EXPECT_EQ(Box.ProductName->font().family(), "MS Sans Serif");
  EXPECT_TRUE(Box.WebSite->font().underline());
  EXPECT_EQ(Box.WebSite->font().family(), desktop.family());
  EXPECT_EQ(Box.WebSite->palette().color(QPalette::WindowText), QColor(0, 0, 0x80));

  // Something else took the box's font; the desktop's font changes: the box follows it.
  Box.setFont(QFont("Courier", 20));
  // The event is sent by hand because the desktop's font does not really change here; `desktop`
  // therefore remains the expected value.
  QEvent changed(QEvent::ApplicationFontChange);
  QCoreApplication::sendEvent(&Box, &changed);
  EXPECT_EQ(Box.font().toString(), desktop.toString());
  // Attributes set on a child's own font win over those passed down from the parent, so neither
  // the 20 points nor the return to the title font may reach the product name.
  EXPECT_TRUE(Box.ProductName->font().bold());
  EXPECT_EQ(Box.ProductName->font().pointSize(), 8);
}

TEST_F(AboutBox, ShowingFillsTheTextsFromTheVersionInformation) {
  ShowOnce();
  EXPECT_EQ(Box.windowTitle(), "About R&D Scope");
  EXPECT_EQ(Box.ProductName->text(), "R&D Scope");
  EXPECT_EQ(Box.Copyright->text(), "Copyright Smith & Sons");
  // Built from the file name without its directory, then ", V" and FileVersion, then ", " and the
  // Comments string. The Comments label keeps its fixed note.
  EXPECT_EQ(Box.Version->text(), "Lumivane.exe, V1.0.0.1, 2026-Dec-15");
  EXPECT_EQ(Box.WebSite->text(), "www.ardenholt.example");
  EXPECT_EQ(Box.Comments->text(), "May not be reproduced without permission");
  // Labels fit their texts; the right-aligned link keeps its right edge.
  EXPECT_EQ(Box.Version->width(), Box.Version->sizeHint().width());
  EXPECT_EQ(Box.WebSite->width(), Box.WebSite->sizeHint().width());
  // QRect::right() is left + width - 1, so the design's link at 336, 41 wide, ends at 376. A
  // longer text has to move the left edge.
  EXPECT_EQ(Box.WebSite->geometry().right(), 336 + 41 - 1);

  // The texts are read again at every showing.
  Use(Table({{"ProductName", "Other"}}));
  ShowOnce();
  EXPECT_EQ(Box.windowTitle(), "About Other");
  // The fixed parts of the line stay when FileVersion and Comments are missing.
  EXPECT_EQ(Box.Version->text(), "Lumivane.exe, V, ");
}

TEST_F(AboutBox, MissingVersionInformationLeavesTheTextsEmpty) {
  TVersionResource untranslated = FullTable();
  untranslated.Translations = {kUS};  // lists a translation it has no table for
  TVersionResource secondOnly = FullTable();
  secondOnly.Translations = {kUS, kUK};  // only the first translation counts
  TVersionResource noTranslations = FullTable();
  noTranslations.Translations.clear();
  const std::optional<TVersionResource> cases[] = {std::nullopt, untranslated, secondOnly,
                                                   noTranslations, Table({})};
  // Use() receives a copy of each table. All five must end in the same texts, and the first round
  // also shows that empty strings replace the design texts.
  for (const auto& table : cases) {
    Use(table);
    ShowOnce();
    EXPECT_EQ(Box.windowTitle(), "About ");
    EXPECT_EQ(Box.ProductName->text(), "");
    EXPECT_EQ(Box.Copyright->text(), "");
    EXPECT_EQ(Box.Version->text(), "Lumivane.exe, V, ");
    EXPECT_EQ(Box.WebSite->text(), "");
    // The handler is called directly and then through mouse events, so both ways in are covered.
    Box.WebSiteClick(Box.WebSite);
    ClickLink();
    EXPECT_TRUE(Desk.Opened.empty()) << "an empty link opens nothing";
  }
}

TEST_F(AboutBox, AClickOnTheLinkOpensTheAddress) {
  ShowOnce();
  ClickLink();
  // Comparing the whole list also proves that a press and release open the address once, not
  // twice.
  EXPECT_EQ(Desk.Opened, std::vector<std::string>{"http://www.ardenholt.example"});
}

TEST_F(AboutBox, TheLinkAddsHttpUnlessItOccursAndOpensWebAddressesOnly) {
  const struct {
    const char* caption;
    const char* opened;  // nullptr: refused
  } cases[] = {
      {"www.ardenholt.example", "http://www.ardenholt.example"},
      {"http://www.ardenholt.example/a", "http://www.ardenholt.example/a"},
      // The search is case-sensitive: a scheme in capitals gets the prefix too.
      {"HTTP://www.ardenholt.example", "http://HTTP://www.ardenholt.example"},
      {"Http://www.ardenholt.example", "http://Http://www.ardenholt.example"},
      // "https://" does not contain "http://".
      {"https://www.ardenholt.example", "http://https://www.ardenholt.example"},
      // "http://" inside the text: left as it is.
      {"https://www.ardenholt.example/go?to=http://a.example",
       "https://www.ardenholt.example/go?to=http://a.example"},
      {"HTTPS://www.ardenholt.example/?http://a.example",
       "HTTPS://www.ardenholt.example/?http://a.example"},
      // ... and then not a web address: nothing is handed to the desktop.
      {"www.ardenholt.example/?to=http://a.example", nullptr},
      {"file:///usr/bin/xterm#http://", nullptr},
      {"javascript:alert(1)//http://a.example", nullptr},
      {"mailto:a@ardenholt.example?body=http://", nullptr},
      {"/usr/bin/xterm http://a.example", nullptr},
      {" http://www.ardenholt.example", nullptr},
      {"http://www.ardenholt.example\n--help", nullptr},
  };
  for (const auto& c : cases) {
    Use(Table({{"Web site", c.caption}}));
    ShowOnce();
    // The caption must reach the label unaltered, leading space and newline included. Otherwise a
    // refusal below could be due to a changed text rather than to the address rule.
    ASSERT_EQ(Box.WebSite->text().toStdString(), c.caption);
    // The fake desktop collects addresses across rounds, so each case starts from an empty list.
    Desk.Opened.clear();
    Box.WebSiteClick(Box.WebSite);
    if (c.opened)
      EXPECT_EQ(Desk.Opened, std::vector<std::string>{c.opened}) << c.caption;
    else
      EXPECT_TRUE(Desk.Opened.empty()) << c.caption;
  }
}

TEST_F(AboutBox, AmpersandsAndMarkupShowAsTheyStand) {
  Use(Table({{"ProductName", "R&D <b>Scope</b>"},
             {"LegalCopyright", "Smith && Sons"},
             {"Web site", "www.r&d.example"}}));
  ShowOnce();
  EXPECT_EQ(Box.windowTitle(), "About R&D <b>Scope</b>");
  for (QLabel* label : {Box.ProductName, Box.Copyright, Box.Version, Box.Comments, Box.WebSite}) {
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->buddy(), nullptr) << "a buddy would make '&' an accelerator";
    // As an accelerator mark the "&" would take no room.
    EXPECT_GT(TextWidth(label, "R&D"), TextWidth(label, "RD"));
    // Both ampersands must be drawn; mnemonic handling would collapse "&&" into one.
    EXPECT_GT(TextWidth(label, "R&&D"), TextWidth(label, "R&D"));
  }
}

TEST_F(AboutBox, EnterAndEscCloseItWithOk) {
  for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
    Box.show();
    // Set beforehand so that Accepted can only come from this key press and not be left over from
    // the previous round. QDialog's own answer to Esc is to reject, so the Esc round shows that
    // the key is routed to OK.
    Box.setResult(QDialog::Rejected);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&Box, &press);
    EXPECT_FALSE(Box.isVisible()) << key;
    EXPECT_EQ(Box.result(), QDialog::Accepted) << key;
  }
}

// A stock QDialog closes on Esc, so staying visible is behaviour of this box. Enter still closes
// it through the default OK button.
TEST(AboutBoxPlain, EscDoesNothingWithoutACancelButton) {
  TAboutBox box;
  box.show();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&box, &esc);
  EXPECT_TRUE(box.isVisible());
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(&box, &enter);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST(AboutBoxPlacement, CentredOnTheMainWindowOrOnTheScreen) {
  QWidget main;
  main.setGeometry(100, 120, 700, 500);
  main.show();
  // Both boxes have the same parent, yet only this one is centred on it; the plain box goes to the
  // middle of its screen's available area.
  TAboutBoxOrv1 orv(&main);
  TAboutBox plain(&main);
  // Returns the horizontal plus the vertical distance in pixels. The checks allow 1 because an
  // even size has no middle pixel and QRect::center() rounds.
  auto offCentre = [](const QWidget* w, QPoint centre) {
    return (w->frameGeometry().center() - centre).manhattanLength();
  };
  orv.show();
  EXPECT_LE(offCentre(&orv, main.frameGeometry().center()), 1);
  plain.show();
  EXPECT_LE(offCentre(&plain, plain.screen()->availableGeometry().center()), 1);
  // Moved away, it comes back to the centre at the next showing.
  orv.hide();
  // Moved while hidden, so only the next showing can bring it back.
  orv.move(0, 0);
  orv.show();
  EXPECT_LE(offCentre(&orv, main.frameGeometry().center()), 1);
}

// A reader left at its defaults reads the running executable, so these are the strings built into
// the test program itself.
TEST(VersionInformation, TheProgramsOwnStrings) {
  const TVersionInfo reader;
  EXPECT_EQ(reader.GetString("FileVersion"), LUMI_VERSION_STRING);
  // The literal is checked besides the macro, so a new version number has to be entered here and
  // below as well.
  EXPECT_EQ(reader.GetString("FileVersion"), "1.0.0.1");
  EXPECT_EQ(reader.GetString("ProductVersion"), "1");
  EXPECT_EQ(reader.GetString("ProductName"), "Lumivane");
  EXPECT_EQ(reader.GetString("CompanyName"), "Ardenholt");
  EXPECT_EQ(reader.GetString("Comments"), LUMI_BUILD_DATE);
  EXPECT_TRUE(
      QRegularExpression("^\\d{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\\d{2}$")
          .match(QString::fromStdString(reader.GetString("Comments")))
          .hasMatch())
      << reader.GetString("Comments");
  // The stored site has no scheme, and without one QUrl would take the name for a path and leave
  // host() empty.
  const QUrl site("http://" + QString::fromStdString(reader.GetString("Web site")));
  EXPECT_TRUE(site.host().endsWith(".example")) << site.toString().toStdString();
  EXPECT_FALSE(reader.GetString("Web site").starts_with("http"));
  for (const char* key : {"FileDescription", "InternalName", "LegalCopyright", "LegalTrademarks",
                          "OriginalFilename", "Author"})
    EXPECT_FALSE(reader.GetString(key).empty()) << key;
  // An unknown key gives an empty string, the same answer as an empty value.
  EXPECT_EQ(reader.GetString("No such key"), "");
  EXPECT_EQ(VersionString("FileVersion"), "1.0.0.1");
  EXPECT_EQ(reader.FileName, QCoreApplication::applicationFilePath().toStdString());
}

TEST(DesktopLink, OnlyWebAddressesCount) {
  const struct {
    const char* address;
    bool web;
  } cases[] = {
      {"http://www.ardenholt.example", true},
      {"https://www.ardenholt.example/a?b=c", true},
      {"HTTP://www.ardenholt.example", true},
      {"http://HTTP://www.ardenholt.example", true},
      {"http://", false},
      {"https://", false},
      {"http:/www.ardenholt.example", false},
      {"file:///usr/bin/xterm", false},
      {"/usr/bin/xterm", false},
      {"xterm", false},
      {"ftp://ardenholt.example", false},
      {"javascript:alert(1)", false},
      {"http://a.example\n", false},
      {"http://a.example\x7f", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
}

namespace {
// Takes the place of the browser (and of every other opener) for QDesktopServices.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> Urls;
 public slots:
  // QDesktopServices calls this slot by its name, given as the string "open" below. A rename would
  // still compile but catch nothing, and the class needs Q_OBJECT and the included moc file.
  void open(const QUrl& url) { Urls.push_back(url); }
};
}  // namespace

TEST(DesktopLink, TheQtDesktopHandsWebAddressesToTheBrowser) {
  UrlCatcher catcher;
  // file, ftp and mailto are caught too, so an address let through by mistake lands in the catcher
  // instead of starting a program.
  for (const char* scheme : {"http", "https", "file", "ftp", "mailto"})
    QDesktopServices::setUrlHandler(scheme, &catcher, "open");
  QtDesktop desktop;
  EXPECT_TRUE(desktop.OpenWebAddress("http://www.ardenholt.example/a b"));
  EXPECT_TRUE(desktop.OpenWebAddress("http://HTTP://www.ardenholt.example"));
  EXPECT_TRUE(desktop.OpenWebAddress("https://www.ardenholt.example"));
  EXPECT_FALSE(desktop.OpenWebAddress("file:///usr/bin/xterm"));
  EXPECT_FALSE(desktop.OpenWebAddress("ftp://ardenholt.example"));
  // Three slashes leave the host empty, so the scheme alone is not enough.
  EXPECT_FALSE(desktop.OpenWebAddress("http:///usr/bin/xterm"));
  // Handlers are registered for the whole process. They are removed before the ASSERT, which
  // leaves the test on failure, so they never outlive the catcher.
  for (const char* scheme : {"http", "https", "file", "ftp", "mailto"})
    QDesktopServices::unsetUrlHandler(scheme);
  // Only the three accepted addresses arrive, in the order of the calls; a refused one must return
  // false without reaching any handler.
  ASSERT_EQ(catcher.Urls.size(), 3u);
  EXPECT_EQ(catcher.Urls[0].scheme(), "http");
  EXPECT_EQ(catcher.Urls[0].host(), "www.ardenholt.example");
  // path() returns the decoded form, so the space is compared as a space and not as %20.
  EXPECT_EQ(catcher.Urls[0].path(), "/a b");
  EXPECT_EQ(catcher.Urls[1].scheme(), "http");
  EXPECT_EQ(catcher.Urls[2].scheme(), "https");
}

#include "AboutBoxTest.moc"

TEST_F(AboutBox, TheFixedNoteIsNeverCut) {
  // The desktop's title font may be much wider than the design font.
  QFont wide = Box.font();
  // Enlarges whatever title font the desktop has, so that the note needs more room than before.
  wide.setPointSize(wide.pointSize() + 6);
  Box.setFont(wide);
  ShowOnce();
  EXPECT_EQ(Box.Comments->text(), "May not be reproduced without permission");
  // The note does not wrap, so the label must be at least as wide as the whole text in the font
  // the label has after the showing.
  EXPECT_GE(Box.Comments->width(),
            Box.Comments->fontMetrics().horizontalAdvance(Box.Comments->text()));
}
