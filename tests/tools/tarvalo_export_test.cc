// tarvalo-export as a program: a PDF whose text holds the titles in tree order, and the
// failures a user meets (unknown topic, missing or damaged table, existing or unwritable
// output, usage errors), each with its message and exit status and without any output left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/export/export_fixture.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs the built exporter as a child process, so each test sees just what a user would: exit
// status, printed text and files. SetUp writes the topic table at the root of the temporary folder
// and gives the exports a separate out folder below it, which lets the tests judge leftovers by
// looking at that folder alone.
class TarvaloExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The returned name goes to the program as its first argument in the tests.
    table_ = tarvalo::testing::WriteExportFixture(dir_.path() + "/");
    fs::create_directories(Out(""));
  }
  tarntest::RunResult Export(std::vector<std::string> args) {
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarvalo-export"), args);
  }
  // An empty name gives the folder itself, which SetUp creates and OutEmpty inspects.
  std::string Out(const std::string& name) const { return dir_.path() + "/out/" + name; }
  bool OutEmpty() const { return fs::is_empty(Out("")); }

  tarntest::TempDir dir_;
  std::string table_;
};

TEST_F(TarvaloExportTest, PdfHoldsTheTitlesInTreeOrder) {
  const tarntest::RunResult run =
      Export({table_, "--topic", "1", "--branch", "--format", "pdf", "--out", Out("all.pdf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("4 topics written to"));
  const std::vector<uint8_t> bytes = tarntest::ReadFileBytes(Out("all.pdf"));
  // Must stop the test here: the next check takes five bytes from the start, which a shorter file
  // does not have.
  ASSERT_GT(bytes.size(), 5u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "%PDF-");
  // The dash makes pdftotext print to standard output, so the text arrives in text.out and no
  // second file appears.
  const tarntest::RunResult text = tarntest::RunProgram("/usr/bin/pdftotext", {Out("all.pdf"), "-"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  std::size_t at = 0;
  // Each search starts at the previous hit, so a title that occurs just earlier in the text counts
  // as missing. That is how the loop proves order as well as presence: Child B has to come before
  // Child A.
  for (const char* expected : {tarvalo::testing::kRootTitle, "Getting started", "Example",
                               "Child B", "child B packed text", "Child A", "Grandchild"}) {
    const std::size_t found = text.out.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " in\n" << text.out;
    at = found;
  }
  // Searches the whole text from the start: the branch of topic 1 must not pull in text from
  // elsewhere.
  EXPECT_EQ(text.out.find("Outside text"), std::string::npos);
}

TEST_F(TarvaloExportTest, FailuresSayWhyAndWriteNothing) {
  // The damage goes to a second copy in its own folder, so table_ stays usable for the other
  // cases.
  const std::string damaged = dir_.path() + "/damaged/";
  fs::create_directories(damaged);
  tarvalo::testing::WriteExportFixture(damaged);
  {
    // Opening for both reading and writing keeps the existing contents, so just the first 64 bytes
    // change and the length stays. The enclosing block closes the file, and so flushes it, before
    // the program reads it.
    std::fstream file(damaged + "Teknar-E.DAT", std::ios::in | std::ios::out | std::ios::binary);
    file.write(std::string(64, '\xFF').data(), 64);
  }
  std::string unwritable = dir_.path() + "/locked";
  fs::create_directories(unwritable);
  // This replaces the whole mode: the folder can still be listed and entered, but no file can be
  // created in it.
  fs::permissions(unwritable, fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() == 0) unwritable = "/proc";  // root may write anywhere else
  struct TCase {
    const char* what;
    std::vector<std::string> args;
    // 1 when a well-formed command fails, 2 when the command line itself is wrong.
    int exitCode;
    const char* message;
  };
  // Each row spoils one thing and keeps the rest valid, so the expected message cannot be
  // displaced by another complaint. The list copies unwritable, so it has to be built after the
  // choice of that folder.
  const std::vector<TCase> cases = {
      {"unknown topic", {table_, "--topic", "77", "--format", "html", "--out", Out("x")}, 1,
       "there is no topic with ID 77"},
      {"missing table", {dir_.path() + "/none", "--topic", "1", "--format", "rtf", "--out", Out("x.rtf")},
       1, "no such data file"},
      {"damaged table", {damaged + "Teknar-E", "--topic", "1", "--format", "html", "--out", Out("x")},
       1, "Tarn Engine Error # "},
      {"unwritable folder", {table_, "--topic", "1", "--format", "pdf", "--out", unwritable + "/x.pdf"},
       1, "cannot write in"},
      {"missing folder", {table_, "--topic", "1", "--format", "markdown", "--out", Out("a/b")}, 1,
       "does not exist"},
      {"unknown format", {table_, "--topic", "1", "--format", "odt", "--out", Out("x")}, 2,
       "--format wants html, markdown, rtf or pdf"},
      {"no topic", {table_, "--format", "html", "--out", Out("x")}, 2, "wants --topic"},
      {"bad topic", {table_, "--topic", "one", "--format", "html", "--out", Out("x")}, 2,
       "--topic wants a whole number"},
      {"no output", {table_, "--topic", "1", "--format", "html"}, 2, "wants --out"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const tarntest::RunResult run = Export(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    // The cases share one out folder, so a file left by one of them would also fail those after
    // it.
    EXPECT_TRUE(OutEmpty());
  }
  // Spells the path out because unwritable may hold /proc by now.
  fs::permissions(dir_.path() + "/locked", fs::perms::owner_all);
}

TEST_F(TarvaloExportTest, ExistingOutputNeedsReplace) {
  const std::vector<std::string> args = {table_, "--topic", "2", "--format", "rtf", "--out", Out("a.rtf")};
  // Three known bytes stand in for an earlier export, so the refused run can be shown to have left
  // them untouched.
  tarntest::WriteFileBytes(Out("a.rtf"), {'o', 'l', 'd'});
  const tarntest::RunResult refused = Export(args);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("exists already (give --replace to replace it)"));
  EXPECT_EQ(tarntest::ReadFileBytes(Out("a.rtf")), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // Same command plus the one option, so the changed outcome can come from nothing else.
  std::vector<std::string> replacing = args;
  replacing.push_back("--replace");
  EXPECT_EQ(Export(replacing).exitCode, 0);
  const std::vector<uint8_t> bytes = tarntest::ReadFileBytes(Out("a.rtf"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "{\\rtf");
  // Counts the folder's entries: the replaced file must be alone, with no temporary or backup file
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(Out("")), fs::directory_iterator()), 1);
}

}  // namespace
