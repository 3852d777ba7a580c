// `tarn content unpack` and `tarn content pack`, run as a program.
#include <gtest/gtest.h>

#include "tests/content/content_test_support.h"
#include "tests/support/test_support.h"

namespace {

// Runs the tarn program on files and checks exit code, standard output and standard error. Unpack
// writes the text to standard output and a one-line summary or error to standard error, so the
// output can be used as it is. Pack writes the archive to standard output. Exit code 0 covers raw
// values and archives without a matching entry too, 1 stands for unreadable files or archives, and
// 2 for wrong arguments.
std::string Tarn() { return tarntest::BuildProgram("tools/tarn"); }

std::string FixturePath(const std::string& name) {
  return std::string(TARN_CONTENT_FIXTURES) + "/" + name;
}

TEST(ContentCommandTest, UnpackSummaries) {
  tarntest::TempDir dir;
  std::vector<uint8_t> text = tarntest::ReadFileBytes(FixturePath("text.rtf"));
  std::vector<uint8_t> archive = tarntest::ReadFileBytes(FixturePath("python_deflated.zip"));
  std::vector<uint8_t> noEndRecord(archive.begin(), archive.end() - 22);
  std::vector<uint8_t> cutStored = tarntest::ReadFileBytes(FixturePath("python_stored.zip"));
  cutStored[18] = 0xFF;  // local compressed size: ignored, the directory's counts
  // Counting back from the end, 22 bytes of end record, 8 of name and 46 of header lead to the
  // start of the last directory entry. Its compressed size is at 20, and the third byte of that
  // little-endian number adds 0x7F0000, over 8 million, far past the end of the file.
  cutStored[cutStored.size() - 22 - 8 - 46 + 20 + 2] = 0x7F;  // directory compressed size huge
  struct Case {
    std::string label;
    std::vector<uint8_t> value;
    int exitCode;
    std::string out;
    std::string err;
  };
  // The summary gives the kind and the text size, and for an archive also the size of the whole
  // value: "{\rtf1 hi}" has 10 bytes, hence "raw 10".
  const Case cases[] = {
      {"raw", contenttest::Bytes("{\\rtf1 hi}"), 0, "{\\rtf1 hi}", "raw 10\n"},
      {"empty raw", {}, 0, "", "raw 0\n"},
      {"archive", archive, 0, contenttest::ToString(text),
       "archive " + std::to_string(text.size()) + " " + std::to_string(archive.size()) + "\n"},
      {"nothing", tarntest::ReadFileBytes(FixturePath("python_no_entry.zip")), 0, "", "nothing\n"},
      {"incomplete", noEndRecord, 1, "", "error: Incomplete Zip File\n"},
      {"cut stored entry", cutStored, 1, "", "error: \n"},
  };
  for (const Case& c : cases) {
    std::string path = dir.File("value.bin");
    // The same path is written again for each case, so the file must be replaced, not appended to.
    tarntest::WriteFileBytes(path, c.value);
    tarntest::RunResult run = tarntest::RunProgram(Tarn(), {"content", "unpack", path});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.label << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.label;
    EXPECT_EQ(run.err, c.err) << c.label;
  }
}

TEST(ContentCommandTest, PackWritesAnArchiveThatUnpacksAgain) {
  tarntest::TempDir dir;
  std::vector<uint8_t> text = contenttest::SampleRtf(50000);
  tarntest::WriteFileBytes(dir.File("text.rtf"), text);
  tarntest::RunResult packed =
      tarntest::RunProgram(Tarn(), {"content", "pack", dir.File("text.rtf")});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  std::vector<uint8_t> archive(packed.out.begin(), packed.out.end());
  // The headers, names and end record take 114 bytes around the stream. An exact size also shows
  // that nothing else was printed to standard output.
  EXPECT_EQ(archive.size(), contenttest::RawDeflate(text).size() + 114);
  tarvalo::TUnpackResult result = contenttest::Unpack(archive);
  EXPECT_EQ(result.kind, tarvalo::TUnpackKind::Archive);
  EXPECT_EQ(result.text, text);
}

TEST(ContentCommandTest, UsageAndFileErrors) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  // A missing command, an unknown one or a wrong number of file names gives 2. A well-formed call
  // with a file that cannot be read gives 1.
  const Case cases[] = {
      {{"content"}, 2},
      {{"content", "unzip", "x"}, 2},
      {{"content", "unpack"}, 2},
      {{"content", "pack", "a", "b"}, 2},
      {{"content", "unpack", "/nonexistent/value.bin"}, 1},
      {{"content", "pack", "/nonexistent/text.rtf"}, 1},
  };
  for (const Case& c : cases) {
    tarntest::RunResult run = tarntest::RunProgram(Tarn(), c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back();
    // Errors must leave standard output empty, or a caller redirecting it would take the message
    // for content.
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(run.err.empty());
  }
}

}  // namespace
