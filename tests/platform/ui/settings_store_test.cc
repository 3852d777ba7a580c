// The settings store on real files: typed values, errors, sharing and atomic replacement.
#include "platform/ui/settings_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace platform {
namespace {

using ::testing::HasSubstr;

// Single backslashes separate the parts of a key. In the file they are written doubled, as the
// hand-written sample further down shows.
const std::string kFontsKey = "Software\\OVIK Tarvalo\\Fonts";

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = tarntest::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
  tarntest::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Makes a new store on the same directory at each call and creates the key if needed, so a test
  // can call it several times to get independent stores on one file. It uses EXPECT_TRUE because
  // the ASSERT macros cannot be used in a function that returns a value.
  SettingsStore OpenStore() {
    SettingsStore store(dir_.path());
    EXPECT_TRUE(store.OpenKey(kFontsKey, true));
    return store;
  }

  tarntest::TempDir dir_;
};

TEST_F(SettingsStoreTest, FirstOpenWithCreateWritesAnEmptyKey) {
  SettingsStore store(dir_.path());
  // Opening without the create flag must fail quietly and must not create the file as a side
  // effect.
  EXPECT_FALSE(store.OpenKey(kFontsKey, false));
  EXPECT_FALSE(std::filesystem::exists(store.FilePath()));

  ASSERT_TRUE(store.OpenKey(kFontsKey, true));
  EXPECT_EQ(store.CurrentKey(), kFontsKey);
  EXPECT_FALSE(store.ValueExists("Size"));
  EXPECT_FALSE(store.ValueExists("Name"));

  // A second store has to take its answer from disk, which shows that creating the key wrote it
  // out even though it has no values yet.
  SettingsStore other(dir_.path());
  EXPECT_TRUE(other.KeyExists(kFontsKey));
  EXPECT_TRUE(other.KeyExists("Software\\OVIK Tarvalo"));
  // Key parts match as a whole: this one is just the beginning of an existing part. The parent key
  // above does exist, although it was not created by itself.
  EXPECT_FALSE(other.KeyExists("Software\\OVIK"));
  EXPECT_TRUE(other.OpenKey(kFontsKey, false));
}

TEST_F(SettingsStoreTest, CreatesMissingDirectories) {
  // Two directory levels are missing here, so creating just the last one would not be enough.
  SettingsStore store(dir_.path() + "/config/Tarvalo");
  ASSERT_TRUE(store.OpenKey(kFontsKey, true));
  store.WriteInteger("Size", 12);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/config/Tarvalo/settings.ini"));
}

struct TextCase {
  const char* name;
  std::string valueName;
  std::string text;
};

void PrintTo(const TextCase& textCase, std::ostream* out) { *out << textCase.name; }

class SettingsTextRoundTrip : public ::testing::TestWithParam<TextCase> {};

// The key name is awkward as well: it holds brackets, an equals sign and a semicolon, which mean
// something in the file, and a separator followed by x, which could be misread as a hexadecimal
// escape.
TEST_P(SettingsTextRoundTrip, StringComesBackUnchanged) {
  tarntest::TempDir dir;
  {
    // The writer is gone before the reader opens, so the text must have passed through the file.
    SettingsStore writer(dir.path());
    ASSERT_TRUE(writer.OpenKey("Software\\[odd]=key;\\x\\y", true));
    writer.WriteString(GetParam().valueName, GetParam().text);
  }
  SettingsStore reader(dir.path());
  ASSERT_TRUE(reader.OpenKey("Software\\[odd]=key;\\x\\y", false));
  ASSERT_TRUE(reader.ValueExists(GetParam().valueName));
  EXPECT_EQ(reader.ReadString(GetParam().valueName), GetParam().text);
}

// Each text could be misread if written out raw. Backslashes holds a literal \x41 that must not
// come back as the letter A, and Newlines would break the one-line form. ControlBytes needs its
// explicit length, as a zero byte would otherwise end it: 13 covers the 12 characters written plus
// the literal's own final zero, so the text also ends in a zero byte.
const TextCase kTextCases[] = {
    {"Plain", "Name", "Arial"},
    {"Empty", "Name", ""},
    {"Backslashes", "Name", "C:\\Fonts\\\\x41\\"},
    {"EqualsAndBrackets", "a=b", "[x]=y;z"},
    {"NameLikeKeyLine", "[Fonts]", "; not a comment"},
    {"Newlines", "multi\nline", "one\ntwo\r\nthree\n"},
    {"ControlBytes", "Name", std::string("tab\tnul\0end\x7f", 13)},
    {"Utf8", "Größe", "Ünïcødé → 日本語 🙂"},
    {"SurroundingBlanks", " Name ", "  padded  "},
    {"EmptyName", "", "the default value"},
};

INSTANTIATE_TEST_SUITE_P(Texts, SettingsTextRoundTrip, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, IntegersRoundTripOverTheWholeRange) {
  SettingsStore store = OpenStore();
  for (std::int32_t value : {0, 12, -1, std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max()}) {
    store.WriteInteger("Size", value);
    // A fresh store for each value reads what reached the file, including both ends of the 32-bit
    // range.
    SettingsStore reader(dir_.path());
    reader.OpenKey(kFontsKey, false);
    EXPECT_EQ(reader.ReadInteger("Size"), value);
  }
}

TEST_F(SettingsStoreTest, ReadingTheOtherTypeIsAnInvalidDataTypeError) {
  SettingsStore store = OpenStore();
  // The text 12 looks like a number, so this catches a store that converts silently instead of
  // checking the stored type.
  store.WriteString("Size", "12");
  store.WriteInteger("Name", 5);
  try {
    store.ReadInteger("Size");
    // Reached just when the read did not throw. The try block is used because the message is
    // checked too, not the type alone.
    FAIL() << "a string read as an integer";
  } catch (const ESettingsError& error) {
    EXPECT_STREQ(error.what(), "Invalid data type for 'Size'");
  }
  try {
    store.ReadString("Name");
    FAIL() << "an integer read as a string";
  } catch (const ESettingsError& error) {
    EXPECT_STREQ(error.what(), "Invalid data type for 'Name'");
  }
}

TEST_F(SettingsStoreTest, MissingValuesAndKeysAreErrors) {
  SettingsStore store = OpenStore();
  // The inner catch checks the message and throws the error on, so that EXPECT_THROW can still
  // check its type.
  EXPECT_THROW(
      {
        try {
          store.ReadInteger("Size");
        } catch (const ESettingsError& error) {
          EXPECT_STREQ(error.what(), "Failed to get data for 'Size'");
          throw;
        }
      },
      ESettingsError);
  EXPECT_THROW(store.ReadString("Name"), ESettingsError);
  // Deleting a value that is not there is an ordinary false, unlike reading it, which throws.
  EXPECT_FALSE(store.DeleteValue("Name"));

  store.CloseKey();
  EXPECT_EQ(store.CurrentKey(), "");
  // Without an open key there is nothing to look in, so even the existence check throws instead of
  // answering false.
  EXPECT_THROW(store.ValueExists("Size"), ESettingsError);
  EXPECT_THROW(store.WriteInteger("Size", 1), ESettingsError);
  // Outer separators are dropped, which leaves no name at all here. The next path has an empty
  // part in the middle, and the create flag does not help either of them.
  EXPECT_THROW(store.OpenKey("\\\\", true), ESettingsError);
  EXPECT_THROW(store.OpenKey("Software\\\\Fonts", true), ESettingsError);
}

TEST_F(SettingsStoreTest, WritingReplacesTheValueAndItsType) {
  SettingsStore store = OpenStore();
  store.WriteString("Size", "large");
  // Names ignore case, so this overwrites Size and changes its type. The file keeps the spelling
  // of the first write, hence Size=int:14 below.
  store.WriteInteger("size", 14);
  EXPECT_EQ(store.ReadInteger("SIZE"), 14);
  EXPECT_THROW(store.ReadString("Size"), ESettingsError);
  EXPECT_THAT(ReadText(store.FilePath()), HasSubstr("Size=int:14\n"));

  EXPECT_TRUE(store.DeleteValue("Size"));
  EXPECT_FALSE(store.ValueExists("Size"));
}

TEST_F(SettingsStoreTest, KeysAreFoundWithoutRegardToCaseAndSurroundingSeparators) {
  SettingsStore store = OpenStore();
  store.WriteString("Name", "Arial");
  SettingsStore other(dir_.path());
  ASSERT_TRUE(other.OpenKey("\\software\\ovik tarvalo\\FONTS\\", false));
  EXPECT_EQ(other.ReadString("name"), "Arial");
}

// Both stores are open before the first write, so neither may answer from a copy read at opening.
// The write by second must also keep the Size that first stored, or the last ReadInteger on first
// would fail.
TEST_F(SettingsStoreTest, TwoStoresOnOneFileSeeEachOthersWrites) {
  SettingsStore first = OpenStore();
  SettingsStore second = OpenStore();
  first.WriteInteger("Size", 12);
  EXPECT_EQ(second.ReadInteger("Size"), 12);
  second.WriteString("Name", "Arial");
  EXPECT_EQ(first.ReadString("Name"), "Arial");
  EXPECT_EQ(first.ReadInteger("Size"), 12);
  first.DeleteValue("Size");
  EXPECT_FALSE(second.ValueExists("Size"));
  EXPECT_TRUE(second.ValueExists("Name"));
}

// Each writer reads, changes and replaces the file; without the write lock the two
// processes would overwrite each other's values.
TEST_F(SettingsStoreTest, WritersInTwoProcessesLoseNoValue) {
  constexpr int kValuesPerWriter = 40;
  // Creates the key before the fork, so both processes can open it without the create flag and
  // compete over values alone.
  OpenStore();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  const char* prefix = child == 0 ? "child" : "parent";
  bool written = true;
  // An error is turned into a flag, so that the child does not leave this block by an exception
  // and run on into the test framework.
  try {
    SettingsStore store(dir_.path());
    store.OpenKey(kFontsKey, false);
    for (int i = 0; i < kValuesPerWriter; ++i) store.WriteInteger(prefix + std::to_string(i), i);
  } catch (const ESettingsError&) {
    written = false;
  }
  // _exit runs no destructors, so the child does not tear down the fixture that the parent still
  // uses.
  if (child == 0) ::_exit(written ? 0 : 1);
  int status = 0;
  // The parent waits before it checks its own result, so a failure there leaves no child running,
  // and the reads below start after both writers are done.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(written);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The names differ by prefix, child0 and parent0 and so on, so 80 values must be present. A
  // missing one makes ReadInteger throw.
  SettingsStore reader = OpenStore();
  for (const char* writer : {"child", "parent"}) {
    for (int i = 0; i < kValuesPerWriter; ++i) {
      EXPECT_EQ(reader.ReadInteger(writer + std::to_string(i)), i) << writer << i;
    }
  }
}

// A write replaces the entire file, so the store on the fonts key has to carry over a key that it
// did not open itself.
TEST_F(SettingsStoreTest, OtherKeysSurviveWrites) {
  SettingsStore store(dir_.path());
  ASSERT_TRUE(store.OpenKey("Software\\Other", true));
  store.WriteString("Keep", "me");
  SettingsStore fonts = OpenStore();
  fonts.WriteInteger("Size", 9);
  ASSERT_TRUE(store.OpenKey("Software\\Other", false));
  EXPECT_EQ(store.ReadString("Keep"), "me");
}

TEST_F(SettingsStoreTest, WriteReplacesTheFileAndLeavesNoTemporaryFile) {
  SettingsStore store = OpenStore();
  store.WriteString("Name", "Arial");
  struct stat before {};
  ASSERT_EQ(::stat(store.FilePath().c_str(), &before), 0);

  // A reader holding the old file keeps a whole old file: the new one is a new inode.
  store.WriteString("Name", "Courier New");
  struct stat after {};
  ASSERT_EQ(::stat(store.FilePath().c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);

  // The lock file stays beside the settings after a write. Any third name would be a leftover
  // temporary file.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("settings.ini", "settings.ini.lock"));
}

// A write that fails half-way (here: the file size limit stops the temporary file) must
// leave the old file whole and no temporary file behind. Run in a child process so that
// the limit does not reach the test runner.
TEST_F(SettingsStoreTest, FailedWriteKeepsTheOldFileWhole) {
  SettingsStore store = OpenStore();
  store.WriteString("Name", "Arial");
  const std::string before = ReadText(store.FilePath());

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The old file with 16 more bytes fits under the limit, but the new value of 4096 characters
    // does not. With SIGXFSZ ignored, the write that crosses the limit returns an error instead of
    // ending the process.
    rlimit limit{static_cast<rlim_t>(before.size() + 16), static_cast<rlim_t>(before.size() + 16)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      store.WriteString("Name", std::string(4096, 'x'));
    } catch (const ESettingsError& error) {
      ::_exit(std::string(error.what()).find("settings.ini") != std::string::npos ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Fails if a signal ended the child, in which case there would be no exit code to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write did not fail, 2: the error names no file";

  EXPECT_EQ(ReadText(store.FilePath()), before);
  EXPECT_EQ(store.ReadString("Name"), "Arial");
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_THAT(entry.path().filename().string(),
                ::testing::AnyOf("settings.ini", "settings.ini.lock"));
  }
}

TEST_F(SettingsStoreTest, UnusableLockFileIsAClearError) {
  SettingsStore store = OpenStore();
  std::filesystem::remove(dir_.path() + "/settings.ini.lock");
  // A directory cannot be opened for writing as a file, and this holds even for a user whom file
  // permissions would not stop.
  std::filesystem::create_directory(dir_.path() + "/settings.ini.lock");
  EXPECT_THROW(store.WriteInteger("Size", 1), ESettingsError);
  // A read still works here and shows that the failed write stored nothing.
  EXPECT_FALSE(store.ValueExists("Size"));
}

struct DamageCase {
  const char* name;
  std::string content;
};

void PrintTo(const DamageCase& damageCase, std::ostream* out) { *out << damageCase.name; }

class SettingsDamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(SettingsDamagedFile, IsReportedAndNeverRewritten) {
  tarntest::TempDir dir;
  SettingsStore store(dir.path());
  // FilePath is known before a key is opened, so the damaged content can be placed first.
  WriteText(store.FilePath(), GetParam().content);
  try {
    // The create flag gives the store a reason to write. It must report the damage instead of
    // starting a new file over content that a user might still repair.
    store.OpenKey(kFontsKey, true);
    FAIL() << "a damaged file was accepted";
  } catch (const ESettingsError& error) {
    EXPECT_THAT(error.what(), HasSubstr("is damaged"));
  }
  EXPECT_EQ(ReadText(store.FilePath()), GetParam().content);
}

// IntegerOutOfRange is 2 to the power of 32, which would become 0 if it were cut to 32 bits.
// EmptyKeyPart puts four backslashes in the file, which stand for two separators with nothing
// between them. Both duplicate cases differ in case alone, since names are compared without it.
const DamageCase kDamageCases[] = {
    {"ValueOutsideKey", "Size=int:12\n"},
    {"NoEquals", "[Software]\nSize\n"},
    {"UnknownType", "[Software]\nSize=dword:12\n"},
    {"IntegerNotANumber", "[Software]\nSize=int:twelve\n"},
    {"IntegerOutOfRange", "[Software]\nSize=int:4294967296\n"},
    {"BadEscape", "[Software]\nName=str:a\\qb\n"},
    {"CutEscape", "[Software]\nName=str:a\\x4\n"},
    {"UnclosedKey", "[Software\n"},
    {"EmptyKeyPart", "[Software\\\\\\\\Fonts]\n"},
    {"DuplicateKey", "[Software]\n[software]\n"},
    {"DuplicateValue", "[Software]\nSize=int:1\nSIZE=int:2\n"},
    {"BinaryGarbage", std::string("\x01\x02\xff\xfe[", 5)},
};

INSTANTIATE_TEST_SUITE_P(Damage, SettingsDamagedFile, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The comment line and the blank line are skipped, and the key is found although no lines for its
// parent keys exist.
TEST_F(SettingsStoreTest, ReadsAHandWrittenFile) {
  WriteText(dir_.path() + "/settings.ini",
            "; written by hand\n\n[Software\\\\OVIK Tarvalo\\\\Fonts]\nName=str:Times New Roman\n"
            "Size=str:11\n");
  SettingsStore store(dir_.path());
  ASSERT_TRUE(store.OpenKey(kFontsKey, false));
  EXPECT_EQ(store.ReadString("Name"), "Times New Roman");
  // A size stored as text is not an integer, however it reads.
  EXPECT_THROW(store.ReadInteger("Size"), ESettingsError);
}

// These tests change the environment of the whole process, so the old values are put back for the
// tests that run later.
class SettingsDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SaveVariable("XDG_CONFIG_HOME", savedConfig_);
    SaveVariable("HOME", savedHome_);
  }
  void TearDown() override {
    RestoreVariable("XDG_CONFIG_HOME", savedConfig_);
    RestoreVariable("HOME", savedHome_);
  }

 private:
  // Copies the text, because the pointer from getenv may stop being valid once the variable is set
  // again. An empty optional records that the variable was not set.
  static void SaveVariable(const char* name, std::optional<std::string>& saved) {
    if (const char* value = std::getenv(name)) saved = value;
  }
  // A variable that was unset is removed again, as setting it to an empty text would be a
  // different state.
  static void RestoreVariable(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
      ::setenv(name, saved->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  std::optional<std::string> savedConfig_;
  std::optional<std::string> savedHome_;
};

// A relative XDG_CONFIG_HOME is ignored as if it were unset, so the result does not depend on the
// working directory. Both cases then fall back to .config under HOME.
TEST_F(SettingsDirectoryTest, FollowsTheUsersConfigurationDirectory) {
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(SettingsStore::DefaultDirectory(), "/tmp/xdg/Tarvalo");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(SettingsStore::DefaultDirectory(), "/home/someone/.config/Tarvalo");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(SettingsStore::DefaultDirectory(), "/home/someone/.config/Tarvalo");
}

}  // namespace
}  // namespace platform
