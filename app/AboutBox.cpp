#include "app/AboutBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include "platform/Desktop.h"

namespace lumi {

namespace {

QFont DesignFont() {
  return QFont(QStringLiteral("MS Sans Serif"), 8);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry, const char* text) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(geometry);
  label->setText(QLatin1String(text));
  return label;
}

QString FromStd(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

// --- TAboutBox ---------------------------------------------------------------------------

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About"));
  setFont(DesignFont());
  SetClientSize(298, 213);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(8, 8, 281, 161);
  Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);  // lowered outside, raised inside

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setGeometry(8, 8, 65, 57);
  ProgramIcon->setScaledContents(true);

  ProductName = MakeLabel(Panel1, "ProductName", {88, 16, 68, 13}, "Product Name");
  Version = MakeLabel(Panel1, "Version", {88, 40, 35, 13}, "Version");
  Copyright = MakeLabel(Panel1, "Copyright", {8, 80, 44, 13}, "Copyright");
  Comments = MakeLabel(Panel1, "Comments", {8, 104, 49, 13}, "Comments");
  Comments->setWordWrap(true);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(111, 180, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::SetClientSize(int width, int height) {
  setFixedSize(width, height);
}

void TAboutBox::SetCaption(QLabel* label, const QString& text) {
  label->setText(text);
  FitLabel(label);
}

void TAboutBox::FitLabel(QLabel* label) {
  const QRect g = label->geometry();
  if (label->wordWrap()) {
    label->resize(g.width(), label->heightForWidth(g.width()));
    return;
  }
  const QSize hint = label->sizeHint();
  if (label->alignment() & Qt::AlignRight)
    label->setGeometry(g.right() + 1 - hint.width(), g.top(), hint.width(), hint.height());
  else
    label->resize(hint);
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Esc is the OK button's only when that is also the cancel button; otherwise the box
    // has no cancel button and Esc does nothing.
    if (OKButtonCancels) OKButton->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TAboutBox::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    Showing();
    const QWidget* over = Position == TPosition::MainFormCenter && parentWidget()
                              ? parentWidget()->window()
                              : nullptr;
    QRect area;
    if (over)
      area = over->frameGeometry();
    else if (const QScreen* s = screen())
      area = s->availableGeometry();
    // The whole window, frame included, goes to the centre.
    const QRect frame = frameGeometry();
    if (area.isValid())
      move(area.center() - QPoint((frame.width() - 1) / 2, (frame.height() - 1) / 2));
  }
  QDialog::showEvent(event);
  // Placed again at every showing.
  setAttribute(Qt::WA_Moved, false);
}

// --- TAboutBoxOrv ------------------------------------------------------------------------

TAboutBoxOrv::TAboutBoxOrv(QWidget* parent) : TAboutBox(parent) {
  setObjectName(QStringLiteral("AboutBoxOrv"));
  setWindowTitle(QStringLiteral("AboutBoxOrv"));
  SetClientSize(402, 213);
  Position = TPosition::MainFormCenter;
  OKButtonCancels = true;

  Panel1->resize(386, Panel1->height());
  ProgramIcon->setGeometry(16, 16, 32, 32);
  ProductName->setGeometry(64, 16, 81, 13);
  QFont bold = DesignFont();  // a font of its own: it does not follow the box's
  bold.setBold(true);
  ProductName->setFont(bold);
  Version->move(64, Version->y());
  Comments->setWordWrap(false);
  Comments->setGeometry(Comments->x(), Comments->y(), 199, 13);
  Comments->setText(QStringLiteral("May not be reproduced without permission"));

  WebSite = MakeLabel(Panel1, "WebSite", {336, 136, 41, 13}, "WebSite");
  WebSite->setAlignment(Qt::AlignRight | Qt::AlignTop);
  WebSite->setCursor(Qt::PointingHandCursor);
  WebSite->installEventFilter(this);

  OKButton->move(167, OKButton->y());

  FormCreate(this);
}

void TAboutBoxOrv::UseDesktopFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  // All of it is the box's own: unmarked parts would fall back to the application's font.
  font.setResolveMask(QFont::AllPropertiesResolved);
  setFont(font);
}

void TAboutBoxOrv::FormCreate(QObject*) {
  UseDesktopFont();
  QFont underlined;  // only the underline is its own; the rest follows the box's font
  underlined.setUnderline(true);
  WebSite->setFont(underlined);
  QPalette palette = WebSite->palette();
  palette.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));  // navy
  WebSite->setPalette(palette);
}

void TAboutBoxOrv::FormShow(QObject*) {
  ProgramIcon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  const QString product = FromStd(VersionReader.GetString("ProductName"));
  setWindowTitle(QStringLiteral("About ") + product);
  SetCaption(Copyright, FromStd(VersionReader.GetString("LegalCopyright")));
  SetCaption(ProductName, product);
  SetCaption(Version, QFileInfo(FromStd(VersionReader.FileName)).fileName() +
                          QStringLiteral(", V") + FromStd(VersionReader.GetString("FileVersion")) +
                          QStringLiteral(", ") + FromStd(VersionReader.GetString("Comments")));
  SetCaption(WebSite, FromStd(VersionReader.GetString("Web site")));
  // The fixed note sizes itself to its text too, in whatever font the desktop uses now.
  FitLabel(Comments);
}

std::string WebSiteAddress(const std::string& caption) {
  return caption.find("http://") == std::string::npos ? "http://" + caption : caption;
}

void TAboutBoxOrv::WebSiteClick(QObject*) {
  const std::string caption = WebSite->text().toStdString();
  if (caption.empty()) return;
  const std::string address = WebSiteAddress(caption);
  // A web page only: a caption such as "file:///x?http://" must not start anything.
  if (!IsWebAddress(address)) return;
  Desktop().OpenWebAddress(address);  // a failure to open is not reported
}

bool TAboutBoxOrv::event(QEvent* event) {
  // The desktop's font changed: follow it.
  if (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::ThemeChange)
    UseDesktopFont();
  return TAboutBox::event(event);
}

bool TAboutBoxOrv::eventFilter(QObject* watched, QEvent* event) {
  if (watched == WebSite && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && WebSite->rect().contains(mouse->position().toPoint()))
      WebSiteClick(WebSite);
  }
  return TAboutBox::eventFilter(watched, event);
}

// --- TAboutBoxOrv1 -----------------------------------------------------------------------

TAboutBoxOrv1::TAboutBoxOrv1(QWidget* parent) : TAboutBoxOrv(parent) {
  setObjectName(QStringLiteral("AboutBoxOrv1"));
  setWindowTitle(QStringLiteral("AboutBoxOrv1"));
}

}  // namespace lumi
