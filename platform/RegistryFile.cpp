#include "platform/RegistryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <map>

namespace lumi {

namespace {

// A settings file is a few lines; anything far bigger is not ours, and reading it whole
// could exhaust memory.
constexpr qint64 kMaxFileSize = 1 << 20;
// How long a write waits for another writer of the same file.
constexpr int kLockWaitMs = 2000;

std::map<HKEY, std::string>& RootOverrides() {
  static std::map<HKEY, std::string> overrides;
  return overrides;
}

QString ToQ(const std::string& s) {
  return QString::fromStdString(s);
}

bool IsAsciiBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsAsciiBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsAsciiBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The name and data of a "Name=data" line, blanks at their ends removed.
bool SplitLine(std::string_view line, std::string_view& name, std::string_view& data) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  name = Trim(line.substr(0, eq));
  data = Trim(line.substr(eq + 1));
  return !name.empty();
}

// The key's file may be opened with full access: it is a plain file that we may read and
// write, in a directory where we may replace it.
bool OpenableWithFullAccess(const QString& file) {
  const QFileInfo info(file);
  const QFileInfo dir(info.absolutePath());
  return info.isFile() && info.isReadable() && info.isWritable() && dir.isWritable();
}

// The file's lines; false when it cannot be read (or is too big to be ours).
bool ReadLines(const QString& file, std::vector<std::string>& lines) {
  QFile f(file);
  if (f.size() > kMaxFileSize || !f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.read(kMaxFileSize + 1);
  if (bytes.size() > kMaxFileSize || f.error() != QFileDevice::NoError) return false;
  lines = registry_text::SplitLines(std::string_view(bytes.constData(), bytes.size()));
  return true;
}

}  // namespace

std::string RegistryRootDirectory(HKEY root) {
  auto it = RootOverrides().find(root);
  if (it != RootOverrides().end()) return it->second;
  if (root == HKEY_CURRENT_USER)
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
  if (root == HKEY_LOCAL_MACHINE) return "/etc/xdg";
  return {};
}

void SetRegistryRootDirectory(HKEY root, const std::string& directory) {
  if (directory.empty())
    RootOverrides().erase(root);
  else
    RootOverrides()[root] = directory;
}

std::string RegistryKeyFile(HKEY root, const std::string& keyPath) {
  const std::string rootDir = RegistryRootDirectory(root);
  if (rootDir.empty()) return {};
  // "\Software\owner\name": the parts below Software become folders, the last one the file.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= keyPath.size()) {
    size_t end = keyPath.find('\\', start);
    if (end == std::string::npos) end = keyPath.size();
    parts.push_back(keyPath.substr(start, end - start));
    start = end + 1;
  }
  if (!parts.empty() && parts.front().empty()) parts.erase(parts.begin());  // leading "\"
  if (parts.size() < 2 || !SameName(parts.front(), "Software")) return {};
  std::string file = rootDir;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    const bool last = i + 1 == parts.size();
    // The folders must stay folders below the root; the file's name gets ".conf" after it,
    // so only a "/" could take it elsewhere.
    if (p.find('/') != std::string::npos || p.find('\0') != std::string::npos) return {};
    if (!last && (p.empty() || p == "." || p == "..")) return {};
    file += "/" + p;
  }
  return file + ".conf";
}

bool RegistryReadInteger(HKEY root, const std::string& keyPath, const std::string& valueName,
                         int32_t& value) {
  const QString file = ToQ(RegistryKeyFile(root, keyPath));
  // Reading needs only the right to read: a machine-wide file that an administrator
  // installed counts for every user, though only the administrator may change it.
  if (file.isEmpty() || !QFileInfo(file).isFile()) return false;
  std::vector<std::string> lines;
  if (!ReadLines(file, lines)) return false;
  const std::optional<int32_t> stored = registry_text::FindInteger(lines, valueName);
  if (!stored) return false;
  value = *stored;
  return true;
}

bool RegistryWriteInteger(HKEY root, const std::string& keyPath, const std::string& valueName,
                          int32_t value) {
  if (!registry_text::IsValidValueName(valueName)) return false;
  const QString file = ToQ(RegistryKeyFile(root, keyPath));
  if (file.isEmpty()) return false;
  const QFileInfo info(file);
  if (!QDir().mkpath(info.absolutePath())) return false;

  // One writer at a time: the file is read, changed and replaced under the lock, so a
  // value that another writer stored meanwhile is kept.
  QLockFile lock(file + ".lock");
  if (!lock.tryLock(kLockWaitMs)) return false;

  std::vector<std::string> lines;
  if (QFileInfo::exists(file)) {
    // A file we may not change, or cannot read whole, stays as it is.
    if (!OpenableWithFullAccess(file) || !ReadLines(file, lines)) return false;
  }
  registry_text::SetInteger(lines, valueName, value);
  const std::string text = registry_text::JoinLines(lines);

  QSaveFile out(file);
  out.setDirectWriteFallback(false);  // never write in place: the old file stays whole
  if (!out.open(QIODevice::WriteOnly)) return false;
  if (out.write(text.data(), qint64(text.size())) != qint64(text.size())) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
}

namespace registry_text {

std::optional<int32_t> ParseDword(std::string_view data) {
  constexpr std::string_view kPrefix = "dword:";
  if (data.size() != kPrefix.size() + 8 || data.substr(0, kPrefix.size()) != kPrefix) return {};
  uint32_t v = 0;
  for (char c : data.substr(kPrefix.size())) {
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = uint32_t(c - 'A' + 10);
    else
      return {};
    v = v << 4 | digit;
  }
  return static_cast<int32_t>(v);
}

std::string FormatDword(int32_t value) {
  static const char kHex[] = "0123456789abcdef";
  std::string s = "dword:";
  const auto v = static_cast<uint32_t>(value);
  for (int shift = 28; shift >= 0; shift -= 4) s += kHex[(v >> shift) & 0xF];
  return s;
}

std::optional<int32_t> FindInteger(const std::vector<std::string>& lines,
                                   std::string_view valueName) {
  for (const std::string& line : lines) {
    std::string_view name, data;
    if (SplitLine(line, name, data) && SameName(name, valueName)) return ParseDword(data);
  }
  return {};
}

void SetInteger(std::vector<std::string>& lines, std::string_view valueName, int32_t value) {
  const std::string line = std::string(valueName) + "=" + FormatDword(value);
  for (std::string& existing : lines) {
    std::string_view name, data;
    if (SplitLine(existing, name, data) && SameName(name, valueName)) {
      existing = line;
      return;
    }
  }
  lines.push_back(line);
}

std::vector<std::string> SplitLines(std::string_view contents) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string_view::npos) end = contents.size();
    lines.emplace_back(contents.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool IsValidValueName(std::string_view valueName) {
  return !valueName.empty() && valueName.find_first_of("=\n") == std::string_view::npos &&
         Trim(valueName).size() == valueName.size();
}

}  // namespace registry_text

}  // namespace lumi
