#include "platform/qt/QtDesktop.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/ServiceSlot.h"

namespace lumi {

namespace {
TServiceSlot<IDesktop, QtDesktop> gDesktop;
}

IDesktop& Desktop() {
  return gDesktop.Get();
}

void SetDesktop(IDesktop* desktop) {
  gDesktop.Install(desktop);
}

bool QtDesktop::OpenWebAddress(const std::string& address) {
  if (!IsWebAddress(address)) return false;
  const QUrl url(QString::fromStdString(address), QUrl::TolerantMode);
  // Checked again as Qt reads it: only a web page goes to the desktop.
  const QString scheme = url.scheme();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
    return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace lumi
