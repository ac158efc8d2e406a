#include "platform/Desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace lumi {

namespace {

IDesktop* gOverride = nullptr;

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsWebAddress(std::string_view address) {
  size_t rest;
  if (StartsWithNoCase(address, "http://"))
    rest = 7;
  else if (StartsWithNoCase(address, "https://"))
    rest = 8;
  else
    return false;
  if (address.size() == rest) return false;
  for (char c : address)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

IDesktop& Desktop() {
  if (gOverride) return *gOverride;
  static QtDesktop desktop;
  return desktop;
}

void SetDesktop(IDesktop* desktop) {
  gOverride = desktop;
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

bool FakeDesktop::OpenWebAddress(const std::string& address) {
  Opened.push_back(address);
  return Result;
}

}  // namespace lumi
