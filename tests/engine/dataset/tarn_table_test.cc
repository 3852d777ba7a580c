// The table cursor driven as the application drives it: the topic table opened in the order of
// Parent;Sequence, navigation, field definitions, index selection, record numbers, bookmarks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/base/rollback_journal.h"
#include "engine/data/data_file_format.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/db_consts.h"
#include "tests/engine/dataset/topic_table.h"
#include "tests/support/test_support.h"

namespace {

using tarntest::TableIn;
using tarntest::WalkIntegers;

// Each test gets its own temporary directory with a freshly written sample table of seven topics,
// so an edit or deletion in one test never reaches another. In the order of Parent;Sequence the
// IDs run 1, 2, 3, 4, 7, 5, 6, and IDs 3, 4 and 7 share Parent 1. Most expectations below are
// positions in that sequence, so a change to the sample data changes them too.
class TopicTableTest : public ::testing::Test {
 protected:
  void SetUp() override { tarntest::CreateSampleTopicTable(dir_.path()); }

  // The index is chosen before Open, so the cursor starts on the first record of that order. The
  // caller owns the table, which must be gone before the fixture's directory is.
  std::unique_ptr<tarn::TTarnTable> OpenTopics(const std::string& indexFieldNames = "Parent;Sequence") {
    auto table = TableIn(dir_.path(), tarntest::kTopicTableName);
    table->SetIndexFieldNames(indexFieldNames);
    table->Open();
    return table;
  }

  // Moves to the record with that ID (walking from the first record).
  static void MoveToID(tarn::TTarnTable& table, int32_t id) {
    for (table.First(); !table.Eof(); table.Next()) {
      if (table.FieldByName("ID").AsInteger() == id) return;
    }
    // FAIL returns from this helper only, so the calling test goes on with the cursor at the end
    // of the table.
    FAIL() << "no topic " << id;
  }

  // Built before SetUp and destroyed after the test body, hence after the tables that are locals
  // of a test have been released.
  tarntest::TempDir dir_;
};

TEST_F(TopicTableTest, WalksInTheOrderOfParentAndSequence) {
  auto table = OpenTopics();
  EXPECT_EQ(table->RecordCount(), 7);
  // WalkIntegers collects from the current record to the end without going to the first one; here
  // the table has just opened, so that is the whole table.
  EXPECT_EQ(WalkIntegers(*table, "ID"), (std::vector<int32_t>{1, 2, 3, 4, 7, 5, 6}));
  EXPECT_TRUE(table->Eof());

  std::vector<int32_t> backwards;
  // Bof turns true only when Prior finds nothing before the first record, so ID 1 is still
  // collected before the loop ends.
  for (table->Last(); !table->Bof(); table->Prior()) backwards.push_back(table->FieldByName("ID").AsInteger());
  EXPECT_EQ(backwards, (std::vector<int32_t>{6, 5, 7, 4, 3, 2, 1}));

  table->First();
  EXPECT_EQ(table->FieldByName("Topic").AsString(), "Algorithms");
  // MoveBy returns the distance really moved. Three steps on from ID 1 pass 2 and 3 and end on ID
  // 4.
  EXPECT_EQ(table->MoveBy(3), 3);
  EXPECT_EQ(table->FieldByName("Topic").AsString(), "Searching");
}

TEST_F(TopicTableTest, BookmarkSizeIsTheKeyLengthOfTheSelectedIndex) {
  auto table = OpenTopics();
  // The handle belongs to the open table; this reference is good only while the table stays open.
  tarn::TDataFile& handle = *table->Handle();
  EXPECT_EQ(handle.SelectedIndexName(), "ParentTopic");
  const tarn::TIndexDescriptor index = handle.IndexFile().GetIndexDescriptor(handle.SelectedIndex());
  // Two integers of 4 + 1 bytes and the record identifier of a non-unique index.
  EXPECT_EQ(index.KeyLength, 14);
  // The two integers take 2 * 5 = 10 bytes and the record identifier the other 4. A bookmark is as
  // long as the key of the selected index, so a bookmark taken under one index does not fit
  // another of a different key length.
  EXPECT_EQ(table->BookmarkSize(), 14u);
  EXPECT_EQ(table->GetBookmark().size(), 14u);

  table->SetIndexName("");
  // The empty name selects the primary index on ID: one integer of 4 + 1 bytes, and no record
  // identifier because the index is unique.
  EXPECT_EQ(table->BookmarkSize(), 5u);
  EXPECT_EQ(table->GetBookmark().size(), 5u);
}

TEST_F(TopicTableTest, FieldDefinitionsComeFromTheDescriptors) {
  auto table = OpenTopics();
  const platform::TFieldDefs& defs = table->FieldDefs();
  ASSERT_EQ(defs.Count(), 10);
  struct Expected {
    const char* name;
    platform::TFieldType type;
    int size;
  };
  // Size is a length for the string field only; the integer, date and memo fields report 0.
  const Expected expected[] = {{"Parent", platform::ftInteger, 0}, {"ID", platform::ftInteger, 0},
                               {"Sequence", platform::ftInteger, 0}, {"Status", platform::ftInteger, 0},
                               {"Topic", platform::ftString, 250},   {"Notes", platform::ftMemo, 0},
                               {"Modified", platform::ftDate, 0},    {"Content", platform::ftMemo, 0},
                               {"Example", platform::ftMemo, 0},     {"Code", platform::ftMemo, 0}};
  for (int i = 0; i < defs.Count(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(defs[i].Name, expected[i].name);
    EXPECT_EQ(defs[i].DataType, expected[i].type);
    EXPECT_EQ(defs[i].Size, expected[i].size);
    // FieldNo counts from 1 while the definitions are indexed from 0.
    EXPECT_EQ(defs[i].FieldNo, i + 1);
  }
  EXPECT_EQ(table->FieldCount(), 10);
  EXPECT_TRUE(table->DefaultFields());
}

TEST_F(TopicTableTest, IndexDefinitionsAreReadFromTheIndexFile) {
  auto table = TableIn(dir_.path(), tarntest::kTopicTableName);
  // The flag is lowered first so that the last check shows UpdateIndexDefs raising it again. The
  // table is never opened here: the definitions can be read from a closed one.
  table->IndexDefs().SetUpdated(false);
  table->UpdateIndexDefs();
  const platform::TIndexDefs& indexes = table->IndexDefs();
  ASSERT_EQ(indexes.Count(), 2);
  // The primary index is the one with an empty name, which is why SetIndexName("") selects it
  // elsewhere in these tests.
  EXPECT_EQ(indexes[0].Name, "");
  EXPECT_EQ(indexes[0].Fields, "ID");
  EXPECT_EQ(indexes[0].Options, platform::ixPrimary | platform::ixUnique);
  EXPECT_EQ(indexes[1].Name, "ParentTopic");
  EXPECT_EQ(indexes[1].Fields, "Parent;Sequence");
  EXPECT_EQ(indexes[1].Options, platform::ixCaseInsensitive);
  EXPECT_TRUE(indexes.Updated());
}

TEST_F(TopicTableTest, IndexNameAndIndexFieldNamesShareOneValue) {
  auto table = OpenTopics();
  EXPECT_EQ(table->IndexFieldNames(), "Parent;Sequence");
  EXPECT_EQ(table->IndexName(), "");

  MoveToID(*table, 4);
  table->SetIndexName("ParentTopic");
  EXPECT_EQ(table->IndexName(), "ParentTopic");
  // Setting one of the two properties empties the other, since a single stored value is read
  // either as an index name or as a field list.
  EXPECT_EQ(table->IndexFieldNames(), "");
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 4);

  // The primary index, staying on the same record; the order is by ID now.
  table->SetIndexFieldNames("ID");
  EXPECT_EQ(table->Handle()->SelectedIndexName(), "");
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 4);
  table->Next();
  // In ID order 5 follows 4; in the order of ParentTopic it would have been 7, so this step shows
  // that the switch took effect.
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 5);

  // A leading part of an index's fields selects it.
  table->SetIndexFieldNames("Parent");
  EXPECT_EQ(table->Handle()->SelectedIndexName(), "ParentTopic");
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 5);
  table->Next();
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 6);
}

TEST_F(TopicTableTest, SettingTheSameIndexValueAgainDoesNothing) {
  auto table = OpenTopics();
  MoveToID(*table, 3);
  table->Edit();
  table->FieldByName("Topic").SetAsString("Sorting, changed");
  // The stored value is already this field list, so the call returns before it touches the pending
  // edit.
  table->SetIndexFieldNames("Parent;Sequence");
  EXPECT_EQ(table->State(), platform::dsEdit);  // no switch, so nothing was posted
  // A real switch posts the edit first.
  table->SetIndexName("ParentTopic");
  // ParentTopic was the selected index all along, but the stored value changes from a field list
  // to a name. That counts as a switch, and the edit is posted.
  EXPECT_EQ(table->State(), platform::dsBrowse);
  EXPECT_EQ(table->FieldByName("Topic").AsString(), "Sorting, changed");
}

TEST_F(TopicTableTest, FieldNamesWithoutAnIndexAreRefused) {
  auto table = OpenTopics();
  MoveToID(*table, 7);
  // Sequence belongs to ParentTopic but is its second field, and only a leading part of an index's
  // fields selects it. The refusal must leave the old order and the current record as they were.
  EXPECT_THROW(table->SetIndexFieldNames("Sequence"), platform::EDatabaseError);
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->IndexFieldNames(), "Parent;Sequence");
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 7);

  auto closed = TableIn(dir_.path(), tarntest::kTopicTableName);
  // A closed table takes any field list; it is matched against the indexes only when the table
  // opens.
  closed->SetIndexFieldNames("Topic;Parent");
  EXPECT_THROW(closed->Open(), platform::EDatabaseError);
  EXPECT_FALSE(closed->Active());
}

TEST_F(TopicTableTest, AnUnknownIndexNameFailsTheOpenWith10022) {
  auto table = TableIn(dir_.path(), tarntest::kTopicTableName);
  table->SetIndexName("NoSuchIndex");
  try {
    table->Open();
    FAIL() << "opened";
  } catch (const tarn::ETarnEngineError& error) {
    EXPECT_EQ(error.Code(), tarn::errInvalidIndexName);
  }
  EXPECT_FALSE(table->Active());
  // A failed open leaves no handle behind, so the same object can be given a valid name and opened
  // again.
  EXPECT_EQ(table->Handle(), nullptr);
  table->SetIndexName("ParentTopic");
  table->Open();
  EXPECT_EQ(table->RecordCount(), 7);
}

TEST_F(TopicTableTest, RecordNumbersArePositionsInTheView) {
  auto table = OpenTopics();
  EXPECT_EQ(table->RecNo(), 1);
  table->Last();
  EXPECT_EQ(table->RecNo(), 7);

  int scrolls = 0;
  table->BeforeScroll = [&](platform::TDataSet&) { ++scrolls; };
  table->SetRecNo(5);
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(table->RecNo(), 5);
  // The fifth record in the order 1, 2, 3, 4, 7 is ID 7.
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 7);
  table->SetRecNo(5);  // the current number: no scroll
  EXPECT_EQ(scrolls, 1);
  EXPECT_TRUE(table->IsSequenced());

  table->Append();
  // A record being inserted has no position yet, which is reported as -1.
  EXPECT_EQ(table->RecNo(), -1);
  table->Cancel();
  // Append went to the end of the table first, so cancelling lands on the last record and not on
  // number 5, where the cursor stood before.
  EXPECT_EQ(table->RecNo(), 7);
}

// In index order the index cursor numbers a filtered view by the records' places in the
// index (the filter hides some numbers); the cursor then says that it is not sequenced.
TEST_F(TopicTableTest, AFilteredViewIsNotSequenced) {
  auto table = OpenTopics();
  table->SetFilterText("Parent = 1");
  table->SetFiltered(true);
  table->First();
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);
  // ID 3 is first in the filtered view but third in the index, so the number is compared with the
  // handle's own and not with 1.
  EXPECT_EQ(table->RecNo(), table->Handle()->SequenceNumber());
  EXPECT_FALSE(table->IsSequenced());
  EXPECT_EQ(WalkIntegers(*table, "ID"), (std::vector<int32_t>{3, 4, 7}));
  table->SetFiltered(false);
  EXPECT_TRUE(table->IsSequenced());
  table->First();
  EXPECT_EQ(table->RecNo(), 1);
}

TEST_F(TopicTableTest, BookmarksOutliveADeletedRecord) {
  auto table = OpenTopics();
  MoveToID(*table, 3);
  const platform::TBookmark sorting = table->GetBookmark();
  table->Next();
  const platform::TBookmark searching = table->GetBookmark();
  table->Last();
  const platform::TBookmark last = table->GetBookmark();

  EXPECT_EQ(table->CompareBookmarks(sorting, searching), -1);
  EXPECT_EQ(table->CompareBookmarks(searching, sorting), 1);
  EXPECT_EQ(table->CompareBookmarks(sorting, sorting), 0);
  // An empty bookmark compares as greater than a real one, and two empty ones are equal.
  EXPECT_EQ(table->CompareBookmarks(sorting, {}), -1);
  EXPECT_EQ(table->CompareBookmarks({}, sorting), 1);
  EXPECT_EQ(table->CompareBookmarks({}, {}), 0);

  table->GotoBookmark(sorting);
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);
  table->Delete();
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 4);  // the following record
  EXPECT_EQ(table->RecordCount(), 6);

  // The bookmark of the deleted record still leads to its successor.
  table->First();
  // A bookmark counts as valid when a record can be found at its key or after it, not only when
  // its own record still exists.
  EXPECT_TRUE(table->BookmarkValid(sorting));
  table->GotoBookmark(sorting);
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 4);

  // Deleting the last record leaves its bookmark without a successor.
  table->GotoBookmark(last);
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 6);
  table->Delete();
  // ID 6 was last in the order, so nothing follows its key and there is no record to go to.
  EXPECT_FALSE(table->BookmarkValid(last));
  // Three bytes cannot be a bookmark here, where the selected index has 14-byte keys.
  EXPECT_FALSE(table->BookmarkValid(platform::TBookmark(3)));  // wrong size
}

TEST_F(TopicTableTest, EditPostAppendAndDeleteReachTheFile) {
  {
    auto table = OpenTopics();
    MoveToID(*table, 5);
    table->Edit();
    table->FieldByName("Topic").SetAsString("Variables and constants");
    // A whole day number, so the date field gives it back without losing a time of day.
    table->FieldByName("Modified").SetAsDateTime(45000);  // a day number of the framework
    table->Post();
    EXPECT_EQ(table->FieldByName("Topic").AsString(), "Variables and constants");
    // A changed key moves the record within the order; the cursor stays on it.
    MoveToID(*table, 3);
    table->Edit();
    // With Sequence 9, ID 3 moves behind 4 and 7 but stays within Parent 1, so the next record is
    // ID 5.
    table->FieldByName("Sequence").SetAsInteger(9);
    table->Post();
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);
    table->Next();
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 5);
    // The values are Parent, ID, Sequence and Topic. Parent 2 with Sequence 3 sorts behind IDs 5
    // and 6.
    tarntest::AppendTopic(*table, {2, 8, 3, "Functions"});
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 8);
    MoveToID(*table, 1);
    table->Delete();
  }
  auto table = OpenTopics();
  // The edits traced: 1 is deleted, 3 has moved behind 7, and 8 is appended under Parent 2, which
  // leaves 7 - 1 + 1 = 7 records.
  EXPECT_EQ(WalkIntegers(*table, "ID"), (std::vector<int32_t>{2, 4, 7, 3, 5, 6, 8}));
  MoveToID(*table, 5);
  EXPECT_EQ(table->FieldByName("Topic").AsString(), "Variables and constants");
  EXPECT_DOUBLE_EQ(table->FieldByName("Modified").AsDateTime(), 45000);
  EXPECT_TRUE(table->FieldByName("Notes").IsNull());
}

TEST_F(TopicTableTest, ADuplicateKeyLeavesTheInsertOpen) {
  auto table = OpenTopics();
  table->Append();
  table->FieldByName("ID").SetAsInteger(3);
  table->FieldByName("Topic").SetAsString("twice");
  try {
    table->Post();
    FAIL() << "posted";
  } catch (const tarn::ETarnEngineError& error) {
    EXPECT_EQ(error.Code(), tarn::errDuplicateKey);
  }
  // The failed post keeps the insert and its buffer, so correcting the ID is enough to post the
  // same record; the topic need not be entered again.
  EXPECT_EQ(table->State(), platform::dsInsert);
  table->FieldByName("ID").SetAsInteger(30);
  table->Post();
  EXPECT_EQ(table->RecordCount(), 8);
}

TEST_F(TopicTableTest, TwoCursorsSeeEachOthersChanges) {
  auto first = OpenTopics();
  auto second = OpenTopics("ID");
  tarntest::AppendTopic(*first, {0, 9, 3, "Networking"});
  // The second cursor is refreshed before its count and position are checked against the other
  // cursor's change.
  second->Refresh();
  EXPECT_EQ(second->RecordCount(), 8);
  second->Last();
  EXPECT_EQ(second->FieldByName("Topic").AsString(), "Networking");

  second->Edit();
  second->FieldByName("Topic").SetAsString("Networks");
  second->Post();
  first->Refresh();
  // The first cursor stands on the record it appended, and Refresh keeps it there while fetching
  // the new text.
  EXPECT_EQ(first->FieldByName("ID").AsInteger(), 9);
  EXPECT_EQ(first->FieldByName("Topic").AsString(), "Networks");

  MoveToID(*first, 2);
  first->Delete();
  second->Refresh();
  EXPECT_EQ(second->RecordCount(), 7);
  // The walk starts at the current record. ID 9 is the last in ID order, so it is the only one
  // collected, although the table holds 8 - 1 = 7 records.
  EXPECT_EQ(WalkIntegers(*second, "ID"), std::vector<int32_t>{9});  // still on its record
  second->First();
  EXPECT_EQ(WalkIntegers(*second, "ID"), (std::vector<int32_t>{1, 3, 4, 5, 6, 7, 9}));
}

TEST_F(TopicTableTest, ReadOnlyCursorsCannotModify) {
  auto table = TableIn(dir_.path(), tarntest::kTopicTableName);
  table->SetReadOnly(true);
  table->Open();
  EXPECT_TRUE(table->ReadOnly());
  EXPECT_FALSE(table->CanModify());
  // Both ways into a modification are refused at the start, before any field can be set.
  EXPECT_THROW(table->Edit(), platform::EDatabaseError);
  EXPECT_THROW(table->Append(), platform::EDatabaseError);

  auto writable = OpenTopics();
  EXPECT_FALSE(writable->ReadOnly());
  EXPECT_TRUE(writable->CanModify());
}

TEST_F(TopicTableTest, OpenOptionsChangeOnlyWhileClosed) {
  auto table = OpenTopics();
  const std::string openDataSet(platform::SDataSetOpen);
  // Runs a setter that must throw. The message is searched for the framework's text about an open
  // dataset, so an EDatabaseError with another cause does not pass.
  auto expectRefused = [&](auto change) {
    try {
      change();
      ADD_FAILURE() << "changed while open";
    } catch (const platform::EDatabaseError& error) {
      EXPECT_NE(std::string(error.what()).find(openDataSet), std::string::npos) << error.what();
    }
  };
  expectRefused([&] { table->SetTableName("Other"); });
  expectRefused([&] { table->SetExclusive(true); });
  expectRefused([&] { table->SetReadOnly(true); });
  expectRefused([&] { table->SetInMemory(true); });
  expectRefused([&] { table->SetStrictChangeDetection(true); });
  expectRefused([&] { table->SetForceBufferFlush(true); });
  // The lock settings apply to the open table at once.
  table->SetLockRetryCount(3);
  table->SetLockWaitTime(7);
  EXPECT_EQ(table->Handle()->LockRetryCount(), 3);
  EXPECT_EQ(table->Handle()->LockWaitTime(), 7);
  EXPECT_EQ(table->EngineVersion(), "1.21");
  // The setter accepts the value but does not store it; the version reported stays that of the
  // engine.
  table->SetEngineVersion("2.0");
  EXPECT_EQ(table->EngineVersion(), "1.21");
}

// An exclusive table commits its changes at its flush points; the records changed in between
// wait in the record cache, and the journal beside it holds nothing pending after a flush point
// and goes when the table closes.
TEST_F(TopicTableTest, TheFlushIntervalDecidesWhenAnExclusiveTableCommits) {
  const std::string journal = dir_.File("Teknar-E.JNL");
  auto table = TableIn(dir_.path(), tarntest::kTopicTableName);
  EXPECT_EQ(table->FlushIntervalChanges(), tarn::TDataFile::kDefaultFlushChanges);
  EXPECT_EQ(table->FlushIntervalBytes(), tarn::TDataFile::kDefaultFlushJournalBytes);
  table->SetExclusive(true);
  // With two changes per flush, the first append stays in the cache and the second commits both.
  table->SetFlushIntervalChanges(2);
  table->SetIndexFieldNames("Parent;Sequence");
  table->Open();
  EXPECT_EQ(table->Handle()->FlushChanges(), 2);
  // Measured after opening and before the first append, so that growth of the file can only come
  // from the appended records.
  const auto dataSize = std::filesystem::file_size(dir_.File("Teknar-E.DAT"));
  tarntest::AppendTopic(*table, {2, 8, 3, "Functions"});
  EXPECT_EQ(std::filesystem::file_size(dir_.File("Teknar-E.DAT")), dataSize)
      << "the first change waits for the flush point";
  tarntest::AppendTopic(*table, {2, 9, 4, "Classes"});
  EXPECT_GT(std::filesystem::file_size(dir_.File("Teknar-E.DAT")), dataSize);
  EXPECT_FALSE(tarn::TRollbackJournal::Pending(journal)) << "the second change is a flush point";
  // Applied at once to the open table; values below 1 count as 1.
  table->SetFlushIntervalChanges(0);
  // The value 0 is raised to 1, so from here each single change is a flush point.
  EXPECT_EQ(table->FlushIntervalChanges(), 1);
  tarntest::AppendTopic(*table, {2, 10, 5, "Templates"});
  EXPECT_FALSE(tarn::TRollbackJournal::Pending(journal));
  // The change count is put out of reach so that only the journal size, set to one byte on the
  // next line, can bring about the flush.
  table->SetFlushIntervalChanges(1000);
  table->SetFlushIntervalBytes(1);
  EXPECT_EQ(table->Handle()->FlushJournalBytes(), 1);
  tarntest::AppendTopic(*table, {2, 11, 6, "Lambdas"});
  EXPECT_FALSE(tarn::TRollbackJournal::Pending(journal)) << "one journal byte is enough";
  table->Close();
  EXPECT_FALSE(std::filesystem::exists(journal)) << "an exclusive table's journal goes at closing";
  // The exclusive table is closed before this reopening. Seven sample topics and four appended
  // ones make 11.
  EXPECT_EQ(WalkIntegers(*OpenTopics(), "ID").size(), 11u);
}

TEST_F(TopicTableTest, TheOldValueStateReadsTheStoredRecord) {
  auto table = OpenTopics();
  MoveToID(*table, 2);
  table->Edit();
  table->FieldByName("Topic").SetAsString("Changed");
  {
    platform::TDataSet& dataSet = *table;
    // Only a way to name the nested type: the using declaration makes TTempState reachable from
    // the test, and no object of this struct is created.
    struct TOldValues : tarn::TTarnTable {
      using tarn::TTarnTable::TTempState;
    };
    // Switches the dataset's state for as long as this object lives. Leaving the block restores
    // the edit state, and the changed text is readable again.
    TOldValues::TTempState old(dataSet, platform::dsOldValue);
    EXPECT_EQ(table->FieldByName("Topic").AsString(), "Basics");
    // Old values can only be read; writing a field in this state throws.
    EXPECT_THROW(table->FieldByName("Topic").SetAsString("x"), platform::EDatabaseError);
  }
  EXPECT_EQ(table->FieldByName("Topic").AsString(), "Changed");
  table->Cancel();
  EXPECT_EQ(table->FieldByName("Topic").AsString(), "Basics");
}

TEST_F(TopicTableTest, GetCurrentRecordReadsTheStoredImage) {
  auto table = OpenTopics();
  MoveToID(*table, 4);
  table->Edit();
  table->FieldByName("Topic").SetAsString("Changed");
  std::vector<uint8_t> image(table->RecordSize());
  // The pending edit is left out: the buffer receives the record as the file holds it, which the
  // handle's own read confirms byte by byte.
  ASSERT_TRUE(table->GetCurrentRecord(image.data()));
  const std::vector<uint8_t> stored = table->Handle()->ReadRecord(table->Handle()->CurrentRecordNumber());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), stored.begin()));
  table->Cancel();
  table->Append();
  // A record that is being inserted has no stored image, so there is nothing to copy and the call
  // says so.
  EXPECT_FALSE(table->GetCurrentRecord(image.data()));
  table->Cancel();
}

// A damaged or foreign table whose descriptors repeat a name: the second definition is
// renamed.
TEST(TarnTableFieldDefs, RepeatedDescriptorNamesGetANumber) {
  tarntest::TempDir dir;
  {
    auto table = TableIn(dir.path(), "Twice");
    table->FieldDefs().Add("Alpha", platform::ftInteger);
    table->FieldDefs().Add("Beta", platform::ftInteger);
    table->FieldDefs().Add("Gamma", platform::ftInteger);
    table->IndexDefs().Add("", "Alpha", platform::ixPrimary | platform::ixUnique);
    table->CreateTable();
  }
  // Descriptors 2 and 3 are renamed to the first one's name in the file.
  std::vector<uint8_t> bytes = tarntest::ReadFileBytes(dir.File("Twice.DAT"));
  for (int descriptor : {1, 2}) {
    // Descriptors count from 0, so 1 and 2 are Beta and Gamma. The name lies 2 bytes into its
    // descriptor and has room for 30 characters.
    tarn::PutShortString(bytes.data() + tarn::kDataHeaderSize + descriptor * tarn::kFieldDescriptorSize + 2,
                         30, descriptor == 1 ? "ALPHA" : "alpha");
  }
  tarntest::WriteFileBytes(dir.File("Twice.DAT"), bytes);
  auto table = TableIn(dir.path(), "Twice");
  table->Open();
  ASSERT_EQ(table->FieldDefs().Count(), 3);
  EXPECT_EQ(table->FieldDefs()[0].Name, "Alpha");
  // Names are compared without regard to letter case, so ALPHA and alpha both clash with Alpha.
  // Each keeps its own spelling and gets a different number, because ALPHA_1 and alpha_1 would
  // clash again.
  EXPECT_EQ(table->FieldDefs()[1].Name, "ALPHA_1");
  EXPECT_EQ(table->FieldDefs()[2].Name, "alpha_2");
  // Renaming leaves the field number alone; it still gives the descriptor's place in the file.
  EXPECT_EQ(table->FieldDefs()[2].FieldNo, 3);
}

TEST(TarnTableOpening, MissingTableNameAndMissingHandleHaveTheirTexts) {
  tarntest::TempDir dir;
  tarn::TTarnTable table;
  table.SetDatabaseName(dir.path());
  try {
    table.Open();
    FAIL() << "opened";
  } catch (const platform::EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Missing table name.");
  }

  // A cursor class that makes no table handle.
  struct THandleless : tarn::TTarnDBDataSet {};
  THandleless bare;
  bare.SetDatabaseName(dir.path());
  try {
    bare.Open();
    FAIL() << "opened";
  } catch (const platform::EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Error creating table handle.");
  }
  EXPECT_FALSE(bare.Active());
  // The failed open must also give up its use of the database, not only stay inactive.
  EXPECT_FALSE(bare.DatabaseInUse());
}

TEST(TarnTableOpening, AMissingTableIsAnEngineErrorAndExistsSaysSo) {
  tarntest::TempDir dir;
  auto table = TableIn(dir.path(), "Nothing");
  EXPECT_FALSE(table->Exists());
  EXPECT_THROW(table->Open(), tarn::ETarnEngineError);
  EXPECT_FALSE(table->Active());
  EXPECT_FALSE(table->DatabaseInUse());
  // This makes the table without the sample topics, which the empty-table checks below rely on.
  tarntest::CreateTopicTable(dir.path());
  auto topics = TableIn(dir.path(), "teknar-e");  // the data file name rule and any letter case
  EXPECT_TRUE(topics->Exists());
  topics->Open();
  EXPECT_TRUE(topics->Exists());
  EXPECT_TRUE(topics->IsEmpty());
  // An empty table has no current record and reports 0, unlike the -1 of a record being inserted.
  EXPECT_EQ(topics->RecNo(), 0);
  EXPECT_EQ(topics->RecordCount(), 0);
}

}  // namespace
