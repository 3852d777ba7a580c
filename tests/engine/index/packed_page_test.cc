// A page read from the file and kept packed answers every search, key, value and count as the
// same page unpacked does, unpacks itself before it changes, and packs back to the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/index/b_tree_page.h"
#include "engine/index/index_key.h"
#include "engine/index/locale_key_collation.h"
#include "tests/engine/index/index_test_table.h"

namespace tarntest {
namespace {

using Bytes = std::vector<uint8_t>;

// One index over a string field (size 8) and an integer, as records are built into keys.
struct TValue {
  std::string Text;
  int32_t Number;
};

struct TPageCase {
  const char* Name;
  uint8_t PageType;
  uint8_t Compression;  // of the index; a compressed leaf is never kept packed
  bool CaseInsensitive;
  bool Unique;          // not unique: keys end in the record-ID suffix
  bool Collated;        // German collation instead of plain bytes
  std::vector<TValue> Values;  // in key order; entry i gets record number / child 100 + i
};

const TPageCase kPageCases[] = {
    {"EmptyLeaf", tarn::kPageRootLeaf, 0, false, true, false, {}},
    {"OneKey", tarn::kPageRootLeaf, 0, false, true, false, {{"m", 5}}},
    // "ab" is a prefix of "abc" and "abcdefgh": the zero padding sorts first.
    {"KeysThatArePrefixesOfEachOther",
     tarn::kPageLeaf,
     0,
     false,
     true,
     false,
     {{"a", 0}, {"ab", 0}, {"abc", 0}, {"abcdefgh", 0}, {"abd", 0}}},
    // Equal strings, told apart only by the integer after them.
    {"EqualPrefixesAndLastFieldDiffers",
     tarn::kPageLeaf,
     0,
     false,
     true,
     false,
     {{"same", -7}, {"same", 0}, {"same", 1}, {"same", 65536}, {"samf", -1}}},
    // Duplicates of a non-unique index differ in their record-ID suffix alone.
    {"DuplicateKeysWithRecordNumbers",
     tarn::kPageLeaf,
     0,
     false,
     false,
     false,
     {{"dup", 1}, {"dup", 1}, {"dup", 1}, {"dup", 2}, {"e", 0}}},
    // Upper-cased when built: "abc", "ABC" and "Abc" make one key; the collation sorts a
    // before B although the bytes do not.
    {"CaseInsensitiveCollationTies",
     tarn::kPageLeaf,
     0,
     true,
     false,
     true,
     {{"abc", 1}, {"ABC", 1}, {"Abc", 1}, {"b", 1}, {"\xE4", 1}, {"z", 1}}},
    {"CollatedInnerPage",
     tarn::kPageInner,
     0,
     false,
     true,
     true,
     {{"a", 0}, {"B", 0}, {"c", 0}, {"\xE4", 0}, {"x", 0}}},
    {"RootInnerPageWithCounts",
     tarn::kPageRootInner,
     0,
     false,
     true,
     false,
     {{"", 0}, {"k", 0}, {"q", 3}, {"q", 4}}},
    // The index's compression does not apply to inner pages, which stay packed.
    {"InnerPageOfACompressedIndex",
     tarn::kPageInner,
     3,
     false,
     false,
     false,
     {{"aaaa", 1}, {"aaab", 1}, {"b", 2}}},
    {"CompressedLeafIsUnpacked",
     tarn::kPageLeaf,
     3,
     false,
     false,
     false,
     {{"aaaa", 1}, {"aaab", 1}, {"aaab", 2}, {"b", 0}}},
    {"LeadingCompressedLeafIsUnpacked",
     tarn::kPageLeaf,
     1,
     false,
     true,
     false,
     {{"ab", 0}, {"abc", 0}, {"b", 0}}},
};

class PackedPageTest : public ::testing::TestWithParam<TPageCase> {
 protected:
  void SetUp() override {
    table_.AddField(tarn::kTypeString, 8);
    table_.AddField(tarn::kTypeInteger);
    table_.SetLocale(1031, 0);
    collation_ = std::make_unique<tarn::TLocaleKeyCollation>(1031, 0);
    const TPageCase& c = GetParam();
    // Slot 1, a secondary index: not unique means the record-ID suffix.
    const uint16_t length = table_.KeyLengthOf({1, 2}, !c.Unique);
    tarn::TIndexDescriptor d =
        TTestTable::Definition("I", {1, 2}, length, c.Unique ? 1 : 0, 0, c.Compression);
    d.CaseInsensitive = c.CaseInsensitive ? 1 : 0;
    layout_ = std::make_unique<tarn::TKeyLayout>(d, 1, table_,
                                                 c.Collated ? collation_.get() : nullptr);
  }

  int Length() const { return layout_->Length(); }

  Bytes KeyOf(const TValue& v, int32_t recordID) const {
    Bytes record = table_.NewRecord(recordID);
    table_.SetString(record, 1, v.Text);
    table_.SetInt(record, 2, v.Number);
    Bytes key(tarn::kKeyBufferSize, 0);
    layout_->BuildKey(record.data(), table_.TableRecordSize(), key.data());
    key.resize(static_cast<size_t>(Length()));
    return key;
  }

  // The case's page in its disk form: built entry by entry, then packed.
  std::shared_ptr<const Bytes> DiskForm() {
    const TPageCase& c = GetParam();
    tarn::TPage page;
    page.Setup(Length(), !c.Unique, c.Compression);
    page.PageType = c.PageType;
    page.Left = 4096 * 7;
    page.Right = 4096 * 9;
    const bool leaf = tarn::IsLeafType(c.PageType);
    for (size_t i = 0; i < c.Values.size(); ++i)
      keys_.push_back(KeyOf(c.Values[i], static_cast<int32_t>(i) + 1));
    std::stable_sort(keys_.begin(), keys_.end(), [this](const Bytes& a, const Bytes& b) {
      return layout_->Compare(a.data(), b.data()) < 0;
    });
    for (size_t i = 0; i < keys_.size(); ++i) {
      const int position = static_cast<int>(i) + 1;
      page.InsertEntry(position, keys_[i].data(), 100 + position, leaf ? 0 : 10 * position);
    }
    page.RecomputeCompression();
    auto bytes = std::make_shared<Bytes>(tarn::kIndexPageSize);
    page.Pack(bytes->data());
    return bytes;
  }

  void Read(tarn::TPage& page) const {
    const TPageCase& c = GetParam();
    page.Setup(Length(), !c.Unique, c.Compression);
  }

  // A copy of the bytes that only the page holds, so that a pointer into them kept too long
  // is a use after free.
  static std::shared_ptr<const Bytes> OwnCopy(const std::shared_ptr<const Bytes>& bytes) {
    return std::make_shared<const Bytes>(*bytes);
  }

  // Every key of the page, each one step below and above it, and keys before all and past
  // the end.
  std::vector<Bytes> Probes() const {
    std::vector<Bytes> probes{Bytes(static_cast<size_t>(Length()), 0x00),
                              Bytes(static_cast<size_t>(Length()), 0xFF)};
    for (const Bytes& key : keys_) {
      probes.push_back(key);
      Bytes below = key, above = key;
      for (size_t i = below.size(); i-- > 0;) {
        if (below[i] != 0) {
          --below[i];
          break;
        }
        below[i] = 0xFF;
      }
      for (size_t i = above.size(); i-- > 0;) {
        if (above[i] != 0xFF) {
          ++above[i];
          break;
        }
        above[i] = 0;
      }
      probes.push_back(below);
      probes.push_back(above);
    }
    return probes;
  }

  tarn::TEngineScope engine_;
  TTestTable table_;
  std::unique_ptr<tarn::TLocaleKeyCollation> collation_;
  std::unique_ptr<tarn::TKeyLayout> layout_;
  std::vector<Bytes> keys_;
};

TEST_P(PackedPageTest, PackedPageAnswersAsTheUnpackedOne) {
  const TPageCase& c = GetParam();
  const std::shared_ptr<const Bytes> disk = DiskForm();
  tarn::TPage unpacked, packed;
  Read(unpacked);
  Read(packed);
  ASSERT_EQ(unpacked.Unpack(disk->data(), false), nullptr);
  ASSERT_EQ(packed.Adopt(OwnCopy(disk)), nullptr);
  const bool keptPacked = c.Compression == 0 || !tarn::IsLeafType(c.PageType);
  EXPECT_EQ(packed.Packed(), keptPacked && !c.Values.empty());

  ASSERT_EQ(packed.Count(), unpacked.Count());
  EXPECT_EQ(packed.PageType, unpacked.PageType);
  EXPECT_EQ(packed.Left, unpacked.Left);
  EXPECT_EQ(packed.Right, unpacked.Right);
  EXPECT_FALSE(packed.Released);
  EXPECT_EQ(packed.IsLeaf(), unpacked.IsLeaf());
  EXPECT_EQ(packed.TotalCount(), unpacked.TotalCount());
  for (int i = 1; i <= packed.Count(); ++i) {
    EXPECT_EQ(Bytes(packed.Key(i), packed.Key(i) + Length()),
              Bytes(unpacked.Key(i), unpacked.Key(i) + Length()))
        << i;
    EXPECT_EQ(packed.Value(i), unpacked.Entry(i).Value) << i;
    EXPECT_EQ(packed.SubtreeCount(i), unpacked.Entry(i).Count) << i;
  }
  for (int i = 1; i <= packed.Count() + 1; ++i)
    EXPECT_EQ(packed.CountBefore(i), unpacked.CountBefore(i)) << i;
  for (const Bytes& probe : Probes()) {
    if (packed.Count() == 0) break;
    bool packedEqual = true, unpackedEqual = false;
    const int packedBound = packed.LowerBound(probe.data(), *layout_, packedEqual);
    const int unpackedBound = unpacked.LowerBound(probe.data(), *layout_, unpackedEqual);
    EXPECT_EQ(packedBound, unpackedBound);
    EXPECT_EQ(packedEqual, unpackedEqual);
  }
  EXPECT_EQ(packed.Packed(), keptPacked && !c.Values.empty())
      << "searching and reading entries leave the page packed";

  Bytes again(tarn::kIndexPageSize);
  packed.Pack(again.data());
  EXPECT_EQ(again, *disk);
  EXPECT_TRUE(packed.SameContent(unpacked));
}

// The edits need an entry to change; moving entries between pages needs two.
class PackedPageEditTest : public PackedPageTest {};
class PackedPageMoveTest : public PackedPageTest {};

std::vector<TPageCase> CasesWithAtLeast(size_t entries) {
  std::vector<TPageCase> cases;
  for (const TPageCase& c : kPageCases)
    if (c.Values.size() >= entries) cases.push_back(c);
  return cases;
}

TEST_P(PackedPageEditTest, PackedPageUnpacksBeforeItChanges) {
  const std::shared_ptr<const Bytes> disk = DiskForm();
  const Bytes before = *disk;
  tarn::TPage unpacked, packed, edited;
  for (tarn::TPage* page : {&unpacked, &packed, &edited}) Read(*page);
  ASSERT_EQ(unpacked.Unpack(disk->data(), false), nullptr);
  ASSERT_EQ(packed.Adopt(OwnCopy(disk)), nullptr);
  ASSERT_EQ(edited.Adopt(disk), nullptr);

  // A key pointer taken from the packed bytes outlives the unpacking an edit in place causes.
  // (An unpacked page's key pointers see its edits.)
  const bool wasPacked = edited.Packed();
  const uint8_t* firstKey = edited.Key(1);
  edited.Entry(1).Count += 5;
  edited.MutableKey(1)[0] ^= 0x01;
  EXPECT_FALSE(edited.Packed());
  if (wasPacked) {
    EXPECT_EQ(Bytes(firstKey, firstKey + Length()), keys_.front());
  }
  EXPECT_NE(Bytes(edited.Key(1), edited.Key(1) + Length()), keys_.front());

  // The page's own first key, taken from its packed bytes, inserted again at the end; then its
  // second entry removed.
  const Bytes first = keys_.front();
  packed.InsertEntry(packed.Count() + 1, packed.Key(1), 77, 3);
  unpacked.InsertEntry(unpacked.Count() + 1, first.data(), 77, 3);
  EXPECT_FALSE(packed.Packed());
  if (packed.Count() > 1) {
    packed.RemoveEntryAt(2);
    unpacked.RemoveEntryAt(2);
  }
  packed.RecomputeCompression();
  unpacked.RecomputeCompression();
  EXPECT_TRUE(packed.SameContent(unpacked));
  EXPECT_EQ(packed.Used, unpacked.Used);
  Bytes a(tarn::kIndexPageSize), b(tarn::kIndexPageSize);
  packed.Pack(a.data());
  unpacked.Pack(b.data());
  EXPECT_EQ(a, b);
  EXPECT_EQ(*disk, before) << "the bytes the page was read from never change";
}

TEST_P(PackedPageMoveTest, MovingEntriesBetweenPackedPagesKeepsThem) {
  const std::shared_ptr<const Bytes> disk = DiskForm();
  tarn::TPage left, right, leftModel, rightModel;
  for (tarn::TPage* page : {&left, &right, &leftModel, &rightModel}) Read(*page);
  ASSERT_EQ(left.Adopt(OwnCopy(disk)), nullptr);
  ASSERT_EQ(right.Adopt(OwnCopy(disk)), nullptr);
  ASSERT_EQ(leftModel.Unpack(disk->data(), false), nullptr);
  ASSERT_EQ(rightModel.Unpack(disk->data(), false), nullptr);
  left.MoveTailTo(2, right);
  leftModel.MoveTailTo(2, rightModel);
  right.MoveHeadTo(1, left);
  rightModel.MoveHeadTo(1, leftModel);
  left.MoveTailToFront(1, right);
  leftModel.MoveTailToFront(1, rightModel);
  EXPECT_TRUE(left.SameContent(leftModel));
  EXPECT_TRUE(right.SameContent(rightModel));
}

INSTANTIATE_TEST_SUITE_P(Pages, PackedPageTest, ::testing::ValuesIn(kPageCases),
                         [](const auto& info) { return std::string(info.param.Name); });
INSTANTIATE_TEST_SUITE_P(Pages, PackedPageEditTest, ::testing::ValuesIn(CasesWithAtLeast(1)),
                         [](const auto& info) { return std::string(info.param.Name); });
INSTANTIATE_TEST_SUITE_P(Pages, PackedPageMoveTest, ::testing::ValuesIn(CasesWithAtLeast(2)),
                         [](const auto& info) { return std::string(info.param.Name); });

// The entry area is checked before a page is kept packed, as when it is unpacked.
TEST(PackedPageRefusalTest, EntryAreasThatCannotBeReadAreRefused) {
  struct TCase {
    const char* Name;
    uint8_t PageType;
    uint16_t Count;
  };
  const TCase cases[] = {
      {"TooManyLeafEntries", tarn::kPageLeaf, 4083 / 10 + 1},
      {"TooManyInnerEntries", tarn::kPageInner, 4083 / 14 + 1},
      {"UnknownPageType", 4, 1},
  };
  for (const TCase& c : cases) {
    auto image = std::make_shared<Bytes>(tarn::kIndexPageSize, 0);
    (*image)[0] = c.PageType;
    tarn::PutU16(image->data() + 1, c.Count);
    tarn::TPage page;
    page.Setup(6, false, 0);
    EXPECT_NE(page.Adopt(image), nullptr) << c.Name;
    EXPECT_FALSE(page.Packed()) << c.Name;
  }
}

}  // namespace
}  // namespace tarntest
