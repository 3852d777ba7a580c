// The data file with its index file: opening and creation, appending records with their keys,
// deleting and reusing slots, and refused records, on real files in a temporary directory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_records.h"
#include "engine/index/index_verifier.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;

using tarntest::Field;
using tarntest::Index;

// Entries come in whatever order the directory gives them, with its own two dot entries left out,
// so an empty result means that nothing was created there.
std::vector<std::string> DirectoryEntries(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// People: ID (integer, primary), Name (string 20, non-unique and case-insensitive, compressed),
// Code (small integer, unique and descending), Notes (memo).
class DataFileIndexTest : public testing::Test {
 protected:
  // Field numbers count from 1 in the order in which CreatePeople lists the fields. Index
  // definitions and GetFieldDescriptor take the same numbers.
  static constexpr int kId = 1, kName = 2, kCode = 3, kNotes = 4;

  // The name and the mode are set before the files are made. The table is open and exclusive
  // afterwards, so a test can append at once but must close it before it looks at the bytes of the
  // files.
  void Create(std::vector<TFieldDescriptor> fields, std::vector<TIndexDescriptor> indexes) {
    table_.SetFileName(dir_.File("People.DAT"));
    table_.SetExclusive(true);
    table_.CreateTableFiles(std::move(fields), std::move(indexes), {});
  }

  // The order of the definitions fixes their descriptor slots: the primary index is 0, ByName 1
  // and ByCode 2. The last argument of Index makes ByCode unique, while ByName may repeat.
  void CreatePeople() {
    TIndexDescriptor byName = Index("ByName", {kName});
    byName.CaseInsensitive = 1;
    byName.Compression = kCompressBoth;
    TIndexDescriptor byCode = Index("ByCode", {kCode}, 1);
    byCode.Descending = 1;
    Create({Field("ID", kTypeInteger), Field("Name", kTypeString, 20), Field("Code", kTypeSmallint),
            Field("Notes", kTypeBlob)},
           {Index("", {kId}), byName, byCode});
  }

  // InitRecord has to come first because it gives the image its layout, into which the values are
  // then written. Notes stays as InitRecord left it; a test that wants a BLOB calls SetBlobValue
  // on the image before appending it.
  std::vector<uint8_t> Person(int32_t id, const std::string& name, int16_t code) {
    std::vector<uint8_t> image;
    table_.InitRecord(image);
    WriteFieldValue(table_.GetFieldDescriptor(kId), image, static_cast<int64_t>(id));
    WriteFieldValue(table_.GetFieldDescriptor(kName), image, name);
    WriteFieldValue(table_.GetFieldDescriptor(kCode), image, static_cast<int64_t>(code));
    return image;
  }

  // Returns the slot number. The image is a copy, so the record ID that AppendRecord writes into
  // it is lost here; a test that needs it calls AppendRecord on its own image, or reads the slot
  // again.
  int32_t Append(std::vector<uint8_t> image) { return table_.AppendRecord(image); }

  // Every check of the index file, against the table's records. The checks read the file, so
  // an exclusive table's changes must have been written (closed) before.
  std::vector<std::string> IndexProblems() {
    TIndexVerifier verifier(table_.IndexFile());
    verifier.CheckHeader();
    verifier.CheckDescriptors();
    verifier.CheckTrees();
    verifier.CheckFreeChains();
    // The first four checks look at the index file by itself; this one compares its keys with what
    // the data file holds. Problems gathers the findings of all five, so an empty list means that
    // each of them passed.
    TDataFileRecords records(table_);
    verifier.CheckRecords(records);
    return verifier.Problems();
  }

  // The mode is changed while the table is closed, between the close that writes pending changes
  // and the opening that uses the new mode. What a test sees afterwards has therefore been through
  // the disk.
  void Reopen(bool exclusive) {
    table_.CloseTable();
    table_.SetExclusive(exclusive);
    table_.OpenTable();
  }

  std::vector<std::vector<uint8_t>> TableBytes() {
    std::vector<std::vector<uint8_t>> bytes;
    for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
      std::string path = dir_.File(std::string("People") + ext);
      // A file that does not exist is left out instead of failing the read. If one appears or
      // vanishes between two snapshots, their lengths differ and the comparison fails.
      if (access(path.c_str(), F_OK) == 0) bytes.push_back(tarntest::ReadFileBytes(path));
    }
    return bytes;
  }

  // Members are destroyed in reverse order: the table goes first, then the directory that holds
  // its files, and the engine scope last. Keep this order when adding members.
  TEngineScope engine_;
  tarntest::TempDir dir_;
  TDataFile table_;
};

TEST_F(DataFileIndexTest, CreatedIndexFileHoldsTheDefinitions) {
  CreatePeople();
  table_.CloseTable();
  std::vector<uint8_t> idx = tarntest::ReadFileBytes(dir_.File("People.IDX"));
  // The header alone takes 4096 bytes. No key has been added yet, so no page follows it and the
  // end offset below equals the file size.
  ASSERT_EQ(idx.size(), 4096u);
  EXPECT_EQ(idx[8], 3);                      // version
  EXPECT_EQ(GetI32(idx.data() + 9), 4096);   // end offset
  // Counts ByName and ByCode. Neither the primary index in slot 0 nor Sys Deleted in slot 31 is
  // included.
  EXPECT_EQ(idx[13], 2);                     // secondary indexes
  EXPECT_EQ(idx[3978], 0);                   // has a primary index
  // Descriptors start at byte 14 and take 120 bytes each, so ByCode in slot 2 is at 254 and the
  // last one, slot 31, at 3734.
  auto descriptor = [&](int slot) { return TIndexDescriptor::Read(idx.data() + 14 + 120 * slot); };
  EXPECT_EQ(descriptor(0).Name, "");
  // 1 + 4 for the integer, as the small integer of ByCode below makes 1 + 2. Both are unique and
  // so carry no record-ID suffix.
  EXPECT_EQ(descriptor(0).KeyLength, 5);
  EXPECT_EQ(descriptor(1).Name, "ByName");
  EXPECT_EQ(descriptor(1).KeyLength, 26);    // 1 + 21, and the record-ID suffix
  EXPECT_EQ(descriptor(1).CaseInsensitive, 1);
  EXPECT_EQ(descriptor(2).KeyLength, 3);     // unique: no suffix
  EXPECT_EQ(descriptor(31).Name, "Sys Deleted");
  EXPECT_EQ(descriptor(31).KeyLength, 5);
}

TEST_F(DataFileIndexTest, TableWithoutIndexDefinitionsHasNoPrimaryIndex) {
  Create({Field("Name", kTypeString, 10)}, {});
  EXPECT_TRUE(table_.IndexFile().GetNoPrimaryIndex());
  // Both records are the same zero-filled image. They are accepted as slots 1 and 2 because no
  // unique index is there to tell them apart.
  EXPECT_EQ(Append(std::vector<uint8_t>(table_.RecordImageSize())), 1);
  EXPECT_EQ(Append(std::vector<uint8_t>(table_.RecordImageSize())), 2);
  Reopen(true);
  EXPECT_TRUE(IndexProblems().empty());
  EXPECT_EQ(table_.IndexFile().RootOf(kSysDeletedIndex), 0);  // not kept without a primary
}

// One way to spoil a valid definition: the change edits a fresh copy of the fields and indexes,
// and creation must then fail with this code and a message that contains the text.
struct TDefinitionCase {
  const char* what;
  std::function<void(std::vector<TFieldDescriptor>&, std::vector<TIndexDescriptor>&)> change;
  uint16_t code;
  const char* text;  // part of the message
};

TEST_F(DataFileIndexTest, RefusedDefinitionsCreateNothing) {
  const TDefinitionCase cases[] = {
      {"key over 1036 bytes",
       [](auto& f, auto& i) {
         // The valid definition already has fields 1 and 2, so these become 3 to 7. A string takes
         // one byte more than its length in a key, as 21 for 20 above, so five make 1255 bytes and
         // pass the limit, where four would make 1004.
         for (const char* name : {"A", "B", "C", "D", "E"}) f.push_back(Field(name, kTypeString, 250));
         i = {Index("", {3, 4, 5, 6, 7})};
       },
       errInvalidKeySize, "index Primary"},
      {"primary index without fields", [](auto&, auto& i) { i = {Index("", {})}; },
       errInvalidKeySize, "index Primary"},
      {"unknown field", [](auto&, auto& i) { i = {Index("", {9})}; }, errInvalidIndexField,
       "field number 9 specified in index Primary"},
      {"BLOB field", [](auto& f, auto& i) {
         f.push_back(Field("Memo", kTypeBlob));
         i.push_back(Index("ByMemo", {3}));
       }, errInvalidIndexFieldType, "index ByMemo"},
      {"missing name", [](auto&, auto& i) { i.push_back(Index("  ", {2})); }, errIndexNameMissing,
       "secondary index name is missing"},
      {"name not a letter first", [](auto&, auto& i) { i.push_back(Index("1st", {2})); },
       errInvalidIndexName, "name 1st"},
      {"duplicate name", [](auto&, auto& i) {
         i.push_back(Index("ByName", {2}));
         // The second name differs from the first by a leading space and by case, and lists other
         // fields. It still counts as the same name, and the message shows it without the space.
         i.push_back(Index(" BYNAME", {1, 2}));
       }, errIndexExists, "index BYNAME already exists"},
      {"17 fields", [](auto&, auto& i) {
         i.push_back(Index("Wide", std::vector<uint16_t>(16, 2)));
         // The definition is built with 16 fields and then just its count is raised, so it is the
         // count that gets refused.
         i.back().FieldCount = 17;
       }, errIndexLimits, "data file"},
      {"31 secondary indexes", [](auto&, auto& i) {
         // Of the 32 descriptor slots, the first belongs to the primary index and the last to Sys
         // Deleted. That leaves 30, so the names I0 to I30 are one too many.
         for (int n = 0; n < 31; ++n) i.push_back(Index(("I" + std::to_string(n)).c_str(), {2}));
       }, errIndexLimits, "data file"},
  };
  for (const TDefinitionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for every case, so that one case's change cannot leak into the next and each
    // failure has a single cause.
    std::vector<TFieldDescriptor> fields = {Field("ID", kTypeInteger), Field("Name", kTypeString, 20)};
    std::vector<TIndexDescriptor> indexes = {Index("", {1})};
    c.change(fields, indexes);
    TDataFile file;
    file.SetFileName(dir_.File("Bad.DAT"));
    file.SetExclusive(true);
    try {
      file.CreateTableFiles(fields, indexes, {});
      ADD_FAILURE() << "created";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
    EXPECT_FALSE(file.IsOpen());
    // The fixture's own table is not created in this test, so the directory starts out empty. A
    // refused definition must leave no file at all, not even a data file made before the indexes
    // were looked at.
    EXPECT_TRUE(DirectoryEntries(dir_.path()).empty());
  }
}

TEST_F(DataFileIndexTest, OpeningNeedsASoundIndexFile) {
  CreatePeople();
  table_.CloseTable();
  std::string idx = dir_.File("People.IDX");
  // The bad files below are made from these bytes and written whole, so they do not depend on the
  // first case, which removes the index file.
  std::vector<uint8_t> sound = tarntest::ReadFileBytes(idx);
  struct TCase {
    const char* what;
    std::function<void()> spoil;
    uint16_t code;
  };
  const TCase cases[] = {
      {"missing", [&] { std::remove(idx.c_str()); }, errInvalidPath},
      {"wrong version", [&] {
         std::vector<uint8_t> bytes = sound;
         bytes[8] = 4;
         tarntest::WriteFileBytes(idx, bytes);
       }, errWrongVersion},
      {"short header", [&] {
         // 100 bytes end inside the first descriptor, which runs from byte 14 to 133. The version
         // at byte 8 is still right, so the refusal comes from the length.
         tarntest::WriteFileBytes(idx, std::vector<uint8_t>(sound.begin(), sound.begin() + 100));
       }, errReadFailed},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    // Taken after the index file is spoiled, which does not touch the data file. A failed opening
    // must not write to it either.
    std::vector<uint8_t> dataBefore = tarntest::ReadFileBytes(dir_.File("People.DAT"));
    TDataFile file;
    file.SetFileName(dir_.File("People.DAT"));
    try {
      file.OpenTable();
      ADD_FAILURE() << "opened";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.Code(), c.code);
      // The caller named the data file, but the message has to name the index file, since that is
      // the one at fault.
      EXPECT_NE(std::string(e.what()).find(idx), std::string::npos) << e.what();
    }
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(tarntest::ReadFileBytes(dir_.File("People.DAT")), dataBefore);
  }
}

TEST_F(DataFileIndexTest, AppendedRecordsHaveTheirKeysInEveryIndex) {
  CreatePeople();
  // Enough records for trees of several levels; names repeat, in both cases.
  for (int i = 0; i < 600; ++i) {
    // Because 37 is odd, each number turns up in both cases: i = 0 gives NAME0 and i = 37 gives
    // name0. ByName ignores case, so such keys are equal but for their record-ID suffix.
    std::string name = (i % 2 ? "name" : "NAME") + std::to_string(i % 37);
    // IDs fall from 1000 to 401 and codes rise from -2000 to 2193, without repeats and within a
    // small integer. Both unique indexes accept every record, and ByCode orders negative as well
    // as positive values.
    EXPECT_EQ(Append(Person(1000 - i, name, static_cast<int16_t>(i * 7 - 2000))), i + 1);
  }
  EXPECT_EQ(table_.Header().LastRecordID, 600);
  EXPECT_EQ(table_.IndexFile().GetRecordCount(), 600);
  Reopen(false);
  EXPECT_EQ(table_.SlotCount(), 600);
  EXPECT_EQ(GetI32(table_.ReadRecord(600).data() + kRecordIDOffset), 600);
  EXPECT_EQ(IndexProblems(), std::vector<std::string>{});
}

TEST_F(DataFileIndexTest, DeletedSlotsAreReusedWithNewRecordIDs) {
  CreatePeople();
  for (int i = 1; i <= 5; ++i) Append(Person(i, "p" + std::to_string(i), static_cast<int16_t>(i)));
  table_.DeleteRecord(2);
  table_.DeleteRecord(4);
  // The header names the slot freed last, and slot 2 waits behind it. The reopening below shows
  // that this chain was stored and is not just kept in memory.
  EXPECT_EQ(table_.Header().FirstFreeRecord, 4);
  EXPECT_EQ(table_.IndexFile().GetRecordCount(), 3);
  Reopen(true);
  EXPECT_EQ(IndexProblems(), std::vector<std::string>{});
  // The most recently freed slot first; identifiers are never reused.
  EXPECT_EQ(Append(Person(6, "six", 6)), 4);
  EXPECT_EQ(GetI32(table_.ReadRecord(4).data() + kRecordIDOffset), 6);
  EXPECT_EQ(Append(Person(7, "seven", 7)), 2);
  // Slots 4 and 2 have been taken again, so the chain is empty and the file grows by slot 6. Its
  // record ID is 8, as five records and two reuses came before.
  EXPECT_EQ(Append(Person(8, "eight", 8)), 6);
  EXPECT_EQ(table_.Header().FirstFreeRecord, 0);
  EXPECT_EQ(table_.Header().LastRecordID, 8);
  Reopen(true);
  EXPECT_EQ(IndexProblems(), std::vector<std::string>{});
  EXPECT_EQ(table_.IndexFile().GetRecordCount(), 6);
}

TEST_F(DataFileIndexTest, RefusedRecordsChangeNoFileByte) {
  CreatePeople();
  Append(Person(1, "Anna", 10));
  Append(Person(2, "Bert", 20));
  table_.CloseTable();
  // Read while the table is closed, since the two records may not be on disk before that. The
  // comparison at the end covers the whole files, the time of the last write included, so a
  // session with nothing but refusals must not write even that.
  std::vector<std::vector<uint8_t>> before = TableBytes();
  table_.OpenTable();
  struct TCase {
    std::vector<uint8_t> image;
    uint16_t code;
    const char* text;
  };
  // The first record fails on the primary index. The second has a new ID and fails on ByCode, so
  // its acceptable primary and ByName keys must not be left behind.
  std::vector<TCase> cases = {
      {Person(2, "Carl", 30), errDuplicateKey, "index Primary"},
      {Person(3, "Carl", 20), errDuplicateKey, "index ByCode"},
  };
  const std::string notes = "notes that never reach the BLOB file";
  for (TCase& c : cases) {
    table_.SetBlobValue(kNotes, c.image,
                        std::span(reinterpret_cast<const uint8_t*>(notes.data()), notes.size()));
    try {
      table_.AppendRecord(c.image);
      ADD_FAILURE() << c.text;
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
  // Looking for duplicates goes through several indexes, yet the one selected for the cursor must
  // be the same as before, even when AppendRecord throws.
  EXPECT_EQ(table_.IndexFile().CurrentIndex(), kPrimaryIndex);
  table_.CloseTable();
  EXPECT_EQ(TableBytes(), before);
}

// With the primary index the only unique one, a duplicate is found by the descent that would
// insert the key. A refusal in the middle of an exclusive table's unwritten changes must undo
// nothing of them and leave no trace: the files end as those of the same changes made without
// the refused ones (but for the time of the last write).
TEST_F(DataFileIndexTest, DuplicatesRefusedAmongUnwrittenChangesLeaveNoTrace) {
  // Runs one fixed series of changes on a table of its own and returns the bytes of its three
  // files. The two runs differ in the file name and in whether the refused appends are tried.
  auto build = [&](const std::string& name, bool withRefusals) {
    table_.SetFileName(dir_.File(name + ".DAT"));
    table_.SetExclusive(true);
    table_.CreateTableFiles({Field("ID", kTypeInteger), Field("Name", kTypeString, 20),
                             Field("Code", kTypeSmallint), Field("Notes", kTypeBlob)},
                            {Index("", {kId}), Index("ByName", {kName})}, {});
    auto refused = [&](int32_t id) {
      if (!withRefusals) return;
      // The code 0 is shared by every record here, which is allowed because this table has no
      // ByCode index. The ID is the one value that can be refused.
      std::vector<uint8_t> image = Person(id, "Twin", 0);
      try {
        table_.AppendRecord(image);
        ADD_FAILURE() << id;
      } catch (const ETarnEngineError& e) {
        EXPECT_EQ(e.Code(), errDuplicateKey);
        EXPECT_NE(std::string(e.what()).find("index Primary"), std::string::npos) << e.what();
      }
    };
    for (int32_t id = 1; id <= 40; ++id) {
      std::vector<uint8_t> image = Person(id, "Name " + std::to_string(id), 0);
      const std::string notes = "notes of " + std::to_string(id);
      table_.SetBlobValue(kNotes, image,
                          std::span(reinterpret_cast<const uint8_t*>(notes.data()), notes.size()));
      Append(image);
    }
    table_.FlushBuffers();
    refused(7);  // written at the flush
    for (int32_t id = 41; id <= 60; ++id) Append(Person(id, "Name " + std::to_string(id), 0));
    refused(50);  // not written yet
    std::vector<uint8_t> image = table_.ReadRecord(3);
    WriteFieldValue(table_.GetFieldDescriptor(kName), image, std::string("Renamed"));
    table_.UpdateRecord(3, image, false);
    refused(60);
    table_.DeleteRecord(5);
    // Slot 5 has just been freed, and an append takes a freed slot first. The refusal must leave
    // that slot in the free chain, or the files would differ from those of the plain run.
    refused(1);
    // 60 records were appended and one was deleted; the refused ones and the update do not count.
    EXPECT_EQ(table_.IndexFile().GetRecordCount(), 59);
    table_.CloseTable();
    table_.SetExclusive(false);
    table_.OpenTable();
    EXPECT_EQ(IndexProblems(), std::vector<std::string>{});
    table_.CloseTable();
    std::vector<std::vector<uint8_t>> bytes;
    for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
      bytes.push_back(tarntest::ReadFileBytes(dir_.File(name + ext)));
    }
    std::fill_n(bytes[0].begin() + 27, 8, 0);  // the time of the last write
    return bytes;
  };
  // The two calls may run in either order. Each sets its own file name and leaves the table
  // closed, so neither depends on the other.
  EXPECT_EQ(build("Refused", true), build("Plain", false));
}

TEST_F(DataFileIndexTest, ValuesAreCheckedAgainstTheirLimits) {
  // Limits are given as text whatever the type of the field, for example 1/1/2000 for a date or
  // 99.99 for a BCD value.
  auto limited = [](TFieldDescriptor f, bool required, const char* min, const char* max) {
    f.Required = required ? 1 : 0;
    f.MinValue = min;
    f.MaxValue = max;
    return f;
  };
  TFieldDescriptor bcd = Field("Price", kTypeBCD);
  bcd.FieldDecimals = 2;
  Create({Field("ID", kTypeInteger), limited(Field("Name", kTypeString, 10), true, "B", ""),
          limited(Field("Count", kTypeInteger), false, "1", "10"),
          limited(Field("Born", kTypeDate), false, "1/1/2000", ""),
          limited(bcd, false, "", "99.99"), limited(Field("Rate", kTypeFloat), false, "-1.5", "")},
         {Index("", {1})});
  table_.CloseTable();
  std::vector<std::vector<uint8_t>> before = TableBytes();
  table_.OpenTable();
  // Starts from a record that passes every limit and lets the caller change it, so each case below
  // breaks exactly one rule.
  auto record = [&](std::function<void(std::vector<uint8_t>&)> change) {
    std::vector<uint8_t> image;
    table_.InitRecord(image);
    WriteFieldValue(table_.GetFieldDescriptor(1), image, int64_t{1});
    WriteFieldValue(table_.GetFieldDescriptor(2), image, std::string("Bob"));
    // A blank field compares as zero: Count and Born need values to pass their minimums.
    WriteFieldValue(table_.GetFieldDescriptor(3), image, int64_t{5});
    // Day 730120 is 1/1/2000, the minimum, so this date lies 80 days past it.
    WriteFieldValue(table_.GetFieldDescriptor(4), image, TDateValue{730200});
    change(image);
    return image;
  };
  // Holds copies of the field number and the value, so the returned function can be applied later,
  // by record or directly to an image.
  auto set = [&](int field, TFieldValue value) {
    return [this, field, value](std::vector<uint8_t>& image) {
      WriteFieldValue(table_.GetFieldDescriptor(field), image, value);
    };
  };
  struct TCase {
    const char* what;
    std::vector<uint8_t> image;
    uint16_t code;
    const char* field;
  };
  // BCD values are written here as the digits without the point, followed by the number of
  // decimals: 100.00 is 10000 and then 2. The last case expects the minimum to be reported and not
  // a missing value, because Count is not required.
  std::vector<TCase> cases = {
      {"required blank", record(set(2, std::monostate())), errValueRequired, "Name"},
      {"string below", record(set(2, std::string("Abe"))), errBelowMinimum, "Name"},
      {"integer below", record(set(3, int64_t{0})), errBelowMinimum, "Count"},
      {"integer above", record(set(3, int64_t{11})), errAboveMaximum, "Count"},
      {"date below", record(set(4, TDateValue{730119})), errBelowMinimum, "Born"},  // 31/12/1999
      {"BCD above", record(set(5, TBCDValue{100002})), errAboveMaximum, "Price"},    // 100.00
      {"float below", record(set(6, -2.0)), errBelowMinimum, "Rate"},
      {"blank below its minimum", record(set(3, std::monostate())), errBelowMinimum, "Count"},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      table_.AppendRecord(c.image);
      ADD_FAILURE() << "appended";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_NE(std::string(e.what()).find(std::string("field ") + c.field), std::string::npos)
          << e.what();
    }
  }
  table_.CloseTable();
  EXPECT_EQ(TableBytes(), before);
  // The limits are inclusive, and a blank field (Rate of the second record) compares as zero.
  table_.OpenTable();
  // Each value sits exactly on a limit: B, 10, 1/1/2000, 99.99 and -1.5. A refusal would throw and
  // fail the test.
  Append(record([&](std::vector<uint8_t>& image) {
    set(2, std::string("B"))(image);
    set(3, int64_t{10})(image);
    set(4, TDateValue{730120})(image);
    set(5, TBCDValue{99992})(image);
    set(6, -1.5)(image);
  }));
  // Needs another ID to pass the primary index. Its Count of 1 tries the lower limit, after the
  // first record tried the upper one.
  Append(record([&](std::vector<uint8_t>& image) {
    set(1, int64_t{2})(image);
    set(3, int64_t{1})(image);
  }));
  EXPECT_EQ(table_.SlotCount(), 2);
}

TEST_F(DataFileIndexTest, AppendedRecordsKeepDefaultsAndBlobValues) {
  CreatePeople();
  table_.CloseTable();
  std::string text(5000, 'x');
  table_.OpenTable();
  std::vector<uint8_t> image = Person(1, "Anna", 1);
  // The value is attached to the image before the append, which stores it together with the
  // record. Reading it back after the reopening shows that it reached the disk.
  table_.SetBlobValue(kNotes, image, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_EQ(table_.AppendRecord(image), 1);
  Append(Person(2, "Bert", 2));
  Reopen(false);
  std::vector<uint8_t> first = table_.ReadRecord(1);
  std::vector<uint8_t> stored = table_.ReadBlobValue(1, kNotes, first);
  EXPECT_EQ(std::string(stored.begin(), stored.end()), text);
  EXPECT_TRUE(table_.ReadBlobValue(2, kNotes, table_.ReadRecord(2)).empty());
}

// Another user's change of keys writes the index header; a shared reader notices it by the
// index file's counter even when the data file's header looks unchanged.
TEST_F(DataFileIndexTest, SharedReaderNoticesAnotherUsersIndexChange) {
  CreatePeople();
  Append(Person(1, "Anna", 1));
  table_.CloseTable();
  TDataFile reader;
  reader.SetFileName(dir_.File("People.DAT"));
  reader.SetReadOnly(true);
  reader.OpenTable();
  // BeginRead tells whether the table has changed since the reader last took its state. Nothing
  // has happened since it was opened. Each call is paired with EndRead, which gives up the lock.
  EXPECT_FALSE(reader.BeginRead());
  reader.EndRead();
  EXPECT_EQ(reader.IndexFile().GetRecordCount(), 1);

  std::vector<uint8_t> idx = tarntest::ReadFileBytes(dir_.File("People.IDX"));
  // Stands in for another user's write: the change counter at byte 0 goes up by one and the record
  // count at 3974 becomes 7. The table really holds one record, so a reader that reports 7 must
  // have read the header again. The data file is left alone.
  PutI32(idx.data(), GetI32(idx.data()) + 1);
  PutI32(idx.data() + 3974, 7);
  tarntest::WriteFileBytes(dir_.File("People.IDX"), idx);
  EXPECT_TRUE(reader.BeginRead());
  EXPECT_TRUE(reader.IndexFile().HoldsReadLock());
  reader.EndRead();
  EXPECT_FALSE(reader.IndexFile().HoldsReadLock());
  EXPECT_EQ(reader.IndexFile().GetRecordCount(), 7);
  // A change is reported once. The BeginRead before took over the new counter, so there is nothing
  // new to see.
  EXPECT_FALSE(reader.BeginRead());
  reader.EndRead();
}

// Two users share the table: each change is made on the other's latest state and is on disk
// as soon as it returns, where a second process finds the table sound.
TEST_F(DataFileIndexTest, SharedUsersAppendAndDeleteInTurn) {
  CreatePeople();
  table_.CloseTable();
  table_.SetExclusive(false);
  table_.OpenTable();
  TDataFile other;
  other.SetFileName(dir_.File("People.DAT"));
  other.OpenTable();
  // Takes the file as a parameter because each user builds records with its own open table. The
  // code equals the ID, so both unique indexes get distinct values for distinct IDs.
  auto person = [](TDataFile& file, int32_t id, const std::string& name) {
    std::vector<uint8_t> image;
    file.InitRecord(image);
    WriteFieldValue(file.GetFieldDescriptor(kId), image, static_cast<int64_t>(id));
    WriteFieldValue(file.GetFieldDescriptor(kName), image, name);
    WriteFieldValue(file.GetFieldDescriptor(kCode), image, static_cast<int64_t>(id));
    return image;
  };
  std::string notes = "a note";
  std::vector<uint8_t> first = person(table_, 1, "Anna");
  table_.SetBlobValue(kNotes, first, std::span(reinterpret_cast<const uint8_t*>(notes.data()), notes.size()));
  EXPECT_EQ(table_.AppendRecord(first), 1);
  std::vector<uint8_t> second = person(other, 2, "Bert");
  EXPECT_EQ(other.AppendRecord(second), 2);
  std::vector<uint8_t> duplicate = person(table_, 2, "Carl");
  EXPECT_THROW(table_.AppendRecord(duplicate), ETarnEngineError);  // Bert's ID, seen at once
  table_.DeleteRecord(2);
  std::vector<uint8_t> third = person(other, 3, "Carl");
  // The slot comes from a deletion made by the other user, so the append must have read the
  // current free chain first.
  EXPECT_EQ(other.AppendRecord(third), 2);
  // Record ID 2 went to Bert and is not given out again, and the refused duplicate did not use one
  // up.
  EXPECT_EQ(GetI32(third.data() + kRecordIDOffset), 3);

  // Runs as a separate process while both users still have the table open, so it sees just what is
  // on disk. Live are Anna and the new Carl in Bert's old slot, and the single chain is Anna's
  // note.
  tarntest::RunResult verify =
      tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), {"verify", dir_.File("People")});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("\"live\": 2, \"deleted\": 0"), std::string::npos) << verify.out;
  EXPECT_NE(verify.out.find("\"chains\": 1"), std::string::npos) << verify.out;
  other.CloseTable();
  // Must come before the index checks: it brings this user's state up to the other's last append,
  // and the lock it takes lasts until EndRead.
  EXPECT_TRUE(table_.BeginRead());  // the other user's last change
  EXPECT_EQ(IndexProblems(), std::vector<std::string>{});
  table_.EndRead();
}

TEST_F(DataFileIndexTest, ReadOnlyTablesTakeNoRecords) {
  CreatePeople();
  table_.CloseTable();
  table_.SetReadOnly(true);
  table_.OpenTable();
  // Building the image works on a read-only table because it happens in memory; the refusal
  // belongs to AppendRecord.
  std::vector<uint8_t> image = Person(1, "Anna", 1);
  try {
    table_.AppendRecord(image);
    ADD_FAILURE();
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.Code(), errAccessDenied);
  }
  EXPECT_EQ(table_.SlotCount(), 0);
}

}  // namespace

// A bulk load takes the same records as a load without one and refuses the same ones: a
// unique key already there refuses the record that brings it and keeps the earlier ones, and
// the secondary keys that waited are in their trees at a flush point, at an update and at the
// end, where the index file passes every check.
TEST_F(DataFileIndexTest, BulkLoadKeepsEveryCheckOfALoad) {
  auto load = [&](const std::string& name, bool bulk) {
    table_.SetFileName(dir_.File(name + ".DAT"));
    table_.SetExclusive(true);
    TIndexDescriptor byName = Index("ByName", {kName});
    byName.Compression = kCompressBoth;
    table_.CreateTableFiles({Field("ID", kTypeInteger), Field("Name", kTypeString, 20),
                             Field("Code", kTypeSmallint), Field("Notes", kTypeBlob)},
                            {Index("", {kId}), byName, Index("ByCode", {kCode}, 1)}, {});
    if (bulk) table_.BeginBulkLoad();
    EXPECT_EQ(table_.BulkLoading(), bulk);
    auto person = [&](int32_t id) {
      // 7919 and 1000 have no common factor, so the 700 names are all different and arrive out of
      // order: 919, 838, 757 and so on. ByName therefore gets its keys scattered.
      return Person(id, "Name " + std::to_string(id * 7919 % 1000), static_cast<int16_t>(id));
    };
    for (int32_t id = 1; id <= 700; ++id) {
      std::vector<uint8_t> image = person(id);
      // Code 3 already belongs to the third record, so every fiftieth append is refused by ByCode,
      // 14 in all. Its ID and name are new, so no other index would refuse it.
      if (id % 50 == 0) WriteFieldValue(table_.GetFieldDescriptor(kCode), image, int64_t{3});
      if (id % 50 != 0) {
        Append(image);
        continue;
      }
      try {
        Append(image);
        ADD_FAILURE() << id;
      } catch (const ETarnEngineError& e) {
        EXPECT_EQ(e.Code(), errDuplicateKey);
        EXPECT_NE(std::string(e.what()).find("ByCode"), std::string::npos) << e.what();
      }
      if (id == 300) table_.FlushBuffers();
      if (id == 500) {
        // The record waits in the record cache; the update finds all its keys.
        std::vector<uint8_t> stored = table_.ReadRecord(480);
        // Refusals use up neither a slot nor a record ID. Nine came before this record, so slot
        // 480 holds the person with ID 489, while its record ID is 480 like the slot.
        EXPECT_EQ(GetI32(stored.data() + kRecordIDOffset), 480);
        WriteFieldValue(table_.GetFieldDescriptor(kName), stored, std::string("Renamed"));
        table_.UpdateRecord(480, stored, false);
      }
    }
    table_.EndBulkLoad();
    EXPECT_FALSE(table_.BulkLoading());
    EXPECT_EQ(table_.IndexFile().GetRecordCount(), 700 - 14);
    table_.CloseTable();
    table_.SetExclusive(false);
    table_.OpenTable();
    EXPECT_EQ(IndexProblems(), std::vector<std::string>{});
    std::vector<int32_t> byNameOrder;
    // The index is chosen before GotoFirst, which places the cursor at its start. The walk then
    // lists record IDs in the order of the names.
    table_.SelectIndex("ByName");
    std::vector<uint8_t> image(table_.RecordImageSize());
    table_.GotoFirst();
    while (table_.ReadNext(image.data()) == errNone)
      byNameOrder.push_back(GetI32(image.data() + kRecordIDOffset));
    table_.CloseTable();
    std::vector<uint8_t> data = tarntest::ReadFileBytes(dir_.File(name + ".DAT"));
    std::fill_n(data.begin() + 27, 8, 0);  // the time of the last write
    return std::make_pair(data, byNameOrder);
  };
  auto bulk = load("Bulk", true);
  auto plain = load("Plain", false);
  // The data files must match byte for byte. For the index, the order of ByName is compared and
  // not the bytes, so the trees may be laid out differently.
  EXPECT_EQ(bulk.first, plain.first);
  // Guards against two walks that stop equally early: the list must hold all 686 accepted records.
  EXPECT_EQ(bulk.second.size(), 686u);
  EXPECT_EQ(bulk.second, plain.second);
}

TEST_F(DataFileIndexTest, BulkLoadNeedsAnExclusiveTable) {
  CreatePeople();
  Reopen(false);
  try {
    table_.BeginBulkLoad();
    ADD_FAILURE();
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.Code(), errNeedExclusive);
  }
  // The refused call must not leave the table in bulk mode.
  EXPECT_FALSE(table_.BulkLoading());
}
