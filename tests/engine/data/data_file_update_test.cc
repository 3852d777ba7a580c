// Updating records in place and record locks: keys replaced only where they changed, refused
// updates that leave the files as they were, BLOB values changed and cleared, and record locks
// between this process and a second one that shares the table.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"

namespace {

using tarntest::ErrorOf;

using namespace tarn;

using tarntest::Field;
using tarntest::Index;

// Drives UpdateRecord, DeleteRecord and the record locks on one small table and judges the result
// by the bytes of its three files, by its index keys and by the list of held locks. A test reads
// or builds a record image, changes fields in it and hands it to UpdateRecord, whose last argument
// says whether a lock the caller already holds is given back. The two-process tests add a helper
// program that works on the same table and answers one line per command. The span returned here is
// a view, so the text must outlive its use.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// People, opened shared: ID (integer, primary), Name (string 20, non-unique), Code (small
// integer, unique), Age (integer, in no index), Notes (memo). Records 1 Anna, 2 Bert, 3 Carl
// (deleted), each with a note.
class DataFileUpdateTest : public testing::Test {
 protected:
  static constexpr int kId = 1, kName = 2, kCode = 3, kAge = 4, kNotes = 5;

  // The table is created and filled in exclusive mode, then closed and opened again shared,
  // because the mode is chosen before opening and an exclusive table takes no record locks.
  // Deleting record 3 leaves its slot in place, so the table keeps three slots with two live
  // records.
  void SetUp() override {
    table_.SetFileName(path_);
    table_.SetExclusive(true);
    table_.CreateTableFiles({Field("ID", kTypeInteger), Field("Name", kTypeString, 20),
                             Field("Code", kTypeSmallint), Field("Age", kTypeInteger),
                             Field("Notes", kTypeBlob)},
                            {Index("", {kId}), Index("ByName", {kName}), Index("ByCode", {kCode}, 1)},
                            {});
    for (auto [id, name] : {std::pair{1, "Anna"}, {2, "Bert"}, {3, "Carl"}}) {
      // Codes are ten times the ID, so 20 belongs to Bert and serves later as a unique key that is
      // already taken.
      std::vector<uint8_t> image = Person(id, name, static_cast<int16_t>(10 * id), 30);
      table_.SetBlobValue(kNotes, image, Bytes(std::string("notes of ") + name));
      table_.AppendRecord(image);
    }
    table_.DeleteRecord(3);
    table_.CloseTable();
    table_.SetExclusive(false);
    table_.OpenTable();
  }

  // Leaves Notes unset and does not choose a record ID, so a test that needs either has to supply
  // it or rely on UpdateRecord.
  std::vector<uint8_t> Person(int32_t id, const std::string& name, int16_t code, int32_t age) {
    std::vector<uint8_t> image;
    table_.InitRecord(image);
    Set(image, kId, id);
    WriteFieldValue(table_.GetFieldDescriptor(kName), image, name);
    Set(image, kCode, code);
    Set(image, kAge, age);
    return image;
  }

  // Integer and small integer fields both exchange their values as int64_t, so one helper serves
  // both. Get is the counterpart and throws if the field is empty.
  void Set(std::vector<uint8_t>& image, int field, int64_t value) {
    WriteFieldValue(table_.GetFieldDescriptor(field), image, value);
  }
  int64_t Get(const std::vector<uint8_t>& image, int field) {
    return std::get<int64_t>(ReadFieldValue(table_.GetFieldDescriptor(field), image));
  }
  std::string Notes(int32_t recordNumber) {
    std::vector<uint8_t> value = table_.ReadBlobValue(recordNumber, kNotes, table_.ReadRecord(recordNumber));
    return {value.begin(), value.end()};
  }

  std::vector<std::string> IndexProblems() { return tarntest::IndexProblems(table_); }

  std::vector<uint8_t> File(const char* extension) {
    return tarntest::ReadFileBytes(dir_.File(std::string("People") + extension));
  }
  // Taken before and after a refused call, this shows that data, index and BLOB file were all left
  // alone.
  std::vector<std::vector<uint8_t>> TableBytes() { return {File(".DAT"), File(".IDX"), File(".BLB")}; }

  TEngineScope engine_;
  tarntest::TempDir dir_;
  // Needs dir_ to exist already, so it is declared after it. table_ comes last and is therefore
  // destroyed first, before its directory is removed.
  std::string path_ = dir_.File("People.DAT");
  TDataFile table_;
};

TEST_F(DataFileUpdateTest, UpdateWithoutKeyChangeLeavesTheIndexFileAlone) {
  std::vector<uint8_t> idx = File(".IDX");
  // The first four bytes of the file count its changes, and one update has to raise them by
  // exactly one.
  int32_t changeCount = GetI32(File(".DAT").data());
  std::vector<uint8_t> image = table_.ReadRecord(1);
  int32_t recordID = GetI32(image.data() + kRecordIDOffset);
  Set(image, kAge, 41);
  PutI32(image.data() + kRecordIDOffset, 999);  // an update never changes the identifier
  table_.UpdateRecord(1, image, false);

  EXPECT_EQ(File(".IDX"), idx);
  EXPECT_EQ(GetI32(File(".DAT").data()), changeCount + 1);
  std::vector<uint8_t> stored = table_.ReadRecord(1);
  EXPECT_EQ(Get(stored, kAge), 41);
  EXPECT_EQ(GetI32(stored.data() + kRecordIDOffset), recordID);
  EXPECT_EQ(Notes(1), "notes of Anna");
  // No lock was held before the call, so one taken for the update must not be left behind.
  EXPECT_TRUE(table_.LockedRecords().empty());
}

TEST_F(DataFileUpdateTest, UpdateWithKeyChangeReplacesTheChangedKeys) {
  int32_t indexCount = GetI32(File(".IDX").data());
  // ID, name and code all differ from Bert's, so a key changes in each of the three indexes. The
  // count in the index file still rises by one, for the update as a whole.
  std::vector<uint8_t> image = Person(7, "Zoe", 70, 30);
  table_.UpdateRecord(2, image, false);

  EXPECT_EQ(GetI32(File(".IDX").data()), indexCount + 1);
  EXPECT_EQ(table_.SlotCount(), 3);
  // UpdateRecord puts the stored record ID into the caller's image, which came from Person without
  // it.
  EXPECT_EQ(GetI32(image.data() + kRecordIDOffset), 2);
  EXPECT_EQ(Get(table_.ReadRecord(2), kId), 7);
  EXPECT_EQ(IndexProblems(), std::vector<std::string>{});  // every key matches its record
  std::vector<uint8_t> again = Person(2, "Bert", 20, 30);   // the old keys are free again
  table_.UpdateRecord(2, again, false);
  EXPECT_EQ(IndexProblems(), std::vector<std::string>{});
}

TEST_F(DataFileUpdateTest, RefusedUpdatesChangeNothingOnDisk) {
  struct TCase {
    const char* what;
    int32_t recordNumber;
    std::function<void(std::vector<uint8_t>&)> change;
    uint16_t code;
  };
  // Slot 3 exists but is deleted, and slot 4 lies past the end; both give the same code. The last
  // case copies the stored reference of record 2 over that of record 1, which would leave two
  // records sharing the same blocks.
  const TCase cases[] = {
      {"primary key of another record", 1, [&](auto& image) { Set(image, kId, 2); }, errDuplicateKey},
      {"unique key of another record", 1, [&](auto& image) { Set(image, kCode, 20); }, errDuplicateKey},
      {"deleted record", 3, [&](auto& image) { Set(image, kAge, 1); }, errRecordNotFound},
      {"slot past the end", 4, [&](auto& image) { Set(image, kAge, 1); }, errRecordNotFound},
      {"reference to another record's BLOB", 1,
       [&](auto& image) {
         const TFieldDescriptor notes = table_.GetFieldDescriptor(kNotes);
         std::copy_n(table_.ReadRecord(2).begin() + notes.FieldOffset, 5, image.begin() + notes.FieldOffset);
       },
       errBlobBuffersCorrupt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<uint8_t>> before = TableBytes();
    std::vector<uint8_t> image = table_.ReadRecord(1);
    Set(image, kAge, 55);
    // Gives every case a pending BLOB value and a valid new age as well, so that anything written
    // before the refusal would show in the files. The case's own change comes afterwards, because
    // it may have to replace the BLOB reference.
    table_.SetBlobValue(kNotes, image, Bytes("never stored"));
    c.change(image);
    EXPECT_EQ(ErrorOf([&] { table_.UpdateRecord(c.recordNumber, image, false); }), c.code);
    EXPECT_EQ(TableBytes(), before);
    EXPECT_TRUE(table_.LockedRecords().empty());
  }
  EXPECT_EQ(Notes(1), "notes of Anna");
  EXPECT_EQ(IndexProblems(), std::vector<std::string>{});
}

TEST_F(DataFileUpdateTest, BlobValuesChangeAndClear) {
  // Long enough to need several blocks, so that both freeing and reuse involve a chain and not a
  // single block.
  std::string longText(5000, 'q');
  std::vector<uint8_t> image = table_.ReadRecord(1);
  table_.SetBlobValue(kNotes, image, Bytes(longText));
  table_.UpdateRecord(1, image, false);
  EXPECT_EQ(Notes(1), longText);
  size_t blobSize = File(".BLB").size();

  image = table_.ReadRecord(1);
  WriteFieldValue(table_.GetFieldDescriptor(kNotes), image, std::monostate{});
  table_.UpdateRecord(1, image, false);
  EXPECT_EQ(Notes(1), "");

  // The cleared value's blocks were freed: the same value again takes no new block.
  image = table_.ReadRecord(1);
  table_.SetBlobValue(kNotes, image, Bytes(longText));
  table_.UpdateRecord(1, image, false);
  EXPECT_EQ(Notes(1), longText);
  EXPECT_EQ(File(".BLB").size(), blobSize);
  EXPECT_EQ(Notes(2), "notes of Bert");
}

TEST_F(DataFileUpdateTest, ExclusiveTablesTakeNoRecordLocks) {
  table_.CloseTable();
  table_.SetExclusive(true);
  table_.OpenTable();
  // Succeeds without recording anything, since no one else can have the table open.
  table_.LockRecord(1);
  EXPECT_TRUE(table_.LockedRecords().empty());
  std::vector<uint8_t> image = table_.ReadRecord(1);
  Set(image, kAge, 12);
  table_.UpdateRecord(1, image, true);
  // Reopening makes sure that the age is read from the file and not from state kept in the object.
  table_.CloseTable();
  table_.OpenTable();
  EXPECT_EQ(Get(table_.ReadRecord(1), kAge), 12);
}

// On an exclusive table a change takes the record from the record cache (unwritten, written
// at a flush point, or only read) and passes over indexes whose fields did not change: at
// each flush point every key matches its record, and the values read back are always the last
// ones written.
TEST_F(DataFileUpdateTest, ExclusiveUpdatesMoveTheKeysOfChangedFieldsOnly) {
  table_.CloseTable();
  table_.SetExclusive(true);
  table_.OpenTable();
  struct TStep {
    const char* what;
    int32_t record;
    int32_t id;
    const char* name;
    int16_t code;
    int32_t age;
    bool flush;       // a flush point after the step: the buffer is then clean
    bool readFirst;   // the cursor reads the records into the cache before the step
  };
  const TStep steps[] = {
      {"no key field", 1, 1, "Anna", 10, 31, false, false},
      {"the secondary key", 1, 1, "Anne", 10, 31, false, false},
      {"again while unwritten", 1, 1, "Anja", 10, 32, true, false},
      {"the unique key once written", 1, 1, "Anja", 11, 32, false, false},
      {"the primary key", 2, 9, "Bert", 20, 30, true, false},
      {"every key", 2, 8, "Berta", 21, 33, false, true},
      {"back to the first keys", 1, 1, "Anna", 10, 30, true, true},
      {"nothing at all", 2, 8, "Berta", 21, 33, false, false},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.readFirst) {
      std::vector<uint8_t> image(table_.RecordImageSize());
      table_.GotoFirst();
      while (table_.ReadNext(image.data()) == 0) {
      }
    }
    std::vector<uint8_t> image = table_.ReadRecord(step.record);
    Set(image, kId, step.id);
    WriteFieldValue(table_.GetFieldDescriptor(kName), image, std::string(step.name));
    Set(image, kCode, step.code);
    Set(image, kAge, step.age);
    table_.UpdateRecord(step.record, image, false);
    // The checks read the files, which hold the changes from the flush point on.
    if (step.flush) {
      table_.FlushBuffers();
      EXPECT_EQ(IndexProblems(), std::vector<std::string>{});
    }
    std::vector<uint8_t> stored = table_.ReadRecord(step.record);
    EXPECT_EQ(Get(stored, kId), step.id);
    EXPECT_EQ(Get(stored, kCode), step.code);
    EXPECT_EQ(Get(stored, kAge), step.age);
  }
  table_.DeleteRecord(2);
  table_.FlushBuffers();
  EXPECT_EQ(IndexProblems(), std::vector<std::string>{});
  table_.CloseTable();
  table_.OpenTable();
  EXPECT_EQ(IndexProblems(), std::vector<std::string>{});
  EXPECT_EQ(table_.RecordCount(), 1);
  EXPECT_EQ(Notes(1), "notes of Anna");
}

// ---- Two processes ----------------------------------------------------------------------------

class RecordLockProcessTest : public DataFileUpdateTest {
 protected:
  // The helper starts after the base SetUp, when the table exists and is open shared. Few retries
  // and short waits on both sides make a refused lock fail quickly. Waiting for ok shows that the
  // helper is running before a test begins.
  void SetUp() override {
    DataFileUpdateTest::SetUp();
    table_.SetLockRetryCount(2);
    table_.SetLockWaitTime(10);
    helper_ = std::make_unique<tarntest::ChildProcess>(
        tarntest::BuildProgram("tests/engine/data/data_record_lock_helper"),
        std::vector<std::string>{path_});
    ASSERT_EQ(Ask("retries 2 10"), "ok");
  }

  // Waits for the reply, so the two processes take strict turns. A helper that has ended gives "no
  // answer", which the test that ends it expects.
  std::string Ask(const std::string& command) {
    helper_->WriteLine(command);
    std::string answer;
    if (!helper_->ReadLine(answer)) return "no answer";
    return answer;
  }

  std::unique_ptr<tarntest::ChildProcess> helper_;
};

TEST_F(RecordLockProcessTest, LockHeldByAnotherUserRefusesLockAndUpdateButNotReading) {
  ASSERT_EQ(Ask("lock 1"), "ok");
  EXPECT_EQ(ErrorOf([&] { table_.LockRecord(1); }), errRecordLocked);
  EXPECT_TRUE(table_.LockedRecords().empty());
  // A lock held elsewhere stops changes but not reading, neither of the record nor of its BLOB
  // value.
  EXPECT_EQ(Get(table_.ReadRecord(1), kId), 1);
  EXPECT_EQ(Notes(1), "notes of Anna");
  table_.LockRecord(2);  // other records stay free
  EXPECT_EQ(table_.LockedRecords(), std::vector<int32_t>{2});

  std::vector<std::vector<uint8_t>> before = TableBytes();
  std::vector<uint8_t> image = table_.ReadRecord(1);
  Set(image, kCode, 99);
  EXPECT_EQ(ErrorOf([&] { table_.UpdateRecord(1, image, false); }), errRecordLocked);
  EXPECT_EQ(ErrorOf([&] { table_.DeleteRecord(1); }), errRecordLocked);
  EXPECT_EQ(TableBytes(), before);

  // The helper ends while still holding its lock on record 1, without an unlock command.
  ASSERT_EQ(Ask("die"), "no answer");
  EXPECT_EQ(helper_->Wait(), 0);
  table_.LockRecord(1);  // the dead user's lock went with its files
  // The locks are listed in the order they were taken, so 2 comes before 1.
  EXPECT_EQ(table_.LockedRecords(), (std::vector<int32_t>{2, 1}));
  table_.UnlockAllRecords();
  EXPECT_TRUE(table_.LockedRecords().empty());
}

TEST_F(RecordLockProcessTest, ReaderSeesTheUpdateOnceTheLockIsGiven) {
  table_.LockRecord(1);
  EXPECT_EQ(Ask("lock 1"), "error 10258");
  // The numbers are record, field and value: record 1, field 4 (the age), new value 9. Error 10258
  // is what the helper reports for a record locked here.
  EXPECT_EQ(Ask("update 1 4 9"), "error 10258");

  std::vector<uint8_t> image = table_.ReadRecord(1);
  Set(image, kAge, 7);
  table_.UpdateRecord(1, image, false);  // the caller's lock is kept
  EXPECT_EQ(table_.LockedRecords(), std::vector<int32_t>{1});
  EXPECT_EQ(Ask("read 1 4"), "ok 7");
  EXPECT_EQ(Ask("lock 1"), "error 10258");
  Set(image, kAge, 8);
  // With true the lock from the start of the test is given back after the write, so the helper's
  // next update succeeds.
  table_.UpdateRecord(1, image, true);
  EXPECT_TRUE(table_.LockedRecords().empty());
  EXPECT_EQ(Ask("update 1 4 9"), "ok");
  // The helper's change is visible without reopening the table here.
  EXPECT_EQ(Get(table_.ReadRecord(1), kAge), 9);

  ASSERT_EQ(Ask("lock 2"), "ok");
  EXPECT_EQ(ErrorOf([&] { table_.LockRecord(2); }), errRecordLocked);
  EXPECT_EQ(Ask("unlock 2"), "ok");
  table_.LockRecord(2);
  table_.CloseTable();  // gives record 2 back
  EXPECT_EQ(Ask("lock 2"), "ok");
  EXPECT_EQ(Ask("unlockall"), "ok");
}

}  // namespace
