// Cancelled inserts and edits leave the table's files as they were, and an edit holds the
// record lock that another program sees, until post or cancel.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/engine_error.h"
#include "engine/dataset/tarn_table.h"
#include "tests/engine/dataset/topic_table.h"
#include "tests/support/test_support.h"

namespace {

using tarntest::TableIn;

// The cursor starts on a record whose 1500-byte memo is already posted. Tests take the files'
// bytes after that, so a later difference can come only from what the test itself does.
class CancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tarntest::CreateSampleTopicTable(dir_.path());
    table_ = TableIn(dir_.path(), tarntest::kTopicTableName);
    table_->SetIndexFieldNames("Parent;Sequence");
    table_->Open();
    // A memo with a value, so that an edit has a stored chain to keep.
    table_->Edit();
    table_->FieldByName("Notes").SetAsString(std::string(1500, 'n'));
    table_->Post();
  }

  // Returns the contents and not just sizes or times, so comparing two results finds any changed
  // byte.
  std::vector<std::vector<uint8_t>> Files() const {
    return tarntest::TableFiles(dir_.path(), "Teknar-E");
  }

  // Asks a second program to lock `record`; its answer.
  std::string LockInOtherProgram(int32_t record) {
    // Each call starts a new helper process. The helper opens the table shared and does not retry,
    // so a lock held here is answered at once with "error" and the code.
    tarntest::ChildProcess child(tarntest::BuildProgram("tests/engine/dataset/dataset_record_lock_helper"),
                                 {dir_.File(tarntest::kTopicTableName)});
    child.WriteLine("lock " + std::to_string(record));
    std::string answer;
    EXPECT_TRUE(child.ReadLine(answer));
    return answer;
  }

  tarntest::TempDir dir_;
  std::unique_ptr<tarn::TTarnTable> table_;
};

// The 3000-byte memo can be read back before the post, yet it must not have reached the files.
TEST_F(CancelTest, CancelledInsertChangesNoFile) {
  const auto before = Files();
  table_->Insert();
  table_->FieldByName("ID").SetAsInteger(40);
  table_->FieldByName("Topic").SetAsString("Never stored");
  table_->FieldByName("Content").SetAsString(std::string(3000, 'c'));
  EXPECT_EQ(table_->FieldByName("Content").AsString().size(), 3000u);
  table_->Cancel();
  EXPECT_EQ(table_->State(), platform::dsBrowse);
  // Cancel returns to the record that was current before the insert.
  EXPECT_EQ(table_->FieldByName("ID").AsInteger(), 1);
  EXPECT_EQ(table_->RecordCount(), 7);
  EXPECT_EQ(Files(), before);
  table_->Close();
  // The files are compared again after closing, because a delayed write could still happen there.
  EXPECT_EQ(Files(), before);
}

TEST_F(CancelTest, CancelledEditChangesNoFileAndGivesTheLockBack) {
  const auto before = Files();
  table_->Edit();
  // The helper locks by record number in the file, not by position in the index order, so the
  // number is taken from the handle.
  const int32_t record = table_->Handle()->CurrentRecordNumber();
  ASSERT_GT(record, 0);
  EXPECT_EQ(LockInOtherProgram(record), "error " + std::to_string(tarn::errRecordLocked));
  table_->FieldByName("Topic").SetAsString("Changed and dropped");
  {
    auto notes = table_->CreateBlobStream(table_->FieldByName("Notes"), platform::bmReadWrite);
    notes->Seek(0, platform::soFromEnd);
    notes->Write("more", 4);
  }
  // The edit sees the 1500 stored bytes and the 4 appended ones; after Cancel only the 1500
  // remain.
  EXPECT_EQ(table_->FieldByName("Notes").AsString().size(), 1504u);
  table_->Cancel();
  EXPECT_EQ(LockInOtherProgram(record), "ok");
  EXPECT_EQ(table_->FieldByName("Topic").AsString(), "Algorithms");
  EXPECT_EQ(table_->FieldByName("Notes").AsString(), std::string(1500, 'n'));
  EXPECT_EQ(Files(), before);
  table_->Close();
  EXPECT_EQ(Files(), before);
}

// Moves off the first record, so the lock is checked on another one, and this time Post must
// release it.
TEST_F(CancelTest, PostGivesTheLockBack) {
  table_->Next();
  table_->Edit();
  const int32_t record = table_->Handle()->CurrentRecordNumber();
  EXPECT_EQ(LockInOtherProgram(record), "error " + std::to_string(tarn::errRecordLocked));
  table_->FieldByName("Status").SetAsInteger(17);
  table_->Post();
  EXPECT_EQ(LockInOtherProgram(record), "ok");
}

TEST_F(CancelTest, AnEditOfARecordLockedElsewhereFailsWith10258) {
  // This helper stays alive through the test, because it has to hold its lock while the edit is
  // tried.
  tarntest::ChildProcess child(tarntest::BuildProgram("tests/engine/dataset/dataset_record_lock_helper"),
                               {dir_.File(tarntest::kTopicTableName)});
  const int32_t record = table_->Handle()->CurrentRecordNumber();
  child.WriteLine("lock " + std::to_string(record));
  std::string answer;
  ASSERT_TRUE(child.ReadLine(answer));
  ASSERT_EQ(answer, "ok");
  // One retry with a wait of 1 keeps the expected failure quick.
  table_->SetLockRetryCount(1);
  table_->SetLockWaitTime(1);
  try {
    table_->Edit();
    FAIL() << "edited";
  } catch (const tarn::ETarnEngineError& error) {
    EXPECT_EQ(error.Code(), tarn::errRecordLocked);
  }
  // A refused lock leaves the cursor in browse state, so a later Edit can simply try again.
  EXPECT_EQ(table_->State(), platform::dsBrowse);
  child.WriteLine("unlock " + std::to_string(record));
  // Waiting for the answer makes sure that the unlock has been handled before the next Edit asks
  // for the lock.
  ASSERT_TRUE(child.ReadLine(answer));
  table_->Edit();
  EXPECT_EQ(table_->State(), platform::dsEdit);
  table_->Cancel();
}

}  // namespace
