#include "platform/VersionInfo.h"

#include <unistd.h>

#include <climits>

#include "BuildInfo.h"

namespace lumi {

namespace {

constexpr TVersionTranslation kEnglishUK{0x0809, 1252};

// The product version is the first number of the file version.
std::string MajorVersion(const std::string& version) {
  return version.substr(0, version.find('.'));
}

}  // namespace

const TVersionResource& ProgramVersionResource() {
  static const TVersionResource resource{
      {kEnglishUK},
      {{kEnglishUK,
        {
            {"CompanyName", "Ardenholt"},
            {"FileDescription", "Lumivane stereo audio phase scope"},
            {"FileVersion", LUMI_VERSION_STRING},
            {"InternalName", "Lumivane"},
            {"LegalCopyright", "Copyright \u00a9 Ardenholt"},
            {"LegalTrademarks", "May not be redistributed without permission of Ardenholt"},
            {"OriginalFilename", "Lumivane"},
            {"ProductName", "Lumivane"},
            {"ProductVersion", MajorVersion(LUMI_VERSION_STRING)},
            {"Comments", LUMI_BUILD_DATE},
            {"Author", "lumivane@ardenholt.example"},
            {"Web site", "www.ardenholt.example/lumivane"},
        }}}};
  return resource;
}

std::string ProgramFilePath() {
  // The kernel's link names the file that was executed, whatever name the process was
  // started under.
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  return path;
}

TVersionInfo::TVersionInfo() : FileName(ProgramFilePath()), Resource(&ProgramVersionResource()) {}

std::string TVersionInfo::GetString(const std::string& key) const {
  if (!Resource || Resource->Translations.empty()) return {};
  const TVersionTranslation& first = Resource->Translations.front();
  for (const TVersionStringTable& table : Resource->Tables) {
    if (!(table.Translation == first)) continue;
    auto it = table.Strings.find(key);
    return it == table.Strings.end() ? std::string() : it->second;
  }
  return {};
}

std::string VersionString(const std::string& key) {
  return TVersionInfo().GetString(key);
}

}  // namespace lumi
