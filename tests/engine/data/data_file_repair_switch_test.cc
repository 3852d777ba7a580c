// The switch-over of TDataFile::RepairTable on disk: the damaged files step aside as backups and
// the repaired ones take the table's names through a rename journal. A rename that fails puts
// the damaged table back byte for byte; a process killed before any of the renames leaves a
// journal that the next open completes, so the table is then the repaired one, whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/base/file_faults.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_repair.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RepairSwitchTest : public testing::Test {
 protected:
  // Three records with memos, then bytes after the last record slot: the table no longer opens
  // (its data file is longer than its header says) until it is repaired.
  void SetUp() override {
    TDataFile file;
    file.SetExclusive(true);
    file.SetFileName(Table());
    TFieldDescriptor notes = tarntest::Field("Notes", kTypeBlob);
    notes.FieldSubType = kSubMemo;
    file.CreateTableFiles({tarntest::Field("ID", kTypeInteger), notes}, {tarntest::Index("", {1})}, {});
    for (int32_t id = 1; id <= 3; ++id) {
      std::vector<uint8_t> image;
      file.InitRecord(image);
      uint8_t value[4];
      PutI32(value, id);
      file.SetFieldValue(1, image, value);
      file.SetBlobValue(2, image, std::vector<uint8_t>(600 * static_cast<size_t>(id), static_cast<uint8_t>(id)));
      file.AppendRecord(image);
    }
    file.CloseTable();
    std::ofstream(dir_.File("T.DAT"), std::ios::binary | std::ios::app) << std::string(11, 'z');
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) damaged_.push_back(FileBytes(dir_.File(std::string("T") + extension)));
  }

  std::string Table() const { return dir_.File("T.DAT"); }

  void Repair() {
    TDataFile file;
    file.SetExclusive(true);
    file.SetFileName(Table());
    file.RepairTable(false);
  }

  // The table opens with its three records and their memos.
  void ExpectRepaired() {
    TDataFile file;
    file.SetExclusive(true);
    file.SetFileName(Table());
    ASSERT_NO_THROW(file.OpenTable());
    EXPECT_EQ(file.RecordCount(), 3);
    file.CloseTable();
    EXPECT_FALSE(std::filesystem::exists(dir_.File("T.RNJ")));
    EXPECT_EQ(FileBytes(dir_.File("T.DBK")), damaged_[0]);
  }

  TEngineScope engine_;
  tarntest::TempDir dir_;
  std::vector<std::vector<char>> damaged_;
};

TEST_F(RepairSwitchTest, AFailedRenamePutsTheDamagedTableBack) {
  for (int64_t nth = 1;; ++nth) {
    SCOPED_TRACE("rename " + std::to_string(nth));
    ArmFileFault({.Kind = TFileFaultKind::kRename, .Nth = nth, .OSError = EIO});
    bool failed = false;
    try {
      Repair();
    } catch (const ETarnEngineError&) {
      failed = true;
    }
    const bool fired = FileFaultFired();
    DisarmFileFault();
    if (!fired) {
      ASSERT_FALSE(failed);
      ExpectRepaired();
      break;
    }
    ASSERT_TRUE(failed);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("T.RNJ")));
    EXPECT_EQ(FileBytes(dir_.File("T.DAT")), damaged_[0]);
    EXPECT_EQ(FileBytes(dir_.File("T.IDX")), damaged_[1]);
    EXPECT_EQ(FileBytes(dir_.File("T.BLB")), damaged_[2]);
  }
}

TEST_F(RepairSwitchTest, AKilledSwitchOverIsCompletedByTheNextOpen) {
  for (int64_t nth = 1; nth <= 6; ++nth) {
    SCOPED_TRACE("killed before rename " + std::to_string(nth));
    for (const char* extension : {".DBK", ".IBK", ".BBK"}) std::filesystem::remove(dir_.File(std::string("T") + extension));
    for (size_t i = 0; i < 3; ++i) {
      std::ofstream(dir_.File(std::string("T") + (i == 0 ? ".DAT" : i == 1 ? ".IDX" : ".BLB")), std::ios::binary)
          .write(damaged_[i].data(), static_cast<std::streamsize>(damaged_[i].size()));
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ArmFileFault({.Kind = TFileFaultKind::kRename, .Nth = nth, .Kill = true});
      try {
        Repair();
      } catch (...) {
        _exit(3);
      }
      _exit(FileFaultFired() ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    ExpectRepaired();
    if (!killed) break;
  }
}

}  // namespace
