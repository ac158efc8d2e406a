#pragma once
// The About box in three layers:
// - TAboutBox, a plain dialog with the program's icon, product name, version, copyright
//   and comments labels and an OK button;
// - TAboutBoxOrv, which fills the labels from the version information each time it is
//   shown and adds the web address as a link that opens in the user's browser;
// - TAboutBoxOrv1, the program's instance, which only has its own caption.
// Labels show their text as it stands: an "&" is no accelerator and markup is no markup.
#include <QDialog>
#include <string>

#include "platform/VersionInfo.h"

class QFrame;
class QLabel;
class QPushButton;

namespace lumi {

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  QFrame* Panel1 = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* Copyright = nullptr;
  QLabel* Comments = nullptr;
  QPushButton* OKButton = nullptr;

  // Sets a label's text; the label sizes itself to it (see FitLabel).
  static void SetCaption(QLabel* label, const QString& text);
  // Sizes a label to its text: a wrapping label keeps its width and grows down, a
  // right-aligned one keeps its right edge, any other its left edge.
  static void FitLabel(QLabel* label);

 protected:
  enum class TPosition { ScreenCenter, MainFormCenter };
  // Where the box appears each time it is shown.
  TPosition Position = TPosition::ScreenCenter;
  // Esc presses OK, as Enter does.
  bool OKButtonCancels = false;

  void SetClientSize(int width, int height);
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Runs while the box is being shown, before it is placed on the screen.
  virtual void Showing() {}
};

class TAboutBoxOrv : public TAboutBox {
  Q_OBJECT

 public:
  explicit TAboutBoxOrv(QWidget* parent = nullptr);

  QLabel* WebSite = nullptr;
  // Reads the program's own version information; tests point it elsewhere.
  TVersionInfo VersionReader;

  // Handlers.
  void FormCreate(QObject* Sender);
  void FormShow(QObject* Sender);
  void WebSiteClick(QObject* Sender);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void Showing() override { FormShow(this); }

 private:
  void UseDesktopFont();
};

class TAboutBoxOrv1 : public TAboutBoxOrv {
  Q_OBJECT

 public:
  explicit TAboutBoxOrv1(QWidget* parent = nullptr);
};

// The address the link opens for a web-site caption: the caption itself when "http://"
// occurs in it anywhere (exactly so, in lower case), else "http://" in front of it.
std::string WebSiteAddress(const std::string& caption);

}  // namespace lumi
