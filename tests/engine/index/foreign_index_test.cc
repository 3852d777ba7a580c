// Index files made by the independent writer: read, walked, checked and changed by the engine;
// damaged copies are reported by the checker and end in engine errors, never in a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "engine/base/byte_order.h"
#include "tests/engine/index/index_fixture.h"
#include "tests/engine/index/index_test_writer.h"

namespace tarntest {
namespace {

using Bytes = std::vector<uint8_t>;

// Key bytes written by hand from the key format: presence byte, then the value.
Bytes IntegerKey(int32_t value) {
  // Flipping the sign bit and storing the high byte first makes byte order equal signed order: -1
  // becomes 7F FF FF FF and 0 becomes 80 00 00 00, each after the presence byte.
  uint32_t u = static_cast<uint32_t>(value) ^ 0x80000000u;
  return {1, static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
}

// The 4 value bytes of a signed integer key: the record-ID suffix.
Bytes IdSuffix(int32_t id) {
  Bytes key = IntegerKey(id);
  return Bytes(key.begin() + 1, key.end());
}

// The key has physicalSize + 1 bytes, zero-filled after the text; an empty text leaves even the
// presence byte 0. The text must not be longer than physicalSize, as the copy does not check it.
Bytes StringKey(const std::string& text, int physicalSize) {
  Bytes key(static_cast<size_t>(physicalSize) + 1, 0);
  key[0] = text.empty() ? 0 : 1;
  std::copy(text.begin(), text.end(), key.begin() + 1);
  return key;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Holds record r at position r - 1, deleted ones included, so that record numbers and positions
// stay aligned.
class TRecords : public tarn::TRecordSource {
 public:
  int32_t SlotCount() const override { return static_cast<int32_t>(images.size()); }
  std::vector<uint8_t> ReadRecord(int32_t r) override { return images[static_cast<size_t>(r - 1)]; }
  std::vector<Bytes> images;
};

// A table of integer ID and a 30-character name, its records (every seventh slot deleted) and
// an index file with a primary index on ID, a non-unique index on name and "Sys Deleted".
struct TForeignTable {
  TForeignTable(uint8_t compression, double fill, int maxTrailing, int records = 3000) {
    table.AddField(tarn::kTypeInteger);
    table.AddField(tarn::kTypeString, 30);
    // The key lengths follow from the key builders above: 5 is a presence byte and 4 value bytes,
    // 36 is StringKey's 32 bytes and the 4-byte suffix, and the last 5 is a status byte and the
    // suffix.
    TWrittenIndex primary{0, "", 5, 1, 0, 0, {1}, false, {}, fill};
    TWrittenIndex byName{1, "ByName", 36, 0, 0, compression, {2}, true, {}, fill, maxTrailing, 3};
    TWrittenIndex sysDeleted{31, "Sys Deleted", 5, 0, 0, 0, {}, false, {}, fill};
    int live = 0;
    for (int32_t r = 1; r <= records; ++r) {
      bool deleted = r % 7 == 0;
      Bytes record = table.NewRecord(r, deleted ? 1 : 0);
      // 7919 and 100003 have no common factor, so IDs stay distinct for these record counts, as
      // one key per ID requires. They are also scattered: records 1 and 2 get -42081 and -34162,
      // so key order differs from record order.
      int32_t id = (r * 7919) % 100003 - 50000;
      // Names repeat every 97 * 5 = 485 records: 1 and 486 are both "N1x". The suffix keeps their
      // keys distinct and orders them by record ID.
      std::string name =
          "N" + std::to_string(r % 97) + std::string(static_cast<size_t>(r % 5), 'x');
      table.SetInt(record, 1, id);
      table.SetString(record, 2, name);
      records_.images.push_back(record);
      // Every slot gets an entry here, so this precedes the skip of deleted ones. The status byte
      // leads the key and sorts all live slots before the deleted ones.
      sysDeleted.Entries.push_back(
          {Concat({static_cast<uint8_t>(deleted ? 1 : 0)}, IdSuffix(r)), r});
      if (deleted) continue;
      ++live;
      primary.Entries.push_back({IntegerKey(id), r});
      byName.Entries.push_back({Concat(StringKey(name, 31), IdSuffix(r)), r});
    }
    auto byKey = [](const TWrittenEntry& a, const TWrittenEntry& b) { return a.Key < b.Key; };
    for (TWrittenIndex* index : {&primary, &byName, &sysDeleted})
      std::sort(index->Entries.begin(), index->Entries.end(), byKey);
    // The count covers live records only: 3000 slots less 428 deleted ones give 2572.
    writer.SetRecordCount(live);
    writer.SetSecondaryCount(1);
    writer.AddIndex(primary);
    writer.AddIndex(byName);
    writer.AddIndex(sysDeleted);
    image = writer.Build();
    expected = {primary.Entries, byName.Entries, sysDeleted.Entries};
  }

  // Writes `bytes` as the index file, opens it and runs every check.
  std::vector<std::string> Check(const Bytes& bytes) {
    // The bytes stay at `path` after the check; the damage test relies on this when it opens the
    // file again.
    WriteFileBytes(path, bytes);
    tarn::TIndexFile index(table);
    index.SetFileName(path);
    index.SetReadOnly(true);
    index.OpenFile();
    tarn::TIndexVerifier verifier(index);
    verifier.CheckHeader();
    verifier.CheckDescriptors();
    verifier.CheckTrees();
    verifier.CheckFreeChains();
    verifier.CheckRecords(records_);
    return verifier.Problems();
  }

  // Levels[0] holds the root and Levels.back() the leaves, as file offsets. The slot must be 0, 1
  // or 31, since the search result is dereferenced directly.
  const TWrittenTree& Tree(int slot) const {
    return *std::find_if(writer.Trees().begin(), writer.Trees().end(),
                         [slot](const auto& t) { return t.Slot == slot; });
  }

  tarn::TEngineScope engine;
  TempDir dir;
  std::string path = dir.File("FOREIGN.IDX");
  TTestTable table;
  TRecords records_;
  TIndexFileWriter writer;
  Bytes image;
  // Positions 0, 1 and 2 belong to slots 0, 1 and 31.
  std::vector<std::vector<TWrittenEntry>> expected;
};

struct TLayoutCase {
  // Compression and MaxTrailing reach only the ByName index. The primary index is uncompressed, so
  // its entries have a fixed size.
  uint8_t Compression;
  double Fill;
  int MaxTrailing;
};

class ForeignIndexTest : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(ForeignIndexTest, WrittenTreesAreReadWalkedAndChecked) {
  TForeignTable t(GetParam().Compression, GetParam().Fill, GetParam().MaxTrailing);
  std::vector<std::string> problems = t.Check(t.image);
  EXPECT_TRUE(problems.empty()) << problems.front();
  WriteFileBytes(t.path, t.image);
  tarn::TIndexFile index(t.table);
  index.SetFileName(t.path);
  index.SetExclusive(true);
  index.OpenFile();
  const int slots[] = {0, 1, 31};
  for (size_t i = 0; i < 3; ++i) {
    index.SelectIndex(slots[i]);
    tarn::TLeafWalk walk(index);
    size_t n = 0;
    for (bool ok = walk.First(); ok; ok = walk.Next(), ++n) {
      // Checked before the entry is indexed, so a walk that returns too many keys stops here; one
      // that ends early fails the count after the loop.
      ASSERT_LT(n, t.expected[i].size());
      ASSERT_EQ(walk.RecordNumber(), t.expected[i][n].RecordNumber);
      ASSERT_TRUE(std::equal(t.expected[i][n].Key.begin(), t.expected[i][n].Key.end(), walk.Key()));
    }
    EXPECT_EQ(n, t.expected[i].size());
  }
  // The engine goes on changing the foreign trees soundly: deletions, then new keys that reuse
  // the released pages of the free chain.
  index.SelectIndex(1);
  // Removes every second entry and puts the same keys back with the same record numbers, so the
  // final check can still compare the tree with the unchanged records.
  for (size_t n = 0; n < t.expected[1].size(); n += 2) index.DeleteKey(t.expected[1][n].Key.data());
  for (size_t n = 0; n < t.expected[1].size(); n += 2)
    index.InsertKey(t.expected[1][n].Key.data(), t.expected[1][n].RecordNumber);
  // Pages and header must reach the disk before the file bytes are read back, or the check would
  // see an outdated state.
  index.FlushPages();
  index.WriteHeader(false);
  index.CloseFile();
  problems = t.Check(ReadFileBytes(t.path));
  EXPECT_TRUE(problems.empty()) << problems.front();
}

INSTANTIATE_TEST_SUITE_P(Layouts, ForeignIndexTest,
                         ::testing::Values(TLayoutCase{0, 1.0, 255}, TLayoutCase{0, 0.5, 255},
                                           TLayoutCase{1, 0.8, 255}, TLayoutCase{2, 1.0, 7},
                                           TLayoutCase{3, 0.6, 255}, TLayoutCase{3, 1.0, 3}));

// --- damaged files -------------------------------------------------------------------------

struct TDamage {
  const char* Name;
  std::function<void(Bytes&, const TForeignTable&)> Apply;
  const char* Finding;  // a part of the problem text the checker must report
};

// The damages below use this page layout: type at byte 0, left link at 3, right link at 7, used
// bytes at 11, entries from 13. In the primary index a leaf entry is a 5-byte key and a 4-byte
// record number, 9 in all; an inner entry is key, child offset and subtree count, 13 in all.
uint8_t* PageAt(Bytes& file, int32_t offset) { return file.data() + offset; }

const TDamage kDamages[] = {
    {"WrongSubtreeCount",
     [](Bytes& f, const TForeignTable& t) {
       uint8_t* root = PageAt(f, t.Tree(0).Levels[0][0]);
       tarn::PutI32(root + 13 + 5 + 4, tarn::GetI32(root + 13 + 5 + 4) + 1);
     },
     "its subtree holds"},
    {"BrokenLeftLink",
     [](Bytes& f, const TForeignTable& t) {
       tarn::PutI32(PageAt(f, t.Tree(0).Levels.back()[2]) + 3, 0);
     },
     "left link"},
    {"BrokenRightLink",
     [](Bytes& f, const TForeignTable& t) {
       // The first leaf now points to the fourth and skips two.
       tarn::PutI32(PageAt(f, t.Tree(1).Levels.back()[0]) + 7, t.Tree(1).Levels.back()[3]);
     },
     "right link"},
    {"PageUsedTwice",
     [](Bytes& f, const TForeignTable& t) {
       uint8_t* root = PageAt(f, t.Tree(0).Levels[0][0]);
       // The second root entry gets the first entry's child, so that page is reached twice.
       tarn::PutI32(root + 13 + 13 + 5, tarn::GetI32(root + 13 + 5));
     },
     "used twice"},
    {"KeysOutOfOrder",
     [](Bytes& f, const TForeignTable& t) {
       uint8_t* leaf = PageAt(f, t.Tree(0).Levels.back()[1]);
       // Swaps only the 5 key bytes of the fourth and fifth entries; their record numbers stay in
       // place.
       std::swap_ranges(leaf + 13 + 9 * 3, leaf + 13 + 9 * 3 + 5, leaf + 13 + 9 * 4);
     },
     "ascending order"},
    {"InnerKeyNotSmallest",
     [](Bytes& f, const TForeignTable& t) { PageAt(f, t.Tree(0).Levels[0][0])[13 + 13 + 4] ^= 1; },
     "not the smallest key"},
    {"FreeChainCycle",
     [](Bytes& f, const TForeignTable&) {
       int32_t head = tarn::GetI32(f.data() + 14 + 120 + 90);
       // Links the chain's second page back to its head, which needs a chain of at least two
       // pages.
       tarn::PutI32(PageAt(f, tarn::GetI32(PageAt(f, head) + 7)) + 7, head);
     },
     "used twice"},
    {"FreeChainIntoTree",
     [](Bytes& f, const TForeignTable& t) {
       tarn::PutI32(f.data() + 14 + 120 + 90, t.Tree(0).Levels.back()[0]);
     },
     "used twice"},
    {"BadPageType",
     [](Bytes& f, const TForeignTable& t) { PageAt(f, t.Tree(1).Levels.back()[0])[0] = 9; },
     "page type"},
    {"UsedBytesWrong",
     [](Bytes& f, const TForeignTable& t) {
       uint8_t* leaf = PageAt(f, t.Tree(1).Levels.back()[0]);
       tarn::PutU16(leaf + 11, static_cast<uint16_t>(tarn::GetU16(leaf + 11) - 1));
     },
     "used bytes"},
    {"CompressedCountsBeyondTheKey",
     [](Bytes& f, const TForeignTable& t) {
       uint8_t* leaf = PageAt(f, t.Tree(1).Levels.back()[0]);
       // Under compression 3 an entry starts with its leading and trailing counts; 200 exceeds the
       // 36-byte key.
       leaf[13] = 200;
       leaf[14] = 200;
     },
     "page"},
    {"RecordNumberSwapped",
     [](Bytes& f, const TForeignTable& t) {
       uint8_t* leaf = PageAt(f, t.Tree(0).Levels.back()[0]);
       // The first entry takes the second's record number, so one record has two keys.
       tarn::PutI32(leaf + 13 + 5, tarn::GetI32(leaf + 13 + 9 + 5));
     },
     "more than one key"},
    {"RecordCountWrong", [](Bytes& f, const TForeignTable&) { tarn::PutI32(f.data() + 3974, 5); },
     "record count"},
    {"RootBeyondTheFile",
     [](Bytes& f, const TForeignTable&) { tarn::PutI32(f.data() + 14 + 86, 1 << 30); },
     "is not a page"},
    {"TreeCycle",
     [](Bytes& f, const TForeignTable& t) {
       uint8_t* inner = PageAt(f, t.Tree(1).Levels[1][0]);
       // The first child, stored after the 36-byte key, becomes the root, so going down leads back
       // to the top.
       tarn::PutI32(inner + 13 + 36, t.Tree(1).Levels[0][0]);
     },
     "used twice"},
};

class DamagedIndexTest : public ::testing::TestWithParam<TDamage> {};

TEST_P(DamagedIndexTest, CheckerReportsTheDamageAndTheEngineRaisesNoWorseThanAnError) {
  // The low fill spreads 1500 records over enough pages for deep trees. The damages need them: the
  // primary root must be an inner page, and TreeCycle needs an inner page below the ByName root,
  // hence three levels.
  TForeignTable t(3, 0.05, 255, 1500);
  ASSERT_GE(t.Tree(0).Levels.size(), 2u);
  ASSERT_GE(t.Tree(1).Levels.size(), 3u);
  Bytes damaged = t.image;
  GetParam().Apply(damaged, t);
  std::vector<std::string> problems = t.Check(damaged);
  ASSERT_FALSE(problems.empty());
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  // One damage can cause several findings, so the expected text may be in any of them.
  EXPECT_NE(all.find(GetParam().Finding), std::string::npos) << all;
  // Walking and changing the damaged file may fail, but only with an engine error.
  tarn::TIndexFile index(t.table);
  index.SetFileName(t.path);
  index.SetExclusive(true);
  index.OpenFile();
  for (int slot : {0, 1, 31}) {
    index.SelectIndex(slot);
    // The try block is inside the loop, so an error in one index does not keep the others from
    // being exercised.
    try {
      tarn::TLeafWalk walk(index);
      for (bool ok = walk.First(); ok; ok = walk.Next()) {
      }
      for (size_t n = 0; n < t.expected[static_cast<size_t>(slot == 31 ? 2 : slot)].size(); n += 3)
        index.DeleteKey(t.expected[static_cast<size_t>(slot == 31 ? 2 : slot)][n].Key.data());
    } catch (const tarn::ETarnEngineError& e) {
      EXPECT_TRUE(e.Code() == tarn::errIndexBuffersCorrupt || e.Code() == tarn::errKeyNotFound ||
                  e.Code() == tarn::errReadFailed)
          << e.what();
    }
    index.ClearPagePins();
  }
  // Nothing is flushed in this test; pages changed on the damaged trees are dropped.
  index.DiscardPages();
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedIndexTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tarntest
