// An exclusive table reads its records through a memory mapping of the data file. Every record
// read that way must equal the same record read with pread (an armed fault that never fires
// keeps the reads on pread) and the records written, plain and enciphered, across appends past
// the mapped length, records still in buffers, updates, deletes, flush points, a refused change,
// a rolled-back failed flush, and a restructure that shrinks the file. A shared table never maps.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/base/file_faults.h"
#include "engine/data/data_file.h"
#include "engine/data/field_value.h"
#include "engine/data/table_definition.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;
using tarntest::ErrorOf;
using tarntest::Field;
using tarntest::Index;

constexpr int kToken = 2, kName = 3;

struct TCase {
  const char* Name;
  const char* Password;  // empty: not enciphered
};

void PrintTo(const TCase& c, std::ostream* out) { *out << c.Name; }

class MappedReadTest : public testing::TestWithParam<TCase> {
 protected:
  void SetUp() override {
    if (*GetParam().Password != 0) GetCurrentFileSession()->AddPassword(GetParam().Password);
  }
  void TearDown() override {
    DisarmFileFault();
    GetCurrentFileSession()->RemoveAllPasswords();
  }

  std::vector<TFieldDescriptor> Fields(uint8_t nameSize) const {
    TFieldDescriptor id = Field("ID", kTypeInteger);
    id.FieldSubType = kSubAutoInc;
    std::vector<TFieldDescriptor> fields{id, Field("Token", kTypeInteger), Field("Name", kTypeString, nameSize)};
    for (size_t i = 0; i < fields.size(); ++i) fields[i].FieldNumber = static_cast<uint16_t>(i + 1);
    return fields;
  }
  std::vector<TIndexDescriptor> Indexes() const { return {Index("", {1}), Index("ByToken", {kToken}, 1)}; }

  void Prepare(TDataFile& table, bool exclusive) const {
    table.SetFileName(path_);
    table.SetExclusive(exclusive);
  }

  static std::string NameOf(int64_t token) { return "name-" + std::to_string(token) + "-" + std::string(token % 40, 'x'); }

  void Append(TDataFile& table, int64_t token) {
    std::vector<uint8_t> image;
    table.InitRecord(image);
    WriteFieldValue(table.GetFieldDescriptor(kToken), image, token);
    WriteFieldValue(table.GetFieldDescriptor(kName), image, NameOf(token));
    table.AppendRecord(image);
  }

  // Every slot read directly and every live record in primary order through the cursor (the
  // record cache's batched reads).
  static std::vector<std::vector<uint8_t>> Snapshot(TDataFile& table) {
    std::vector<std::vector<uint8_t>> records;
    for (int32_t n = 1; n <= table.SlotCount(); ++n) records.push_back(table.ReadRecord(n));
    std::vector<uint8_t> image(table.RecordImageSize());
    table.GotoFirst();
    while (table.ReadNext(image.data()) == 0) records.push_back(image);
    return records;
  }

  // Mapped reads agree with pread and with the model of the live records (token -> name);
  // without `knownModel` the live records found become the model.
  void Check(TDataFile& table, const char* step, bool mapped = true, bool knownModel = true) {
    SCOPED_TRACE(step);
    std::vector<std::vector<uint8_t>> viaPread;
    {
      ArmFileFault({TFileFaultKind::kRename, INT64_MAX, EIO, false});
      const int64_t before = table.MappedReads();
      viaPread = Snapshot(table);
      EXPECT_EQ(table.MappedReads(), before);
      DisarmFileFault();
    }
    const int64_t before = table.MappedReads();
    std::vector<std::vector<uint8_t>> viaMapping = Snapshot(table);
    EXPECT_EQ(table.MappedReads() > before, mapped);
    EXPECT_EQ(table.HoldsMapping(), mapped);
    ASSERT_EQ(viaMapping.size(), viaPread.size());
    for (size_t i = 0; i < viaMapping.size(); ++i) ASSERT_EQ(viaMapping[i], viaPread[i]) << "record " << i;

    std::map<int64_t, std::string> live;
    const size_t slots = static_cast<size_t>(table.SlotCount());
    for (size_t i = slots; i < viaMapping.size(); ++i) {
      auto token = std::get<int64_t>(ReadFieldValue(table.GetFieldDescriptor(kToken), viaMapping[i]));
      live[token] = std::get<std::string>(ReadFieldValue(table.GetFieldDescriptor(kName), viaMapping[i]));
    }
    if (knownModel) {
      EXPECT_EQ(live.size(), model_.size());
      for (const auto& [token, name] : model_) EXPECT_EQ(live[token], name) << "token " << token;
    }
    model_ = live;
  }

  void Update(TDataFile& table, int32_t record, int64_t token) {
    std::vector<uint8_t> image = table.ReadRecord(record);
    model_.erase(std::get<int64_t>(ReadFieldValue(table.GetFieldDescriptor(kToken), image)));
    WriteFieldValue(table.GetFieldDescriptor(kToken), image, token);
    WriteFieldValue(table.GetFieldDescriptor(kName), image, NameOf(token));
    table.UpdateRecord(record, image, true);
    model_[token] = NameOf(token);
  }

  void Delete(TDataFile& table, int32_t record) {
    model_.erase(std::get<int64_t>(ReadFieldValue(table.GetFieldDescriptor(kToken), table.ReadRecord(record))));
    table.DeleteRecord(record);
  }

  void AppendModel(TDataFile& table, int64_t token) {
    Append(table, token);
    model_[token] = NameOf(token);
  }

  tarntest::TempDir dir_;
  TEngineScope engine_;
  std::string path_ = dir_.File("T.DAT");
  std::map<int64_t, std::string> model_;
};

TEST_P(MappedReadTest, MappedReadsEqualPreadThroughEveryKindOfChange) {
  {
    TDataFile table;
    Prepare(table, true);
    TTableCreateOptions options;
    options.Password = GetParam().Password;
    table.CreateTableFiles(Fields(60), Indexes(), options);
    for (int64_t t = 1; t <= 300; ++t) AppendModel(table, t);
    table.FlushBuffers();
    Check(table, "created");

    // Past the length the mapping was made at; the last ones still only in buffers.
    for (int64_t t = 301; t <= 500; ++t) AppendModel(table, t);
    Check(table, "appended, not flushed");
    table.FlushBuffers();
    Check(table, "appended, flushed");

    for (int32_t n = 10; n < 260; n += 5) Update(table, n, 10000 + n);
    for (int32_t n = 12; n < 490; n += 12) Delete(table, n);
    Check(table, "updated and deleted, not flushed");
    table.FlushBuffers();
    Check(table, "updated and deleted, flushed");
    // Appends into the freed slots and at the end.
    for (int64_t t = 20001; t <= 20060; ++t) AppendModel(table, t);
    table.FlushBuffers();
    Check(table, "freed slots reused");

    // A refused change is undone in memory.
    EXPECT_EQ(ErrorOf([&] { Append(table, 20001); }), errDuplicateKey);
    Check(table, "after a refused append");

    table.CloseTable();
  }
  {
    TDataFile table;
    Prepare(table, true);
    table.OpenTable();
    Check(table, "reopened");
    // A read fault still surfaces on the mapped table.
    ArmFileFault({TFileFaultKind::kRead, 1, EIO, false});
    EXPECT_EQ(ErrorOf([&] { table.ReadRecord(7); }), errReadFailed);
    EXPECT_TRUE(FileFaultFired());
    DisarmFileFault();
    table.CloseTable();
  }

  // A full rebuild with a shorter name leaves a smaller file with the deleted slots gone.
  const int64_t sizeBefore = static_cast<int64_t>(tarntest::ReadFileBytes(path_).size());
  {
    TDataFile table;
    Prepare(table, true);
    TDataFile::TTableDefinition definition;
    definition.Fields = Fields(12);
    definition.Indexes = Indexes();
    definition.Options.Password = GetParam().Password;
    definition.NoBackups = true;
    table.RestructureTable(definition, {}, {});
  }
  EXPECT_LT(static_cast<int64_t>(tarntest::ReadFileBytes(path_).size()), sizeBefore);
  for (auto& [token, name] : model_) name = name.substr(0, 12);
  {
    TDataFile table;
    Prepare(table, true);
    table.OpenTable();
    Check(table, "restructured");
  }
  {
    TDataFile table;
    Prepare(table, false);
    table.OpenTable();
    Check(table, "opened shared", false);
    EXPECT_EQ(table.MappedReads(), 0);
  }
  {
    // A flush that fails part-way is rolled back from the journal, which cuts the file back
    // behind the handler's back; which records survive is the journal's business here.
    TDataFile table;
    Prepare(table, true);
    table.OpenTable();
    Check(table, "reopened exclusively");
    const size_t sizeBeforeFlush = tarntest::ReadFileBytes(path_).size();
    for (int64_t t = 30001; t <= 30200; ++t) AppendModel(table, t);
    ArmFileFault({TFileFaultKind::kWrite, 3, EIO, false});
    EXPECT_NE(ErrorOf([&] { table.FlushBuffers(); }), 0);
    DisarmFileFault();
    EXPECT_EQ(tarntest::ReadFileBytes(path_).size(), sizeBeforeFlush);
    Check(table, "after the rolled-back flush", true, false);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, MappedReadTest,
                         testing::Values(TCase{"plain", ""}, TCase{"enciphered", "Sesame"}),
                         [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

}  // namespace
