// `tarn verify` on a table made with the engine: a sound table passes, damaged data and index
// files are reported with exit status 1 and a JSON report.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "engine/index/index_file.h"
#include "tests/support/test_support.h"

namespace tarntest {
namespace {

// A table of ID (primary) and Name (non-unique secondary) with every fifth slot deleted.
class VerifyCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine scope ends with SetUp, after CloseTable, so the separate verify process works on
    // files this process has finished with.
    tarn::TEngineScope engine;
    tarn::TDataFile data;
    data.SetFileName(dir.File("PEOPLE.DAT"));
    data.SetExclusive(true);
    tarn::TFieldDescriptor id, name;
    id.FieldName = "ID";
    id.FieldType = tarn::kTypeInteger;
    name.FieldName = "Name";
    name.FieldType = tarn::kTypeString;
    name.FieldSize = 20;
    tarn::TIndexDescriptor primary;
    primary.FieldCount = 1;
    primary.FieldNumbers[0] = 1;
    tarn::TIndexDescriptor byName;
    byName.Name = "ByName";
    byName.FieldCount = 1;
    byName.FieldNumbers[0] = 2;
    byName.Compression = tarn::kCompressBoth;
    data.CreateTableFiles({id, name}, {primary, byName}, {});
    // These values are kept because the tests compute raw file offsets after the table has been
    // closed.
    nameOffset = data.FieldDescriptorOf(2).FieldOffset;
    recordSize = data.TableRecordSize();
    for (int32_t r = 1; r <= 800; ++r) {
      std::vector<uint8_t> image;
      data.InitRecord(image);
      // IDs run 3, 6, ... 2400, so the primary keys are unique. The names repeat every 40 records,
      // which gives the secondary index 20 entries for each name before the deletions.
      tarn::WriteFieldValue(data.FieldDescriptorOf(1), image, static_cast<int64_t>(r * 3));
      tarn::WriteFieldValue(data.FieldDescriptorOf(2), image, "name" + std::to_string(r % 40));
      data.AppendRecord(image);
    }
    // Deletes 5, 10, ... 800, which is 160 slots and leaves 640 live records.
    for (int32_t r = 5; r <= 800; r += 5) data.DeleteRecord(r);
    fieldCount = 2;
    data.CloseTable();
  }

  // Runs the tool as its own process. The table is named in lower case and without an extension,
  // although its files are PEOPLE.DAT and PEOPLE.IDX.
  RunResult Verify() {
    return RunProgram(BuildProgram("tools/tarn"), {"verify", dir.File("people")});
  }

  // Overwrites bytes in place and keeps the file length. The range must lie inside the file,
  // because the copy does not grow the buffer.
  void Patch(const std::string& file, int64_t offset, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> content = ReadFileBytes(dir.File(file));
    std::copy(bytes.begin(), bytes.end(), content.begin() + offset);
    WriteFileBytes(dir.File(file), content);
  }

  TempDir dir;
  int nameOffset = 0;
  uint16_t recordSize = 0;
  uint16_t fieldCount = 0;
};

TEST_F(VerifyCommandTest, SoundTablePasses) {
  RunResult result = Verify();
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  // rfind with position 0 can match only at the start, so a result of 0 means the output begins
  // with this text.
  EXPECT_EQ(result.out.rfind("{\"ok\": true, \"problems\": [], \"tables\": {", 0), 0u)
      << result.out;
  // ByName holds just the live records, 800 - 160, while Sys Deleted below has a key for each
  // slot, deleted or not.
  EXPECT_NE(result.out.find("\"name\": \"ByName\", \"keys\": 640"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\"name\": \"Sys Deleted\", \"keys\": 800"), std::string::npos)
      << result.out;
}

TEST_F(VerifyCommandTest, RecordWhoseKeyChangedIsReported) {
  // Changes one byte of the name in the data file alone, so the index still holds the old key.
  // Record 3 is no multiple of 5 and is therefore live.
  Patch("PEOPLE.DAT", tarn::RecordPosition(3, fieldCount, recordSize) + nameOffset + 1, {'X'});
  RunResult result = Verify();
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(result.out.rfind("{\"ok\": false", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("index ByName (slot 1): record 3 has the key"), std::string::npos)
      << result.out;
}

TEST_F(VerifyCommandTest, DamagedIndexPagesAreReportedNotFollowed) {
  // Every page's right link points at the first page: links and chains turn into cycles.
  std::vector<uint8_t> content = ReadFileBytes(dir.File("PEOPLE.IDX"));
  // Starting at 4096 leaves the file's first block as it was. The page at 4096 ends up linked to
  // itself.
  for (size_t page = 4096; page < content.size(); page += 4096)
    tarn::PutI32(content.data() + page + 7, 4096);
  WriteFileBytes(dir.File("PEOPLE.IDX"), content);
  // A check that simply followed the links would never return here, so getting a result at all is
  // part of the test.
  RunResult result = Verify();
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(result.out.rfind("{\"ok\": false", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("right link"), std::string::npos) << result.out;
}

TEST_F(VerifyCommandTest, MissingIndexFileIsAProblem) {
  std::remove(dir.File("PEOPLE.IDX").c_str());
  RunResult result = Verify();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("\"index file: "), std::string::npos) << result.out;
}

}  // namespace
}  // namespace tarntest
