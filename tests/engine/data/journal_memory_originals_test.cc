// The journal takes the original bytes it knows from their last read or write instead of
// reading them again: index pages, and the data and BLOB files' headers, records and blocks
// read or written under the write lock (on an exclusive table, while it is open). A change
// that fails at each of its writes is rolled back: the table's files must then hold exactly
// the bytes from before it, also for an enciphered table and after another process changed
// what this user had cached; an exclusive table's flush point likewise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/base/file_faults.h"
#include "engine/data/data_file.h"
#include "engine/index/index_file.h"
#include "tests/engine/data/helper_program.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;
using tarntest::Field;
using tarntest::Index;

constexpr int kToken = 2, kValue = 3, kNotes = 4;

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The change that fails: both keys of a record move; a memo grows to a longer chain; a record
// and its memo's chain are deleted; a record with a memo is appended.
enum class TOperation { kKeys, kMemo, kDelete, kAppend };

struct TCase {
  std::string Name;
  const char* Password;  // empty: not enciphered
  bool OtherUserWrites;  // another process changes cached pages before the failing change
  TOperation Operation;
};

void PrintTo(const TCase& c, std::ostream* out) { *out << c.Name; }

std::vector<TCase> AllCases() {
  const std::pair<const char*, TOperation> operations[] = {{"keys", TOperation::kKeys},
                                                            {"memo", TOperation::kMemo},
                                                            {"delete", TOperation::kDelete},
                                                            {"append", TOperation::kAppend}};
  std::vector<TCase> cases;
  for (const char* password : {"", "Sesame"})
    for (bool other : {false, true})
      for (const auto& [name, operation] : operations)
        cases.push_back({std::string(*password ? "enciphered_" : "plain_") +
                             (other ? "another_user_wrote_" : "") + name,
                         password, other, operation});
  return cases;
}

// An exclusive table has no other user: plain and enciphered, each operation.
std::vector<TCase> ExclusiveCases() {
  std::vector<TCase> cases;
  for (const TCase& c : AllCases())
    if (!c.OtherUserWrites) cases.push_back(c);
  return cases;
}

// Whatever ReadOriginal gives for each of `regions` (offset, length) is what `file` holds.
void ExpectOriginalsAsOnDisk(TFileHandler& handler, const std::vector<uint8_t>& file,
                             const std::vector<std::pair<int64_t, int32_t>>& regions) {
  for (const auto& [offset, length] : regions) {
    if (offset + length > static_cast<int64_t>(file.size())) continue;
    std::vector<uint8_t> original(static_cast<size_t>(length));
    ASSERT_EQ(handler.ReadOriginal(offset, original.data(), length), length);
    ASSERT_TRUE(std::equal(original.begin(), original.end(), file.begin() + static_cast<ptrdiff_t>(offset)))
        << handler.FileName() << " at " << offset;
  }
}

class JournalMemoryOriginalsTest : public testing::TestWithParam<TCase> {
 protected:
  void TearDown() override { GetCurrentFileSession()->RemoveAllPasswords(); }

  void CreateTable(const std::string& password) {
    if (!password.empty()) GetCurrentFileSession()->AddPassword(password);
    TDataFile table;
    table.SetFileName(path_);
    table.SetExclusive(true);
    TFieldDescriptor notes = Field("Notes", kTypeBlob);
    notes.FieldSubType = kSubMemo;
    TFieldDescriptor id = Field("ID", kTypeInteger);
    id.FieldSubType = kSubAutoInc;
    TTableCreateOptions options;
    options.Password = password;
    table.CreateTableFiles({id, Field("Token", kTypeInteger), Field("Value", kTypeInteger), notes},
                           {Index("", {1}), Index("ByToken", {kToken}, 1), Index("ByValue", {kValue})},
                           options);
    // Enough records for several levels of pages in every index.
    for (int n = 1; n <= 600; ++n) {
      std::vector<uint8_t> image;
      table.InitRecord(image);
      WriteFieldValue(table.GetFieldDescriptor(kToken), image, static_cast<int64_t>(n));
      WriteFieldValue(table.GetFieldDescriptor(kValue), image, static_cast<int64_t>(n % 37));
      table.SetBlobValue(kNotes, image, Bytes("note-" + std::to_string(n)));
      table.AppendRecord(image);
    }
    table.CloseTable();
  }

  static void Change(TDataFile& table, TOperation operation, int64_t nth) {
    switch (operation) {
      case TOperation::kKeys:
        Update(table, 5, 100000 + nth, 4000 + nth);
        break;
      case TOperation::kMemo: {
        std::vector<uint8_t> image = table.ReadRecord(300);
        table.SetBlobValue(kNotes, image, Bytes(std::string(1500, 'm') + std::to_string(nth)));
        table.UpdateRecord(300, image, true);
        break;
      }
      case TOperation::kDelete:
        table.DeleteRecord(300);
        break;
      case TOperation::kAppend: {
        std::vector<uint8_t> image;
        table.InitRecord(image);
        WriteFieldValue(table.GetFieldDescriptor(kToken), image, 50000 + nth);
        WriteFieldValue(table.GetFieldDescriptor(kValue), image, nth % 37);
        table.SetBlobValue(kNotes, image, Bytes(std::string(700, 'a') + std::to_string(nth)));
        table.AppendRecord(image);
        break;
      }
    }
  }

  // The data file's header and records, the BLOB file's header and blocks.
  void ExpectDataAndBlobOriginalsAsOnDisk(TDataFile& table) {
    const std::vector<uint8_t> data = tarntest::ReadFileBytes(dir_.File("T.DAT"));
    const TDataHeader& header = table.Header();
    std::vector<std::pair<int64_t, int32_t>> regions{{0, 127}};
    const int64_t records = static_cast<int64_t>(header.NextRecordNumber) - 1;
    const int64_t start = static_cast<int64_t>(data.size()) - records * header.RecordSize;
    for (int64_t n = 0; n < records; ++n) regions.emplace_back(start + n * header.RecordSize, header.RecordSize);
    ExpectOriginalsAsOnDisk(table, data, regions);
    const std::vector<uint8_t> blob = tarntest::ReadFileBytes(dir_.File("T.BLB"));
    regions = {{0, 512}};
    for (int64_t at = 512; at + header.BlobBlockSize <= static_cast<int64_t>(blob.size()); at += header.BlobBlockSize)
      regions.emplace_back(at, static_cast<int32_t>(header.BlobBlockSize));
    ExpectOriginalsAsOnDisk(*table.BlobFile(), blob, regions);
  }

  static void Update(TDataFile& table, int32_t record, int64_t token, int64_t value) {
    std::vector<uint8_t> image = table.ReadRecord(record);
    WriteFieldValue(table.GetFieldDescriptor(kToken), image, token);
    WriteFieldValue(table.GetFieldDescriptor(kValue), image, value);
    table.UpdateRecord(record, image, true);
  }

  std::vector<std::vector<uint8_t>> Files() const {
    std::vector<std::vector<uint8_t>> files;
    for (const char* ext : {".DAT", ".IDX", ".BLB"})
      files.push_back(tarntest::ReadFileBytes(dir_.File(std::string("T") + ext)));
    // A rollback moves the data file's change counter on, so that every user drops its caches.
    files[0].erase(files[0].begin(), files[0].begin() + 4);
    return files;
  }

  tarntest::TempDir dir_;
  TEngineScope engine_;
  std::string path_ = dir_.File("T.DAT");
};

TEST_P(JournalMemoryOriginalsTest, ARolledBackChangeLeavesTheFilesByteForByte) {
  const TCase& c = GetParam();
  CreateTable(c.Password);
  int64_t fromMemory = 0, dataFromMemory = 0, blobFromMemory = 0;
  bool succeeded = false;
  for (int64_t nth = 1; nth < 200 && !succeeded; ++nth) {
    SCOPED_TRACE(testing::Message() << "write " << nth << " fails");
    TDataFile table;
    table.SetFileName(path_);
    table.SetLockRetryCount(2);
    table.SetLockWaitTime(1);
    table.OpenTable();
    // The pages of the records changed below come into the cache, read and written.
    Update(table, 5, 5, 1000 + nth);
    Update(table, 300, 300, 2000 + nth);
    if (c.OtherUserWrites) {
      std::vector<std::string> arguments{path_};
      if (*c.Password != 0) arguments.push_back(std::string("password=") + c.Password);
      tarntest::ChildProcess other(tarntest::BuildProgram("tests/engine/data/data_sharing_helper"),
                                   arguments);
      std::string answer;
      ASSERT_TRUE(other.ReadLine(answer));
      ASSERT_EQ(answer, "open");
      other.WriteLine("update 5 " + std::to_string(3000 + nth) + " other");
      ASSERT_TRUE(other.ReadLine(answer));
      ASSERT_EQ(answer, "ok");
      other.WriteLine("append " + std::to_string(10000 + 100 * nth) + " 40");
      ASSERT_TRUE(other.ReadLine(answer));
      ASSERT_EQ(answer, "ok");
    }
    const std::vector<std::vector<uint8_t>> before = Files();
    const int64_t known = table.IndexFile().OriginalsFromMemory();
    const int64_t dataKnown = table.OriginalsFromMemory();
    const int64_t blobKnown = table.BlobFile()->OriginalsFromMemory();
    ArmFileFault({TFileFaultKind::kWrite, nth, EIO, true});
    try {
      Change(table, c.Operation, nth);
      succeeded = true;
    } catch (const ETarnEngineError&) {
    }
    DisarmFileFault();
    if (!succeeded) {
      fromMemory += table.IndexFile().OriginalsFromMemory() - known;
      dataFromMemory += table.OriginalsFromMemory() - dataKnown;
      blobFromMemory += table.BlobFile()->OriginalsFromMemory() - blobKnown;
    }
    ExpectDataAndBlobOriginalsAsOnDisk(table);
    // What the journal would save now for any page is what the file holds, after the failure
    // and its rollback as after a change that went through.
    const std::vector<uint8_t> index = tarntest::ReadFileBytes(dir_.File("T.IDX"));
    for (size_t at = 0; at + 4096 <= index.size(); at += 4096) {
      std::vector<uint8_t> original(4096);
      ASSERT_EQ(table.IndexFile().ReadOriginal(static_cast<int64_t>(at), original.data(), 4096), 4096);
      ASSERT_TRUE(std::equal(original.begin(), original.end(), index.begin() + static_cast<ptrdiff_t>(at)))
          << "page at " << at;
    }
    table.CloseTable();
    if (succeeded) break;
    {
      // A journal the failure left is rolled back by the next user.
      TDataFile next;
      next.SetFileName(path_);
      next.OpenTable();
      next.CloseTable();
    }
    EXPECT_EQ(Files(), before);
  }
  EXPECT_TRUE(succeeded);
  // The rolled-back changes did take originals from memory.
  if (c.Operation != TOperation::kMemo) {
    EXPECT_GT(fromMemory, 0);
  }
  EXPECT_GT(dataFromMemory, 0);
  if (c.Operation != TOperation::kKeys) {
    EXPECT_GT(blobFromMemory, 0);
  }
}

// An exclusive table writes its changes at the flush point: records, index pages and BLOB
// blocks in batches, the journal taking the originals of the index pages and of the records
// from memory (the bytes their buffers read or wrote) and reading the blocks'. A fault at each write of the flush (failing, or putting half its
// bytes) leaves all three files as at the last flush point, and the table goes on from there.
class ExclusiveFlushOriginalsTest : public JournalMemoryOriginalsTest {};

TEST_P(ExclusiveFlushOriginalsTest, AFailedFlushLeavesTheFilesAsAtTheLastFlushPoint) {
  const TCase& c = GetParam();
  CreateTable(c.Password);
  int64_t pagesFromMemory = 0, recordsFromMemory = 0;
  bool succeeded = false;
  for (int64_t nth = 1; nth < 400 && !succeeded; ++nth) {
    for (bool shortWrite : {false, true}) {
      SCOPED_TRACE(testing::Message() << "write " << nth << (shortWrite ? " goes in part" : " fails"));
      TDataFile table;
      table.SetFileName(path_);
      table.SetExclusive(true);
      table.OpenTable();
      table.SetFlushInterval(1 << 20, int64_t{1} << 40);
      // Records, their memos and the pages of their keys are read, changed and flushed once,
      // so that the next flush point writes bytes read from the file and bytes written to it.
      for (int32_t record = 10; record <= 590; record += 60) Update(table, record, record, 1000 + record);
      table.FlushBuffers();
      const std::vector<std::vector<uint8_t>> before = Files();
      for (int32_t record = 10; record <= 590; record += 60) Update(table, record, -record, 7 * record + nth);
      for (int32_t record = 15; record <= 595; record += 120) table.DeleteRecord(record);
      std::vector<uint8_t> image = table.ReadRecord(300);
      table.SetBlobValue(kNotes, image, Bytes(std::string(1500, 'm') + std::to_string(nth)));
      table.UpdateRecord(300, image, true);
      // Records found through the cursor come through the record cache's reads.
      table.SelectIndex(0);
      for (int64_t id : {21, 141, 261, 381, 501, 33, 333}) {
        std::vector<uint8_t> found;
        table.InitRecord(found);
        WriteFieldValue(table.GetFieldDescriptor(1), found, id);
        ASSERT_TRUE(table.FindRecordByKey(found.data(), 0, false, 0, found.data()));
        if (id == 33 || id == 333) {
          table.DeleteRecord(false);
        } else {
          WriteFieldValue(table.GetFieldDescriptor(kValue), found, id + nth);
          table.UpdateRecord(found, true, false);
        }
      }
      Change(table, c.Operation, nth);
      const int64_t known = table.IndexFile().OriginalsFromMemory();
      const int64_t recordsKnown = table.OriginalsFromMemory();
      ArmFileFault({TFileFaultKind::kWrite, nth, EIO, shortWrite});
      try {
        table.FlushBuffers();
        succeeded = true;
      } catch (const ETarnEngineError&) {
      }
      DisarmFileFault();
      pagesFromMemory += table.IndexFile().OriginalsFromMemory() - known;
      recordsFromMemory += table.OriginalsFromMemory() - recordsKnown;
      ExpectDataAndBlobOriginalsAsOnDisk(table);
      if (succeeded) {
        table.CloseTable();
        break;
      }
      EXPECT_EQ(Files(), before);
      // The table goes on from the last flush point.
      Update(table, 10, 10, 1010);
      table.CloseTable();
      TDataFile check;
      check.SetFileName(path_);
      check.OpenTable();
      std::vector<uint8_t> record = check.ReadRecord(10);
      EXPECT_EQ(std::get<int64_t>(ReadFieldValue(check.GetFieldDescriptor(kValue), record)), 1010);
      check.CloseTable();
    }
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(pagesFromMemory, 0);
  EXPECT_GT(recordsFromMemory, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ExclusiveFlushOriginalsTest,
    testing::ValuesIn(ExclusiveCases()),
    [](const testing::TestParamInfo<TCase>& info) { return info.param.Name; });

INSTANTIATE_TEST_SUITE_P(
    Tables, JournalMemoryOriginalsTest,
    testing::ValuesIn(AllCases()),
    [](const testing::TestParamInfo<TCase>& info) { return info.param.Name; });

}  // namespace
