// The settings store: integer settings kept in per-key files below a root directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <string>

#include "app/RegistryVariables.h"
#include "platform/RegistryFile.h"

using namespace lumi;

namespace {

// Runs a scope as an ordinary user, so that file permissions hold even when the tests run
// as root (who may write anything). Root keeps its saved id and takes it back at the end.
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() {
    if (geteuid() != 0) return;
    FDropped = setresgid(kNobody, kNobody, 0) == 0 && setresuid(kNobody, kNobody, 0) == 0;
  }
  ~AsOrdinaryUser() {
    if (!FDropped) return;
    [[maybe_unused]] int r = setresuid(0, 0, 0);
    r = setresgid(0, 0, 0);
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
  bool Ok() const { return geteuid() != 0; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool FDropped = false;
};

std::string ReadAll(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
  return f.readAll().toStdString();
}

void WriteAll(const QString& file, const std::string& contents) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(contents.data(), qint64(contents.size()));
}

void Chmod(const QString& path, mode_t mode) {
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

int32_t ReadFresh(const std::string& name, int32_t def) {
  return TRegistryInteger(name, def).Value;
}

// Each test gets its own per-user and machine-wide roots and starts as our own program.
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FUser.isValid() && FMachine.isValid());
    SetRegistryRootDirectory(HKEY_CURRENT_USER, FUser.path().toStdString());
    SetRegistryRootDirectory(HKEY_LOCAL_MACHINE, FMachine.path().toStdString());
    InitRegistryVariables("/usr/bin/Lumivane");
  }
  void TearDown() override {
    // Hand the folders back so that they can be cleaned up whatever a test left.
    for (const QString& root : {FUser.path(), FMachine.path()}) {
      ::chmod(QFile::encodeName(root).constData(), 0700);
      for (const QString& sub : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ::chmod(QFile::encodeName(root + "/" + sub).constData(), 0700);
    }
    SetRegistryRootDirectory(HKEY_CURRENT_USER, "");
    SetRegistryRootDirectory(HKEY_LOCAL_MACHINE, "");
    InitRegistryVariables("Lumivane");
  }

  QString UserFile(const QString& rel = "Ardenholt/Lumivane.conf") const {
    return FUser.path() + "/" + rel;
  }
  QString MachineFile(const QString& rel) const { return FMachine.path() + "/" + rel; }

  // Lets an ordinary user into the roots (the temporary folders are private to us).
  void OpenRootsToOthers(mode_t mode = 0755) {
    Chmod(FUser.path(), mode);
    Chmod(FMachine.path(), mode);
  }

  QTemporaryDir FUser;
  QTemporaryDir FMachine;
};

}  // namespace

TEST_F(SettingsStore, FirstRunUsesTheDefaultAndTheFirstSaveCreatesTheKey) {
  ASSERT_FALSE(QFileInfo::exists(FUser.path() + "/Ardenholt"));
  TRegistryInteger grid("ColourGrid", 0x00FF00);
  EXPECT_EQ(grid.Value, 0x00FF00);
  EXPECT_FALSE(QFileInfo::exists(UserFile())) << "reading creates nothing";

  grid.Value = 0x123456;
  grid.Save();
  EXPECT_EQ(ReadAll(UserFile()), "ColourGrid=dword:00123456\n");
  EXPECT_EQ(ReadFresh("ColourGrid", 7), 0x123456);
  EXPECT_EQ(grid.KeyPath(), "\\Software\\Ardenholt\\Lumivane");
  EXPECT_EQ(grid.RootKey(), HKEY_CURRENT_USER);
}

TEST_F(SettingsStore, WritingValueStoresNothingUntilSaveAndDestructionSaves) {
  {
    TRegistryInteger trace("ColourTrace", 1);
    trace.Value = 2;
    EXPECT_FALSE(QFileInfo::exists(UserFile()));
  }
  EXPECT_EQ(ReadFresh("ColourTrace", 1), 2);
}

TEST_F(SettingsStore, ASettingWrittenAtSaveAloneLeavesTheFileAloneWhenDestroyed) {
  WriteAll(UserFile(), "Other=dword:00000001\n");
  {
    TRegistryInteger choice("WholeBuffer", 0, TRegistryWrite::SaveOnly);
    choice.Value = 1;
  }
  EXPECT_EQ(ReadAll(UserFile()), "Other=dword:00000001\n") << "nothing written at the end";
  {
    TRegistryInteger choice("WholeBuffer", 0, TRegistryWrite::SaveOnly);
    choice.Value = 1;
    choice.Save();
    choice.Value = 0;
  }
  EXPECT_EQ(ReadAll(UserFile()), "Other=dword:00000001\nWholeBuffer=dword:00000001\n")
      << "what Save wrote, and no more";
}

TEST_F(SettingsStore, AStoredIntegerIsUsedWhateverTheDefault) {
  const struct {
    const char* stored;
    int32_t value;
  } cases[] = {
      {"dword:00000000", 0},         {"dword:0000ff00", 0x00FF00},
      {"dword:FFFFFFFF", -1},        {"dword:7fffffff", INT32_MAX},
      {"dword:80000000", INT32_MIN}, {"  dword:00c0ffff  ", 0xC0FFFF},
  };
  for (const auto& c : cases) {
    WriteAll(UserFile(), std::string("ColourTrace=") + c.stored + "\n");
    for (int32_t def : {0, -1, 0x404040, c.value}) {
      EXPECT_EQ(ReadFresh("ColourTrace", def), c.value) << c.stored << " default " << def;
    }
  }
}

TEST_F(SettingsStore, AValueOfAnotherTypeGivesTheDefaultAndSaveReplacesIt) {
  const char* const others[] = {
      "sz:255",                  // text, even though it reads like a number
      "255",                     // no type
      "0x0000ff00",              //
      "dword:ff00",              // too short
      "dword:0000ff000",         // too long
      "dword:0000fg00",          // not hexadecimal
      "DWORD:0000ff00",          // the type's name is lower case
      "qword:000000000000ff00",  // 64 bits
      "hex:00,ff,00,00",         // bytes
      "",                        // nothing
  };
  for (const char* data : others) {
    const std::string before = std::string("# kept\nColourGrid=") + data + "\nOther=sz:x\n";
    WriteAll(UserFile(), before);
    TRegistryInteger grid("ColourGrid", 0x00FF00);
    EXPECT_EQ(grid.Value, 0x00FF00) << data;
    grid.Save();
    EXPECT_EQ(ReadAll(UserFile()), "# kept\nColourGrid=dword:0000ff00\nOther=sz:x\n") << data;
  }
}

TEST_F(SettingsStore, ValueNamesCompareWithoutRegardToCase) {
  WriteAll(UserFile(), "colourgrid=dword:00000005\n");
  TRegistryInteger grid("ColourGrid", 1);
  EXPECT_EQ(grid.Value, 5);
  grid.Value = 6;
  grid.Save();
  EXPECT_EQ(ReadAll(UserFile()), "ColourGrid=dword:00000006\n") << "one value, not two";
}

TEST_F(SettingsStore, TheExecutablesNameChoosesOwnerRootAndKey) {
  const struct {
    const char* exe;
    HKEY root;
    const char* owner;
    const char* keyPath;
    const char* file;  // below the root's directory
  } cases[] = {
      {"Lumivane", HKEY_CURRENT_USER, "Ardenholt", "\\Software\\Ardenholt\\Lumivane",
       "Ardenholt/Lumivane.conf"},
      {"/opt/x.y/Other.exe", HKEY_CURRENT_USER, "Ardenholt", "\\Software\\Ardenholt\\Other",
       "Ardenholt/Other.conf"},
      {"a.b.exe", HKEY_CURRENT_USER, "Ardenholt", "\\Software\\Ardenholt\\a.b",
       "Ardenholt/a.b.conf"},
      {"nodot", HKEY_CURRENT_USER, "Ardenholt", "\\Software\\Ardenholt\\nodot",
       "Ardenholt/nodot.conf"},
      {"meridox.exe", HKEY_LOCAL_MACHINE, "Brisquell", "\\Software\\Brisquell\\meridox",
       "Brisquell/meridox.conf"},
      {"/usr/local/bin/MERIDOX.EXE", HKEY_LOCAL_MACHINE, "Brisquell",
       "\\Software\\Brisquell\\MERIDOX", "Brisquell/MERIDOX.conf"},
      {"MeRiDoX.eXe", HKEY_LOCAL_MACHINE, "Brisquell", "\\Software\\Brisquell\\MeRiDoX",
       "Brisquell/MeRiDoX.conf"},
      // Near misses keep the ordinary place.
      {"meridox", HKEY_CURRENT_USER, "Ardenholt", "\\Software\\Ardenholt\\meridox",
       "Ardenholt/meridox.conf"},
      {"meridox.exe.old", HKEY_CURRENT_USER, "Ardenholt", "\\Software\\Ardenholt\\meridox.exe",
       "Ardenholt/meridox.exe.conf"},
      {"xmeridox.exe", HKEY_CURRENT_USER, "Ardenholt", "\\Software\\Ardenholt\\xmeridox",
       "Ardenholt/xmeridox.conf"},
      {"meridox.exe/Lumivane", HKEY_CURRENT_USER, "Ardenholt", "\\Software\\Ardenholt\\Lumivane",
       "Ardenholt/Lumivane.conf"},
  };
  for (const auto& c : cases) {
    InitRegistryVariables(c.exe);
    EXPECT_EQ(RegistryRoot, c.root) << c.exe;
    EXPECT_EQ(RegistryOwner, c.owner) << c.exe;
    {
      TRegistryInteger s("ColourBackground", 1);
      EXPECT_EQ(s.KeyPath(), c.keyPath) << c.exe;
      s.Value = 0x404040;
    }
    const QString root = c.root == HKEY_CURRENT_USER ? FUser.path() : FMachine.path();
    const QString file = root + "/" + c.file;
    EXPECT_EQ(ReadAll(file), "ColourBackground=dword:00404040\n") << c.exe;
    QFile::remove(file);
  }
}

TEST_F(SettingsStore, ASettingKeepsThePlaceItWasConstructedWith) {
  TRegistryInteger s("ColourGrid", 3);
  InitRegistryVariables("meridox.exe");
  s.Save();
  EXPECT_EQ(ReadAll(UserFile()), "ColourGrid=dword:00000003\n");
  EXPECT_FALSE(QFileInfo::exists(FMachine.path() + "/Brisquell"));
}

TEST_F(SettingsStore, TwoSettingsSavingToOneFileKeepBothValuesAndEveryOtherLine) {
  WriteAll(UserFile(), "Foreign=sz:keep me\r\n; a note\n\nColourTrace=dword:00000001");
  TRegistryInteger grid("ColourGrid", 10);
  TRegistryInteger trace("ColourTrace", 20);
  EXPECT_EQ(trace.Value, 1);
  grid.Value = 11;
  trace.Value = 21;
  grid.Save();
  trace.Save();
  EXPECT_EQ(ReadAll(UserFile()),
            "Foreign=sz:keep me\r\n; a note\n\nColourTrace=dword:00000015\n"
            "ColourGrid=dword:0000000b\n");
  EXPECT_EQ(ReadFresh("ColourGrid", 0), 11);
  EXPECT_EQ(ReadFresh("ColourTrace", 0), 21);
  EXPECT_FALSE(QFileInfo::exists(UserFile() + ".lock")) << "the lock is released";
}

TEST_F(SettingsStore, AWriteIsDroppedWhileAnotherWriterHoldsTheFile) {
  TRegistryInteger grid("ColourGrid", 1);
  grid.Save();
  QLockFile other(UserFile() + ".lock");
  ASSERT_TRUE(other.tryLock(0));
  grid.Value = 2;
  grid.Save();  // gives up after a short wait
  EXPECT_EQ(ReadAll(UserFile()), "ColourGrid=dword:00000001\n");
  other.unlock();
  grid.Save();
  EXPECT_EQ(ReadAll(UserFile()), "ColourGrid=dword:00000002\n");
}

TEST_F(SettingsStore, ACorruptFileGivesDefaultsAndSaveKeepsEveryOtherByte) {
  const char garbage[] = "\0\xff\xfe garbage\n";
  const std::string head(garbage, sizeof garbage - 1);
  const std::string tail = "ColourGrid\n=x\nColourGrid=dword:00000003\n";
  WriteAll(UserFile(), head + "ColourGrid=dword:0000zz00\n" + tail);
  TRegistryInteger grid("ColourGrid", 0x00FF00);
  EXPECT_EQ(grid.Value, 0x00FF00) << "the first line with the name counts";
  grid.Value = 9;
  grid.Save();
  EXPECT_EQ(ReadAll(UserFile()), head + "ColourGrid=dword:00000009\n" + tail);
  EXPECT_EQ(ReadFresh("ColourGrid", 0), 9);
}

TEST_F(SettingsStore, AFileFarTooBigToBeOursIsNeitherReadNorReplaced) {
  std::string big = "ColourGrid=dword:00000005\n";
  big.resize((1 << 20) + 1, '#');
  WriteAll(UserFile(), big);
  TRegistryInteger grid("ColourGrid", 7);
  EXPECT_EQ(grid.Value, 7);
  grid.Save();
  EXPECT_EQ(ReadAll(UserFile()).size(), big.size());
}

TEST_F(SettingsStore, AFolderWhereTheFileShouldBeGivesDefaultsAndSaveDoesNothing) {
  QDir().mkpath(UserFile());
  TRegistryInteger grid("ColourGrid", 4);
  EXPECT_EQ(grid.Value, 4);
  grid.Save();
  EXPECT_TRUE(QFileInfo(UserFile()).isDir());
}

// Files the user may read but not write: what is stored counts; only the write fails,
// silently, and leaves the file as it was.
TEST_F(SettingsStore, AReadOnlyFileOrFolderIsReadAndStaysUnchanged) {
  const std::string stored = "ColourGrid=dword:00000005\n";
  const struct {
    const char* what;
    int folderMode, fileMode;
  } cases[] = {{"read-only file", 0777, 0444}, {"read-only folder", 0555, 0666}};
  for (const auto& c : cases) {
    WriteAll(UserFile(), stored);
    OpenRootsToOthers();
    Chmod(FUser.path() + "/Ardenholt", c.folderMode);
    Chmod(UserFile(), c.fileMode);
    {
      AsOrdinaryUser user;
      ASSERT_TRUE(user.Ok()) << "cannot run as an ordinary user";
      TRegistryInteger grid("ColourGrid", 7);
      EXPECT_EQ(grid.Value, 5) << c.what;
      grid.Value = 8;
      grid.Save();
    }
    EXPECT_EQ(ReadAll(UserFile()), stored) << c.what;
    Chmod(FUser.path() + "/Ardenholt", 0700);
    Chmod(UserFile(), 0600);
  }
}

TEST_F(SettingsStore, AnUnreadableFileGivesDefaultsAndIsNotReplaced) {
  const std::string stored = "ColourGrid=dword:00000005\n";
  WriteAll(UserFile(), stored);
  OpenRootsToOthers();
  Chmod(FUser.path() + "/Ardenholt", 0777);
  Chmod(UserFile(), 0222);
  {
    AsOrdinaryUser user;
    ASSERT_TRUE(user.Ok()) << "cannot run as an ordinary user";
    TRegistryInteger grid("ColourGrid", 7);
    EXPECT_EQ(grid.Value, 7);
    grid.Save();
  }
  Chmod(UserFile(), 0644);
  EXPECT_EQ(ReadAll(UserFile()), stored);
}

TEST_F(SettingsStore, AnUnwritableFolderDropsTheWrite) {
  OpenRootsToOthers(0555);
  {
    AsOrdinaryUser user;
    ASSERT_TRUE(user.Ok()) << "cannot run as an ordinary user";
    TRegistryInteger grid("ColourGrid", 7);
    grid.Value = 8;
    grid.Save();
    EXPECT_EQ(ReadFresh("ColourGrid", 7), 7);
  }
  EXPECT_FALSE(QFileInfo::exists(FUser.path() + "/Ardenholt"));
}

TEST_F(SettingsStore, TheSiblingProgramWithoutRightsToTheMachineRootReadsTheStoredValues) {
  // An administrator stored a value; an ordinary user may read the file but not write it.
  WriteAll(MachineFile("Brisquell/meridox.conf"), "ColourGrid=dword:00000005\n");
  OpenRootsToOthers();
  Chmod(MachineFile("Brisquell"), 0555);
  Chmod(MachineFile("Brisquell/meridox.conf"), 0444);
  InitRegistryVariables("meridox.exe");
  {
    AsOrdinaryUser user;
    ASSERT_TRUE(user.Ok()) << "cannot run as an ordinary user";
    for (int run = 0; run < 2; ++run) {
      TRegistryInteger grid("ColourGrid", 7);
      EXPECT_EQ(grid.Value, 5) << "run " << run;
      grid.Value = 9;
    }
  }
  EXPECT_EQ(ReadAll(MachineFile("Brisquell/meridox.conf")), "ColourGrid=dword:00000005\n");
  EXPECT_FALSE(QFileInfo::exists(UserFile("Brisquell/meridox.conf")));
}

TEST(RegistryKeyFile, MapsKeysBelowSoftwareToFilesInsideTheRoot) {
  SetRegistryRootDirectory(HKEY_CURRENT_USER, "/r");
  const struct {
    const char* key;
    const char* file;
  } cases[] = {
      {"\\Software\\Ardenholt\\Lumivane", "/r/Ardenholt/Lumivane.conf"},
      {"Software\\Ardenholt\\a.b", "/r/Ardenholt/a.b.conf"},
      {"\\Software\\Ardenholt\\..", "/r/Ardenholt/...conf"},
      {"\\Software\\Ardenholt\\", "/r/Ardenholt/.conf"},
      {"\\Software\\..\\x", ""},
      {"\\Software\\a/b\\x", ""},
      {"\\Software\\Ardenholt\\x/y", ""},
      {"\\Hardware\\Ardenholt\\x", ""},
      {"\\Software", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RegistryKeyFile(HKEY_CURRENT_USER, c.key), c.file) << c.key;
  EXPECT_EQ(RegistryKeyFile(0x80000003u, "\\Software\\Ardenholt\\x"), "");
  SetRegistryRootDirectory(HKEY_CURRENT_USER, "");
}

TEST(RegistryKeyFile, DefaultRootsAreTheXdgConfigFolders) {
  const QByteArray old = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", "/tmp/lumi-xdg-home");
  EXPECT_EQ(RegistryKeyFile(HKEY_CURRENT_USER, "\\Software\\Ardenholt\\Lumivane"),
            "/tmp/lumi-xdg-home/Ardenholt/Lumivane.conf");
  EXPECT_EQ(RegistryKeyFile(HKEY_LOCAL_MACHINE, "\\Software\\Brisquell\\meridox"),
            "/etc/xdg/Brisquell/meridox.conf");
  if (old.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", old);
}

TEST(RegistryText, ValueNamesThatALineCannotHoldAreRefused) {
  for (const char* name : {"", "a=b", "a\nb", " a", "a "})
    EXPECT_FALSE(registry_text::IsValidValueName(name)) << name;
  EXPECT_TRUE(registry_text::IsValidValueName("Colour Grid"));
}

TEST(RegistryText, DwordTextRoundTrips) {
  for (int32_t v : {0, 1, -1, 0x00FF00, INT32_MIN, INT32_MAX})
    EXPECT_EQ(registry_text::ParseDword(registry_text::FormatDword(v)), v);
  EXPECT_EQ(registry_text::FormatDword(0x00FF00), "dword:0000ff00");
}
