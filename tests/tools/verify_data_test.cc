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

// The cells of one record in field order, Pages then Notes; without a second argument Notes is
// null.
std::vector<tw::Cell> Row(int32_t pages, tw::Cell notes = tw::Null()) { return {tw::I32(pages), notes}; }

// Six slots: 1, 3 and 5 live (1 and 3 with notes), 2, 4 and 6 deleted and chained 6 -> 4 -> 2.
struct TChainTable {
  tw::TableSpec spec;
  // The block size must agree with spec.blobBlockSize below, since the table and its BLOB file are
  // written separately.
  tarntest::TBlobFormatWriter blobs{64};

  TChainTable() {
    spec.blobBlockSize = 64;
    spec.fields = {tw::IntegerField("Pages"), tw::TypedField("Notes", tw::kFtBlob, tw::kStMemo)};
    // The second argument is the ID of the record that owns the chain, which the checker compares
    // with the record holding the reference. The returned reference goes into that record's Notes
    // cell.
    uint32_t first = blobs.AddChain(std::vector<uint8_t>(100, 'x'), 1);
    uint32_t third = blobs.AddChain(std::vector<uint8_t>(10, 'y'), 3);
    // After the cells come the status (0 live, 1 deleted), the link and the record ID. A deleted
    // row links to the next free slot, and link 0 ends the chain.
    spec.rows = {{Row(1, tw::Blob(first)), 0, -1, 1}, {Row(2), 1, 0, 2}, {Row(3, tw::Blob(third)), 0, -1, 3},
                 {Row(4), 1, 2, 4},                   {Row(5), 0, -1, 5}, {Row(6), 1, 4, 6}};
    // The chain starts at the slot with the highest number and runs down: 6, 4, 2.
    spec.firstFreeRecord = 6;
  }
};

// Check writes a described table to disk, opens it through the engine and returns the checker's
// findings. Tests that need another table layout or patched bytes do the same steps themselves,
// using the engine scope and folder held here.
class VerifyDataTest : public testing::Test {
 protected:
  // Both files must be on disk before OpenTable. Repeated calls within a test overwrite the same T
  // files, which works because the TDataFile is local and gone when the call returns. The
  // const_cast is there so that Bytes() can be called although the parameter is const, which in
  // turn lets a caller pass a temporary table.
  TDataCheckResult Check(const TChainTable& table, bool freeChainKept = true) {
    tw::WriteDataFile(dir_.File("T.DAT"), table.spec);
    tarntest::WriteFileBytes(dir_.File("T.BLB"), const_cast<TChainTable&>(table).blobs.Bytes());
    TDataFile file;
    file.SetFileName(dir_.File("T.DAT"));
    file.SetReadOnly(true);
    file.OpenTable();
    return VerifyDataFile(file, freeChainKept);
  }

  // Declared first, so it is set up before the folder and torn down after it, and it outlives the
  // TDataFile objects, which are all locals.
  TEngineScope engine_;
  tarntest::TempDir dir_;
};

TEST_F(VerifyDataTest, SoundTable) {
  // Three live and three deleted records fill the six slots. The two notes of 100 and 10 bytes
  // give two references, two chains and 110 BLOB bytes.
  TDataCheckResult r = Check(TChainTable());
  EXPECT_EQ(r.Problems, std::vector<std::string>());
  EXPECT_EQ(r.Slots, 6);
  EXPECT_EQ(r.LiveRecords, 3);
  EXPECT_EQ(r.DeletedRecords, 3);
  EXPECT_EQ(r.FreeChainLength, 3);
  EXPECT_EQ(r.BlobReferences, 2u);
  // Ends the test when there is no BLOB result, as the lines below dereference it.
  ASSERT_TRUE(r.Blob.has_value());
  EXPECT_EQ(r.Blob->Chains, 2u);
  EXPECT_EQ(r.Blob->BlobBytes, 110u);
}

TEST_F(VerifyDataTest, DamageIsReported) {
  // Takes the record number as the messages print it, counted from 1, and returns the row by
  // reference so that a case can change it.
  auto row = [](TChainTable& t, int n) -> tw::RowSpec& { return t.spec.rows[static_cast<size_t>(n - 1)]; };
  // A broken link ends the walk, so slots behind it are reported too: with record 4 linking to 7,
  // the walk covers 6 and 4, and record 2 is missed. The loop case has one problem because 6, 4
  // and 2 were all visited before the link led back. Most record damage goes to record 5, which is
  // live, has no notes and is off the chain, so nothing else is disturbed. The new chain of the
  // last case starts at 768, one 64-byte block after record 3's at 704.
  const struct {
    const char* name;
    std::function<void(TChainTable&)> spoil;
    // The complete list in order, so an extra finding fails the case as much as a missing one.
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
      {"RecordLink 0", [&](TChainTable& t) { row(t, 5).link = 0; },
       {"record 5: RecordLink 0 is not the record's own number"}},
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
    // A new table for each case, since spoil changes it and damage would otherwise add up.
    TChainTable table;
    c.spoil(table);
    EXPECT_EQ(Check(table).Problems, c.problems);
  }
}

// One live record of every checked kind of field; each case spoils one field's stored bytes,
// or one descriptor.
TEST_F(VerifyDataTest, FieldDamageIsReported) {
  // Returns a fresh spec on each call for one case to spoil. The time is one hour in milliseconds,
  // and the date-time is the day number times the 86400000 ms of a day, written with 730120.0
  // because the product does not fit an int. The last digit of a BCD value repeats the field's
  // decimals: 4502 ends in 2, as Price requires.
  auto sound = [] {
    tw::TableSpec spec;
    spec.fields = {tw::StringField("Title", 8),          tw::TypedField("Done", tw::kFtBoolean),
                   tw::TypedField("Day", tw::kFtDate),    tw::TypedField("At", tw::kFtTime),
                   tw::TypedField("When", tw::kFtDateTime), tw::BCDField("Price", 2)};
    spec.rows = {{tw::Str("Tea"), tw::Bool(true), tw::I32(730120), tw::I32(3600000),
                  tw::F64(730120.0 * 86400000), tw::I64(4502)}};
    return spec;
  };
  // Raw cells keep null flag 1, which marks a value as present, hence the complaint about the
  // empty string. Title holds 8 characters plus a zero, so nine x bytes leave no room for the
  // terminator. Field names are compared without regard to case, so TITLE clashes with Title. With
  // 12 decimals there are two findings: 12 is above 9, and 4512 ends in the single digit 2, not
  // 12.
  const struct {
    const char* name;
    std::function<void(tw::TableSpec&)> spoil;
    // Empty for the first case, which shows that the unspoiled record itself raises nothing and
    // later findings come from the damage.
    std::vector<std::string> problems;
  } cases[] = {
      {"sound", [](tw::TableSpec&) {}, {}},
      {"Boolean 2", [](tw::TableSpec& s) { s.rows[0].cells[1] = tw::U16(2); },
       {"record 1 field Done: Boolean value 2 is neither 0 nor 1"}},
      {"bad BCD digits", [](tw::TableSpec& s) { s.rows[0].cells[5] = tw::I64(171799); },
       {"record 1 field Price: BCD value 171799 does not end in its decimal count 2"}},
      {"day 0", [](tw::TableSpec& s) { s.rows[0].cells[2] = tw::I32(0); },
       {"record 1 field Day: day number 0 is no date of the years 1 to 9999"}},
      {"time past midnight", [](tw::TableSpec& s) { s.rows[0].cells[3] = tw::I32(86400000); },
       {"record 1 field At: time 86400000 ms is outside one day"}},
      {"date-time not a number", [](tw::TableSpec& s) { s.rows[0].cells[4] = tw::F64(-1e300); },
       {"record 1 field When: date-time value is no day and time of the years 1 to 9999"}},
      {"string without its zero", [](tw::TableSpec& s) { s.rows[0].cells[0] = tw::Raw(std::vector<uint8_t>(9, 'x')); },
       {"record 1 field Title: the string has no terminating zero within 8 characters"}},
      {"string with bytes behind it", [](tw::TableSpec& s) { s.rows[0].cells[0] = tw::Raw({'a', 0, 'b'}); },
       {"record 1 field Title: bytes after the end of the string are not zero"}},
      {"empty string with a value", [](tw::TableSpec& s) { s.rows[0].cells[0] = tw::Raw({0}); },
       {"record 1 field Title: the null flag says 1, but the string is empty"}},
      {"name not beginning with a letter", [](tw::TableSpec& s) { s.fields[0].name = "1Title"; },
       {"field 1 1Title: the field name does not begin with a letter"}},
      {"name twice", [](tw::TableSpec& s) { s.fields[1].name = "TITLE"; },
       {"field 2 TITLE: the field name is also that of field 1"}},
      {"decimals out of range", [](tw::TableSpec& s) { s.fields[5].decimals = 12; s.rows[0].cells[5] = tw::I64(4512); },
       {"field 6 Price: decimals 12 is outside 0 .. 9",
        "record 1 field Price: BCD value 4512 does not end in its decimal count 12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tw::TableSpec spec = sound();
    c.spoil(spec);
    // Each case overwrites F.DAT; the TDataFile of the previous round has been destroyed by then.
    // No BLOB file is written because none of these fields is a BLOB.
    tw::WriteDataFile(dir_.File("F.DAT"), spec);
    TDataFile file;
    file.SetFileName(dir_.File("F.DAT"));
    file.SetReadOnly(true);
    file.OpenTable();
    EXPECT_EQ(VerifyDataFile(file).Problems, c.problems);
  }
}

// Bytes the test writer has no switch for: a null flag and a descriptor flag.
TEST_F(VerifyDataTest, FlagBytesAreChecked) {
  tw::TableSpec spec;
  spec.fields = {tw::IntegerField("Pages"), tw::TypedField("Notes", tw::kFtBlob, tw::kStMemo)};
  spec.rows = {{tw::I32(4), tw::Null()}};
  // Builds the table in memory instead of on disk, so single bytes can be patched before it is
  // written.
  std::vector<uint8_t> bytes = tw::BuildDataFile(spec);
  // The first record follows the file header and one descriptor for each of the two fields: 127 +
  // 1536 = 1663. Adding a field to the spec moves this offset.
  const size_t record = 127 + 2 * 768;
  // Each field is stored as its null flag followed by its value. Pages' flag is at 9 and its
  // integer takes four bytes, so Notes' flag is at 9 + 1 + 4 = 14.
  bytes[record + 9] = 255;        // Pages' null flag
  bytes[record + 14] = 2;         // Notes' null flag
  // Lies in the first descriptor, which begins right after the 127-byte header.
  bytes[127 + 92] = 7;            // Pages' Required byte
  tarntest::WriteFileBytes(dir_.File("G.DAT"), bytes);
  // The index and BLOB files are written by hand here, as this test does not go through
  // WriteDataFile or Check.
  tarntest::WriteFileBytes(dir_.File("G.IDX"), tw::BuildIndexFile(spec));
  tarntest::WriteFileBytes(dir_.File("G.BLB"), tarntest::TBlobFormatWriter(512).Bytes());
  TDataFile file;
  file.SetFileName(dir_.File("G.DAT"));
  file.SetReadOnly(true);
  file.OpenTable();
  std::vector<std::string> problems = VerifyDataFile(file).Problems;
  // Guards the three lookups below and leaves room for further findings that the odd flags may
  // cause.
  ASSERT_GE(problems.size(), 3u);
  // Descriptor findings come before record findings, and those of one record follow field order.
  EXPECT_EQ(problems[0], "field 1 Pages: Required flag 7 is neither 0 nor 1");
  EXPECT_EQ(problems[1], "record 1 field Pages: null flag 255 is neither 0 nor 1");
  EXPECT_EQ(problems[2], "record 1 field Notes: null flag 2 is neither 0 nor 1");
}

// A table without a primary index never reuses slots, so its deleted slots need not be chained.
TEST_F(VerifyDataTest, UnkeptFreeChainMayMissDeletedSlots) {
  TChainTable table;
  // Empties the chain but leaves records 2, 4 and 6 deleted, so each of them is off it.
  table.spec.firstFreeRecord = 0;
  EXPECT_EQ(Check(table, false).Problems, std::vector<std::string>());
  // The same table with a chain that should be kept: one finding for each of the three deleted
  // slots, and none for the head, as 0 means an empty chain.
  EXPECT_EQ(Check(table, true).Problems.size(), 3u);
}

}  // namespace
