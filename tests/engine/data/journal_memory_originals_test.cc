// The journal takes the original bytes of index pages it knows from their last read or write
// instead of reading them again. A change that fails at each of its writes is rolled back: the
// table's files must then hold exactly the bytes from before it, also for an enciphered table
// and after another process changed pages this user had cached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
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

struct TCase {
  const char* Name;
  const char* Password;  // empty: not enciphered
  bool OtherUserWrites;  // another process changes cached pages before the failing change
};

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
  int64_t fromMemory = 0;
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
    ArmFileFault({TFileFaultKind::kWrite, nth, EIO, true});
    try {
      Update(table, 5, 100000 + nth, 4000 + nth);  // both keys of the record move
      succeeded = true;
    } catch (const ETarnEngineError&) {
    }
    DisarmFileFault();
    if (!succeeded) fromMemory += table.IndexFile().OriginalsFromMemory() - known;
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
  EXPECT_GT(fromMemory, 0);  // the rolled-back changes did take originals from memory
}

INSTANTIATE_TEST_SUITE_P(
    Tables, JournalMemoryOriginalsTest,
    testing::Values(TCase{"plain", "", false}, TCase{"enciphered", "Sesame", false},
                    TCase{"another_user_wrote", "", true},
                    TCase{"enciphered_another_user_wrote", "Sesame", true}),
    [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

}  // namespace
