#pragma once
// A German locale (a decimal comma) compiled into a folder of the test's own with localedef,
// from Debian's locale sources, so that no system-wide locale needs to be generated.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace lumi::test {

class GermanLocale {
 public:
  static constexpr const char* kName = "de_DE.UTF-8";
  GermanLocale() {
    if (!FDir.isValid()) return;
    QProcess p;
    p.start("localedef", {"-i", "de_DE", "-f", "UTF-8", FDir.filePath(kName)});
    FReady =
        p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  bool Ready() const { return FReady; }
  // The folder to name in LOCPATH.
  QString Path() const { return FDir.path(); }

 private:
  QTemporaryDir FDir;
  bool FReady = false;
};

}  // namespace lumi::test
