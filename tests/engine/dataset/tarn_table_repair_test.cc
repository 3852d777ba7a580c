// Repairing the topic table through its cursor: a table that no longer opens because of damage
// opens again with its records, the repair's events tell what it did, and a dry run writes
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/data/data_file.h"
#include "engine/dataset/tarn_table.h"
#include "tests/engine/dataset/topic_table.h"
#include "tests/support/test_support.h"

namespace {

using tarntest::TableIn;

// Writes damage straight into the data file of a sample topic table and checks what a cursor makes
// of it before and after RepairTable. Each test starts from a fresh table in its own directory.
// FieldAt turns a record number and a field name into a file offset, so that a test can read the
// file into memory, change bytes there and write it back. Bytes are changed only while the cursor
// is closed, and RepairTable too needs a closed cursor, a rule the dry-run test checks.
class TarnTableRepairTest : public testing::Test {
 protected:
  void SetUp() override { tarntest::CreateSampleTopicTable(dir_.path()); }

  std::string DataPath() const { return dir_.File(tarntest::kTopicTableName); }

  // The file offset of field `name` of record `recordNumber` (its null-flag byte).
  int64_t FieldAt(int32_t recordNumber, const char* name) const {
    tarn::TDataFile file;
    file.SetFileName(DataPath());
    file.SetReadOnly(true);
    file.OpenTable();
    const tarn::TDataHeader& header = file.Header();
    // The record's position is computed from the header's field count and record size, so the
    // header must still be sound when this runs.
    return tarn::RecordPosition(recordNumber, header.FieldCount, header.RecordSize) +
           file.FindFieldDescriptor(name).FieldOffset;
  }

  tarntest::TempDir dir_;
};

TEST_F(TarnTableRepairTest, ADamagedTableOpensAgainWithItsRecords) {
  // Comes before the damage, because FieldAt opens the table itself and could not do so with the
  // wrong header.
  int64_t status = FieldAt(3, "Status");
  std::vector<uint8_t> bytes = tarntest::ReadFileBytes(DataPath());
  // Seven records fill slots 1 to 7, so the right value is 8; the repair reports Was 2 and Now 8.
  tarn::PutI32(bytes.data() + 13, 2);  // NextRecordNumber: the table no longer opens
  bytes[static_cast<size_t>(status)] = 255;
  tarntest::WriteFileBytes(DataPath(), bytes);

  auto table = TableIn(dir_.path(), tarntest::kTopicTableName);
  try {
    table->Open();
    // ADD_FAILURE records the failure and lets the test go on to the repair.
    ADD_FAILURE() << "opened";
  } catch (const tarn::ETarnEngineError& e) {
    EXPECT_EQ(e.Code(), tarn::errHeaderCorrupt);
  }
  std::vector<std::string> log;
  int lastPercent = -1;
  table->OnRepairLog = [&](tarn::TTarnTable&, const std::string& text) { log.push_back(text); };
  table->OnRepairProgress = [&](tarn::TTarnTable&, int32_t, int percent) { lastPercent = percent; };
  tarn::TDataFile::TRepairReport report = table->RepairTable();
  EXPECT_EQ(log, std::vector<std::string>{
                     "record 3 (RecordID 3) field Status changed: null flag 255 is neither 0 nor 1; set to null"});
  EXPECT_EQ(lastPercent, 100);
  ASSERT_EQ(report.HeaderChanges.size(), 1u);
  EXPECT_EQ(report.HeaderChanges[0].Item, "NextRecordNumber");
  EXPECT_EQ(report.HeaderChanges[0].Was, 2);
  EXPECT_EQ(report.HeaderChanges[0].Now, 8);
  EXPECT_EQ(report.LiveRecords, 7);

  table->SetIndexFieldNames("ID");
  table->Open();
  EXPECT_EQ(tarntest::WalkIntegers(*table, "ID"), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  table->First();
  std::vector<std::string> statuses;
  for (; !table->Eof(); table->Next()) statuses.push_back(table->FieldByName("Status").AsString());
  // Record 3 reads as an empty text because the repair made its Status null; the other six keep
  // their value.
  EXPECT_EQ(statuses, (std::vector<std::string>{"1", "1", "", "1", "1", "1", "1"}));
  table->Close();
  EXPECT_TRUE(std::filesystem::exists(dir_.File("Teknar-E.DBK")));
}

// A memo field whose reference leads into another record's chain is damage: reading it
// through the cursor raises 8963 instead of showing an empty text; the repair makes it null.
TEST_F(TarnTableRepairTest, AMemoInAnotherRecordsChainIsAnErrorUntilRepaired) {
  auto table = TableIn(dir_.path(), tarntest::kTopicTableName);
  table->SetIndexFieldNames("ID");
  table->Open();
  for (int id : {1, 2}) {
    ASSERT_TRUE(table->Locate("ID", {platform::Variant(id)}, 0));
    table->Edit();
    // Record 1 gets 600 times 'b' and record 2 600 times 'c', so a text read later shows whose it
    // is.
    table->FieldByName("Notes").SetAsString(std::string(600, static_cast<char>('a' + id)));
    table->Post();
  }
  table->Close();
  // The 1 added skips the null-flag byte and leads to the stored reference.
  int64_t first = FieldAt(1, "Notes") + 1, second = FieldAt(2, "Notes") + 1;
  std::vector<uint8_t> bytes = tarntest::ReadFileBytes(DataPath());
  // Record 2 now holds record 1's reference, so both lead into the chain that belongs to record 1.
  std::copy_n(bytes.begin() + first, 4, bytes.begin() + second);
  tarntest::WriteFileBytes(DataPath(), bytes);

  table->Open();
  ASSERT_TRUE(table->Locate("ID", {platform::Variant(2)}, 0));
  try {
    table->FieldByName("Notes").AsString();
    ADD_FAILURE() << "read";
  } catch (const tarn::ETarnEngineError& e) {
    EXPECT_EQ(e.Code(), tarn::errBlobBuffersCorrupt);
  }
  table->Close();

  tarn::TDataFile::TRepairReport report = table->RepairTable();
  ASSERT_EQ(report.Changed.size(), 1u);
  // Only the record that does not own the chain is changed; record 1 must keep its whole text.
  EXPECT_EQ(report.Changed[0].RecordNumber, 2);
  EXPECT_EQ(report.Changed[0].Field, "Notes");
  table->Open();
  ASSERT_TRUE(table->Locate("ID", {platform::Variant(2)}, 0));
  EXPECT_EQ(table->FieldByName("Notes").AsString(), "");
  ASSERT_TRUE(table->Locate("ID", {platform::Variant(1)}, 0));
  EXPECT_EQ(table->FieldByName("Notes").AsString(), std::string(600, 'b'));
  table->Close();
}

TEST_F(TarnTableRepairTest, DryRunWritesNothingAndTheTableMustBeClosed) {
  auto before = tarntest::TableFiles(dir_.path(), "Teknar-E");
  auto table = TableIn(dir_.path(), tarntest::kTopicTableName);
  tarn::TDataFile::TRepairReport report = table->RepairTable(true);
  EXPECT_TRUE(report.DryRun);
  EXPECT_TRUE(report.Dropped.empty());
  EXPECT_TRUE(report.Changed.empty());
  EXPECT_TRUE(report.HeaderChanges.empty());
  EXPECT_TRUE(report.Backups.empty());
  EXPECT_EQ(tarntest::TableFiles(dir_.path(), "Teknar-E"), before);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("Teknar-E.DBK")));

  table->Open();
  // An open cursor rules out even a dry run.
  EXPECT_THROW(table->RepairTable(true), platform::EDatabaseError);
  table->Close();
}

}  // namespace
