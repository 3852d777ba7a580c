// The data directory: beside the program when that directory holds the topic table or may be
// written, else the user's directory with the sample copied into it on the first start.
#include "app/data_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_support.h"

namespace tarvalo {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& path, const std::string& content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

// A build tree: bin/tarvalo and samples/kb/Teknar-E.*.
class DataDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "bin");
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      Touch(root() / "samples/kb" / (std::string("Teknar-E") + extension), extension);
      fs::permissions(root() / "samples/kb" / (std::string("Teknar-E") + extension),
                      fs::perms::owner_read);
    }
    Touch(root() / "samples/kb/Other.DAT");
  }
  fs::path root() const { return dir_.path(); }
  std::string Program() const { return (root() / "bin/tarvalo").string(); }
  std::string User() const { return (root() / "user/Tarvalo").string(); }

  tarntest::TempDir dir_;
};

const auto kReadOnly = [](const std::string&) { return false; };
const auto kWritable = [](const std::string&) { return true; };

TEST_F(DataDirectoryTest, APortableProgramKeepsItsDataBesideItself) {
  const std::string own = (root() / "bin").string() + "/";
  EXPECT_EQ(ChooseDataDirectory(Program(), User(), kWritable), own);
  Touch(root() / "bin/Teknar-E.DAT");
  EXPECT_EQ(ChooseDataDirectory(Program(), User(), kReadOnly), own);
  EXPECT_FALSE(fs::exists(User()));
}

TEST_F(DataDirectoryTest, AnInstalledProgramCopiesTheSampleOnceIntoTheUsersDirectory) {
  EXPECT_EQ(ChooseDataDirectory(Program(), User(), kReadOnly), User() + "/");
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    const fs::path copy = fs::path(User()) / (std::string("Teknar-E") + extension);
    ASSERT_TRUE(fs::exists(copy)) << copy;
    EXPECT_NE(fs::status(copy).permissions() & fs::perms::owner_write, fs::perms::none);
  }
  EXPECT_FALSE(fs::exists(fs::path(User()) / "Other.DAT"));
  // The user's table is the user's from now on: a second start copies nothing over it.
  Touch(fs::path(User()) / "Teknar-E.DAT", "changed");
  EXPECT_EQ(ChooseDataDirectory(Program(), User(), kReadOnly), User() + "/");
  std::ifstream stored(fs::path(User()) / "Teknar-E.DAT");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "changed");
}

// Root may write /usr/bin, and a user the bin/ of an install prefix in the home: neither is
// where an installed program's tables go.
TEST_F(DataDirectoryTest, AnInstalledProgramKeepsNoDataBesideItselfWhereItMayWrite) {
  fs::remove_all(root() / "samples");
  Touch(root() / "share/tarvalo/Teknar-E.DAT", "sample");
  EXPECT_EQ(ChooseDataDirectory(Program(), User(), kWritable), User() + "/");
  EXPECT_TRUE(fs::exists(fs::path(User()) / "Teknar-E.DAT"));
  EXPECT_FALSE(fs::exists(root() / "bin/Teknar-E.DAT"));
}

TEST_F(DataDirectoryTest, TheSampleIsFoundInTheBuildTreeOrAnInstallation) {
  EXPECT_EQ(SampleDirectoryFor(Program()),
            fs::weakly_canonical(root() / "samples/kb").string() + "/");
  fs::remove_all(root() / "samples");
  EXPECT_EQ(SampleDirectoryFor(Program()), std::nullopt);
  Touch(root() / "share/tarvalo/Teknar-E.DAT");
  EXPECT_EQ(SampleDirectoryFor(Program()),
            fs::weakly_canonical(root() / "share/tarvalo").string() + "/");
  // Without any sample the user's directory is made and stays empty: the window opens empty.
  fs::remove_all(root() / "share");
  EXPECT_EQ(ChooseDataDirectory(Program(), User(), kReadOnly), User() + "/");
  EXPECT_TRUE(fs::is_empty(User()));
}

TEST(UserDataDirectoryTest, FollowsXdgDataHomeElseHome) {
  const char* savedData = std::getenv("XDG_DATA_HOME");
  const char* savedHome = std::getenv("HOME");
  const std::string data = savedData ? savedData : "", home = savedHome ? savedHome : "";
  setenv("HOME", "/home/u", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(UserDataDirectory(), "/data/Tarvalo/");
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(UserDataDirectory(), "/home/u/.local/share/Tarvalo/");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(UserDataDirectory(), "/home/u/.local/share/Tarvalo/");
  savedHome ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
  savedData ? setenv("XDG_DATA_HOME", data.c_str(), 1) : unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace tarvalo
