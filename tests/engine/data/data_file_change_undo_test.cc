// A change refused half-way (a duplicate key in a unique secondary index, a key missing from a
// damaged secondary index) after earlier keys of the same change had moved: it leaves nothing
// behind, and the changes made before it stay, also those of an exclusive table still waiting
// for their flush point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "engine/data/field_value.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;

using tarntest::ErrorOf;
using tarntest::Field;
using tarntest::Index;

constexpr int kName = 1, kCode = 2, kGroup = 3;
constexpr int kBaseRecords = 300;
// Record 260 lost its "ByGroup" key: the damage the missing-key refusals meet.
constexpr int32_t kDamagedRecord = 260;
constexpr int kByGroup = 2;

std::vector<uint8_t> Image(TDataFile& table, const std::string& name, int64_t code, int64_t group) {
  std::vector<uint8_t> image;
  table.InitRecord(image);
  WriteFieldValue(table.GetFieldDescriptor(kName), image, name);
  WriteFieldValue(table.GetFieldDescriptor(kCode), image, code);
  WriteFieldValue(table.GetFieldDescriptor(kGroup), image, group);
  return image;
}

void Update(TDataFile& table, int32_t recordNumber, const std::string& name, int64_t code,
            int64_t group) {
  std::vector<uint8_t> image = Image(table, name, code, group);
  table.UpdateRecord(recordNumber, image, true);
}

void Append(TDataFile& table, const std::string& name, int64_t code, int64_t group) {
  std::vector<uint8_t> image = Image(table, name, code, group);
  table.AppendRecord(image);
}

// Appends, updates that move every key and deletes, none of them on the damaged record.
void EarlierChanges(TDataFile& table) {
  for (int j = 0; j < 10; ++j) {
    Append(table, "new" + std::to_string(100 + j), 1000 + j, j % 3);
    Update(table, 3 + 7 * j, "upd" + std::to_string(100 + j), 2000 + j, 50);
    table.DeleteRecord(105 + 11 * j);
  }
}

void LaterChange(TDataFile& table) { Append(table, "later", 3000, 1); }

struct TRefusal {
  const char* Name;
  std::function<void(TDataFile&)> Change;
  uint16_t Code;
};

// Each moves the primary key (and, but for the append, the "ByCode" key) before it is refused.
const std::vector<TRefusal>& Refusals() {
  static const std::vector<TRefusal> refusals = {
      {"append with a code another record holds",
       [](TDataFile& t) { Append(t, "aaa-first", 5, 1); }, errDuplicateKey},
      {"update to a code another record holds",
       [](TDataFile& t) { Update(t, 250, "aaa-moved", 6, 2); }, errDuplicateKey},
      {"delete of a record whose group key is missing",
       [](TDataFile& t) { t.DeleteRecord(kDamagedRecord); }, errKeyNotFound},
      {"update of a record whose old group key is missing",
       [](TDataFile& t) { Update(t, kDamagedRecord, "aaa-damaged", 4000, 6); }, errKeyNotFound},
  };
  return refusals;
}

// Items: Name (string 20, the primary index), Code (integer, unique "ByCode"), Group (integer,
// "ByGroup"). Enough records for trees of two levels.
class ChangeUndoTest : public testing::Test {
 protected:
  void SetUp() override {
    TDataFile table;
    table.SetFileName(dir_.File("Base.DAT"));
    table.SetExclusive(true);
    table.CreateTableFiles({Field("Name", kTypeString, 20), Field("Code", kTypeInteger), Field("Group", kTypeInteger)},
                           {Index("", {kName}), Index("ByCode", {kCode}, 1), Index("ByGroup", {kGroup})}, {});
    for (int r = 1; r <= kBaseRecords; ++r) {
      char name[16];
      std::snprintf(name, sizeof name, "item%04d", r);
      Append(table, name, r, r % 7);
    }
    table.IndexFile().SelectIndex(kByGroup);
    std::vector<uint8_t> key(kKeyBufferSize);
    table.IndexFile().BuildKey(table.ReadRecord(kDamagedRecord).data(), key.data());
    table.IndexFile().DeleteKey(key.data());
    table.IndexFile().SelectIndex(kPrimaryIndex);
    table.CloseTable();
    base_ = Files("Base");
  }

  std::vector<std::vector<uint8_t>> Files(const std::string& name) const {
    return {tarntest::ReadFileBytes(dir_.File(name + ".DAT")),
            tarntest::ReadFileBytes(dir_.File(name + ".IDX"))};
  }

  // A table of `name` with the base's files, open for changes.
  void OpenCopy(TDataFile& table, const std::string& name, bool exclusive) {
    tarntest::WriteFileBytes(dir_.File(name + ".DAT"), base_[0]);
    tarntest::WriteFileBytes(dir_.File(name + ".IDX"), base_[1]);
    table.SetFileName(dir_.File(name + ".DAT"));
    table.SetExclusive(exclusive);
    table.OpenTable();
  }

  // The files of `name` after the earlier changes and the later one, without the refusal;
  // with `flush`, a flush point between them.
  std::vector<std::vector<uint8_t>> Expected(const std::string& name, bool exclusive, bool flush = false) {
    TDataFile table;
    OpenCopy(table, name, exclusive);
    EarlierChanges(table);
    if (flush) table.FlushBuffers();
    LaterChange(table);
    table.CloseTable();
    return Files(name);
  }

  TEngineScope engine_;
  tarntest::TempDir dir_;
  std::vector<std::vector<uint8_t>> base_;
};

// The time of the last write in the data header is the only byte allowed to differ.
void ExpectSameFiles(std::vector<std::vector<uint8_t>> got, std::vector<std::vector<uint8_t>> expected) {
  ASSERT_EQ(got.size(), expected.size());
  ASSERT_GE(got[0].size(), 35u);
  ASSERT_GE(expected[0].size(), 35u);
  std::fill(got[0].begin() + 27, got[0].begin() + 35, 0);
  std::fill(expected[0].begin() + 27, expected[0].begin() + 35, 0);
  EXPECT_TRUE(got[0] == expected[0]) << "data file differs";
  EXPECT_TRUE(got[1] == expected[1]) << "index file differs";
}

// After the refusal the table takes a later change; closed, its files are those of the same
// changes without the refusal, and reopened it holds the earlier changes.
void ExpectEarlierChangesKept(TDataFile& table) {
  EXPECT_EQ(table.IndexFile().GetRecordCount(), kBaseRecords);
  std::vector<uint8_t> updated = table.ReadRecord(3);
  EXPECT_EQ(std::get<std::string>(ReadFieldValue(table.GetFieldDescriptor(kName), updated)), "upd100");
  EXPECT_EQ(table.ReadRecord(204)[kRecordStatusOffset], 1);  // the last one deleted
}

TEST_F(ChangeUndoTest, ExclusiveTableKeepsUnflushedChangesAndLosesTheRefusedOne) {
  const std::vector<std::vector<uint8_t>> expected = Expected("Expected", true);
  for (const TRefusal& refusal : Refusals()) {
    SCOPED_TRACE(refusal.Name);
    TDataFile table;
    OpenCopy(table, "Items", true);
    EarlierChanges(table);
    EXPECT_EQ(ErrorOf([&] { refusal.Change(table); }), refusal.Code);
    ExpectEarlierChangesKept(table);
    LaterChange(table);
    table.CloseTable();
    ExpectSameFiles(Files("Items"), expected);

    TDataFile reopened;
    reopened.SetFileName(dir_.File("Items.DAT"));
    reopened.SetReadOnly(true);
    reopened.OpenTable();
    EXPECT_EQ(reopened.IndexFile().GetRecordCount(), kBaseRecords + 1);
    std::vector<uint8_t> updated = reopened.ReadRecord(10);
    EXPECT_EQ(std::get<int64_t>(ReadFieldValue(reopened.GetFieldDescriptor(kCode), updated)), 2001);
  }
}

TEST_F(ChangeUndoTest, SharedTableLeavesTheFilesByteForByteAsTheRefusalFoundThem) {
  const std::vector<std::vector<uint8_t>> expected = Expected("Expected", false);
  for (const TRefusal& refusal : Refusals()) {
    SCOPED_TRACE(refusal.Name);
    TDataFile table;
    OpenCopy(table, "Items", false);
    EarlierChanges(table);
    const std::vector<std::vector<uint8_t>> before = Files("Items");
    EXPECT_EQ(ErrorOf([&] { refusal.Change(table); }), refusal.Code);
    EXPECT_TRUE(Files("Items") == before) << "the refused change wrote";
    ExpectEarlierChangesKept(table);
    LaterChange(table);
    table.CloseTable();
    ExpectSameFiles(Files("Items"), expected);
  }
}

// The same refusals right after a flush point, and twice in a row: nothing of the first one
// is written by the second or by the flush after it.
TEST_F(ChangeUndoTest, RefusalsInARowAfterAFlushPointLeaveNothing) {
  const std::vector<std::vector<uint8_t>> expected = Expected("Expected", true, true);
  TDataFile table;
  OpenCopy(table, "Items", true);
  EarlierChanges(table);
  table.FlushBuffers();
  for (const TRefusal& refusal : Refusals()) {
    SCOPED_TRACE(refusal.Name);
    EXPECT_EQ(ErrorOf([&] { refusal.Change(table); }), refusal.Code);
  }
  LaterChange(table);
  table.CloseTable();
  ExpectSameFiles(Files("Items"), expected);
}

}  // namespace

// Refused changes whose first key moved far enough to split and merge pages, on a compressed
// and an uncompressed primary index: each one is taken back exactly, so the table ends as its
// twin that saw only the changes that were made.
TEST(ChangeUndoTreeTest, RefusalsAfterSplitsAndMergesLeaveTheTwinsFilesExactly) {
  TEngineScope engine;
  tarntest::TempDir dir;
  for (uint8_t compression : {kCompressNone, kCompressBoth}) {
    SCOPED_TRACE(testing::Message() << "compression " << int{compression});
    auto run = [&](const std::string& name, bool refusals) {
      TDataFile table;
      table.SetFileName(dir.File(name + ".DAT"));
      table.SetExclusive(true);
      TIndexDescriptor primary = Index("", {kName});
      primary.Compression = compression;
      table.CreateTableFiles({Field("Name", kTypeString, 100), Field("Code", kTypeInteger), Field("Group", kTypeInteger)},
                             {primary, Index("ByCode", {kCode}, 1), Index("ByGroup", {kGroup})}, {});
      uint32_t seed = 7;
      auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
      auto nameOf = [](uint32_t n) { return std::string(60, 'k') + std::to_string(n % 100000); };
      int64_t code = 0;
      // Record 1 keeps its code throughout: the refused changes ask for it.
      Append(table, "sentinel", -1, 0);
      for (int step = 0; step < 1500; ++step) {
        const uint32_t r = next() >> 8;
        const int32_t slots = table.SlotCount();
        const int32_t target = slots == 0 ? 0 : static_cast<int32_t>(r % static_cast<uint32_t>(slots)) + 1;
        const bool live = target > 1 && table.ReadRecord(target)[kRecordStatusOffset] == 0;
        if (refusals && live) {
          // A new name and the code of record 1: refused by "ByCode" after the name moved.
          EXPECT_EQ(ErrorOf([&] { Update(table, target, nameOf(next() >> 8) + "x", -1, 0); }),
                    errDuplicateKey);
          EXPECT_EQ(ErrorOf([&] { Append(table, nameOf(next() >> 8) + "y", -1, 0); }),
                    errDuplicateKey);
        } else if (refusals) {
          next();
          next();
        }
        if (!refusals) {
          next();
          next();
        }
        if (step < 600 || target == 1 || !live || r % 3 == 0) {
          try {
            Append(table, nameOf(r), ++code, r % 5);
          } catch (const ETarnEngineError&) {
          }
        } else if (r % 3 == 1) {
          table.DeleteRecord(target);
        } else {
          try {
            Update(table, target, nameOf(r / 7), ++code, r % 5);
          } catch (const ETarnEngineError&) {
          }
        }
        if (step % 400 == 399) table.FlushBuffers();
      }
      table.CloseTable();
      return std::vector<std::vector<uint8_t>>{tarntest::ReadFileBytes(dir.File(name + ".DAT")),
                                               tarntest::ReadFileBytes(dir.File(name + ".IDX"))};
    };
    ExpectSameFiles(run("Refused", true), run("Plain", false));
  }
}
