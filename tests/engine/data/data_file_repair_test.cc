// TDataFile::RepairTable on tables of the engine's in-memory files, where the old files must
// be closed before the new ones take their names: the table opens again with its records and
// BLOB values, the old files stay as backups, and a dry run leaves every file as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/blob/blob_file_format.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_repair.h"
#include "tests/engine/data/table_definitions.h"

namespace {

using namespace tarn;
using tarntest::ErrorOf;

// The repair derives its backups from this name: Notes.DAT, Notes.IDX and Notes.BLB step aside as
// Notes.DBK, Notes.IBK and Notes.BBK under the same /memory/ prefix.
constexpr const char* kTable = "/memory/Notes.DAT";

// In-memory files outlive the object that wrote them, so SetUp closes the table and each helper
// reaches the same bytes by name through a handler of its own.
class DataFileRepairTest : public testing::Test {
 protected:
  void SetUp() override {
    TDataFile file;
    file.SetInMemory(true);
    file.SetExclusive(true);
    file.SetFileName(kTable);
    TFieldDescriptor notes = tarntest::Field("Notes", kTypeBlob);
    notes.FieldSubType = kSubMemo;
    file.CreateTableFiles({tarntest::Field("ID", kTypeInteger), notes}, {tarntest::Index("", {1})}, {});
    for (int32_t id = 1; id <= 3; ++id) {
      std::vector<uint8_t> image;
      file.InitRecord(image);
      uint8_t value[4];
      PutI32(value, id);
      file.SetFieldValue(1, image, value);
      // The values are 700, 1400 and 2100 bytes long, each filled with its record's ID, so a lost
      // block or a chain joined to the wrong record shows up in the comparison.
      file.SetBlobValue(2, image, std::vector<uint8_t>(700 * static_cast<size_t>(id), static_cast<uint8_t>(id)));
      file.AppendRecord(image);
    }
    file.CloseTable();
  }

  static std::vector<uint8_t> Bytes(const std::string& name) {
    TFileHandler file;
    file.SetInMemory(true);
    file.SetFileName(name);
    file.OpenFile();
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetFileSize()));
    file.ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size()), false);
    file.CloseFile();
    return bytes;
  }
  // Overwrites four bytes behind the table's back, so the damage is exactly the one field at that
  // offset.
  static void Poke(const std::string& name, int32_t at, uint32_t value) {
    TFileHandler file;
    file.SetInMemory(true);
    file.SetFileName(name);
    file.OpenFile();
    uint8_t bytes[4];
    PutU32(bytes, value);
    file.WriteAt(at, bytes, 4);
    file.CloseFile();
  }
  static bool Exists(const std::string& name) {
    TFileHandler file;
    file.SetInMemory(true);
    file.SetFileName(name);
    return file.FileExists();
  }
  // Uses a new, closed and exclusive TDataFile each time, which is the state RepairTable insists
  // on.
  static TDataFile::TRepairReport Repair(bool dryRun) {
    TDataFile file;
    file.SetInMemory(true);
    file.SetExclusive(true);
    file.SetFileName(kTable);
    return file.RepairTable(dryRun);
  }

  TEngineScope engine_;
};

TEST_F(DataFileRepairTest, InMemoryTableIsRebuiltWithItsValues) {
  // Three slots are in use, so the header should say 4.
  Poke(kTable, 13, 2);  // NextRecordNumber
  uint32_t end = GetU32(Bytes("/memory/Notes.BLB").data() + kBlobEndOfFileOffset);
  Poke("/memory/Notes.BLB", kBlobEndOfFileOffset, end - 512);  // the last block past the end
  TDataFile reader;
  reader.SetInMemory(true);
  reader.SetFileName(kTable);
  // The same reader opens the table again after the repair, so a refused open must leave it closed
  // and usable.
  EXPECT_EQ(ErrorOf([&] { reader.OpenTable(); }), errHeaderCorrupt);

  std::vector<uint8_t> damaged = Bytes(kTable);
  // The dry report is kept because the real repair must later find the same number of header
  // changes.
  TDataFile::TRepairReport dry = Repair(true);
  EXPECT_EQ(Bytes(kTable), damaged);
  EXPECT_FALSE(Exists("/memory/Notes.DBK"));

  TDataFile::TRepairReport report = Repair(false);
  EXPECT_EQ(report.Slots, 3);
  EXPECT_EQ(report.LiveRecords, 3);
  EXPECT_EQ(report.BlobValues, 3);  // blocks past the header's end still belong to their chain
  EXPECT_EQ(report.HeaderChanges.size(), dry.HeaderChanges.size());
  EXPECT_EQ(report.Backups,
            (std::vector<std::string>{"/memory/Notes.DBK", "/memory/Notes.IBK", "/memory/Notes.BBK"}));
  // The backup is the damaged file as it was before the repair.
  EXPECT_EQ(Bytes("/memory/Notes.DBK"), damaged);

  reader.OpenTable();
  for (int32_t n = 1; n <= 3; ++n) {
    std::vector<uint8_t> image = reader.ReadRecord(n);
    EXPECT_EQ(reader.ReadBlobValue(n, 2, image),
              std::vector<uint8_t>(700 * static_cast<size_t>(n), static_cast<uint8_t>(n)));
  }
  EXPECT_EQ(tarntest::IndexProblems(reader), std::vector<std::string>());
  reader.CloseTable();
}

TEST_F(DataFileRepairTest, RefusedWhileOpenOrShared) {
  TDataFile file;
  file.SetInMemory(true);
  file.SetFileName(kTable);
  // Exclusive use was never asked for, and that is refused before anything else.
  EXPECT_EQ(ErrorOf([&] { file.RepairTable(false); }), errNeedExclusive);
  file.SetExclusive(true);
  file.OpenTable();
  EXPECT_EQ(ErrorOf([&] { file.RepairTable(false); }), errFileInUse);
  file.CloseTable();
  file.SetReadOnly(true);
  EXPECT_EQ(ErrorOf([&] { file.RepairTable(false); }), errAccessDenied);
  // A dry run writes nothing, so it is allowed where the real repair is denied.
  EXPECT_EQ(file.RepairTable(true).LiveRecords, 3);
}

}  // namespace
