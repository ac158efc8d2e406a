#pragma once
// The program's version information: a string table built into the program, keyed like
// the version resource of an executable ("FileVersion", "ProductName", "Web site", ...),
// and a reader that gives one string of it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumi {

// A language and code page, as a version resource lists its translations.
struct TVersionTranslation {
  uint16_t Language = 0;
  uint16_t CodePage = 0;
  friend bool operator==(const TVersionTranslation&, const TVersionTranslation&) = default;
};

struct TVersionStringTable {
  TVersionTranslation Translation;
  std::map<std::string, std::string> Strings;
};

struct TVersionResource {
  std::vector<TVersionTranslation> Translations;  // in the order listed
  std::vector<TVersionStringTable> Tables;
};

// The program's own: English (United Kingdom), code page 1252, with the project's version
// and the build date.
const TVersionResource& ProgramVersionResource();

// The path of the program's own executable file, as the system ran it: links resolved, and
// independent of the name the program was started under. Empty when it cannot be read.
std::string ProgramFilePath();

// Reads the version information of an executable: by default the program's own.
class TVersionInfo {
 public:
  TVersionInfo();

  // The executable read; the program's own file (ProgramFilePath) by default.
  std::string FileName;
  // Its version information; nullptr when it has none.
  const TVersionResource* Resource = nullptr;

  // The string of `key` in the first translation the resource lists; empty when the
  // resource, that translation's table or the key is missing.
  std::string GetString(const std::string& key) const;
};

// The string of `key` from the program's own version information.
std::string VersionString(const std::string& key);

}  // namespace lumi
