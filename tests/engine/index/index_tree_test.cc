// B+-tree operations on real index files: splits, merges, root changes, compressed leaves,
// and randomised runs checked against a model and the file checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/index/index_key.h"
#include "tests/engine/index/index_fixture.h"

namespace tarntest {
namespace {

using tarn::TIndexFile;

// Builds the key of a record whose field 1 holds the value, under the index selected at the time.
// The buffer has the full kKeyBufferSize, not the key's length, so compare such keys through the
// index and not as vectors. The id matters only for an index whose keys end in the record-ID
// suffix.
std::vector<uint8_t> IntKey(TTestTable& table, TIndexFile& index, int32_t value, int32_t id = 1) {
  std::vector<uint8_t> record = table.NewRecord(id);
  table.SetInt(record, 1, value);
  std::vector<uint8_t> key(tarn::kKeyBufferSize);
  index.BuildKey(record.data(), key.data());
  return key;
}

// The field has to exist before the fixture is built on the table, hence the pointer filled in the
// constructor body. The table is declared first so that it outlives the fixture.
struct TIntTable {
  TIntTable() {
    table.AddField(tarn::kTypeInteger);
    fixture = std::make_unique<TIndexFixture>(table);
    // Key length 5 is one leading byte plus the 4-byte integer; the last argument makes the index
    // unique.
    fixture->Index().DefinePrimaryIndex(TTestTable::Definition("", {1}, 5, 1));
    fixture->Index().SelectIndex(0);
  }
  TTestTable table;
  std::unique_ptr<TIndexFixture> fixture;
};

TEST(IndexTreeTest, FirstLeafSplitsAt372KeysIntoTwoHalvesUnderANewRoot) {
  TIntTable t;
  TIndexFile& index = t.fixture->Index();
  for (int32_t v = 1; v <= 371; ++v) index.InsertKey(IntKey(t.table, index, v).data(), v);
  {
    // The inner block gives this pin back before the next insert splits the very page it refers
    // to.
    tarn::TPageRef root = index.GetPage(index.RootOf(0), false);
    EXPECT_EQ(root->PageType, tarn::kPageRootLeaf);
    EXPECT_EQ(root->Count(), 371);
  }
  index.InsertKey(IntKey(t.table, index, 372).data(), 372);
  tarn::TPageRef root = index.GetPage(index.RootOf(0), false);
  ASSERT_EQ(root->PageType, tarn::kPageRootInner);
  ASSERT_EQ(root->Count(), 2);
  // An inner entry's Count is the number of keys below it, so both halves together must give 372
  // again.
  EXPECT_EQ(root->Entry(1).Count, 186);
  EXPECT_EQ(root->Entry(2).Count, 186);
  tarn::TPageRef left = index.GetPage(root->Entry(1).Value, false);
  tarn::TPageRef right = index.GetPage(root->Entry(2).Value, false);
  EXPECT_EQ(left->PageType, tarn::kPageLeaf);
  EXPECT_EQ(left->Count(), 186);
  EXPECT_EQ(right->Count(), 186);
  EXPECT_EQ(left->Right, right->Offset);
  EXPECT_EQ(right->Left, left->Offset);
  // Keys 1 to 186 stay on the left, so the right leaf starts at 187. The integer begins at byte 1
  // of the key.
  EXPECT_EQ(tarn::GetKeyInt32(right->Key(1) + 1), 187);
  root.Release();
  left.Release();
  right.Release();
  EXPECT_TRUE(t.fixture->Verify().empty());
}

// Deleting the only key leaves root offset 0, which stands for an empty tree, and makes the old
// root page the head of the slot's free chain.
TEST(IndexTreeTest, EmptiedRootGoesToTheFreeChainAndIsReused) {
  TIntTable t;
  TIndexFile& index = t.fixture->Index();
  index.InsertKey(IntKey(t.table, index, 7).data(), 1);
  int32_t page = index.RootOf(0);
  index.DeleteKey(IntKey(t.table, index, 7).data());
  EXPECT_EQ(index.RootOf(0), 0);
  EXPECT_EQ(index.FreeChainOf(0), page);
  EXPECT_TRUE(t.fixture->Verify().empty());
  // An unchanged end offset after the insert proves that the page came from the free chain and the
  // file did not grow.
  int32_t end = index.EndOffset();
  index.InsertKey(IntKey(t.table, index, 8).data(), 2);
  EXPECT_EQ(index.RootOf(0), page);
  EXPECT_EQ(index.FreeChainOf(0), 0);
  EXPECT_EQ(index.EndOffset(), end);
  EXPECT_TRUE(t.fixture->Verify().empty());
}

// 372 keys make two leaves of 186. Deleting 372 down to 280 takes 93 keys from the right one, and
// the remaining 186 + 93 = 279 keys must end up in a single leaf that is now the root.
TEST(IndexTreeTest, RootWithOneChildLeftIsReplacedByThatChild) {
  TIntTable t;
  TIndexFile& index = t.fixture->Index();
  for (int32_t v = 1; v <= 372; ++v) index.InsertKey(IntKey(t.table, index, v).data(), v);
  int32_t oldRoot = index.RootOf(0);
  // Deleting from the right leaf makes it underflow and merge into the left one.
  for (int32_t v = 372; v >= 280; --v) index.DeleteKey(IntKey(t.table, index, v).data());
  ASSERT_NE(index.RootOf(0), oldRoot);
  tarn::TPageRef root = index.GetPage(index.RootOf(0), false);
  EXPECT_EQ(root->PageType, tarn::kPageRootLeaf);
  EXPECT_EQ(root->Count(), 279);
  // The surviving leaf had a right neighbour before the merge; as the root it may keep no sibling
  // links.
  EXPECT_EQ(root->Left, 0);
  EXPECT_EQ(root->Right, 0);
  root.Release();
  EXPECT_TRUE(t.fixture->Verify().empty());
}

TEST(IndexTreeTest, KeyErrorsNameTheIndex) {
  TIntTable t;
  TIndexFile& index = t.fixture->Index();
  index.InsertKey(IntKey(t.table, index, 1).data(), 1);
  EXPECT_EQ(EngineErrorOf([&] { index.CheckDuplicateKey(IntKey(t.table, index, 1).data()); }),
            tarn::errDuplicateKey);
  // The context text belongs to the latest error, so it is read before the next call fails. The
  // primary index was defined with an empty name and still reports this one.
  EXPECT_EQ(tarn::GetErrorContextText(2), "Primary");
  EXPECT_EQ(EngineErrorOf([&] { index.DeleteKey(IntKey(t.table, index, 2).data()); }),
            tarn::errKeyNotFound);
  EXPECT_EQ(EngineErrorOf([&] {
              index.ReplaceKey(IntKey(t.table, index, 2).data(), IntKey(t.table, index, 3).data(),
                               1);
            }),
            tarn::errKeyNotFound);
  // Record number 9 differs from the stored 1, which shows that the key alone decides what a
  // duplicate is.
  EXPECT_EQ(EngineErrorOf([&] { index.InsertKey(IntKey(t.table, index, 1).data(), 9); }),
            tarn::errDuplicateKey);
  // The refused calls must leave the tree as it was: key 1 still there, and key 3 not inserted by
  // the failed replace.
  EXPECT_TRUE(index.KeyExists(IntKey(t.table, index, 1).data()));
  EXPECT_FALSE(index.KeyExists(IntKey(t.table, index, 3).data()));
  EXPECT_TRUE(t.fixture->Verify().empty());
}

// Each reference adds a pin, even to a page that is already pinned, so 64 references to the one
// root page reach the limit.
TEST(IndexTreeTest, SixtyFifthPinRaises8965) {
  TIntTable t;
  TIndexFile& index = t.fixture->Index();
  index.InsertKey(IntKey(t.table, index, 1).data(), 1);
  std::vector<tarn::TPageRef> pins;
  for (int i = 0; i < 64; ++i) pins.push_back(index.GetPage(index.RootOf(0), false));
  EXPECT_EQ(pins.back()->Pins, 64);
  EXPECT_EQ(EngineErrorOf([&] { index.GetPage(index.RootOf(0), false); }),
            tarn::errIndexBuffersCorrupt);
  pins.clear();
  index.ClearPagePins();
}

TEST(IndexTreeTest, CompressedLeafSplitsByBytesBelowAnyCountLimit) {
  // Keys of 250 random bytes hardly compress: about 15 fit a leaf, far below any count limit.
  TTestTable table;
  table.AddField(tarn::kTypeBytes, 250);
  TIndexFixture fixture(table);
  TIndexFile& index = fixture.Index();
  index.DefinePrimaryIndex(TTestTable::Definition("", {1}, 251, 1, 0, tarn::kCompressBoth));
  std::mt19937 random(5);
  int inserted = 0;
  // The offset test comes first because an empty tree has no root page to fetch. The loop ends
  // with the insert that turns the root leaf into an inner page.
  while (index.RootOf(0) == 0 || index.GetPage(index.RootOf(0), false)->IsLeaf()) {
    std::vector<uint8_t> record = table.NewRecord(++inserted);
    std::vector<uint8_t> bytes(250);
    // Setting the lowest bit keeps every byte nonzero, so the key has no trailing zeros for
    // compression to leave out.
    for (auto& b : bytes) b = static_cast<uint8_t>(random() | 1);
    table.SetBytes(record, 1, bytes);
    std::vector<uint8_t> key(tarn::kKeyBufferSize);
    index.BuildKey(record.data(), key.data());
    index.InsertKey(key.data(), inserted);
    index.ClearPagePins();
  }
  index.ClearPagePins();
  // A 251-byte key and a 4-byte record number take 255 bytes, and 16 of them already 4080, so the
  // split must come well before 20 inserts.
  EXPECT_LT(inserted, 20);
  tarn::TPageRef root = index.GetPage(index.RootOf(0), false);
  for (int i = 1; i <= root->Count(); ++i) {
    tarn::TPageRef leaf = index.GetPage(root->Entry(i).Value, false);
    // A split by bytes has to leave both halves within the entry area and neither of them empty.
    EXPECT_LE(leaf->Used, tarn::kPageEntryArea);
    EXPECT_GT(leaf->Used, 0);
  }
  root.Release();
  EXPECT_TRUE(fixture.Verify().empty());
}

TEST(IndexTreeTest, NoPageIsTakenBeyondTheSizeLimit) {
  TIntTable t;
  // The header must be on disk and the file closed before its bytes are edited from outside;
  // OpenFile then reads the changed end offset.
  t.fixture->Index().WriteHeader(true);
  t.fixture->Index().CloseFile();
  std::vector<uint8_t> bytes = ReadFileBytes(t.fixture->Path());
  // 488282 * 4096 is 2,000,003,072, which still fits a signed 32-bit integer; the page before it
  // starts at 1,999,998,976. Only the header claims this size, the file itself stays small.
  tarn::PutI32(bytes.data() + tarn::kHdrEndOffset, 488282 * 4096);  // the first page above 2e9
  WriteFileBytes(t.fixture->Path(), bytes);
  TIndexFile& index = t.fixture->Index();
  index.OpenFile();
  EXPECT_EQ(EngineErrorOf([&] { index.InsertKey(IntKey(t.table, index, 1).data(), 1); }),
            tarn::errFileFull);
  // The first insert needs a page for the root. When it is refused, the tree must remain empty and
  // not point at a page that was never made.
  EXPECT_EQ(index.RootOf(0), 0);
}

// --- randomised runs ---------------------------------------------------------------------

struct TTreeCase {
  const char* Name;
  // Field numbers of TRandomTable, counted from 1, in key order.
  std::vector<uint16_t> Fields;
  // When false, keys get the record-ID suffix, so records with equal fields still have different
  // keys.
  bool Unique;
  uint8_t Descending;
  std::vector<uint8_t> FieldDescending;  // per field position, used when Descending is 0
  bool CaseInsensitive;
};

// The table of every randomised run: integer, short string, smallint, float, long strings.
struct TRandomTable {
  explicit TRandomTable(bool enciphered) {
    // Set before the index fixture is created on this table, as the members of TModelRun are
    // ordered.
    table.SetEncrypted(enciphered);
    table.AddField(tarn::kTypeInteger);
    table.AddField(tarn::kTypeString, 12);
    table.AddField(tarn::kTypeSmallint);
    table.AddField(tarn::kTypeFloat);
    for (int i = 0; i < 4; ++i) table.AddField(tarn::kTypeString, 254);
  }

  // Few letters in both cases and short lengths make duplicates, shared prefixes and case-only
  // differences common. All draws come from the run's one generator, so adding or moving a draw
  // changes every later step of a seeded run.
  std::vector<uint8_t> RandomRecord(std::mt19937& random, int32_t id) {
    std::vector<uint8_t> record = table.NewRecord(id);
    auto text = [&random](int maxLength) {
      static const char kLetters[] = "aAbBcC";
      std::string s(random() % (maxLength + 1), 'x');
      for (char& c : s) c = kLetters[random() % 6];
      return s;
    };
    table.SetInt(record, 1, static_cast<int32_t>(random() % 100000) - 50000);
    // The cast comes before the subtraction because the generator's values are unsigned; the range
    // is -50000 to 49999.
    table.SetString(record, 2, text(6));
    // Here the unsigned subtraction wraps and the cast brings it back: 10 - 25 becomes -15. The
    // range is -25 to 24.
    table.SetSmallint(record, 3, static_cast<int16_t>(random() % 50 - 25));
    // One record in eight keeps the field as NewRecord zeroed it. The others get multiples of 1/8,
    // which a double holds exactly.
    if (random() % 8 != 0)
      table.SetDouble(record, 4, (static_cast<double>(random() % 2000) - 1000) / 8);
    // At most 6 of 254 characters are used, so these keys are long but carry little content.
    for (int f = 5; f <= 8; ++f)
      table.SetString(record, f, text(4) + std::string(random() % 3, 'z'));
    return record;
  }

  TTestTable table;
};

// Drives one secondary index and a model of it side by side: records_ lets a step pick a random
// victim, keys_ answers whether a key is held. Both must change together with the index, or later
// steps expect the wrong outcome.
class TModelRun {
 public:
  TModelRun(const TTreeCase& c, uint8_t compression, uint32_t seed, bool enciphered = false)
      : random_(seed), data_(enciphered), fixture_(data_.table) {
    TIndexFile& index = fixture_.Index();
    // The primary index takes slot 0 and stays empty; the tested one is slot 1, selected below.
    index.DefinePrimaryIndex(TTestTable::Definition("", {1}, 5, 1));
    uint16_t length = data_.table.KeyLengthOf(c.Fields, !c.Unique);
    tarn::TIndexDescriptor d = TTestTable::Definition("Tested", c.Fields, length, c.Unique ? 1 : 0,
                                                      c.Descending, compression);
    d.CaseInsensitive = c.CaseInsensitive ? 1 : 0;
    // Per-field directions apply only without the index-wide one. {0, 1, 0} over fields 2, 3, 4
    // makes field 3 alone descend.
    if (!c.Descending) {
      d.FieldDescending.fill(0);
      for (size_t i = 0; i < c.FieldDescending.size(); ++i)
        d.FieldDescending[i] = c.FieldDescending[i];
    }
    index.AddSecondaryIndex(d);
    index.SelectIndex(1);
    layout_ = &index.CurrentKeys();
    // The smallest cache: pages are recycled and dirty ones written all the time.
    index.SetPageCacheBytes(0);
  }

  // One random insert, delete or replace; the model follows what the index accepted.
  void Step(int insertPercent = 50) {
    TIndexFile& index = fixture_.Index();
    int action = static_cast<int>(random_() % 100);
    if (records_.empty() || action < insertPercent) {
      std::vector<uint8_t> key = KeyOf(data_.RandomRecord(random_, ++lastID_));
      if (keys_.count(key) != 0) {
        EXPECT_EQ(EngineErrorOf([&] { index.CheckDuplicateKey(key.data()); }),
                  tarn::errDuplicateKey);
      } else {
        index.CheckDuplicateKey(key.data());
        index.InsertKey(key.data(), lastID_);
        records_.push_back({key, lastID_});
        keys_.insert(key);
      }
    } else {
      size_t victim = random_() % records_.size();
      // Of the steps that don't insert, about three fifths delete and the rest replace. At 50
      // percent inserts, actions 50 to 79 delete and 80 to 99 replace; at 85, 85 to 93 delete and
      // 94 to 99 replace.
      if (action < 100 - (100 - insertPercent) * 2 / 5) {
        index.DeleteKey(records_[victim].Key.data());
        keys_.erase(records_[victim].Key);
        // The last record fills the gap, as the order of records_ doesn't matter. The key must
        // have left keys_ before this overwrites it.
        records_[victim] = records_.back();
        records_.pop_back();
      } else {
        // The record keeps its number, so a record-ID suffix stays the same and only the fields
        // change.
        std::vector<uint8_t> key =
            KeyOf(data_.RandomRecord(random_, records_[victim].RecordNumber));
        // A new key that is already held, the record's own included, is skipped, since the index
        // would refuse a duplicate.
        if (keys_.count(key) == 0) {
          index.ReplaceKey(records_[victim].Key.data(), key.data(), records_[victim].RecordNumber);
          keys_.erase(records_[victim].Key);
          keys_.insert(key);
          records_[victim].Key = key;
        }
      }
    }
    // No pin is carried into the next step, so the tiny cache is free to recycle pages.
    index.ClearPagePins();
  }

  void ExpectMatchesModel() {
    std::vector<tarn::TLeafRecord> expected = records_;
    // Held keys are all different in index order, so the sort has exactly one result and the walk
    // can be compared entry by entry.
    std::sort(expected.begin(), expected.end(), [this](const auto& a, const auto& b) {
      return layout_->Compare(a.Key.data(), b.Key.data()) < 0;
    });
    std::vector<tarn::TLeafRecord> walked = fixture_.Walk();
    ASSERT_EQ(walked.size(), expected.size());
    for (size_t i = 0; i < walked.size(); ++i) {
      ASSERT_EQ(walked[i].RecordNumber, expected[i].RecordNumber) << "entry " << i;
      // Compares as many bytes as the model's key has; the walked key may be longer.
      ASSERT_TRUE(
          std::equal(expected[i].Key.begin(), expected[i].Key.end(), walked[i].Key.begin()));
    }
  }

  std::vector<std::string> Verify() { return fixture_.Verify(); }
  // Cache size, selected index and layout pointer are set anew after the file is reopened; keys_
  // compares through layout_, so it must be current before the next step.
  void Reopen() {
    fixture_.Reopen();
    fixture_.Index().SetPageCacheBytes(0);
    fixture_.Index().SelectIndex(1);
    layout_ = &fixture_.Index().CurrentKeys();
  }
  size_t Size() const { return records_.size(); }

 private:
  std::vector<uint8_t> KeyOf(const std::vector<uint8_t>& record) {
    std::vector<uint8_t> key(tarn::kKeyBufferSize);
    fixture_.Index().BuildKey(record.data(), key.data());
    // Cut to the layout's length, so that the model stores only real key bytes.
    key.resize(static_cast<size_t>(layout_->Length()));
    return key;
  }
  // Keys the index holds, in index order (so equal in index order means the same key).
  struct TKeyLess {
    // Points at the run's layout_ member and not at the layout, so the set follows when Reopen
    // replaces it. This ties the set to the address of its TModelRun.
    const tarn::TKeyLayout** layout;
    bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
      return (*layout)->Compare(a.data(), b.data()) < 0;
    }
  };

  std::mt19937 random_;
  TRandomTable data_;
  TIndexFixture fixture_;
  const tarn::TKeyLayout* layout_ = nullptr;
  std::vector<tarn::TLeafRecord> records_;
  std::set<std::vector<uint8_t>, TKeyLess> keys_{TKeyLess{&layout_}};
  int32_t lastID_ = 0;
};

// The position counts: the parameterised tests use indexes 0 to 5 and the enciphered test takes
// entry 4. Names become part of test names, so they must be unique and alphanumeric.
const TTreeCase kTreeCases[] = {
    {"UniqueInteger", {1}, true, 0, {}, false},
    {"NonUniqueSmallint", {3}, false, 0, {}, false},
    {"DescendingStringAndInteger", {2, 1}, false, 1, {}, false},
    {"CaseInsensitiveUniqueString", {2, 3}, true, 0, {}, true},
    {"MultiFieldOneDescending", {2, 3, 4}, false, 0, {0, 1, 0}, false},
    {"ThreeEntriesPerPage", {5, 6, 7, 8}, true, 0, {}, false},
};

// A cache too small for the leaves but large enough for the inner pages keeps the inner pages:
// once they are in, a search reads its leaf at most. Dirty pages recycled on the way still
// reach the file.
TEST(IndexPageCacheTest, UpperLevelsStayWhileLeavesAreRecycled) {
  TTestTable table;
  table.AddField(tarn::kTypeString, 200);
  TIndexFixture fixture(table);
  TIndexFile& index = fixture.Index();
  index.DefinePrimaryIndex(TTestTable::Definition("", {1}, table.KeyLengthOf({1}, false), 1));
  index.SelectIndex(0);
  // 7919 shares no factor with 20000, so n from 0 to 19999 gives each number once, in scattered
  // order: 1 gives 7919, 2 gives 15838, 3 gives 3757.
  auto key = [&](int n) {
    std::vector<uint8_t> record = table.NewRecord(n);
    table.SetString(record, 1, "key " + std::to_string(n * 7919 % 20000));
    std::vector<uint8_t> bytes(tarn::kKeyBufferSize);
    index.BuildKey(record.data(), bytes.data());
    return bytes;
  };
  for (int n = 0; n < 20000; ++n) index.InsertKey(key(n).data(), n + 1);
  fixture.Reopen();
  index.SelectIndex(0);

  std::vector<int32_t> inner;
  std::vector<int32_t> level = {index.RootOf(0)};
  int depth = 0;
  // Walks down level by level from the root and collects the inner pages. A level of leaves adds
  // nothing below, which ends the loop; depth includes the leaf level.
  while (!level.empty()) {
    ++depth;
    std::vector<int32_t> below;
    for (int32_t offset : level) {
      tarn::TPageRef page = index.GetPage(offset, false);
      if (page->IsLeaf()) continue;
      inner.push_back(offset);
      for (int e = 1; e <= page->Count(); ++e) below.push_back(page->Entry(e).Value);
    }
    level = below;
  }
  ASSERT_GE(depth, 3);
  ASSERT_GT(inner.size(), 40u);
  const size_t pages = static_cast<size_t>(index.EndOffset() / tarn::kIndexPageSize);
  // Without many more leaves than inner pages the cache could hold nearly everything, and the read
  // count would prove nothing.
  ASSERT_GT(pages, inner.size() * 4);

  index.SetPageCacheBytes(static_cast<int64_t>(inner.size() + 8) * tarn::kIndexPageSize);
  fixture.Reopen();
  index.SetPageCacheBytes(static_cast<int64_t>(inner.size() + 8) * tarn::kIndexPageSize);
  index.SelectIndex(0);
  std::mt19937 random(5);
  // Warms the cache, so that the inner pages are in before reads are counted.
  for (int n = 0; n < 2000; ++n) ASSERT_TRUE(index.KeyExists(key(n).data()));
  const int64_t readsBefore = index.Statistics().DiskReads;
  for (int n = 0; n < 1000; ++n) {
    ASSERT_TRUE(index.KeyExists(key(static_cast<int>(random() % 20000)).data()));
  }
  // One read per search pays for the leaf alone; inner pages dropped and read again would push the
  // sum above this.
  EXPECT_LE(index.Statistics().DiskReads - readsBefore, 1000);
  // The limit is the larger of the two because the cache may keep kPageCacheSize pages even when
  // fewer are asked for.
  EXPECT_LE(index.CachedPageCount(),
            std::max(inner.size() + 8, static_cast<size_t>(tarn::kPageCacheSize)));

  // Deletes dirty the leaves that the cache must then recycle.
  for (int n = 0; n < 20000; n += 3) index.DeleteKey(key(n).data());
  EXPECT_TRUE(fixture.Verify().empty());
  fixture.Reopen();
  index.SelectIndex(0);
  for (int n = 0; n < 20000; ++n) EXPECT_EQ(index.KeyExists(key(n).data()), n % 3 != 0) << n;
}

// The parameters are an index into kTreeCases and the leaf compression.
class IndexTreeRandomTest : public ::testing::TestWithParam<std::tuple<int, uint8_t>> {};

// Slow mode: the whole file is checked after every operation while a tree of a few levels
// grows (splits) and shrinks again (merges, redistribution, root collapse).
TEST_P(IndexTreeRandomTest, EveryOperationKeepsTheTreeSound) {
  const TTreeCase& c = kTreeCases[std::get<0>(GetParam())];
  TModelRun run(c, std::get<1>(GetParam()), 11);
  // The four-string case has by far the longest keys and reaches several levels with few records,
  // so it gets fewer steps.
  int steps = c.Fields.size() == 4 ? 300 : 1600;
  for (int i = 0; i < steps; ++i) {
    run.Step(i < steps / 2 ? 85 : 15);
    std::vector<std::string> problems = run.Verify();
    // The message is built only on failure, so front() is not called on an empty list.
    ASSERT_TRUE(problems.empty()) << "after step " << i << ": " << problems.front();
  }
  run.ExpectMatchesModel();
}

// Fast mode: many operations, checked at the end and again after reopening the file.
TEST_P(IndexTreeRandomTest, ManyOperationsEndInASoundTree) {
  const TTreeCase& c = kTreeCases[std::get<0>(GetParam())];
  TModelRun run(c, std::get<1>(GetParam()), 23);
  int steps = c.Fields.size() == 4 ? 4000 : 20000;
  for (int i = 0; i < steps; ++i) run.Step();
  // Guards against a run that passes because hardly anything was left in the tree.
  EXPECT_GT(run.Size(), 100u);
  std::vector<std::string> problems = run.Verify();
  ASSERT_TRUE(problems.empty()) << problems.front();
  run.ExpectMatchesModel();
  run.Reopen();
  run.ExpectMatchesModel();
}

// Every page and the header pass through the scrambler on the way to the disk and back.
TEST(IndexTreeEncipheredTest, ManyOperationsOnAnEncipheredTable) {
  TModelRun run(kTreeCases[4], tarn::kCompressBoth, 31, true);
  for (int i = 0; i < 5000; ++i) run.Step();
  std::vector<std::string> problems = run.Verify();
  ASSERT_TRUE(problems.empty()) << problems.front();
  run.Reopen();
  run.ExpectMatchesModel();
}

// Six cases times four compressions. The range doesn't follow kTreeCases, so an added case runs
// only when the 6 is raised too.
INSTANTIATE_TEST_SUITE_P(AllCases, IndexTreeRandomTest,
                         ::testing::Combine(::testing::Range(0, 6), ::testing::Values(0, 1, 2, 3)),
                         [](const auto& info) {
                           // Gives names such as UniqueInteger_Compression0; to_string prints the
                           // uint8_t as a number, not as a character.
                           return std::string(kTreeCases[std::get<0>(info.param)].Name) +
                                  "_Compression" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace tarntest
