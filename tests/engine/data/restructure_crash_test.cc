// A full restructure whose process is killed (SIGKILL) just before each of its disk writes,
// syncs and renames in turn: the next open finds either the old table or the new one, never a
// mix, with every record, clean under the checks of `tarn verify`, nothing left of the new
// table's files or of the journals, and the old files as backups when the new table kept them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "tests/engine/data/restructure_crash_table.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"
#include "tools/tarn/verify_data.h"

namespace {

using namespace tarn;

// ID -> Name and memo.
using TRecords = std::map<int64_t, std::string>;

struct TTableState {
  int NameSize = 0;  // 20: the old table, 30: the new one
  TRecords Records;
  std::vector<std::string> Problems;
};

// Opens the table (which completes or drops what a killed restructure left) and reads it.
TTableState ReadTable(const std::string& path) {
  TTableState state;
  TDataFile file;
  file.SetFileName(path);
  file.OpenTable();
  state.NameSize = file.GetFieldDescriptor(2).FieldSize;
  state.Problems = tarntest::IndexProblems(file);
  file.BeginRead();
  TDataCheckResult data = VerifyDataFile(file);
  state.Problems.insert(state.Problems.end(), data.Problems.begin(), data.Problems.end());
  if (data.Blob) state.Problems.insert(state.Problems.end(), data.Blob->Problems.begin(), data.Blob->Problems.end());
  for (int32_t n = 1; n <= file.SlotCount(); ++n) {
    std::vector<uint8_t> image = file.ReadRecord(n);
    if (image[kRecordStatusOffset] != 0) continue;
    std::vector<uint8_t> memo = file.ReadBlobValue(n, 3, image);
    state.Records[std::get<int64_t>(ReadFieldValue(file.GetFieldDescriptor(1), image))] =
        std::get<std::string>(ReadFieldValue(file.GetFieldDescriptor(2), image)) + "|" +
        std::string(memo.begin(), memo.end());
  }
  file.EndRead();
  file.CloseTable();
  return state;
}

std::vector<std::string> FileNames(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct TKillCase {
  const char* Kind;
  bool KeepBackups;
};

TEST(RestructureCrash, AKilledFullRebuildLeavesTheOldTableOrTheNewOne) {
  tarntest::TempDir dir;
  TEngineScope engine;
  const std::string base = dir.File("base");
  const std::string work = dir.File("work");
  std::filesystem::create_directory(base);
  tarntest::CreateCrashTable(base + "/T.DAT");
  const TTableState before = ReadTable(base + "/T.DAT");
  ASSERT_EQ(before.Records.size(), 6u);
  const std::string helper = tarntest::BuildProgram("tests/engine/data/data_restructure_crash_helper");
  const std::vector<std::string> tableFiles = {"T.BLB", "T.DAT", "T.IDX"};
  const std::vector<std::string> withBackups = {"T.BBK", "T.BLB", "T.DAT", "T.DBK", "T.IBK", "T.IDX"};

  for (const TKillCase& c : {TKillCase{"write", false}, TKillCase{"sync", false}, TKillCase{"rename", false},
                             TKillCase{"sync", true}, TKillCase{"rename", true}}) {
    int oldTables = 0;
    int newTables = 0;
    for (int64_t nth = 1;; ++nth) {
      const std::string where = std::string(c.Kind) + (c.KeepBackups ? " with backups" : "") + ", killed at " +
                                std::to_string(nth);
      std::filesystem::remove_all(work);
      std::filesystem::copy(base, work);
      tarntest::ChildProcess restructure(helper, {work + "/T.DAT", c.Kind, std::to_string(nth), c.KeepBackups ? "1" : "0"});
      tarntest::ChildEnd end = restructure.WaitFor(20000);
      ASSERT_FALSE(end.timedOut) << where;
      bool killed = end.signal == SIGKILL;
      ASSERT_TRUE(killed || (end.exited && end.exitCode == 0)) << where << ": " << end.out;

      TTableState now = ReadTable(work + "/T.DAT");
      EXPECT_EQ(now.Problems, std::vector<std::string>{}) << where;
      EXPECT_EQ(now.Records, before.Records) << where;
      ASSERT_TRUE(now.NameSize == 20 || now.NameSize == 30) << where;
      bool isNew = now.NameSize == 30;
      EXPECT_TRUE(killed || isNew) << where << ": the rebuild returned but left the old table";
      EXPECT_EQ(FileNames(work), isNew && c.KeepBackups ? withBackups : tableFiles) << where;
      if (isNew && c.KeepBackups) {
        for (const char* old : {"DAT", "IDX", "BLB"}) {
          std::string backup = std::string("/T.") + old[0] + "BK";
          EXPECT_EQ(tarntest::ReadFileBytes(work + backup), tarntest::ReadFileBytes(base + "/T." + old)) << where;
        }
      }
      if (!killed) break;
      ++(isNew ? newTables : oldTables);
      ASSERT_LT(nth, 1000) << where;
    }
    // Kills before the switch-over's journal is on the disk leave the old table; those after
    // it (before or among its renames, and at the syncs after them) leave the new one,
    // completed by the next open.
    std::string kind = c.Kind;
    if (kind != "rename") {
      EXPECT_GT(oldTables, 0) << kind;
    }
    if (kind != "write") {
      EXPECT_GT(newTables, 0) << kind;
    }
  }
}

// Whether the process has stopped (state "T" in /proc), looking for at most `timeoutMs`.
bool WaitUntilStopped(pid_t pid, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t end = line.rfind(')');
    if (end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A live restructure held at each rename of its switch-over: none of the table's names can be
// opened (an exclusive open's lock is on every file they name, old or new; a name may also be
// missing for the moment), so nobody reads a mix of old and new files; let go, it finishes
// with the new table.
TEST(RestructureCrash, NobodyOpensTheTableInTheMiddleOfASwitchOver) {
  tarntest::TempDir dir;
  TEngineScope engine;
  const std::string table = dir.File("T.DAT");
  const std::string helper = tarntest::BuildProgram("tests/engine/data/data_restructure_crash_helper");
  for (int64_t nth = 1; nth <= 6; ++nth) {
    for (const char* ext : {".DAT", ".IDX", ".BLB", ".DBK", ".IBK", ".BBK"}) std::filesystem::remove(dir.File(std::string("T") + ext));
    tarntest::CreateCrashTable(table);
    tarntest::ChildProcess restructure(helper, {table, "rename", std::to_string(nth), "1", "stop"});
    bool stopped = WaitUntilStopped(restructure.Pid(), 20000);
    std::string line;
    if (!stopped) {
      // Fewer renames than nth: the restructure ran to its end.
      ASSERT_TRUE(restructure.ReadLine(line, 20000)) << nth;
      EXPECT_EQ(line, "done");
      EXPECT_GT(nth, 3) << "a switch-over has a rename for each old and each new file";
      break;
    }
    for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
      TFileHandler file;
      file.SetFileName(dir.File(std::string("T") + ext));
      // Locked, or between its old file and its new one for this moment.
      uint16_t error = tarntest::ErrorOf([&] { file.OpenFile(); });
      EXPECT_TRUE(error == errAccessDenied || error == errInvalidPath) << ext << " at rename " << nth << ": " << error;
    }
    restructure.Signal(SIGCONT);
    ASSERT_TRUE(restructure.ReadLine(line, 20000)) << nth;
    EXPECT_EQ(line, "done") << nth;
    EXPECT_EQ(restructure.Wait(), 0);
    EXPECT_EQ(ReadTable(table).NameSize, 30) << nth;
  }
}

}  // namespace
