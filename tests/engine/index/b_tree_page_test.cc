// The disk form of index pages: the three leaf compressions byte for byte, their round trip,
// and the refusal of entry areas that cannot be decoded.
#include "engine/index/b_tree_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/base/byte_order.h"

namespace tarntest {
namespace {

using Bytes = std::vector<uint8_t>;

struct TPackCase {
  const char* Name;
  uint8_t Compression;
  bool Suffix;
  std::vector<Bytes> Keys;
  Bytes Entries;  // the expected entry area, record numbers 1, 2, ...
};

const TPackCase kPackCases[] = {
    // Same value, other record ID: the leading part reaches into the suffix (L - P < 5), so
    // nothing trails and bytes P..L-1 are stored.
    {"BothWithSuffixLeadingIntoTheSuffix",
     3,
     true,
     {{1, 0x80, 0, 0, 5, 0x80, 0, 0, 7}, {1, 0x80, 0, 0, 5, 0x80, 0, 0, 9}},
     {0, 0, 1, 0x80, 0, 0, 5, 0x80, 0, 0, 7, 1, 0, 0, 0, 8, 0, 9, 2, 0, 0, 0}},
    // Trailing zeros are counted before the suffix, which is always stored.
    {"TrailingWithSuffix",
     2,
     true,
     {{1, 'a', 'b', 0, 0, 0, 0x80, 0, 0, 1}},
     {3, 0, 1, 'a', 'b', 0x80, 0, 0, 1, 1, 0, 0, 0}},
    {"LeadingWithoutSuffix",
     1,
     false,
     {{1, 'a', 'b', 0, 0, 0}, {1, 'a', 'c', 0, 0, 0}},
     {0, 0, 1, 'a', 'b', 0, 0, 0, 1, 0, 0, 0, 2, 0, 'c', 0, 0, 0, 2, 0, 0, 0}},
    // Under compression 3 the trailing zeros are counted after the leading part.
    {"BothWithoutSuffix",
     3,
     false,
     {{1, 'a', 0, 0, 0, 0}, {1, 'a', 'b', 0, 0, 0}},
     {0, 4, 1, 'a', 1, 0, 0, 0, 2, 3, 'b', 2, 0, 0, 0}},
    {"Uncompressed", 0, false, {{1, 2, 3}}, {1, 2, 3, 1, 0, 0, 0}},
};

class PagePackTest : public ::testing::TestWithParam<TPackCase> {};

TEST_P(PagePackTest, LeafPacksToTheDiskFormAndBack) {
  const TPackCase& c = GetParam();
  const int length = static_cast<int>(c.Keys[0].size());
  tarn::TPage page;
  page.Setup(length, c.Suffix, c.Compression);
  page.PageType = tarn::kPageRootLeaf;
  for (size_t i = 0; i < c.Keys.size(); ++i)
    page.InsertEntry(static_cast<int>(i) + 1, c.Keys[i].data(), static_cast<int32_t>(i) + 1, 0);
  page.RecomputeCompression();
  EXPECT_EQ(page.Used, c.Compression == 0 ? 0 : static_cast<int>(c.Entries.size()));
  Bytes image(tarn::kIndexPageSize);
  page.Pack(image.data());
  EXPECT_EQ(
      Bytes(image.begin() + 13, image.begin() + 13 + static_cast<std::ptrdiff_t>(c.Entries.size())),
      c.Entries);
  EXPECT_EQ(tarn::GetU16(image.data() + 1), c.Keys.size());
  tarn::TPage read;
  read.Setup(length, c.Suffix, c.Compression);
  ASSERT_EQ(read.Unpack(image.data(), false), nullptr);
  ASSERT_EQ(read.Count(), static_cast<int>(c.Keys.size()));
  for (int i = 1; i <= read.Count(); ++i) {
    EXPECT_EQ(Bytes(read.Key(i), read.Key(i) + length), c.Keys[static_cast<size_t>(i - 1)]);
    EXPECT_EQ(read.Entry(i).Value, i);
  }
}

INSTANTIATE_TEST_SUITE_P(Compressions, PagePackTest, ::testing::ValuesIn(kPackCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PageUnpackTest, EntryAreasThatCannotBeDecodedAreRefused) {
  struct TCase {
    const char* Name;
    uint8_t Compression;
    uint16_t Count;
    Bytes Entries;
  };
  const TCase cases[] = {
      {"TooManyUncompressedEntries", 0, 500, {}},
      {"FirstEntryWithLeadingBytes", 1, 1, {2, 0, 1, 2, 3, 4}},
      {"CountsBeyondTheKey", 3, 1, {0, 9, 1}},
      {"EntriesRunPastTheArea", 2, 400, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const TCase& c : cases) {
    Bytes image(tarn::kIndexPageSize, 0);
    image[0] = tarn::kPageLeaf;
    tarn::PutU16(image.data() + 1, c.Count);
    std::copy(c.Entries.begin(), c.Entries.end(), image.begin() + 13);
    tarn::TPage page;
    page.Setup(6, false, c.Compression);
    EXPECT_NE(page.Unpack(image.data(), false), nullptr) << c.Name;
  }
}

}  // namespace
}  // namespace tarntest
