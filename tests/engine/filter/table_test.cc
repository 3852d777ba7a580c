// Filters over a real table: a data file written by the independent test writer, opened with
// TDataFile, its fields and locale taken through the table's interface.
#include <gtest/gtest.h>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "engine/filter/expr_parser.h"
#include "engine/filter/filter.h"
#include "tests/support/table_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;
namespace tw = tarntest;

// Slots of an open table; a deleted record is recognised by its status byte.
class TTableSlots : public TFilterRecordReader {
 public:
  explicit TTableSlots(TDataFile& table) : table_(table) {}
  int32_t LastRecordNumber() const override { return table_.SlotCount(); }
  TSlotState ReadSlot(int32_t recordNumber, std::vector<uint8_t>& image) override {
    image = table_.ReadRecord(recordNumber);
    return image[0] == 0 ? TSlotState::Live : TSlotState::Deleted;
  }

 private:
  TDataFile& table_;
};

TEST(FilterTableTest, FiltersReadTheTablesFieldsAndRecords) {
  TEngineScope engine;
  tw::TempDir dir;
  tw::TableSpec definition;
  definition.languageID = 0x0407;  // German: dates "dd.MM.yyyy", decimal comma, collation
  definition.fields = {tw::AutoIncField("ID"), tw::StringField("City", 20),
                 tw::BCDField("Amount", 2), tw::TypedField("Day", tw::kFtDate)};
  definition.rows = {
      {tw::Null(), tw::Str("Berlin"), tw::I64(12502), tw::I32(730120)},
      {tw::Null(), tw::Str("bonn"), tw::I64(52), tw::Null()},
      tw::RowSpec({tw::Null(), tw::Str("Bremen"), tw::Null(), tw::Null()}, 1, 0, 3),
      {tw::Null(), tw::Null(), tw::I64(-52), tw::I32(730121)},
  };
  std::string path = dir.File("Cities.DAT");
  tw::WriteDataFile(path, definition);
  TDataFile table;
  table.SetFileName(path);
  table.SetReadOnly(true);
  table.OpenTable();

  TDescriptorFieldSource source = TDescriptorFieldSource::FromTable(table);
  TFilterTable filterTable = TFilterTable::FromContext(table);
  TTableSlots slots(table);
  auto passing = [&](const std::string& text, uint8_t options) {
    TFilter filter(TExprParser(source, options, text).FilterData(), filterTable, nullptr);
    TRecordBitmap all;
    all.Resize(table.SlotCount());
    EXPECT_FALSE(filter.EvaluateRecordByRecord(*filter.Tree(), all, false, slots));
    std::string bits;
    for (int32_t r = 1; r <= table.SlotCount(); ++r) bits += all.Test(r) ? '1' : '0';
    return bits;
  };
  // Every slot is read; the deleted slot 3 keeps its bit.
  EXPECT_EQ(passing("city = 'b*'", kFilterCaseInsensitive), "1110");
  EXPECT_EQ(passing("City = 'b*'", 0), "0110");
  EXPECT_EQ(passing("Amount > '0,5'", 0), "1010");
  EXPECT_EQ(passing("Day >= '01.01.2000' AND ID <> 1", 0), "0011");
  EXPECT_EQ(passing("City < 'C'", 0), "1111");  // by collation "bonn" sorts with the B's
  EXPECT_EQ(passing("City > 'Bonn'", 0), "0010");  // bytes would put "bonn" above
}

}  // namespace
