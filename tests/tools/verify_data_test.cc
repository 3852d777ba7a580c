// The data file checker of `tarn verify` on tables of the independent writers: sound ones, and
// ones with each kind of damage to the free chain, the record headers and the BLOB references.
#include "tools/tarn/verify_data.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "tests/engine/blob/blob_format_writer.h"
#include "tests/support/table_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;
namespace tw = tarntest;

// Builds the two cells in the order of the fields in TChainTable: Pages first, then Notes, which
// stays null unless a reference is passed.
std::vector<tw::Cell> Row(int32_t pages, tw::Cell notes = tw::Null()) { return {tw::I32(pages), notes}; }

// Six slots: 1, 3 and 5 live (1 and 3 with notes), 2, 4 and 6 deleted and chained 6 -> 4 -> 2.
struct TChainTable {
  // Outside this struct, spec and blobs must agree: a reference put into a cell counts as sound
  // only if blobs holds a chain at that block with the matching owner.
  tw::TableSpec spec;
  tarntest::TBlobFormatWriter blobs{64};

  TChainTable() {
    spec.blobBlockSize = 64;
    spec.fields = {tw::IntegerField("Pages"), tw::TypedField("Notes", tw::kFtBlob, tw::kStMemo)};
    // The second argument is the owner stored with the chain; it matches the record that refers to
    // it, 1 and 3, which the ownership check relies on.
    uint32_t first = blobs.AddChain(std::vector<uint8_t>(100, 'x'), 1);
    uint32_t third = blobs.AddChain(std::vector<uint8_t>(10, 'y'), 3);
    // After the cells come the status (0 live, 1 deleted), the RecordLink and the RecordID. Live
    // rows carry link -1, and link 0 on row 2 ends the chain.
    spec.rows = {{Row(1, tw::Blob(first)), 0, -1, 1}, {Row(2), 1, 0, 2}, {Row(3, tw::Blob(third)), 0, -1, 3},
                 {Row(4), 1, 2, 4},                   {Row(5), 0, -1, 5}, {Row(6), 1, 4, 6}};
    spec.firstFreeRecord = 6;
  }
};

class VerifyDataTest : public testing::Test {
 protected:
  // Writes both files into the temporary directory, opens the table read-only through the engine
  // and returns what VerifyDataFile finds. The const reference lets a test pass a temporary; the
  // cast is there to call Bytes() on it, and the tests pass objects that are not const themselves.
  TDataCheckResult Check(const TChainTable& table, bool freeChainKept = true) {
    tw::WriteDataFile(dir_.File("T.DAT"), table.spec);
    tarntest::WriteFileBytes(dir_.File("T.BLB"), const_cast<TChainTable&>(table).blobs.Bytes());
    TDataFile file;
    file.SetFileName(dir_.File("T.DAT"));
    file.SetReadOnly(true);
    file.OpenTable();
    return VerifyDataFile(file, freeChainKept);
  }

  // Declared before dir_, so it is constructed first and destroyed last; the TDataFile inside
  // Check lives and dies within its lifetime.
  TEngineScope engine_;
  tarntest::TempDir dir_;
};

TEST_F(VerifyDataTest, SoundTable) {
  TDataCheckResult r = Check(TChainTable());
  EXPECT_EQ(r.Problems, std::vector<std::string>());
  EXPECT_EQ(r.Slots, 6);
  EXPECT_EQ(r.LiveRecords, 3);
  EXPECT_EQ(r.DeletedRecords, 3);
  EXPECT_EQ(r.FreeChainLength, 3);
  EXPECT_EQ(r.BlobReferences, 2u);
  ASSERT_TRUE(r.Blob.has_value());
  EXPECT_EQ(r.Blob->Chains, 2u);
  // 100 bytes of notes for record 1 plus 10 for record 3.
  EXPECT_EQ(r.Blob->BlobBytes, 110u);
}

TEST_F(VerifyDataTest, DamageIsReported) {
  // Takes the 1-based record number used in the messages, so row(t, 5) is spec.rows[4], and
  // returns a reference so that a case edits the table in place.
  auto row = [](TChainTable& t, int n) -> tw::RowSpec& { return t.spec.rows[static_cast<size_t>(n - 1)]; };
  // A broken link ends the walk, so deleted slots behind it are reported too: with 4 -> 7 the walk
  // sees 6 and 4, and record 2 is left over. The loop 6 -> 4 -> 2 -> 6 has visited all three and
  // gives one problem. With LastRecordID 4, deleted record 6 is not reported although its RecordID
  // is 6.
  const struct {
    const char* name;
    std::function<void(TChainTable&)> spoil;
    // Compared as a whole vector, so the wording, the number and the order of the problems all
    // matter.
    std::vector<std::string> problems;
  } cases[] = {
      {"loop", [&](TChainTable& t) { row(t, 2).link = 6; },
       {"free chain: the RecordLink of record 2 leads back to record 6 (a loop)"}},
      {"link out of range", [&](TChainTable& t) { row(t, 4).link = 7; },
       {"free chain: the RecordLink of record 4 is 7, outside 1 .. 6",
        "deleted record 2 is not on the free chain"}},
      {"head out of range", [](TChainTable& t) { t.spec.firstFreeRecord = -1; },
       {"free chain: FirstFreeRecord is -1, outside 1 .. 6", "deleted record 2 is not on the free chain",
        "deleted record 4 is not on the free chain", "deleted record 6 is not on the free chain"}},
      {"deleted slot missing", [&](TChainTable& t) { row(t, 4).link = 0; },
       {"deleted record 2 is not on the free chain"}},
      {"live record on the chain", [&](TChainTable& t) { row(t, 4).link = 5; },
       {"free chain: the RecordLink of record 4 leads to record 5, which is not deleted",
        "deleted record 2 is not on the free chain"}},
      {"unknown status", [&](TChainTable& t) { row(t, 5).status = 2; },
       {"record 5: RecordStatus 2 is neither 0 nor 1"}},
      {"RecordID twice", [&](TChainTable& t) { row(t, 5).recordID = 1; },
       {"record 5: RecordID 1 is also that of record 1"}},
      {"RecordID above the last", [](TChainTable& t) { t.spec.lastRecordID = 4; },
       {"record 5: RecordID 5 is above LastRecordID 4"}},
      {"null flag without reference", [&](TChainTable& t) { row(t, 5).cells[1] = tw::Raw({0, 0, 0, 0}); },
       {"record 5 field Notes: null flag 1 with BLOB reference 0"}},
      {"negative reference", [&](TChainTable& t) { row(t, 5).cells[1] = tw::Raw({0xFF, 0xFF, 0xFF, 0xFF}); },
       {"record 5 field Notes: negative BLOB reference -1"}},
      {"BLOB of two records", [&](TChainTable& t) { row(t, 5).cells[1] = row(t, 3).cells[1]; },
       {"BLOB file: BLOB of record 5 field 2, block 704: already used by a chain"}},
      {"BLOB owned by another record",
       [&](TChainTable& t) { row(t, 5).cells[1] = tw::Blob(t.blobs.AddChain({1, 2, 3}, 9)); },
       {"BLOB file: BLOB of record 5 field 2, block 768: owned by record 9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh table for each case keeps one case's damage out of the next.
    TChainTable table;
    c.spoil(table);
    EXPECT_EQ(Check(table).Problems, c.problems);
  }
}

// A table without a primary index never reuses slots, so its deleted slots need not be chained.
TEST_F(VerifyDataTest, UnkeptFreeChainMayMissDeletedSlots) {
  TChainTable table;
  // Head 0 means an empty chain, not an out-of-range head. Records 2, 4 and 6 are still deleted,
  // which gives the three problems when the chain is expected to be kept.
  table.spec.firstFreeRecord = 0;
  EXPECT_EQ(Check(table, false).Problems, std::vector<std::string>());
  EXPECT_EQ(Check(table, true).Problems.size(), 3u);
}

}  // namespace
