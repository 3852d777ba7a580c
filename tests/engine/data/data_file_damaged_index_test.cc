// Reading a table whose index file is damaged through TDataFile's cursor: every damage ends in
// a clean engine error (8965), and the cursor stays usable on what is intact.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "engine/data/field_value.h"
#include "engine/index/index_cursor.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"

namespace {

using tarntest::ErrorOf;

using namespace tarn;

using tarntest::Field;
using tarntest::Index;

// Names: Name (string 200, the primary index), Code (integer; "ByCode"). With 60 records of
// long names the primary index has an inner root over several leaves.
class DamagedIndexTest : public testing::Test {
 protected:
  static constexpr int kName = 1, kCode = 2;
  static constexpr int kRecords = 60;

  void SetUp() override {
    TDataFile table;
    table.SetFileName(path_);
    table.SetExclusive(true);
    table.CreateTableFiles({Field("Name", kTypeString, 200), Field("Code", kTypeInteger)},
                           {Index("", {kName}), Index("ByCode", {kCode})}, {});
    for (int r = 0; r < kRecords; ++r) {
      std::vector<uint8_t> image = Record(table, r);
      table.AppendRecord(image);
    }
    table.CloseTable();
    index_ = tarntest::ReadFileBytes(indexPath_);
  }

  static std::string NameOf(int r) { return std::string(150, 'n') + std::to_string(1000 + r); }

  static std::vector<uint8_t> Record(TDataFile& table, int r) {
    std::vector<uint8_t> image;
    table.InitRecord(image);
    WriteFieldValue(table.GetFieldDescriptor(kName), image, NameOf(r));
    WriteFieldValue(table.GetFieldDescriptor(kCode), image, static_cast<int64_t>(r));
    return image;
  }

  uint8_t* Descriptor(int slot) { return index_.data() + kHdrDescriptors + kDescriptorSize * slot; }

  // The damaged index file, then the table opened read-only and shared.
  void Open() {
    tarntest::WriteFileBytes(indexPath_, index_);
    table_.SetFileName(path_);
    table_.SetReadOnly(true);
    table_.SetExclusive(false);
    table_.OpenTable();
  }

  TEngineScope engine_;
  tarntest::TempDir dir_;
  std::string path_ = dir_.File("Names.DAT");
  std::string indexPath_ = dir_.File("Names.IDX");
  std::vector<uint8_t> index_;
  TDataFile table_;
};

// An inner entry that names no child page: descents that reach it (by position and by key)
// fail cleanly instead of standing on no page; the leaves before it are still read.
TEST_F(DamagedIndexTest, InnerEntryWithoutChildIsAnEngineError) {
  const int32_t root = GetI32(Descriptor(kPrimaryIndex) + kDescRoot);
  const int keyLength = GetU16(Descriptor(kPrimaryIndex) + kDescKeyLength);
  uint8_t* page = index_.data() + root;
  ASSERT_EQ(page[kPageType], kPageRootInner);
  const int count = GetU16(page + kPageCount);
  ASSERT_GE(count, 2);
  PutI32(page + kPageHeaderSize + (count - 1) * (keyLength + 8) + keyLength, 0);
  Open();

  std::vector<uint8_t> image(table_.RecordImageSize());
  EXPECT_EQ(ErrorOf([&] { table_.GotoLast(); }), errIndexBuffersCorrupt);
  EXPECT_EQ(ErrorOf([&] { table_.GotoSequence(kRecords); }), errIndexBuffersCorrupt);
  std::vector<uint8_t> last;
  table_.InitRecord(last);
  WriteFieldValue(table_.GetFieldDescriptor(kName), last, NameOf(kRecords - 1));
  EXPECT_EQ(ErrorOf([&] { table_.FindRecordByKey(last.data(), 0, true, 0, image.data()); }),
            errIndexBuffersCorrupt);

  table_.GotoFirst();
  ASSERT_EQ(table_.ReadNext(image.data()), 0);
  EXPECT_EQ(std::get<std::string>(ReadFieldValue(table_.GetFieldDescriptor(kName), image)),
            NameOf(0));
}

// A "Sys Deleted" descriptor whose keys cannot be formed: the filter that needs the live
// records fails, the index that was selected stays selected, and the cursor goes on working.
TEST_F(DamagedIndexTest, UnusableSysDeletedDescriptorLeavesTheSelectedIndex) {
  PutU16(Descriptor(kSysDeletedIndex) + kDescKeyLength, kMaxKeyLength + 1);
  Open();
  table_.SelectIndex("ByCode");

  EXPECT_EQ(ErrorOf([&] { table_.IndexFile().SelectIndex(kSysDeletedIndex); }),
            errIndexBuffersCorrupt);
  EXPECT_EQ(table_.IndexFile().CurrentIndex(), 1);

  TIndexFilter& filter = table_.Cursor().AddFilter([](const uint8_t*, int32_t) { return true; });
  EXPECT_EQ(ErrorOf([&] { table_.ActivateFilter(&filter); }), errIndexBuffersCorrupt);
  EXPECT_EQ(table_.IndexFile().CurrentIndex(), 1);
  EXPECT_EQ(ErrorOf([&] { table_.RemoveFilter(nullptr); }), 0);

  std::vector<uint8_t> image(table_.RecordImageSize());
  table_.GotoFirst();
  ASSERT_EQ(table_.ReadNext(image.data()), 0);
  EXPECT_EQ(std::get<int64_t>(ReadFieldValue(table_.GetFieldDescriptor(kCode), image)), 0);
  EXPECT_EQ(table_.RecordCount(), kRecords);
}

}  // namespace
