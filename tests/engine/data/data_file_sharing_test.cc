// One table shared by several processes: appends from many users at once, updates and
// deletes under record locks, a reader that sees every change once the writer is done,
// record locks refused after their retries while reading goes on, and the exclusive open
// that shared users keep out. The other users are data_sharing_helper processes.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;

using tarntest::ErrorOf;
using tarntest::Field;
using tarntest::Index;

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Another user of the table: a data_sharing_helper process that has opened it.
class TOtherUser {
 public:
  TOtherUser(const std::string& path, bool strict)
      : process_(tarntest::BuildProgram("tests/engine/data/data_sharing_helper"),
                 strict ? std::vector<std::string>{path, "strict"} : std::vector<std::string>{path}) {}

  // "open", or "error CODE" when the table could not be opened.
  std::string Opened() { return Answer(); }
  std::string Ask(const std::string& command) {
    Send(command);
    return Answer();
  }
  void Send(const std::string& command) { process_.WriteLine(command); }
  std::string Answer() {
    std::string answer;
    return process_.ReadLine(answer) ? answer : "no answer";
  }
  int Wait() { return process_.Wait(); }

 private:
  tarntest::ChildProcess process_;
};

// Items: ID (autoincrement, primary), Token (integer, unique), Value (integer, indexed),
// Notes (memo). The test's own handle has it open shared, with short lock retries.
class DataFileSharingTest : public testing::Test {
 protected:
  static constexpr int kToken = 2, kValue = 3, kNotes = 4;

  void SetUp() override {
    table_.SetFileName(path_);
    table_.SetExclusive(true);
    TFieldDescriptor notes = Field("Notes", kTypeBlob);
    notes.FieldSubType = kSubMemo;
    TFieldDescriptor id = Field("ID", kTypeInteger);
    id.FieldSubType = kSubAutoInc;
    table_.CreateTableFiles({id, Field("Token", kTypeInteger), Field("Value", kTypeInteger), notes},
                            {Index("", {1}), Index("ByToken", {kToken}, 1), Index("ByValue", {kValue})},
                            {});
    table_.CloseTable();
    table_.SetExclusive(false);
    table_.OpenTable();
    table_.SetLockRetryCount(2);
    table_.SetLockWaitTime(1);
  }

  std::unique_ptr<TOtherUser> StartUser(bool strict = false) {
    auto user = std::make_unique<TOtherUser>(path_, strict);
    EXPECT_EQ(user->Opened(), "open");
    EXPECT_EQ(user->Ask("retries 2 1"), "ok");
    return user;
  }

  void AppendItems(int64_t firstToken, int count) {
    for (int n = 0; n < count; ++n) {
      std::vector<uint8_t> image;
      table_.InitRecord(image);
      Set(image, kToken, firstToken + n);
      Set(image, kValue, 0);
      table_.SetBlobValue(kNotes, image, Bytes("note-" + std::to_string(firstToken + n)));
      table_.AppendRecord(image);
    }
  }

  void Set(std::vector<uint8_t>& image, int field, int64_t value) {
    WriteFieldValue(table_.GetFieldDescriptor(field), image, value);
  }
  int64_t Get(const std::vector<uint8_t>& image, int field) {
    return std::get<int64_t>(ReadFieldValue(table_.GetFieldDescriptor(field), image));
  }

  // Record N as this user reads it under the read lock: "TOKEN VALUE NOTES", "deleted".
  std::string Read(int32_t recordNumber) {
    table_.BeginRead();
    std::vector<uint8_t> image = table_.ReadRecord(recordNumber);
    std::vector<uint8_t> notes = table_.ReadBlobValue(recordNumber, kNotes, image);
    table_.EndRead();
    if (image[kRecordStatusOffset] != 0) return "deleted";
    return std::to_string(Get(image, kToken)) + " " + std::to_string(Get(image, kValue)) + " " +
           std::string(notes.begin(), notes.end());
  }

  void Update(int32_t recordNumber, int64_t value, const std::string& notes, bool unlock) {
    table_.BeginRead();
    std::vector<uint8_t> image = table_.ReadRecord(recordNumber);
    table_.EndRead();
    Set(image, kValue, value);
    table_.SetBlobValue(kNotes, image, Bytes(notes));
    table_.UpdateRecord(recordNumber, image, unlock);
  }

  std::vector<std::string> IndexProblems() { return tarntest::IndexProblems(table_); }

  std::vector<std::vector<uint8_t>> TableBytes() {
    std::vector<std::vector<uint8_t>> files;
    for (const char* extension : {".DAT", ".IDX", ".BLB"})
      files.push_back(tarntest::ReadFileBytes(dir_.File(std::string("Items") + extension)));
    return files;
  }

  TEngineScope engine_;
  tarntest::TempDir dir_;
  std::string path_ = dir_.File("Items.DAT");
  TDataFile table_;
};

TEST_F(DataFileSharingTest, ConcurrentAppendsFromSeveralProcessesAllArrive) {
  constexpr int kUsers = 4, kEach = 120;
  std::vector<std::unique_ptr<TOtherUser>> users;
  for (int u = 0; u < kUsers; ++u) users.push_back(StartUser());
  for (int u = 0; u < kUsers; ++u)
    users[u]->Send("append " + std::to_string(1000 * (u + 1)) + " " + std::to_string(kEach));
  AppendItems(1, kEach);  // this user appends at the same time
  for (auto& user : users) EXPECT_EQ(user->Answer(), "ok");

  std::set<int64_t> expected;
  for (int u = 0; u <= kUsers; ++u)
    for (int n = 0; n < kEach; ++n) expected.insert((u == 0 ? 1 : 1000 * u) + n);
  std::set<int64_t> tokens;
  std::set<int32_t> recordIDs;
  table_.BeginRead();
  ASSERT_EQ(table_.SlotCount(), (kUsers + 1) * kEach);
  for (int32_t n = 1; n <= table_.SlotCount(); ++n) {
    std::vector<uint8_t> image = table_.ReadRecord(n);
    ASSERT_EQ(image[kRecordStatusOffset], 0) << "record " << n;
    EXPECT_TRUE(tokens.insert(Get(image, kToken)).second) << "token twice: " << Get(image, kToken);
    EXPECT_TRUE(recordIDs.insert(GetI32(image.data() + kRecordIDOffset)).second) << "record " << n;
    std::vector<uint8_t> notes = table_.ReadBlobValue(n, kNotes, image);
    EXPECT_EQ(std::string(notes.begin(), notes.end()), "note-" + std::to_string(Get(image, kToken)));
  }
  EXPECT_EQ(table_.IndexFile().GetRecordCount(), (kUsers + 1) * kEach);
  EXPECT_EQ(table_.Header().LastRecordID, (kUsers + 1) * kEach);
  table_.EndRead();
  EXPECT_EQ(tokens, expected);
  EXPECT_EQ(IndexProblems(), std::vector<std::string>{});
}

TEST_F(DataFileSharingTest, UpdatesAndDeletesWaitForTheRecordLock) {
  AppendItems(1, 8);
  auto other = StartUser();
  ASSERT_EQ(other->Ask("lock 5"), "ok");
  std::vector<std::vector<uint8_t>> before = TableBytes();
  EXPECT_EQ(ErrorOf([&] { table_.LockRecord(5); }), errRecordLocked);
  EXPECT_EQ(ErrorOf([&] { Update(5, 99, "never", false); }), errRecordLocked);
  EXPECT_EQ(ErrorOf([&] { table_.DeleteRecord(5); }), errRecordLocked);
  EXPECT_EQ(TableBytes(), before);
  EXPECT_TRUE(table_.LockedRecords().empty());
  EXPECT_EQ(Read(5), "5 0 note-5");  // reading is not held up by record locks

  // The lock holder changes its record and deletes another one; this user sees both.
  EXPECT_EQ(other->Ask("update 5 7 seven"), "ok");
  EXPECT_EQ(other->Ask("delete 6"), "ok");
  EXPECT_EQ(Read(5), "5 7 seven");
  EXPECT_EQ(Read(6), "deleted");
  EXPECT_EQ(ErrorOf([&] { Update(6, 1, "gone", false); }), errRecordNotFound);
  EXPECT_EQ(ErrorOf([&] { table_.DeleteRecord(6); }), errRecordNotFound);

  ASSERT_EQ(other->Ask("unlock 5"), "ok");
  table_.LockRecord(5);
  Update(5, 8, "eight", false);
  EXPECT_EQ(other->Ask("read 5"), "ok 5 8 eight");
  EXPECT_EQ(other->Ask("update 5 9 nine"), "error 10258");
  EXPECT_EQ(other->Ask("delete 5"), "error 10258");
  table_.DeleteRecord(5);  // the lock this user holds stays
  EXPECT_EQ(table_.LockedRecords(), std::vector<int32_t>{5});
  table_.UnlockRecord(5);
  EXPECT_EQ(other->Ask("read 5"), "error 8710");

  // The most recently freed slot is taken first, with a new RecordID.
  EXPECT_EQ(other->Ask("append 100 1"), "ok");
  EXPECT_EQ(Read(5), "100 0 note-100");
  EXPECT_EQ(IndexProblems(), std::vector<std::string>{});
}

// With and without strict change detection.
class DataFileSharingReaderTest : public DataFileSharingTest,
                                  public testing::WithParamInterface<bool> {};

TEST_P(DataFileSharingReaderTest, ReaderSeesEveryChangeOnceTheWriterIsDone) {
  AppendItems(1, 3);
  auto reader = StartUser(GetParam());
  for (int step = 1; step <= 12; ++step) {
    SCOPED_TRACE(step);
    int32_t record = 1 + step % 3;
    std::vector<uint8_t> image;
    table_.LockRecord(record);
    std::string notes = "v" + std::to_string(step);
    // Every other step changes the memo only, which leaves the index file alone.
    int64_t value = step % 2 == 0 ? step : Get(table_.ReadRecord(record), kValue);
    Update(record, value, notes, false);
    EXPECT_EQ(reader->Ask("lock " + std::to_string(record)), "error 10258");
    table_.UnlockRecord(record);
    EXPECT_EQ(reader->Ask("read " + std::to_string(record)),
              "ok " + std::to_string(record) + " " + std::to_string(value) + " " + notes);
  }
  AppendItems(50, 1);
  EXPECT_EQ(reader->Ask("read 4"), "ok 50 0 note-50");
  table_.DeleteRecord(2);
  EXPECT_EQ(reader->Ask("read 2"), "error 8710");
  EXPECT_EQ(reader->Ask("append 60 1"), "ok");  // into the freed slot 2
  EXPECT_EQ(Read(2), "60 0 note-60");
}

INSTANTIATE_TEST_SUITE_P(ChangeDetection, DataFileSharingReaderTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Strict" : "OnDemand";
                         });

TEST_F(DataFileSharingTest, RecordLockRefusedAfterItsRetriesWhileReadingGoesOn) {
  AppendItems(1, 3);
  auto other = StartUser();
  ASSERT_EQ(other->Ask("lock 3"), "ok");
  for (int retries : {0, 1, 4}) {
    SCOPED_TRACE(retries);
    table_.SetLockRetryCount(static_cast<uint8_t>(retries));
    EXPECT_EQ(ErrorOf([&] { table_.LockRecord(3); }), errRecordLocked);
    EXPECT_TRUE(table_.LockedRecords().empty());
    EXPECT_EQ(Read(3), "3 0 note-3");
  }
  ASSERT_EQ(other->Ask("unlock 3"), "ok");

  // A lock given back while the retries go on is taken by them.
  other->Send("holdlock 3 300");
  ASSERT_EQ(other->Answer(), "ok");
  table_.SetLockRetryCount(255);
  table_.SetLockWaitTime(20);
  table_.LockRecord(3);
  EXPECT_EQ(other->Answer(), "ok");
  EXPECT_EQ(table_.LockedRecords(), std::vector<int32_t>{3});
  EXPECT_EQ(other->Ask("lock 3"), "error 10258");
}

// Opening checks the data file's length against the header; another user's append extends
// the file before it writes the header, so the check must run under the read lock, on the
// header as it is then; checked without a lock it fails with 8961 while the other user appends.
TEST_F(DataFileSharingTest, OpeningWhileAnotherUserAppends) {
  auto other = StartUser();
  other->Send("append 1 400");
  int opens = 0;
  std::vector<uint16_t> failures;
  // Bounded, so that a helper that never appends fails the test instead of hanging it.
  for (bool appending = true; appending && opens < 200000; ++opens) {
    TDataFile late;
    late.SetFileName(path_);
    late.SetExclusive(false);
    uint16_t code = ErrorOf([&] { late.OpenTable(); });
    if (code != 0) failures.push_back(code);
    late.CloseTable();
    appending = tarntest::ReadFileBytes(path_).size() < 400 * table_.RecordImageSize();
  }
  EXPECT_EQ(other->Answer(), "ok");
  EXPECT_EQ(failures, std::vector<uint16_t>{}) << "in " << opens << " opens";
}

TEST_F(DataFileSharingTest, ExclusiveOpenIsRefusedWhileSharedUsersHaveTheTable) {
  table_.CloseTable();
  auto first = StartUser();
  auto second = StartUser();
  TDataFile exclusive;
  exclusive.SetFileName(path_);
  exclusive.SetExclusive(true);
  EXPECT_EQ(ErrorOf([&] { exclusive.OpenTable(); }), errAccessDenied);
  EXPECT_FALSE(exclusive.TableOpen());
  EXPECT_EQ(first->Ask("append 1 1"), "ok");  // the refused open disturbed nobody
  EXPECT_EQ(second->Ask("read 1"), "ok 1 0 note-1");

  first.reset();
  EXPECT_EQ(ErrorOf([&] { exclusive.OpenTable(); }), errAccessDenied);
  second.reset();
  exclusive.OpenTable();
  TOtherUser late(path_, false);
  EXPECT_EQ(late.Opened(), "error 11013");
  EXPECT_EQ(late.Wait(), 1);
  exclusive.CloseTable();
}

}  // namespace
