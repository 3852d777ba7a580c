// Archives written by other zip writers (fixtures/make_fixtures.sh made them with Info-ZIP zip
// and Python's zipfile), read as Content values, whole and damaged.
#include <gtest/gtest.h>

#include "content/content_archive.h"
#include "engine/base/byte_order.h"
#include "tests/content/content_test_support.h"
#include "tests/support/test_support.h"

namespace {

using tarvalo::TUnpackKind;

std::vector<uint8_t> Fixture(const std::string& name) {
  return tarntest::ReadFileBytes(std::string(TARN_CONTENT_FIXTURES) + "/" + name);
}

const std::vector<uint8_t>& Text() {
  static const std::vector<uint8_t> text = Fixture("text.rtf");
  return text;
}

struct FixtureCase {
  std::string file;
  TUnpackKind expected;
};

const FixtureCase kFixtures[] = {
    {"infozip_deflated.zip", TUnpackKind::Archive},
    {"infozip_comment.zip", TUnpackKind::Archive},
    {"infozip_descriptor.zip", TUnpackKind::Archive},
    {"infozip_several.zip", TUnpackKind::Archive},
    {"infozip_directory.zip", TUnpackKind::Nothing},
    {"infozip_stored.zip", TUnpackKind::Raw},  // version needed 10
    {"python_stored.zip", TUnpackKind::Archive},
    {"python_deflated.zip", TUnpackKind::Archive},
    {"python_several.zip", TUnpackKind::Archive},
    {"python_case.zip", TUnpackKind::Archive},  // two matching names, appended
    {"python_descriptor.zip", TUnpackKind::Archive},
    {"python_no_entry.zip", TUnpackKind::Nothing},
};

TEST(FixtureTest, ArchivesOfOtherWriters) {
  for (const FixtureCase& c : kFixtures) {
    std::vector<uint8_t> value = Fixture(c.file);
    tarvalo::TUnpackResult result = contenttest::Unpack(value);
    EXPECT_EQ(result.kind, c.expected) << c.file;
    if (c.expected == TUnpackKind::Archive) {
      EXPECT_EQ(result.text, Text()) << c.file;
      EXPECT_EQ(result.archiveSize, value.size()) << c.file;
    } else if (c.expected == TUnpackKind::Raw) {
      EXPECT_EQ(result.text, value) << c.file;
    } else {
      EXPECT_TRUE(result.text.empty()) << c.file;
    }
  }
}

// The end record's directory offset, found the way the reader finds it.
size_t DirectoryOffsetField(const std::vector<uint8_t>& archive) {
  for (size_t pos = archive.size() - 22 + 1; pos-- > 0;) {
    if (tarn::GetU32(archive.data() + pos) == 0x06054B50) return pos + 16;
  }
  ADD_FAILURE() << "no end record";
  return 0;
}

TEST(FixtureTest, WrongDirectoryOffsetFallsBackToLocalHeaders) {
  // Without the directory, data descriptors leave the local headers without CRC and sizes,
  // so those entries cannot count.
  const FixtureCase cases[] = {
      {"infozip_deflated.zip", TUnpackKind::Archive},
      {"infozip_several.zip", TUnpackKind::Archive},
      {"python_several.zip", TUnpackKind::Archive},
      {"python_stored.zip", TUnpackKind::Archive},
      {"infozip_descriptor.zip", TUnpackKind::Nothing},
      {"python_descriptor.zip", TUnpackKind::Nothing},
      {"python_no_entry.zip", TUnpackKind::Nothing},
  };
  for (const FixtureCase& c : cases) {
    std::vector<uint8_t> value = Fixture(c.file);
    size_t field = DirectoryOffsetField(value);
    tarn::PutU32(value.data() + field, tarn::GetU32(value.data() + field) + 3);
    tarvalo::TUnpackResult result = contenttest::Unpack(value);
    EXPECT_EQ(result.kind, c.expected) << c.file;
    if (c.expected == TUnpackKind::Archive) {
      EXPECT_EQ(result.text, Text()) << c.file;
    }
  }
}

// What a damaged archive may still yield: the text, or for the archive with two matching
// entries the text of either one alone (each is vouched for by its own CRC-32).
std::vector<std::vector<uint8_t>> AcceptableTexts(const std::string& file) {
  const std::vector<uint8_t>& text = Text();
  if (file != "python_case.zip") return {text};
  return {text, std::vector<uint8_t>(text.begin(), text.begin() + 100),
          std::vector<uint8_t>(text.begin() + 100, text.end())};
}

bool IsAcceptable(const tarvalo::TUnpackResult& result, const std::string& file) {
  if (result.kind != TUnpackKind::Archive) return result.kind == TUnpackKind::Nothing;
  for (const auto& text : AcceptableTexts(file)) {
    if (result.text == text) return true;
  }
  return false;
}

TEST(FixtureTest, DamagedArchivesOfOtherWriters) {
  for (const FixtureCase& c : kFixtures) {
    if (c.expected != TUnpackKind::Archive) continue;
    std::vector<uint8_t> whole = Fixture(c.file);
    // Every single-byte change past the five-byte mark yields the text, nothing, or one of the
    // reader's errors.
    for (size_t pos = 5; pos < whole.size(); ++pos) {
      std::vector<uint8_t> damaged = whole;
      damaged[pos] ^= 0x5A;
      try {
        EXPECT_TRUE(IsAcceptable(contenttest::Unpack(damaged), c.file)) << c.file << " at " << pos;
      } catch (const tarvalo::EContentError& e) {
        std::string message = e.what();
        EXPECT_TRUE(message == "Incomplete Zip File" || message == "Not a valid zip file!" ||
                    message.empty())
            << c.file << " at " << pos;
      }
    }
    // Cut short past the mark: the end record is lost, or (cut inside the comment) still found.
    for (size_t size = 5; size < whole.size(); ++size) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + size);
      try {
        EXPECT_TRUE(IsAcceptable(contenttest::Unpack(cut), c.file)) << c.file << " cut at " << size;
      } catch (const tarvalo::EContentError& e) {
        EXPECT_STREQ(e.what(), "Incomplete Zip File") << c.file << " cut at " << size;
      }
    }
  }
}

}  // namespace
