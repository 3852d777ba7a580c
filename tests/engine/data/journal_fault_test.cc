// Every write operation of a table under an injected fault at each point it can fail: the
// engine raises its error, the table opens afterwards (its journal rolled back), the checks
// behind `tarn verify` find nothing, and the records are exactly those from before the
// operation, or, when it succeeded despite the fault, those from after it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/base/file_faults.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_records.h"
#include "engine/data/table_definition.h"
#include "engine/index/index_verifier.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"
#include "tools/tarn/verify_data.h"

namespace {

using namespace tarn;
using tarntest::Field;
using tarntest::Index;

constexpr uint16_t kId = 1, kName = 2, kNotes = 3;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string Memo(char c, size_t length) { return std::string(length, c); }

// What one record holds, as text: its identifier, name and memo; under 0 the table's
// structure (the size of Name, and whether ByName is descending), which restructures change.
using TRecords = std::map<int32_t, std::string>;

struct TOperation {
  const char* Name;
  bool Exclusive;
  std::function<void(TDataFile&)> Run;  // on the open table
  bool Restructure = false;             // runs on the closed table instead
  std::function<void(TDataFile&)> Prepare = nullptr;  // runs before the fault is armed
};

struct TFaultCase {
  const char* Name;
  TFileFault Fault;
  bool WriteThrough = false;
};

class JournalFaultTest : public testing::Test {
 public:
  void SetUp() override {
    base_ = dir_.File("base");
    work_ = dir_.File("work");
    std::filesystem::create_directory(base_);
    std::filesystem::create_directory(work_);
    TDataFile file;
    file.SetFileName(base_ + "/T.DAT");
    file.SetExclusive(true);
    std::vector<TFieldDescriptor> fields = {Field("ID", kTypeInteger), Field("Name", kTypeString, 20),
                                            Field("Notes", kTypeBlob)};
    fields[2].FieldSubType = kSubMemo;
    TTableCreateOptions options;
    options.BlobBlockSize = 64;
    file.CreateTableFiles(fields, {Index("", {kId}, 1), Index("ByName", {kName})}, options);
    file.CloseTable();
    file.OpenTable();
    for (int id = 1; id <= 6; ++id) Append(file, id, "name" + std::to_string(7 - id), Memo('a' + id, id * 40));
    file.CloseTable();
  }

  static void Append(TDataFile& file, int id, const std::string& name, const std::string& memo) {
    std::vector<uint8_t> image;
    file.InitRecord(image);
    WriteFieldValue(file.GetFieldDescriptor(kId), image, static_cast<int64_t>(id));
    WriteFieldValue(file.GetFieldDescriptor(kName), image, name);
    if (!memo.empty()) file.SetBlobValue(kNotes, image, Bytes(memo));
    file.AppendRecord(image);
  }

  static int32_t RecordOf(TDataFile& file, int id) {
    for (int32_t n = 1; n <= file.SlotCount(); ++n) {
      std::vector<uint8_t> image = file.ReadRecord(n);
      if (image[kRecordStatusOffset] == 0 &&
          std::get<int64_t>(ReadFieldValue(file.GetFieldDescriptor(kId), image)) == id)
        return n;
    }
    return 0;
  }

  static void Update(TDataFile& file, int id, const std::string& name, const std::string* memo) {
    int32_t n = RecordOf(file, id);
    std::vector<uint8_t> image = file.ReadRecord(n);
    WriteFieldValue(file.GetFieldDescriptor(kName), image, name);
    if (memo != nullptr) file.SetBlobValue(kNotes, image, Bytes(*memo));
    file.UpdateRecord(n, image, true);
  }


 protected:
  void CopyTable(const std::string& from, const std::string& to) {
    std::filesystem::remove_all(to);
    std::filesystem::create_directory(to);
    for (const char* ext : {".DAT", ".IDX", ".BLB"})
      std::filesystem::copy_file(from + "/T" + ext, to + "/T" + ext);
  }

  // Opens the table shared (which rolls back a journal left behind), runs the checks of
  // `tarn verify` and returns the records; a problem fails the test.
  TRecords CheckedRecords(const std::string& where) {
    TDataFile file;
    file.SetFileName(work_ + "/T.DAT");
    file.OpenTable();
    // Nothing is left beside the table but backups: no journal, no file of a restructure's new
    // table.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
      std::string extension = entry.path().extension();
      if (extension != ".DBK" && extension != ".IBK" && extension != ".BBK") names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"T.BLB", "T.DAT", "T.IDX"})) << where;
    file.BeginRead();
    TIndexVerifier verifier(file.IndexFile());
    verifier.CheckHeader();
    verifier.CheckDescriptors();
    verifier.CheckTrees();
    verifier.CheckFreeChains();
    TDataFileRecords source(file);
    verifier.CheckRecords(source);
    TDataCheckResult data = VerifyDataFile(file);
    file.EndRead();
    std::vector<std::string> problems = verifier.Problems();
    problems.insert(problems.end(), data.Problems.begin(), data.Problems.end());
    if (data.Blob) problems.insert(problems.end(), data.Blob->Problems.begin(), data.Blob->Problems.end());
    EXPECT_EQ(problems, std::vector<std::string>{}) << where;
    TRecords records;
    records[0] = std::to_string(file.GetFieldDescriptor(kName).FieldSize) + " " +
                 std::to_string(file.IndexFile().GetIndexDescriptor(1).Descending);
    for (int32_t n = 1; n <= file.SlotCount(); ++n) {
      std::vector<uint8_t> image = file.ReadRecord(n);
      if (image[kRecordStatusOffset] != 0) continue;
      int32_t id = static_cast<int32_t>(std::get<int64_t>(ReadFieldValue(file.GetFieldDescriptor(kId), image)));
      std::vector<uint8_t> memo = file.ReadBlobValue(n, kNotes, image);
      records[id] = std::get<std::string>(ReadFieldValue(file.GetFieldDescriptor(kName), image)) + "|" +
                    std::string(memo.begin(), memo.end());
    }
    file.CloseTable();
    return records;
  }

  // Runs the operation on a fresh copy of the table; returns whether it raised.
  bool RunOnCopy(const TOperation& operation, bool writeThrough, const TFileFault* fault) {
    CopyTable(base_, work_);
    TDataFile file;
    file.SetFileName(work_ + "/T.DAT");
    file.SetExclusive(operation.Exclusive || operation.Restructure);
    file.SetWriteThrough(writeThrough);
    file.SetLockWaitTime(1);
    bool failed = false;
    try {
      if (!operation.Restructure) file.OpenTable();
      if (operation.Prepare) operation.Prepare(file);
      if (fault != nullptr) ArmFileFault(*fault);
      operation.Run(file);
    } catch (const ETarnEngineError& e) {
      failed = true;
      EXPECT_NE(e.Code(), 0);
    }
    DisarmFileFault();
    if (!operation.Restructure) file.CloseTable();
    return failed;
  }

  tarntest::TempDir dir_;
  TEngineScope engine_;
  std::string base_;
  std::string work_;
};

TDataFile::TTableDefinition WithNameIndexDescending() {
  TDataFile::TTableDefinition definition;
  definition.Fields = {Field("ID", kTypeInteger), Field("Name", kTypeString, 20), Field("Notes", kTypeBlob)};
  definition.Fields[2].FieldSubType = kSubMemo;
  for (size_t i = 0; i < definition.Fields.size(); ++i) definition.Fields[i].FieldNumber = static_cast<uint16_t>(i + 1);
  definition.Indexes = {Index("", {kId}, 1), Index("ByName", {kName})};
  definition.Indexes[1].Descending = 1;
  definition.Options.BlobBlockSize = 64;
  definition.NoBackups = true;
  return definition;
}

TDataFile::TTableDefinition WithWiderName() {
  TDataFile::TTableDefinition definition = WithNameIndexDescending();
  definition.Fields[1].FieldSize = 30;
  definition.Indexes[1].Descending = 0;
  return definition;
}

const std::string kLongMemo = Memo('z', 700);
// More than the BLOB block cache holds: its new blocks are written straight from the value.
const std::string kLargeMemo = Memo('q', 300000);

const std::vector<TOperation>& Operations() {
  static const std::vector<TOperation> operations = {
      {"append", false, [](TDataFile& f) { JournalFaultTest::Append(f, 7, "seven", kLongMemo); }},
      {"update of a key and a memo", false,
       [](TDataFile& f) { JournalFaultTest::Update(f, 2, "renamed", &kLongMemo); }},
      {"update of a memo alone", false,
       [](TDataFile& f) { JournalFaultTest::Update(f, 4, "name3", &kLongMemo); }},
      {"delete", false, [](TDataFile& f) { f.DeleteRecord(JournalFaultTest::RecordOf(f, 3)); }},
      {"append of a memo larger than the BLOB cache", false,
       [](TDataFile& f) { JournalFaultTest::Append(f, 9, "nine", kLargeMemo); }},
      {"exclusive growth of a memo past the BLOB cache and flush", true,
       [](TDataFile& f) {
         JournalFaultTest::Update(f, 6, "name1", &kLargeMemo);
         f.FlushBuffers();
       }},
      {"exclusive append and flush", true,
       [](TDataFile& f) {
         JournalFaultTest::Append(f, 8, "eight", kLongMemo);
         f.FlushBuffers();
       }},
      {"exclusive flush of a session's changes", true, [](TDataFile& f) { f.FlushBuffers(); }, false,
       [](TDataFile& f) {
         JournalFaultTest::Append(f, 8, "eight", kLongMemo);
         JournalFaultTest::Update(f, 1, "first", nullptr);
         f.DeleteRecord(JournalFaultTest::RecordOf(f, 5));
       }},
      {"exclusive flush of many records written behind", true, [](TDataFile& f) { f.FlushBuffers(); },
       false,
       [](TDataFile& f) {
         for (int id = 100; id < 300; ++id) JournalFaultTest::Append(f, id, "many" + std::to_string(id), "");
       }},
      {"index rebuild", false,
       [](TDataFile& f) { f.RestructureTable(WithNameIndexDescending(), nullptr, nullptr); }, true},
      {"full rebuild", false,
       [](TDataFile& f) { f.RestructureTable(WithWiderName(), nullptr, nullptr); }, true},
  };
  return operations;
}

const std::vector<TFaultCase>& Faults() {
  static const std::vector<TFaultCase> faults = {
      {"write EIO", {TFileFaultKind::kWrite, 1, EIO, false}},
      {"short write", {TFileFaultKind::kWrite, 1, EIO, true}},
      {"write ENOSPC", {TFileFaultKind::kWrite, 1, ENOSPC, true}},
      {"write EFBIG", {TFileFaultKind::kWrite, 1, EFBIG, false}},
      {"read EIO", {TFileFaultKind::kRead, 1, EIO, false}},
      {"lock refused", {TFileFaultKind::kLock, 1, EAGAIN, false}},
      {"sync EIO with forced flushes", {TFileFaultKind::kSync, 1, EIO, false}, true},
      {"sync EIO", {TFileFaultKind::kSync, 1, EIO, false}},
      {"rename refused", {TFileFaultKind::kRename, 1, EACCES, false}},
  };
  return faults;
}

TEST_F(JournalFaultTest, EveryOperationIsWholeOrAbsentUnderAFaultAtEveryPoint) {
  CopyTable(base_, work_);
  TRecords before = CheckedRecords("fixture");
  for (const TOperation& operation : Operations()) {
    ASSERT_FALSE(RunOnCopy(operation, false, nullptr)) << operation.Name;
    TRecords after = CheckedRecords(operation.Name);
    ASSERT_NE(after, before) << operation.Name;
    for (const TFaultCase& fault : Faults()) {
      int fired = 0;
      for (int64_t nth = 1;; ++nth) {
        TFileFault planned = fault.Fault;
        planned.Nth = nth;
        std::string where = std::string(operation.Name) + ", " + fault.Name + " at " + std::to_string(nth);
        bool failed = RunOnCopy(operation, fault.WriteThrough, &planned);
        bool hit = FileFaultFired();
        TRecords now = CheckedRecords(where);
        // A read or lock that fails after the change was committed (while the cursor finds
        // its record again) reports the failure of a change that is whole.
        bool afterCommit = fault.Fault.Kind == TFileFaultKind::kRead || fault.Fault.Kind == TFileFaultKind::kLock;
        if (failed && afterCommit) {
          EXPECT_TRUE(now == before || now == after) << where;
        } else if (failed) {
          EXPECT_EQ(now, before) << where;
        } else {
          EXPECT_EQ(now, after) << where;
        }
        if (!hit) {
          EXPECT_FALSE(failed) << where;
          break;
        }
        ++fired;
        ASSERT_LT(nth, 2000) << where;
      }
      // Every operation writes; not all of them lock (an exclusive table takes no locks) or
      // sync without forced flushes. A full rebuild renames files and syncs its switch-over.
      bool fullRebuild = std::string(operation.Name) == "full rebuild";
      if (fault.Fault.Kind == TFileFaultKind::kWrite ||
          (fullRebuild && (fault.Fault.Kind == TFileFaultKind::kRename || fault.Fault.Kind == TFileFaultKind::kSync))) {
        EXPECT_GT(fired, 0) << operation.Name << ", " << fault.Name;
      }
    }
  }
}

// A file that cannot be written refuses the change before any file is touched.
TEST_F(JournalFaultTest, AReadOnlyIndexOrBlobFileRefusesTheChangeBeforeTheDataFileIsWritten) {
  for (const char* ext : {".IDX", ".BLB"}) {
    CopyTable(base_, work_);
    std::string path = work_ + "/T" + ext;
    chmod(path.c_str(), 0444);
    std::vector<uint8_t> data = tarntest::ReadFileBytes(work_ + "/T.DAT");
    TDataFile file;
    file.SetFileName(work_ + "/T.DAT");
    file.OpenTable();
    EXPECT_EQ(tarntest::ErrorOf([&] { Append(file, 9, "nine", "memo"); }), errAccessDenied) << ext;
    file.CloseTable();
    EXPECT_EQ(tarntest::ReadFileBytes(work_ + "/T.DAT"), data) << ext;
    chmod(path.c_str(), 0644);
  }
}

}  // namespace
