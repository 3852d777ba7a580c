// The packer: the reference shape byte by byte, DOS stamps, the text/binary attribute with the
// literal census behind it, and archives checked by other zip readers.
#include "content/content_packer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "content/deflate_census.h"
#include "engine/base/byte_order.h"
#include "tests/content/content_test_support.h"
#include "tests/support/test_support.h"

namespace {

using contenttest::Bytes;
using contenttest::kStamp;

// Packs "abc" and checks the zip header fields against fixed offsets. With n = 5 deflated bytes
// the local header sits at 0, its name at 30, the data at 38, the central header at 43, its name
// at 89 and the end record at 97.
TEST(PackContentTest, ReferenceShapeOfAThreeByteText) {
  std::vector<uint8_t> text = Bytes("abc");
  std::vector<uint8_t> deflated = contenttest::RawDeflate(text);
  const uint32_t n = static_cast<uint32_t>(deflated.size());
  std::vector<uint8_t> archive = tarvalo::PackContent(text, kStamp);
  // Three literals in a fixed block take five bytes: N + 114 = 119.
  ASSERT_EQ(n, 5u);
  // The constant 114 is what surrounds the data: 30 + 8 for the local header and name, 46 + 8 for
  // the central header and name, 22 for the end record. The assertion must stop the test here,
  // because the reads below index straight into the archive.
  ASSERT_EQ(archive.size(), 119u);
  const uint32_t crc = contenttest::Crc32(text);

  struct Field {
    size_t offset;
    size_t size;
    uint32_t value;
  };
  // Offsets behind the data carry + n, since everything after byte 38 moves with the deflated
  // size. In the end record, 54 is the directory size (46 + 8) and 38 + n its start.
  const Field fields[] = {
      {0, 4, 0x04034B50},
      {4, 2, 20},
      {6, 2, 0},
      {8, 2, 8},
      {10, 2, kStamp.time},
      {12, 2, kStamp.date},
      {14, 4, crc},
      {18, 4, n},
      {22, 4, 3},
      {26, 2, 8},
      {28, 2, 0},
      {38 + n, 4, 0x02014B50},
      {42 + n, 2, 20},
      {44 + n, 2, 20},
      {46 + n, 2, 0},
      {48 + n, 2, 8},
      {50 + n, 2, kStamp.time},
      {52 + n, 2, kStamp.date},
      {54 + n, 4, crc},
      {58 + n, 4, n},
      {62 + n, 4, 3},
      {66 + n, 2, 8},
      {68 + n, 2, 0},
      {70 + n, 2, 0},
      {72 + n, 2, 0},
      {74 + n, 2, 1},
      {76 + n, 4, 0x20},
      {80 + n, 4, 0},
      {92 + n, 4, 0x06054B50},
      {96 + n, 2, 0},
      {98 + n, 2, 0},
      {100 + n, 2, 1},
      {102 + n, 2, 1},
      {104 + n, 4, 54},
      {108 + n, 4, 38 + n},
      {112 + n, 2, 0},
  };
  for (const Field& f : fields) {
    // A size other than 2 is read as four bytes, so a row may only use 2 or 4.
    uint32_t actual = f.size == 2 ? tarn::GetU16(archive.data() + f.offset)
                                  : tarn::GetU32(archive.data() + f.offset);
    EXPECT_EQ(actual, f.value) << "offset " << f.offset;
  }
  EXPECT_EQ(contenttest::ToString(std::span(archive).subspan(30, 8)), "Test.ddd");
  EXPECT_EQ(contenttest::ToString(std::span(archive).subspan(84 + n, 8)), "Test.ddd");
  // Only the n deflated bytes are compared; what follows them belongs to the central header. The
  // stream must equal the one RawDeflate makes at its default level.
  EXPECT_TRUE(std::equal(deflated.begin(), deflated.end(), archive.begin() + 38));
}

// A single literal in a fixed block takes 3 + 8 + 7 bits, which rounds up to three bytes. The loop
// then checks that the overhead stays 114 whatever the text length, the empty text included.
TEST(PackContentTest, SizesOfTheShape) {
  // A one-byte text deflates to three bytes: 117 in all.
  EXPECT_EQ(tarvalo::PackContent(Bytes("a"), kStamp).size(), 117u);
  for (size_t size : {0, 1, 1000, 100000}) {
    // SampleRtf needs at least 16 bytes, so sizes 0 and 1 are cut from a 16-byte document by the
    // resize below.
    std::vector<uint8_t> text = contenttest::SampleRtf(std::max<size_t>(size, 16));
    text.resize(size);
    std::vector<uint8_t> archive = tarvalo::PackContent(text, kStamp);
    size_t n = contenttest::RawDeflate(text).size();
    EXPECT_EQ(archive.size(), n + 114) << size;
    // The last six bytes are the directory offset (4) and the comment length (2). Reading from the
    // end finds the offset without knowing n first.
    EXPECT_EQ(tarn::GetU32(archive.data() + archive.size() - 6), 38 + n) << size;
  }
}

// Pins the time zone to UTC so that the expected stamps hold on every machine. TZ belongs to the
// whole process, so TearDown has to put the former state back for later tests.
class DosStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid afterwards.
    if (tz) savedTz_ = tz;
    // Kept apart from savedTz_ so that an unset TZ is not confused with an empty one; the first
    // must be removed again, the second restored.
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // The C library rereads TZ here; changing the variable alone need not reach the local time
    // conversion.
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string savedTz_;
};

// DOS time packs hours, minutes and half seconds as 5, 6 and 5 bits; the date packs years since
// 1980, month and day as 7, 4 and 5.
TEST_F(DosStampTest, LocalTimeInDosFormat) {
  struct Case {
    std::time_t moment;
    uint16_t time;
    uint16_t date;
  };
  // Odd seconds are rounded down: 31 becomes 15, which stands for 30. The year field ends at 127,
  // that is 2107, so moments outside 1980 to 2107 are held at the nearest end instead of wrapping.
  const Case cases[] = {
      {1709634031, (10 << 11) | (20 << 5) | 15, (44 << 9) | (3 << 5) | 5},  // 2024-03-05 10:20:31
      {315532800, 0, (0 << 9) | (1 << 5) | 1},                              // 1980-01-01 00:00:00
      {0, 0, (1 << 5) | 1},                                                 // before 1980: held
      {4354819199, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},  // 2107-12-31
      {4354819200, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},  // after: held
  };
  for (const Case& c : cases) {
    tarvalo::TDosDateTime stamp = tarvalo::DosDateTimeOf(c.moment);
    EXPECT_EQ(stamp.time, c.time) << c.moment;
    EXPECT_EQ(stamp.date, c.date) << c.moment;
  }
}

// Reads the internal attributes from the central header, where 1 means text. It works only on
// archives of the packer's shape, with an eight-byte name and no extra fields or comments; under
// 114 bytes the subtraction would wrap.
uint16_t InternalAttribute(const std::vector<uint8_t>& archive) {
  size_t n = archive.size() - 114;
  return tarn::GetU16(archive.data() + 74 + n);
}

// The attribute follows the literals left after deflating, not the raw bytes, so a long run of
// zeros can still pass as text. An empty text, which has no literals at all, counts as text too.
TEST(PackContentTest, TextOrBinaryByTheFirstBlocksLiterals) {
  std::vector<uint8_t> zerosAfterText = Bytes("abcdefgh");
  zerosAfterText.resize(1008, 0);  // one literal 0, the rest matches: still text
  std::vector<uint8_t> binaryStart = contenttest::NoiseBytes(200);
  // Printable bytes that hardly repeat fill the first block; the binary bytes behind them
  // land in later blocks, which do not count.
  std::vector<uint8_t> textThenNoise = contenttest::NoiseBytes(40000);
  // The remainder 0 to 94 is added to a space, which gives 32 to 126, the printable ASCII range.
  for (uint8_t& b : textThenNoise) b = static_cast<uint8_t>(' ' + b % 95);
  std::vector<uint8_t> noise = contenttest::NoiseBytes(60000);
  textThenNoise.insert(textThenNoise.end(), noise.begin(), noise.end());
  std::vector<uint8_t> controls(400, '\x01');
  // Even positions get letters and odd ones keep the control byte. The pattern repeats every 26
  // bytes, so matches can cover the later part, and the literals of the first round are half
  // letters, half controls.
  for (size_t i = 0; i < controls.size(); i += 2) controls[i] = static_cast<uint8_t>('A' + i % 26);
  struct Case {
    std::string label;
    std::vector<uint8_t> text;
    uint16_t expected;
  };
  const Case cases[] = {
      {"empty", {}, 1},
      {"rtf", contenttest::SampleRtf(5000), 1},
      {"zeros behind text", zerosAfterText, 1},
      {"noise", binaryStart, 0},
      {"text first, noise later", textThenNoise, 1},
      {"every other byte a control", controls, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InternalAttribute(tarvalo::PackContent(c.text, kStamp)), c.expected) << c.label;
  }
}

// A stored block has no matches, so each 'a' of the text counts, four in all. A compressed block
// counts only bytes written as literals, which leaves two.
TEST(LiteralCensusTest, CountsLiteralsOfEachBlockType) {
  std::vector<uint8_t> text = Bytes("abcabcabcabcxyz");
  struct Case {
    std::string label;
    std::vector<uint8_t> deflated;
    uint64_t a;  // count of 'a' literals
    uint64_t x;
  };
  const Case cases[] = {
      {"stored", contenttest::RawDeflate(text, 0), 4, 1},
      {"fixed", contenttest::RawDeflate(text, 6), 2, 1},  // zlib's parse: a b c a + match
      {"dynamic", contenttest::RawDeflate(contenttest::SampleRtf(20000), 6), 0, 0},
  };
  for (const Case& c : cases) {
    std::optional<tarvalo::TLiteralCounts> counts = tarvalo::CountFirstBlockLiterals(c.deflated);
    ASSERT_TRUE(counts) << c.label;
    // The dynamic case has no exact numbers to compare, so its two zeros in the table are not
    // used; it only needs some 'e' and no zero byte.
    if (c.label != "dynamic") {
      EXPECT_EQ((*counts)['a'], c.a) << c.label;
      EXPECT_EQ((*counts)['x'], c.x) << c.label;
    } else {
      EXPECT_GT((*counts)['e'], 0u);
      EXPECT_EQ((*counts)[0], 0u);
    }
  }
  // In order: no input, the reserved block type 3 twice, and a stored block that announces five
  // bytes with a correct complement (0xFFFA) but ends there.
  const std::vector<uint8_t> bad[] = {{}, {0x07}, {0xFF, 0xFF}, {0x00, 0x05, 0x00, 0xFA, 0xFF}};
  for (const auto& b : bad) EXPECT_FALSE(tarvalo::CountFirstBlockLiterals(b));
}

// Searches PATH from left to right and returns the first candidate with execute permission, or an
// empty string when there is none. An empty PATH element stands for the current directory.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The comparison includes the end so that a trailing colon still yields its last, empty element:
  // for "/bin:" start reaches 5, the length.
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

class OtherReadersTest : public ::testing::Test {
 protected:
  // Writes each archive with its plain text beside it under the same path plus ".txt", which is
  // where both reader tests look for the expected bytes.
  std::vector<std::string> WriteArchives() {
    std::vector<std::string> paths;
    const std::vector<uint8_t> texts[] = {
        {}, Bytes("abc"), contenttest::SampleRtf(150000), contenttest::NoiseBytes(5000)};
    for (size_t i = 0; i < std::size(texts); ++i) {
      std::string path = dir_.File("packed" + std::to_string(i) + ".zip");
      tarntest::WriteFileBytes(path, tarvalo::PackContent(texts[i]));
      tarntest::WriteFileBytes(path + ".txt", texts[i]);
      paths.push_back(path);
    }
    return paths;
  }

  tarntest::TempDir dir_;
};

TEST_F(OtherReadersTest, InfoZipUnzipTestsThem) {
  std::string unzip = FindProgram("unzip");
  if (unzip.empty()) GTEST_SKIP() << "unzip is not installed";
  for (const std::string& path : WriteArchives()) {
    tarntest::RunResult test = tarntest::RunProgram(unzip, {"-t", path});
    EXPECT_EQ(test.exitCode, 0) << path << "\n" << test.out << test.err;
    // The -p option sends the bare contents to standard output, so the output can be compared byte
    // for byte, noise included.
    tarntest::RunResult extract = tarntest::RunProgram(unzip, {"-p", path, "Test.ddd"});
    EXPECT_EQ(extract.out, contenttest::ToString(tarntest::ReadFileBytes(path + ".txt"))) << path;
  }
}

TEST_F(OtherReadersTest, PythonZipfileTestsThem) {
  std::string python = FindProgram("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  // A failed assertion ends the interpreter with a non-zero exit code, which is all the test looks
  // at. Unpacking into (info,) also fails unless the archive has exactly one entry.
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "(info,) = z.infolist()\n"
      "assert info.filename == 'Test.ddd' and info.compress_type == 8\n"
      "assert info.external_attr == 0x20 and info.create_version == 20\n"
      "assert z.read('Test.ddd') == open(sys.argv[1] + '.txt', 'rb').read()\n"
      "print(info.internal_attr)\n";
  for (const std::string& path : WriteArchives()) {
    tarntest::RunResult check = tarntest::RunProgram(python, {"-c", script, path});
    EXPECT_EQ(check.exitCode, 0) << path << "\n" << check.err;
  }
}

}  // namespace
