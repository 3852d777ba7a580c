// Reading a table in the order of its indexes through TDataFile's cursor: every order
// forwards and backwards, the ends of the view, positions by number and by bookmark, index
// selection, and changes made through the cursor, after which it stands where it should.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "engine/index/index_cursor.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;

using tarntest::ErrorOf;
using tarntest::Field;
using tarntest::Index;

// One row of the sample data. It has no Level, so the rows appended from it keep the default that
// InitRecord supplies.
struct TPerson {
  int32_t id;
  const char* name;
  int16_t code;
};

// Appended in this order: record numbers 1..5, RecordIDs 1..5.
const std::vector<TPerson> kPeople = {
    {5, "delta", 50}, {3, "Alpha", 30}, {9, "charlie", 90}, {1, "alpha", 10}, {7, "Bravo", 70}};

// People: ID (integer, primary), Name (string 20; "ByName": non-unique, case-insensitive),
// Code (small integer; "ByCode": unique, descending), Level (integer, default 7, at most 100).
class DataFileCursorTest : public testing::Test {
 protected:
  // Field numbers count from 1, in the order in which CreatePeople passes the fields to
  // CreateTableFiles. Reordering the fields there means changing these as well.
  static constexpr int kId = 1, kName = 2, kCode = 3, kLevel = 4;

  void SetUp() override { CreatePeople(true); }

  // Builds the table afresh. SetUp has already made one, so a test that calls this again replaces
  // it, and the table is closed first for that reason. With withPrimary false the index list stays
  // empty, the named indexes included, and the table is read by record number.
  void CreatePeople(bool withPrimary) {
    table_.CloseTable();
    TIndexDescriptor byName = Index("ByName", {kName});
    byName.CaseInsensitive = 1;
    TIndexDescriptor byCode = Index("ByCode", {kCode}, 1);
    byCode.Descending = 1;
    TFieldDescriptor level = Field("Level", kTypeInteger);
    level.DefaultValue = "7";
    level.MaxValue = "100";
    std::vector<TIndexDescriptor> indexes;
    // The place in this list is the number SelectIndex takes: 0 is the primary index, 1 ByName, 2
    // ByCode.
    if (withPrimary) indexes = {Index("", {kId}), byName, byCode};
    table_.SetFileName(path_);
    table_.SetExclusive(true);
    table_.CreateTableFiles({Field("ID", kTypeInteger), Field("Name", kTypeString, 20),
                             Field("Code", kTypeSmallint), level},
                            indexes, {});
    for (const TPerson& person : kPeople) Add(Person(person.id, person.name, person.code));
  }

  // The exclusive setting is made between close and open, so that the new opening uses it. Closing
  // also brings the headers on disk up to date, which tests that compare file bytes rely on.
  void Reopen(bool exclusive) {
    table_.CloseTable();
    table_.SetExclusive(exclusive);
    table_.OpenTable();
  }

  // InitRecord comes first, because it lays out the whole image with its defaults; the three
  // fields are then written over it. Level therefore stays 7 unless the caller sets it.
  std::vector<uint8_t> Person(int32_t id, const std::string& name, int16_t code) {
    std::vector<uint8_t> image;
    table_.InitRecord(image);
    Set(image, kId, id);
    WriteFieldValue(table_.GetFieldDescriptor(kName), image, name);
    Set(image, kCode, code);
    return image;
  }
  // Takes the image by value because AppendRecord writes into the one it is given, for instance
  // the RecordID. A caller that needs to see those changes calls AppendRecord itself.
  void Add(std::vector<uint8_t> image) { table_.AppendRecord(image, true); }
  // Integer values go in as int64_t whatever the width of the field, so one helper serves both the
  // integer and the small integer fields.
  void Set(std::vector<uint8_t>& image, int field, int64_t value) {
    WriteFieldValue(table_.GetFieldDescriptor(field), image, value);
  }
  // Only for integer fields: std::get throws std::bad_variant_access if the value is of another
  // type, as it would be for Name.
  int64_t Get(const std::vector<uint8_t>& image, int field) {
    return std::get<int64_t>(ReadFieldValue(table_.GetFieldDescriptor(field), image));
  }
  // The 0xEE filling makes bytes that a read failed to write show up as wrong values, where zeros
  // could pass for real ones. The size is that of the table as it is now, so a buffer must not be
  // kept across a change of layout.
  std::vector<uint8_t> Buffer() { return std::vector<uint8_t>(table_.RecordImageSize(), 0xEE); }

  // The IDs of the view read from the start with ReadNext, or from the end with ReadPrior.
  std::vector<int32_t> ReadAll(bool forward) {
    // Each loop stops at the first code other than 0, so an error shortens the list and shows up
    // in the caller's comparison. The cursor is left past the end it read towards, not on a
    // record; callers that need a position must set it again.
    std::vector<int32_t> ids;
    std::vector<uint8_t> image = Buffer();
    if (forward) {
      table_.GotoFirst();
      while (table_.ReadNext(image.data()) == 0) ids.push_back(static_cast<int32_t>(Get(image, kId)));
    } else {
      table_.GotoLast();
      while (table_.ReadPrior(image.data()) == 0) ids.push_back(static_cast<int32_t>(Get(image, kId)));
    }
    return ids;
  }

  // Reads without taking a record lock. The check is an EXPECT because gtest's ASSERT macros
  // cannot be used in a function that returns a value, so after a failure the test goes on with
  // whatever ID the image holds.
  int32_t CurrentId() {
    std::vector<uint8_t> image = Buffer();
    EXPECT_EQ(table_.ReadCurrent(image.data(), false), 0);
    return static_cast<int32_t>(Get(image, kId));
  }

  // Moves to the record with `id` by reading from the start.
  void GotoId(int32_t id) {
    // Searches the current view only, so a record hidden by a range or a filter is not found. FAIL
    // leaves just this helper; the calling test continues.
    std::vector<uint8_t> image = Buffer();
    table_.GotoFirst();
    while (table_.ReadNext(image.data()) == 0)
      if (Get(image, kId) == id) return;
    FAIL() << "no record " << id;
  }

  // Both files as they are on disk. Two of these snapshots being equal shows that nothing written
  // in between changed a byte.
  std::vector<std::vector<uint8_t>> TableBytes() {
    return {tarntest::ReadFileBytes(dir_.File("People.DAT")), tarntest::ReadFileBytes(dir_.File("People.IDX"))};
  }

  // The order of these members matters. path_ is initialized from dir_, and destruction runs in
  // reverse, so table_ goes before the directory that holds its files and before the engine scope.
  TEngineScope engine_;
  tarntest::TempDir dir_;
  std::string path_ = dir_.File("People.DAT");
  TDataFile table_;
};

TEST_F(DataFileCursorTest, ReadsEveryOrderForwardsAndBackwards) {
  struct TCase {
    const char* index;
    std::vector<int32_t> ids;
  };
  // ByName: "Alpha" (RecordID 2) and "alpha" (RecordID 4) are equal without case; the RecordID
  // that ends a non-unique key orders them.
  const std::vector<TCase> cases = {
      {"", {1, 3, 5, 7, 9}}, {"ByName", {3, 1, 7, 9, 5}}, {"ByCode", {9, 7, 5, 3, 1}}};
  // Each order is read both with the table held exclusively and with it shared, and must come out
  // the same.
  for (bool exclusive : {true, false}) {
    Reopen(exclusive);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.index) + (exclusive ? " exclusive" : " shared"));
      table_.SelectIndex(std::string_view(c.index));
      EXPECT_EQ(ReadAll(true), c.ids);
      std::vector<int32_t> reversed(c.ids.rbegin(), c.ids.rend());
      EXPECT_EQ(ReadAll(false), reversed);
      EXPECT_FALSE(table_.IndexFile().HoldsReadLock());  // every read ended
    }
  }
}

TEST_F(DataFileCursorTest, NaturalOrderFollowsRecordNumbersAndSkipsDeletedSlots) {
  CreatePeople(false);
  EXPECT_TRUE(table_.NaturalOrder());
  EXPECT_EQ(table_.PositionKeySize(), 4u);
  EXPECT_EQ(ReadAll(true), (std::vector<int32_t>{5, 3, 9, 1, 7}));
  // A number picks the overload that deletes by record number, while DeleteRecord(true) deletes
  // the cursor's own record. Record 3 holds ID 9.
  table_.DeleteRecord(3);
  EXPECT_EQ(ReadAll(true), (std::vector<int32_t>{5, 3, 1, 7}));
  EXPECT_EQ(ReadAll(false), (std::vector<int32_t>{7, 1, 3, 5}));
  EXPECT_EQ(table_.RecordCount(), 4);
  // Sequence numbers count only the records that are left. With slot 3 deleted, the third record
  // is in slot 4, so the record number is 4 while the sequence number is 3.
  table_.GotoSequence(3);
  EXPECT_EQ(CurrentId(), 1);
  EXPECT_EQ(table_.CurrentRecordNumber(), 4);
  EXPECT_EQ(table_.SequenceNumber(), 3);
}

TEST_F(DataFileCursorTest, EndsOfTheViewGiveTheirCodesAndANewRecord) {
  std::vector<uint8_t> image = Buffer();
  table_.GotoFirst();
  EXPECT_TRUE(table_.AtBeginning());
  EXPECT_EQ(table_.CurrentRecordNumber(), 0);
  // The read fails with a code but still fills the image as a new record, which is why Level is 7
  // afterwards and not the 0xEE filling.
  EXPECT_EQ(table_.ReadCurrent(image.data(), false), errBeginningOfFile);
  EXPECT_EQ(Get(image, kLevel), 7);
  EXPECT_EQ(table_.ReadPrior(image.data()), errBeginningOfFile);

  table_.GotoLast();
  EXPECT_TRUE(table_.AtEnd());
  EXPECT_EQ(table_.ReadPrior(image.data()), 0);
  EXPECT_EQ(Get(image, kId), 9);
  // The image now holds ID 9, whose Level is also 7. Filling it again proves that the 7 checked
  // below was written by the failing ReadNext.
  image.assign(image.size(), 0xEE);
  EXPECT_EQ(table_.ReadNext(image.data()), errEndOfFile);
  EXPECT_EQ(Get(image, kLevel), 7);
  EXPECT_TRUE(table_.GetFieldValue(kId, image).Blank);
  // Without a buffer the call still returns its code.
  EXPECT_EQ(table_.ReadNext(nullptr), errEndOfFile);
  // Running off the end moved the cursor behind ID 9, so one step back gives 9 again. Had it
  // stayed on the record, this would give 7.
  EXPECT_EQ(table_.ReadPrior(image.data()), 0);  // back on the last record
  EXPECT_EQ(Get(image, kId), 9);

  CreatePeople(true);
  // A new table numbers its records from 1 again, so these five deletes by record number empty it.
  // In an empty view the cursor is at both ends at once.
  for (int32_t n = 1; n <= 5; ++n) table_.DeleteRecord(n);
  table_.GotoFirst();
  EXPECT_TRUE(table_.AtBeginning() && table_.AtEnd());
  EXPECT_EQ(table_.ReadNext(image.data()), errEndOfFile);
  EXPECT_EQ(table_.ReadPrior(image.data()), errBeginningOfFile);
  EXPECT_EQ(table_.RecordCount(), 0);
}

TEST_F(DataFileCursorTest, SequenceNumbersRoundTripInEveryOrder) {
  for (const char* index : {"", "ByName", "ByCode"}) {
    SCOPED_TRACE(index);
    table_.SelectIndex(std::string_view(index));
    std::vector<int32_t> ids = ReadAll(true);
    for (int32_t n = 1; n <= 5; ++n) {
      table_.GotoSequence(n);
      EXPECT_EQ(CurrentId(), ids[static_cast<size_t>(n - 1)]);
      EXPECT_EQ(table_.SequenceNumber(), n);
    }
    // Numbers outside 1 to 5 are not errors: one too high puts the cursor after the last record
    // and 0 puts it before the first. SequenceNumber gives 0 when there is no current record.
    table_.GotoSequence(6);
    EXPECT_TRUE(table_.AtEnd());
    EXPECT_EQ(table_.SequenceNumber(), 0);
    table_.GotoSequence(0);
    EXPECT_TRUE(table_.AtBeginning());
  }
}

TEST_F(DataFileCursorTest, RangeLimitsCountAndReading) {
  table_.SelectIndex("ByCode");  // descending: 90 70 50 30 10
  std::vector<uint8_t> low(kKeyBufferSize), high(kKeyBufferSize);
  // The start must be the key that comes first in index order, which in a descending index is the
  // higher code, 70. BuildKey is not told an index, so ByCode has to be selected beforehand. The
  // ID and the name do not matter, since Code is this index's only field.
  table_.IndexFile().BuildKey(Person(0, "", 70).data(), low.data());
  table_.IndexFile().BuildKey(Person(0, "", 30).data(), high.data());
  TIndexCursor& cursor = table_.Cursor();
  cursor.SetRangeStart(low.data());
  cursor.SetRangeEnd(high.data());
  // The bounds are computed after both limits are set and applied. Both limits belong to the
  // range: 70, 50 and 30 make a count of 3.
  cursor.ApplyRange();
  cursor.ComputeRangeBounds();
  EXPECT_EQ(table_.RecordCount(), 3);
  EXPECT_EQ(ReadAll(true), (std::vector<int32_t>{7, 5, 3}));
  EXPECT_EQ(ReadAll(false), (std::vector<int32_t>{3, 5, 7}));
  // Sequence numbers count from the start of the range. Code 50 is third in the whole index but
  // second here.
  table_.GotoSequence(2);
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(table_.SequenceNumber(), 2);

  // A record appended inside the range joins it; one outside stays out.
  std::vector<uint8_t> inside = Person(4, "echo", 40);
  table_.AppendRecord(inside, true);
  EXPECT_EQ(CurrentId(), 4);
  std::vector<uint8_t> outside = Person(2, "foxtrot", 20);
  table_.AppendRecord(outside, true);
  // The table now holds seven records. Code 40 lies between 70 and 30 and is counted; code 20 is
  // not.
  EXPECT_EQ(table_.RecordCount(), 4);
  EXPECT_EQ(ReadAll(true), (std::vector<int32_t>{7, 5, 4, 3}));
}

TEST_F(DataFileCursorTest, BookmarksReturnToTheirRecordOrItsSuccessor) {
  for (const char* index : {"", "ByName", "ByCode"}) {
    SCOPED_TRACE(index);
    // Every pass ends with a delete, so the next one needs a full table again.
    CreatePeople(true);
    table_.SelectIndex(std::string_view(index));
    std::vector<int32_t> ids = ReadAll(true);
    std::vector<std::vector<uint8_t>> marks;
    for (int32_t n = 1; n <= 5; ++n) {
      table_.GotoSequence(n);
      // A position belongs to the index under which it was taken, and its size can differ from one
      // index to another. All marks are therefore taken and used within the same pass.
      marks.push_back(table_.GetPosition());
      EXPECT_EQ(marks.back().size(), table_.PositionKeySize());
    }
    // Going backwards makes each jump a real movement, starting from a different record than the
    // one expected.
    for (int32_t n = 5; n >= 1; --n) {
      table_.GotoPosition(marks[static_cast<size_t>(n - 1)].data(), false);
      EXPECT_EQ(CurrentId(), ids[static_cast<size_t>(n - 1)]);
    }
    // The second record deleted: its bookmark leads to the third.
    table_.GotoSequence(2);
    // In primary order the IDs are 1, 3, 5, 7, 9, so this deletes 3 and its bookmark must lead to
    // 5. Moving to the start first makes sure that the jump, not the delete, puts the cursor
    // there.
    table_.DeleteRecord(true);
    table_.GotoFirst();
    table_.GotoPosition(marks[1].data(), false);
    EXPECT_EQ(CurrentId(), ids[2]);
  }
}

// At either end there is no record to mark. Going to such a bookmark with true as the second
// argument leaves the cursor at the end where it stood; with false it lands on the first record,
// ID 1.
TEST_F(DataFileCursorTest, EmptyBookmarksKeepTheEndsOfTheView) {
  table_.GotoLast();
  std::vector<uint8_t> none = table_.GetPosition();
  EXPECT_EQ(none, std::vector<uint8_t>(table_.PositionKeySize(), 0));
  table_.GotoPosition(none.data(), true);
  EXPECT_TRUE(table_.AtEnd());
  table_.GotoFirst();
  table_.GotoPosition(none.data(), true);
  EXPECT_TRUE(table_.AtBeginning());
  table_.GotoPosition(none.data(), false);
  EXPECT_EQ(CurrentId(), 1);
}

TEST_F(DataFileCursorTest, NonUniqueBookmarksNameOneRecord) {
  table_.SelectIndex("byname");  // names compared without regard to case
  EXPECT_EQ(table_.SelectedIndexName(), "ByName");
  EXPECT_EQ(table_.SelectedIndex(), 1);
  // "Alpha" and "alpha" differ only in case, so the name alone would lead to the first of them, ID
  // 3. The RecordID in the key is what brings the bookmark back to ID 1.
  table_.GotoSequence(2);  // "alpha", the second of the two equal names
  ASSERT_EQ(CurrentId(), 1);
  std::vector<uint8_t> mark = table_.GetPosition();
  table_.GotoFirst();
  table_.GotoPosition(mark.data(), false);
  EXPECT_EQ(CurrentId(), 1);
  EXPECT_EQ(table_.SequenceNumber(), 2);
}

TEST_F(DataFileCursorTest, SelectingAnIndexKeepsTheRecord) {
  GotoId(5);
  // The same record has another sequence number in each order: code 50 is third in ByCode, and
  // "delta" is last of five in ByName.
  table_.SelectIndex(2);
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(table_.SequenceNumber(), 3);
  table_.SelectIndex("ByName");
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(table_.SequenceNumber(), 5);
  table_.SelectIndex(0);
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(table_.SelectedIndexName(), "");

  // With no record to keep, a new selection keeps the end at which the cursor stands.
  table_.GotoLast();
  table_.SelectIndex("ByCode");
  EXPECT_TRUE(table_.AtEnd());
  table_.GotoFirst();
  table_.SelectIndex("");
  EXPECT_TRUE(table_.AtBeginning());

  // Valid numbers are 0 to 2, so 3 is the first one too high. A refused selection must change
  // neither the selected index nor the position, as the checks after it show.
  for (int bad : {-1, 3, 30, 31, 255}) EXPECT_EQ(ErrorOf([&] { table_.SelectIndex(bad); }), errInvalidIndexName);
  EXPECT_EQ(ErrorOf([&] { table_.SelectIndex("Nothing"); }), errInvalidIndexName);
  EXPECT_EQ(table_.SelectedIndex(), 0);
  EXPECT_TRUE(table_.AtBeginning());
}

TEST_F(DataFileCursorTest, ChangesThroughTheCursorLeaveItOnItsRecord) {
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    CreatePeople(true);
    Reopen(exclusive);
    table_.SelectIndex("ByName");  // 3 Alpha, 1 alpha, 7 Bravo, 9 charlie, 5 delta

    std::vector<uint8_t> image = Person(4, "Aaron", 40);
    // "Aaron" sorts before every other name, so the cursor, which moves to the appended record,
    // gets sequence number 1.
    table_.AppendRecord(image, true);
    EXPECT_EQ(CurrentId(), 4);
    EXPECT_EQ(table_.SequenceNumber(), 1);
    EXPECT_EQ(Get(image, kLevel), 7);

    GotoId(5);  // delta, renamed to come second
    std::vector<uint8_t> edited = Buffer();
    // Locks the record while reading it, and after the update below no record lock may be left.
    ASSERT_EQ(table_.ReadCurrent(edited.data(), true), 0);
    WriteFieldValue(table_.GetFieldDescriptor(kName), edited, std::string("Abel"));
    table_.UpdateRecord(edited, true, true);
    EXPECT_TRUE(table_.LockedRecords().empty());
    EXPECT_EQ(CurrentId(), 5);
    EXPECT_EQ(table_.SequenceNumber(), 2);

    // ByName now runs 4 Aaron, 5 Abel, 3 Alpha, 1 alpha, 7 Bravo, 9 charlie. Deleting ID 5 leaves
    // five records and the cursor on ID 3.
    table_.DeleteRecord(true);  // the cursor goes on to the successor, Alpha
    EXPECT_EQ(CurrentId(), 3);
    EXPECT_EQ(table_.RecordCount(), 5);
    GotoId(9);  // the last record: after its delete the cursor stands after the end
    table_.DeleteRecord(true);
    EXPECT_TRUE(table_.AtEnd());
    EXPECT_EQ(ReadAll(true), (std::vector<int32_t>{4, 3, 1, 7}));
    // ReadAll left the cursor after the end, so there is no current record for either call to work
    // on.
    EXPECT_EQ(ErrorOf([&] { table_.DeleteRecord(true); }), errRecordNotFound);
    EXPECT_EQ(ErrorOf([&] { table_.UpdateRecord(edited, false, true); }), errRecordNotFound);
  }
}

TEST_F(DataFileCursorTest, ChangesByRecordNumberKeepTheCursorValid) {
  GotoId(5);  // record 1
  std::vector<uint8_t> other = table_.ReadRecord(2);
  // Record 2 is ID 3. Its new code moves it in ByCode, but the cursor is on another record and
  // must stay there.
  Set(other, kCode, 35);
  table_.UpdateRecord(2, other, false);
  EXPECT_EQ(CurrentId(), 5);
  // The successor is the next one in primary order, ID 7, not the record in the next slot, which
  // is ID 3.
  table_.DeleteRecord(1);  // the cursor's own record: it goes on to the successor
  EXPECT_EQ(CurrentId(), 7);
  std::vector<uint8_t> golf = Person(6, "golf", 60);
  table_.AppendRecord(golf);
  EXPECT_EQ(CurrentId(), 6);
  EXPECT_EQ(table_.CurrentRecordNumber(), 1);  // the freed slot was reused
  EXPECT_EQ(ReadAll(true), (std::vector<int32_t>{1, 3, 6, 7, 9}));
}

TEST_F(DataFileCursorTest, RefusedChangesLeaveFilesAndCursorAsTheyWere) {
  Reopen(false);  // shared: every change reaches the files at once
  table_.SelectIndex("ByCode");
  GotoId(5);
  struct TCase {
    const char* what;
    uint16_t code;
    std::function<void()> change;
  };
  // Each image breaks exactly one rule, so the expected code can have only one cause. The first
  // repeats ID 3 with the free code 80. The second has the free ID 8 but repeats code 30, so it
  // passes the primary index and is refused by ByCode, and no primary key may remain from it.
  std::vector<uint8_t> duplicateId = Person(3, "hotel", 80);
  std::vector<uint8_t> duplicateCode = Person(8, "hotel", 30);
  std::vector<uint8_t> tooHigh = Person(8, "hotel", 80);
  Set(tooHigh, kLevel, 101);
  const std::vector<TCase> cases = {
      {"append, duplicate primary key", errDuplicateKey, [&] { table_.AppendRecord(duplicateId, true); }},
      {"append, duplicate unique key", errDuplicateKey, [&] { table_.AppendRecord(duplicateCode, true); }},
      {"append, above the maximum", errAboveMaximum, [&] { table_.AppendRecord(tooHigh, true); }},
      {"update, duplicate primary key", errDuplicateKey,
       [&] {
         std::vector<uint8_t> image = Buffer();
         table_.ReadCurrent(image.data(), true);
         // ID 9 belongs to another record, so changing ID 5 to it breaks the primary index.
         Set(image, kId, 9);
         table_.UpdateRecord(image, false, true);
       }},
      {"update, above the maximum", errAboveMaximum,
       [&] {
         std::vector<uint8_t> image = Buffer();
         table_.ReadCurrent(image.data(), false);
         Set(image, kLevel, 500);
         table_.UpdateRecord(image, false, true);
       }},
  };
  // The cases share one table and cursor, so each depends on the one before having left everything
  // in place: ID 5 as current record, third in ByCode.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<uint8_t>> before = TableBytes();
    EXPECT_EQ(ErrorOf(c.change), c.code);
    EXPECT_EQ(TableBytes(), before);
    EXPECT_EQ(CurrentId(), 5);
    EXPECT_EQ(table_.SequenceNumber(), 3);
  }
  // Drops any record lock still held from the update case that read with one.
  table_.UnlockAllRecords();
  EXPECT_EQ(ReadAll(true), (std::vector<int32_t>{9, 7, 5, 3, 1}));
  // The refused appends used up no RecordID either; the last one given out is still that of the
  // fifth sample row.
  EXPECT_EQ(table_.Header().LastRecordID, 5);
}

TEST_F(DataFileCursorTest, CopyModeKeepsTheRecordIDs) {
  table_.SetCopyMode(true);
  std::vector<uint8_t> image = Person(2, "india", 20);
  // Put in after Person has built the image, because InitRecord lays out the whole record.
  PutI32(image.data() + kRecordIDOffset, 1234);
  // In copy mode the record keeps 1234 and the table's counter stays at 5. The next ordinary
  // append therefore gets 6, not 1235.
  table_.AppendRecord(image, false);
  EXPECT_EQ(GetI32(image.data() + kRecordIDOffset), 1234);
  EXPECT_EQ(table_.Header().LastRecordID, 5);
  EXPECT_EQ(CurrentId(), 2);
  table_.SetCopyMode(false);
  std::vector<uint8_t> next = Person(4, "juliet", 40);
  table_.AppendRecord(next, false);
  EXPECT_EQ(GetI32(next.data() + kRecordIDOffset), 6);
  Reopen(true);
  // Record number 6, the first slot after the five sample rows, read again after reopening to show
  // that the ID reached the disk.
  EXPECT_EQ(GetI32(table_.ReadRecord(6).data() + kRecordIDOffset), 1234);
}

TEST_F(DataFileCursorTest, ExclusiveTableWritesItsHeadersOnlyAtClose) {
  // Closing and reopening first brings the files up to date, so that the snapshot does not lack
  // changes still held back from SetUp.
  Reopen(true);
  std::vector<std::vector<uint8_t>> before = TableBytes();
  std::vector<uint8_t> header(before[0].begin(), before[0].begin() + kDataHeaderSize);
  EXPECT_EQ(ReadAll(true), (std::vector<int32_t>{1, 3, 5, 7, 9}));
  table_.SelectIndex("ByName");
  table_.GotoSequence(3);
  EXPECT_EQ(TableBytes(), before);  // reading writes nothing
  // The append changes the table, yet the header on disk must stay as it was. Until the close, the
  // header in the file lags behind the one in memory.
  Add(Person(2, "kilo", 20));
  std::vector<uint8_t> after = tarntest::ReadFileBytes(dir_.File("People.DAT"));
  EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + kDataHeaderSize), header);
  EXPECT_FALSE(table_.IndexFile().HoldsReadLock());
  table_.CloseTable();
  after = tarntest::ReadFileBytes(dir_.File("People.DAT"));
  EXPECT_NE(std::vector<uint8_t>(after.begin(), after.begin() + kDataHeaderSize), header);
}

TEST_F(DataFileCursorTest, FiltersHideRecordsAndFollowChanges) {
  table_.SelectIndex("ByCode");
  // The callback gets only a pointer to the record, so the bytes are copied into an image that Get
  // can read. It captures the fixture and uses table_ on each call.
  TIndexFilter& small = table_.Cursor().AddFilter([this](const uint8_t* record, int32_t) {
    std::vector<uint8_t> image(record, record + table_.RecordImageSize());
    return Get(image, kCode) < 60;
  });
  ASSERT_EQ(table_.ActivateFilter(&small), 0);
  // Codes 50, 30 and 10 pass the filter. RecordCount counts the visible records, not the five in
  // the table.
  EXPECT_EQ(table_.RecordCount(), 3);
  EXPECT_EQ(ReadAll(true), (std::vector<int32_t>{5, 3, 1}));
  Add(Person(2, "lima", 20));
  EXPECT_EQ(CurrentId(), 2);
  Add(Person(8, "mike", 80));  // hidden: the cursor stands on a visible one
  EXPECT_EQ(ReadAll(true), (std::vector<int32_t>{5, 3, 2, 1}));
  GotoId(3);
  // The next visible record after code 30 is code 20, ID 2, which was added while the filter was
  // active.
  table_.DeleteRecord(true);
  EXPECT_EQ(CurrentId(), 2);
  EXPECT_EQ(table_.RecordCount(), 3);
}

// A data file near its limits is made by patching NextRecordNumber and extending the file
// sparsely to the length that number implies.
TEST_F(DataFileCursorTest, AppendingStopsAtTheFileLimits) {
  struct TCase {
    const char* what;
    bool oneField;  // records of 14 bytes, else 43
    int32_t nextRecord;
  };
  // Each case reaches one limit alone. In the first, 99,999,999 records of 14 bytes take about 1.4
  // billion bytes, well below the size limit. In the second, the next number is 46,511,628: the
  // 46,511,627 records before it take 1,999,999,961 bytes, and 43 more pass 2,000,000,000 even
  // before the header is counted.
  const std::vector<TCase> cases = {
      {"100,000,000 records", true, 100000000},
      {"2,000,000,000 bytes", false, 2000000000 / 43 + 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    table_.CloseTable();
    table_.SetFileName(path_);
    table_.SetExclusive(true);
    if (c.oneField) {
      table_.CreateTableFiles({Field("ID", kTypeInteger)}, {Index("", {kId})}, {});
    } else {
      CreatePeople(true);
    }
    table_.CloseTable();
    std::vector<uint8_t> data = tarntest::ReadFileBytes(path_);
    const uint16_t recordSize = table_.Header().RecordSize;
    const uint16_t fieldCount = table_.Header().FieldCount;
    // Offset 13 holds the next record number, so one less is the number of slots in use: 0 for the
    // new one-field table, 5 for People. It must be read before the patch below overwrites it.
    const int32_t live = GetI32(data.data() + 13) - 1;
    PutI32(data.data() + 13, c.nextRecord);
    // Cuts the content to the header part and the slots in use, so that everything after them
    // comes from the extension below.
    data.resize(static_cast<size_t>(RecordPosition(1, fieldCount, recordSize)) +
                static_cast<size_t>(live) * recordSize);
    tarntest::WriteFileBytes(path_, data);
    // Extending a file with truncate adds a range that reads as zeros and, on file systems with
    // sparse files, takes no disk space.
    ASSERT_EQ(truncate(path_.c_str(), RecordPosition(c.nextRecord, fieldCount, recordSize)), 0);
    Reopen(false);
    std::vector<uint8_t> header(data.begin(), data.begin() + kDataHeaderSize);
    std::vector<uint8_t> index = tarntest::ReadFileBytes(dir_.File("People.IDX"));
    std::vector<uint8_t> image;
    table_.InitRecord(image);
    // An ID that is not in the table, so a duplicate primary key cannot be the reason for the
    // refusal.
    Set(image, kId, 77);
    EXPECT_EQ(ErrorOf([&] { table_.AppendRecord(image, true); }), errFileFull);
    std::vector<uint8_t> after(kDataHeaderSize);
    // Only the header is read back, since ReadFileBytes would load the whole extended file, well
    // over a gigabyte, into memory.
    FILE* file = fopen(path_.c_str(), "rb");
    ASSERT_EQ(fread(after.data(), 1, after.size(), file), after.size());
    fclose(file);
    EXPECT_EQ(after, header);
    EXPECT_EQ(tarntest::ReadFileBytes(dir_.File("People.IDX")), index);
    table_.CloseTable();
    ASSERT_EQ(truncate(path_.c_str(), 0), 0);  // the sparse file goes before the next case
  }
}

}  // namespace
