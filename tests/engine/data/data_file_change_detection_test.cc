// Another user's changes as this user's cursor sees them: with strict change detection at the
// next operation, without it at the next read from disk or record lock, and at a refresh. The
// other user is a second process (data_change_detection_helper) sharing the table.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;

using tarntest::Field;
using tarntest::Index;

// Notes: ID (integer, primary), Name (string 20, "ByName"), and four 250-character fillers, so
// that a record takes about 1 KB and the record cache holds about 120 of them, reading up to
// 31 ahead.
class ChangeDetectionTest : public testing::Test {
 protected:
  static constexpr int kId = 1, kName = 2;

  // Records with IDs step, 2*step, ... count*step, named "nID", in record-number order.
  // Without fillers a record holds only ID and Name.
  void Create(int count, int step, bool fillers = true) {
    table_.SetFileName(path_);
    table_.SetExclusive(true);
    std::vector<TFieldDescriptor> fields = {Field("ID", kTypeInteger), Field("Name", kTypeString, 20)};
    if (fillers) {
      for (const char* name : {"F1", "F2", "F3", "F4"}) fields.push_back(Field(name, kTypeString, 250));
    }
    table_.CreateTableFiles(fields, {Index("", {kId}), Index("ByName", {kName})}, {});
    for (int n = 1; n <= count; ++n) {
      std::vector<uint8_t> image;
      table_.InitRecord(image);
      WriteFieldValue(table_.GetFieldDescriptor(kId), image, static_cast<int64_t>(n * step));
      WriteFieldValue(table_.GetFieldDescriptor(kName), image, "n" + std::to_string(n * step));
      table_.AppendRecord(image);
    }
    table_.CloseTable();
  }

  void OpenShared(bool strict, bool otherStrict = false) {
    table_.SetExclusive(false);
    table_.SetStrictChangeDetection(strict);
    table_.OpenTable();
    std::vector<std::string> arguments = {path_};
    if (otherStrict) arguments.push_back("strict");
    other_ = std::make_unique<tarntest::ChildProcess>(
        tarntest::BuildProgram("tests/engine/data/data_change_detection_helper"), arguments);
  }

  std::string Ask(const std::string& command) {
    other_->WriteLine(command);
    std::string answer;
    if (!other_->ReadLine(answer)) return "no answer";
    return answer;
  }

  struct TRow {
    int64_t id = 0;
    std::string name;
    bool operator==(const TRow&) const = default;
    friend void PrintTo(const TRow& row, std::ostream* out) { *out << row.id << " " << row.name; }
  };
  TRow Row(const std::vector<uint8_t>& image) {
    return {std::get<int64_t>(ReadFieldValue(table_.GetFieldDescriptor(kId), image)),
            std::get<std::string>(ReadFieldValue(table_.GetFieldDescriptor(kName), image))};
  }
  TRow Current(bool lock = false) {
    std::vector<uint8_t> image(table_.RecordImageSize());
    EXPECT_EQ(table_.ReadCurrent(image.data(), lock), 0);
    return Row(image);
  }
  TRow Next() {
    std::vector<uint8_t> image(table_.RecordImageSize());
    EXPECT_EQ(table_.ReadNext(image.data()), 0);
    return Row(image);
  }
  void GotoId(int64_t id) {
    table_.GotoFirst();
    while (Next().id != id) ASSERT_FALSE(table_.AtEnd());
  }

  TEngineScope engine_;
  tarntest::TempDir dir_;
  std::string path_ = dir_.File("Notes.DAT");
  TDataFile table_;
  std::unique_ptr<tarntest::ChildProcess> other_;
};

TEST_F(ChangeDetectionTest, StrictReaderSeesTheChangeAtItsNextOperation) {
  Create(5, 10);
  OpenShared(true);
  GotoId(30);
  EXPECT_EQ(table_.SequenceNumber(), 3);
  ASSERT_EQ(Ask("append 15 n15"), "ok");
  ASSERT_EQ(Ask("delete 40"), "ok");
  EXPECT_EQ(table_.SequenceNumber(), 4);  // still on ID 30, now behind 10, 15, 20
  EXPECT_EQ(Current().id, 30);
  EXPECT_EQ(table_.RecordCount(), 5);
  EXPECT_EQ(Next().id, 50);

  // Its own record deleted: the cursor goes on to the successor.
  GotoId(20);
  ASSERT_EQ(Ask("delete 20"), "ok");
  EXPECT_EQ(Current().id, 30);
  ASSERT_EQ(Ask("rename 30 renamed"), "ok");
  EXPECT_EQ(Current(), (TRow{30, "renamed"}));
  EXPECT_FALSE(table_.IndexFile().HoldsReadLock());
}

TEST_F(ChangeDetectionTest, StrictReaderKeepsItsPlaceInAnotherIndex) {
  Create(5, 10);
  OpenShared(true);
  table_.SelectIndex("ByName");  // n10 n20 n30 n40 n50
  GotoId(40);
  ASSERT_EQ(Ask("rename 10 z"), "ok");  // n10 moves to the end
  ASSERT_EQ(Ask("append 5 a"), "ok");   // and a new first record
  EXPECT_EQ(Current().id, 40);
  EXPECT_EQ(table_.SequenceNumber(), 4);  // a n20 n30 n40
  EXPECT_EQ(Next().id, 50);
  EXPECT_EQ(Next(), (TRow{10, "z"}));
}

TEST_F(ChangeDetectionTest, ReaderWithoutStrictCheckUsesItsCacheUntilAMiss) {
  Create(200, 1);
  OpenShared(false);
  table_.GotoFirst();
  for (int id = 1; id <= 5; ++id) EXPECT_EQ(Next().id, id);  // records 1..31 read in one go
  ASSERT_EQ(Ask("rename 20 changed20"), "ok");
  ASSERT_EQ(Ask("rename 100 changed100"), "ok");
  TRow row;
  while (row.id < 20) row = Next();
  EXPECT_EQ(row, (TRow{20, "n20"}));  // from the cache, as read before the change
  while (row.id < 100) row = Next();
  EXPECT_EQ(row, (TRow{100, "changed100"}));  // read from disk after the check
  GotoId(20);
  EXPECT_EQ(Current(), (TRow{20, "changed20"}));  // the cache was dropped at the change
  EXPECT_FALSE(table_.IndexFile().HoldsReadLock());
}

// The change is found by the first page read of the newly selected index, in the middle of
// the search for the record: the selection starts again from the record as it is now.
TEST_F(ChangeDetectionTest, ChangeFoundInTheMiddleOfAMovement) {
  Create(5, 10);
  OpenShared(false);
  GotoId(30);
  ASSERT_EQ(Ask("rename 30 zzz"), "ok");
  ASSERT_EQ(Ask("delete 10"), "ok");
  EXPECT_EQ(Current(), (TRow{30, "n30"}));  // cached
  table_.SelectIndex("ByName");              // n20 n40 n50 zzz
  EXPECT_EQ(Current(), (TRow{30, "zzz"}));
  EXPECT_EQ(table_.SequenceNumber(), 4);
  EXPECT_EQ(table_.RecordCount(), 4);
  EXPECT_FALSE(table_.IndexFile().HoldsReadLock());
}

TEST_F(ChangeDetectionTest, RecordLockAndRefreshSeeTheChange) {
  Create(5, 10);
  OpenShared(false);
  GotoId(10);
  ASSERT_EQ(Ask("rename 10 first"), "ok");
  EXPECT_EQ(Current(), (TRow{10, "n10"}));
  EXPECT_EQ(Current(true), (TRow{10, "first"}));  // the lock checks first
  std::vector<uint8_t> image(table_.RecordImageSize());
  ASSERT_EQ(table_.ReadCurrent(image.data(), false), 0);
  WriteFieldValue(table_.GetFieldDescriptor(kName), image, std::string("mine"));
  table_.UpdateRecord(image, true, true);
  EXPECT_TRUE(table_.LockedRecords().empty());

  GotoId(30);
  ASSERT_EQ(Ask("rename 30 again"), "ok");
  ASSERT_EQ(Ask("append 25 n25"), "ok");
  EXPECT_EQ(Current(), (TRow{30, "n30"}));
  EXPECT_EQ(table_.SequenceNumber(), 3);
  table_.Refresh();
  EXPECT_EQ(Current(), (TRow{30, "again"}));
  EXPECT_EQ(table_.SequenceNumber(), 4);
  EXPECT_EQ(table_.RecordCount(), 6);

  // The other user's view of this user's change.
  ASSERT_EQ(Ask("rename 10 theirs"), "ok");
  GotoId(10);
  table_.Refresh();
  EXPECT_EQ(Current(), (TRow{10, "theirs"}));
  EXPECT_FALSE(table_.IndexFile().HoldsReadLock());
}

// A strict user keeps far more index pages than each index's fixed share and changes the table
// through them while another process changes and reads it too: at every step each process
// reads its own changes and the other's.
TEST_F(ChangeDetectionTest, LargePageCacheWritesAndReadsBesideAnotherProcess) {
  Create(8000, 1, false);
  OpenShared(true, true);
  auto countByName = [&] {
    table_.SelectIndex("ByName");
    table_.GotoFirst();
    std::vector<uint8_t> image(table_.RecordImageSize());
    int count = 0;
    std::string previous;
    while (table_.ReadNext(image.data()) == 0) {
      std::string name = Row(image).name;
      EXPECT_LE(previous, name);
      previous = name;
      ++count;
    }
    table_.SelectIndex(0);
    return count;
  };
  auto write = [&](int64_t id, const std::string& name) {
    GotoId(id);
    std::vector<uint8_t> image(table_.RecordImageSize());
    ASSERT_EQ(table_.ReadCurrent(image.data(), true), 0);
    WriteFieldValue(table_.GetFieldDescriptor(kName), image, name);
    table_.UpdateRecord(image, true, true);
  };
  auto append = [&](int64_t id, const std::string& name) {
    std::vector<uint8_t> image;
    table_.InitRecord(image);
    WriteFieldValue(table_.GetFieldDescriptor(kId), image, id);
    WriteFieldValue(table_.GetFieldDescriptor(kName), image, name);
    table_.AppendRecord(image);
  };
  ASSERT_EQ(countByName(), 8000);
  EXPECT_GT(table_.IndexFile().CachedPageCount(), static_cast<size_t>(2 * kPageCacheSize));

  for (int step = 0; step < 5; ++step) {
    SCOPED_TRACE(step);
    const std::string mine = "mine" + std::to_string(step);
    const std::string theirs = "theirs" + std::to_string(step);
    write(100 + step * 37, mine);
    append(20000 + step, mine);
    GotoId(5000 + step);
    table_.DeleteRecord(true);
    EXPECT_EQ(Ask("name " + std::to_string(100 + step * 37)), mine);
    EXPECT_EQ(Ask("name " + std::to_string(20000 + step)), mine);
    EXPECT_EQ(Ask("name " + std::to_string(5000 + step)).rfind("error", 0), 0u);
    EXPECT_EQ(Ask("count"), "8000");

    ASSERT_EQ(Ask("rename " + std::to_string(7000 + step * 11) + " " + theirs), "ok");
    ASSERT_EQ(Ask("append " + std::to_string(30000 + step) + " " + theirs), "ok");
    ASSERT_EQ(Ask("delete " + std::to_string(6000 + step)), "ok");
    GotoId(7000 + step * 11);
    EXPECT_EQ(Current(), (TRow{7000 + step * 11, theirs}));
    GotoId(30000 + step);
    EXPECT_EQ(Current(), (TRow{30000 + step, theirs}));
    EXPECT_EQ(countByName(), 8000);
  }
}

}  // namespace
