#pragma once
// Stand-in for the registry: a key is a text file, one typed value a line.
//
//   root key            -> a directory (per user: the XDG config directory; machine-wide:
//                          the system XDG directory, which only an administrator can write)
//   \Software\A\B       -> <root>/A/B.conf
//   a 32-bit value      -> Name=dword:0000ff00 (eight hex digits, the value as unsigned)
//
// Other lines (other types, comments, anything unreadable) are kept as they stand, so a
// write changes its own line and nothing else. A write re-reads the file under a lock file
// and replaces it atomically: a crash or a full disk leaves the old file whole, and two
// writers of the same file keep each other's values.
//
// A file that may be read is read, whether or not it may be written; a write to a file (or
// directory) we may not change fails and leaves it as it is. Nothing here reports an error
// beyond a false result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumi {

using HKEY = uint32_t;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

// The directory that stands for `root`: the override when one is set, else the default
// ($XDG_CONFIG_HOME or ~/.config per user, /etc/xdg machine-wide). Empty for other roots.
std::string RegistryRootDirectory(HKEY root);
// Points `root` at `directory` for the rest of the process; an empty one restores the
// default. Tests use it to keep away from the real settings.
void SetRegistryRootDirectory(HKEY root, const std::string& directory);

// The file that holds `keyPath` (as "\Software\owner\name") below `root`; empty when the
// key has no file (unknown root, a path that is not below Software or would leave the
// root directory).
std::string RegistryKeyFile(HKEY root, const std::string& keyPath);

// Reads `valueName` as a 32-bit integer. False when the key is missing or cannot be read,
// or the value is missing or not a 32-bit integer.
bool RegistryReadInteger(HKEY root, const std::string& keyPath, const std::string& valueName,
                         int32_t& value);
// Writes `valueName` as a 32-bit integer, creating the key and its parents as needed.
// False when nothing was stored.
bool RegistryWriteInteger(HKEY root, const std::string& keyPath, const std::string& valueName,
                          int32_t value);

// The text form, without any file.
namespace registry_text {

// The data of a 32-bit value ("dword:0000ff00"), or nothing when `data` is anything else.
std::optional<int32_t> ParseDword(std::string_view data);
std::string FormatDword(int32_t value);

// The value named `valueName` (names compare without regard to ASCII case, as the
// registry's do) among `lines`; the first line with the name counts.
std::optional<int32_t> FindInteger(const std::vector<std::string>& lines,
                                   std::string_view valueName);
// Sets `valueName` in `lines`: replaces the first line with the name, or appends one.
void SetInteger(std::vector<std::string>& lines, std::string_view valueName, int32_t value);

// Splits file contents into lines (without their "\n") and joins them again; joining the
// split form gives back the same bytes, bar a missing newline at the end.
std::vector<std::string> SplitLines(std::string_view contents);
std::string JoinLines(const std::vector<std::string>& lines);

// A value name that a line can hold: not empty, no "=", no line break, no blanks at the
// ends.
bool IsValidValueName(std::string_view valueName);

}  // namespace registry_text

}  // namespace lumi
