#pragma once
// Named integer settings, one stored value each, under a key of the program's own:
// \Software\<RegistryOwner>\<executable's base name> below RegistryRoot. A setting reads
// its stored value when constructed and falls back to its default; it writes its value on
// Save and, unless told to write at Save alone, once more when destroyed. Every read and
// write opens the key afresh, and every failure is silent: an unreadable value gives the
// default, a refused write is dropped.
//
// Where the keys live on disk: platform/RegistryFile.h.
#include <cstdint>
#include <string>

#include "platform/RegistryFile.h"

namespace lumi {

// Where settings live; fixed by InitRegistryVariables, read by every setting when it is
// constructed (a setting keeps the place it was constructed with).
extern std::string RegistryOwner;  // "Ardenholt"
extern HKEY RegistryRoot;          // HKEY_CURRENT_USER

// Run once, first thing, with the executable's file name (a directory in front is
// ignored). Remembers the name for the settings' key and applies the sibling program's
// rule: an executable called MERIDOX.EXE, in any mix of case, keeps its settings under
// "Brisquell" machine-wide. Calling it again starts from the initial values.
// Given the name the process was started under (its argv[0]), the executable's own file
// counts instead (ProgramFilePath), so that a link, a wrapper or exec -a cannot move the
// settings to another file; any other name (tests use them) counts as given.
void InitRegistryVariables(const std::string& exeFileName);

// The name rules, without any store.
namespace registry_names {
// The file name without its directory.
std::string FileNameOf(const std::string& path);
// The file name without its directory and its last extension ("a.b.exe" -> "a.b").
std::string BaseNameOf(const std::string& path);
// ASCII letters a-z to upper case; every other character stays.
std::string AsciiUpper(std::string s);
}  // namespace registry_names

// The base of a setting; never used by itself.
class TRegistryVariable {
 public:
  explicit TRegistryVariable(const std::string& ValueName);
  virtual ~TRegistryVariable() = default;
  TRegistryVariable(const TRegistryVariable&) = delete;
  TRegistryVariable& operator=(const TRegistryVariable&) = delete;

  virtual void Save() = 0;

  const std::string& ValueName() const { return FValueName; }
  const std::string& KeyPath() const { return FKeyPath; }
  HKEY RootKey() const { return FRootKey; }

 protected:
  std::string FValueName;
  std::string FKeyPath;  // "\Software\owner\base name"
  HKEY FRootKey;
};

// When a setting writes its value: at every Save and once more when destroyed, or at Save
// alone. A value that is written only when the user changes it stays out of the file until
// then, so that a default changed in a later version reaches everyone who never chose.
enum class TRegistryWrite { SaveAndDestroy, SaveOnly };

// A 32-bit integer setting. Only a stored 32-bit integer counts: a value of another type
// gives the default, and the next Save replaces it.
class TRegistryInteger : public TRegistryVariable {
 public:
  TRegistryInteger(const std::string& ValueName, int32_t Default,
                   TRegistryWrite Write = TRegistryWrite::SaveAndDestroy);
  ~TRegistryInteger() override;  // saves, with SaveAndDestroy

  void Save() override;

  int32_t Value;  // read and written directly by the owner; writing it stores nothing

 private:
  TRegistryWrite FWrite;
};

}  // namespace lumi
