#include "app/RegistryVariables.h"

#include <fstream>

#include "platform/VersionInfo.h"

namespace lumi {

namespace {
constexpr const char* kOwner = "Ardenholt";
// The sibling program that shares this code keeps its settings machine-wide.
constexpr const char* kSiblingExe = "MERIDOX.EXE";
constexpr const char* kSiblingOwner = "Brisquell";

// The executable's file name as InitRegistryVariables was given it; our own binary's name
// until then.
std::string& ExeFileName() {
  static std::string name = "Lumivane";
  return name;
}

// The name this process was started under: the first of its arguments (argv[0]).
std::string StartedAs() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string first;
  std::getline(cmdline, first, '\0');
  return first;
}
}  // namespace

std::string RegistryOwner = kOwner;
HKEY RegistryRoot = HKEY_CURRENT_USER;

namespace registry_names {

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BaseNameOf(const std::string& path) {
  const std::string name = FileNameOf(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace registry_names

void InitRegistryVariables(const std::string& exeFileName) {
  // The name the program was started under is the starter's choice (a link, a wrapper, exec
  // -a); settings follow the executable's own file, as the About box does.
  const std::string real = exeFileName == StartedAs() ? ProgramFilePath() : std::string();
  ExeFileName() = real.empty() ? exeFileName : real;
  RegistryOwner = kOwner;
  RegistryRoot = HKEY_CURRENT_USER;
  if (registry_names::AsciiUpper(registry_names::FileNameOf(ExeFileName())) == kSiblingExe) {
    RegistryOwner = kSiblingOwner;
    RegistryRoot = HKEY_LOCAL_MACHINE;
  }
}

TRegistryVariable::TRegistryVariable(const std::string& ValueName)
    : FValueName(ValueName),
      FKeyPath("\\Software\\" + RegistryOwner + "\\" + registry_names::BaseNameOf(ExeFileName())),
      FRootKey(RegistryRoot) {}

TRegistryInteger::TRegistryInteger(const std::string& ValueName, int32_t Default,
                                   TRegistryWrite Write)
    : TRegistryVariable(ValueName), Value(Default), FWrite(Write) {
  // A missing or unreadable key, a missing value or one of another type all leave the
  // default. A key we may read but not write is read.
  int32_t stored;
  if (RegistryReadInteger(FRootKey, FKeyPath, FValueName, stored)) Value = stored;
}

TRegistryInteger::~TRegistryInteger() {
  if (FWrite == TRegistryWrite::SaveAndDestroy) Save();
}

void TRegistryInteger::Save() {
  RegistryWriteInteger(FRootKey, FKeyPath, FValueName, Value);
}

}  // namespace lumi
