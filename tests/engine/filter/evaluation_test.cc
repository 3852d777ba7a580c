// Decoding filter data, classification, and the record-by-record evaluation: null rules, the
// type comparison table, partial and case-insensitive strings, dates, BCD, Booleans, and the
// bitmaps of a filter.
#include "engine/filter/filter.h"

#include <gtest/gtest.h>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/data/field_value.h"
#include "engine/filter/expr_parser.h"
#include "engine/filter/filter_data_format.h"
#include "tests/engine/filter/filter_test_support.h"

namespace {

using namespace tarn;
using filtertest::TRecordImage;

constexpr int kName = 1, kQty = 2, kPrice = 3, kActive = 4, kBorn = 5, kSmall = 6, kW = 7,
              kF = 8, kT = 9, kStamp = 10, kCur = 11;
constexpr int32_t kJan1st2000 = 730120;
constexpr double kMsPerDay = 86400000.0;

class EvaluationTest : public testing::Test {
 protected:
  EvaluationTest() {
    table_.Fields = fields_;
    table_.Driver = &SharedLanguageDriver(0, 0);
    table_.FileName = "/data/T.DAT";
    auto add = [this](TRecordImage& image) { records_.push_back(image.Bytes()); };
    TRecordImage r1(fields_, 1), r2(fields_, 2), r3(fields_, 3), r4(fields_, 4), r5(fields_, 5),
        r6(fields_, 6);
    r1.Str(kName, "Smith").I32(kQty, 5).I64(kPrice, 12502).U16(kActive, 1).I32(kBorn, kJan1st2000)
        .I16(kSmall, -3).U16(kW, 7).F64(kF, 1.5).I32(kT, 48600000)
        .F64(kStamp, kJan1st2000 * kMsPerDay).F64(kCur, 2.25);
    r2.Str(kName, "smithers").I32(kQty, 10).I64(kPrice, 52).U16(kActive, 0)
        .I32(kBorn, kJan1st2000 + 1).I16(kSmall, 100).U16(kW, 65535).F64(kF, -2.0).I32(kT, 0)
        .F64(kStamp, kJan1st2000 * kMsPerDay + 3600000).F64(kCur, 0);
    r4.Str(kName, "O'Brien").I32(kQty, -1).I64(kPrice, -52).U16(kActive, 1).I32(kBorn, 693594)
        .I16(kSmall, 0).U16(kW, 0).F64(kF, 0);
    r5.Str(kName, "Sm").I32(kQty, 0).U16(kActive, 0);
    r6.Str(kName, "Zoe").I32(kQty, 5);
    for (TRecordImage* r : {&r1, &r2, &r3, &r4, &r5, &r6}) add(*r);
  }

  std::vector<uint8_t> FilterData(const std::string& text, uint8_t options = 0) {
    TDescriptorFieldSource source(fields_);
    return TExprParser(source, options, text).FilterData();
  }

  // The numbers of the records that pass, "1,4".
  std::string Passing(const TFilter& filter) const {
    std::string result;
    for (size_t i = 0; i < records_.size(); ++i) {
      if (filter.RecordPasses(records_[i], static_cast<int32_t>(i + 1))) {
        result += (result.empty() ? "" : ",") + std::to_string(i + 1);
      }
    }
    return result;
  }

  std::string Passing(const std::string& text, uint8_t options = 0) {
    return Passing(TFilter(FilterData(text, options), table_, nullptr));
  }

  uint16_t DecodeError(const std::vector<uint8_t>& data) {
    try {
      TFilter filter(data, table_, nullptr);
    } catch (const ETarnEngineError& e) {
      return e.Code();
    }
    return 0;
  }

  TEngineScope engine_;
  std::vector<TFieldDescriptor> fields_ = filtertest::FixtureFields();
  TFilterTable table_;
  std::vector<std::vector<uint8_t>> records_;
};

struct PassCase {
  std::string text;
  uint8_t options;
  std::string passing;
};

TEST_F(EvaluationTest, ExpressionsSelectTheirRecords) {
  const uint8_t ci = kFilterCaseInsensitive;
  const std::vector<PassCase> cases = {
      // Ordering reads a blank as zero; equality knows blanks.
      {"Qty > 5", 0, "2"},
      {"Qty < 5", 0, "3,4,5"},
      {"Qty = 0", 0, "5"},
      {"Qty <> 5", 0, "2,3,4,5"},
      {"Qty = NULL", 0, "3"},
      {"Qty <> NULL", 0, "1,2,4,5,6"},
      {"5 < Qty", 0, "2"},
      {"Qty >= Small", 0, "1,3,5,6"},
      {"Price = Qty", 0, "3"},
      // Strings: bytes without a language driver; a partial compare over the leading ones.
      {"Name <> 'Smith'", 0, "2,3,4,5,6"},
      {"Name = 'Smith'", 0, "1"},
      {"Name = 'Smit'", 0, ""},
      {"Name = 'Sm*'", 0, "1,5"},
      {"Name <> 'Sm*'", 0, "2,3,4,6"},
      {"Name = 'Sm*'", kFilterNoPartialCompare, ""},
      {"Name = 'sm*'", ci, "1,2,5"},
      {"Name = 'SMITH'", ci, "1"},
      {"Name <> 'SMITH'", ci, "2,3,4,5,6"},
      {"Name > 'Sm'", 0, "1,2,6"},
      {"Name < 'b'", 0, "1,3,4,5,6"},
      {"Name = 'O''Brien'", 0, "4"},
      {"Name = ''", 0, "3"},
      {"Name <> ''", 0, "1,2,4,5,6"},
      // Booleans compare by truth and have no order.
      {"Active", 0, "1,4"},
      {"NOT Active", 0, "2,3,5,6"},
      {"Active = False", 0, "2,5"},
      {"Active <> True", 0, "2,3,5,6"},
      {"Active > False", 0, ""},
      // BCD compares in units of 1/10000 against the other side scaled.
      {"Price > 0", 0, "1,2"},
      {"Price = 12.5", 0, "1"},
      {"Price = '0.05'", 0, "2"},
      {"Price < 0", 0, "4"},
      {"Price >= 0", 0, "1,2,3,5,6"},
      {"Price > F", 0, "1,2"},
      // Dates, times and date-times, and the pairs that the type table does not list.
      {"Born = '1/1/2000'", 0, "1"},
      {"Born > '1/1/2000'", 0, "2"},
      {"Stamp >= '1/1/2000'", 0, "1,2"},
      {"Stamp > '1/1/2000'", 0, "2"},
      {"Born = Stamp", 0, "1,3,5,6"},
      {"Stamp <= Born", 0, "1,2,3,4,5,6"},
      {"Born = T", 0, "3,5,6"},
      {"Born <> T", 0, "4"},
      {"T = '1:30:00 PM'", 0, "1"},
      {"Qty = Name", 0, "3"},
      // Numbers of every width.
      {"Small < 0", 0, "1"},
      {"W > 60000", 0, "2"},
      {"F >= 1.5", 0, "1"},
      {"Cur = '2.25'", 0, "1"},
      {"ID = 2", 0, "2"},
      {"ID > Qty", 0, "3,4,5,6"},
      // Connectives.
      {"Qty = 5 AND Name = 'Zoe'", 0, "6"},
      {"Qty = 5 OR Qty = 10", 0, "1,2,6"},
      {"NOT Qty = 5", 0, "2,3,4,5"},
      {"NOT (Qty = 5 OR Name = NULL)", 0, "2,4,5"},
      {"Notes = NULL", 0, "1,2,3,4,5,6"},
  };
  for (const PassCase& c : cases) {
    EXPECT_EQ(Passing(c.text, c.options), c.passing) << c.text;
  }
}

TEST_F(EvaluationTest, StringsCompareByTheTablesCollation) {
  const TLanguageDriver& german = SharedLanguageDriver(0x0407, 0);
  table_.Driver = &german;
  EXPECT_EQ(Passing("Name < 'b'"), "3");  // the empty string alone sorts before "b"
  EXPECT_EQ(Passing("Name > 'sm'"), "1,2,5,6");  // lower case sorts first
  EXPECT_EQ(Passing("Name = 'SMI*'", kFilterCaseInsensitive), "1,2");
  EXPECT_EQ(Passing("Name = 'smi*'"), "2");
}

TEST_F(EvaluationTest, DamagedFilterDataRaises10051) {
  const std::vector<uint8_t> good = FilterData("Qty > 5");  // binary, field, constant
  ASSERT_EQ(DecodeError(good), 0);
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> data = good;
    std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    return data;
  };
  const size_t root = 10, field = 22, constant = 34;
  const std::vector<std::vector<uint8_t>> damaged = {
      {},
      std::vector<uint8_t>(good.begin(), good.begin() + 9),
      std::vector<uint8_t>(good.begin(), good.end() - 1),      // size word beyond the data
      with(2, {0xFF, 0xFF}),
      with(6, {9, 0}),                                         // node area inside the header
      with(8, {8, 0}),                                         // literal area before the nodes
      with(8, {0xFF, 0xFF}),
      with(root, {6, 0, 0, 0}),                                // no such class
      with(root + 4, {9, 0, 0, 0}),                            // not is no binary operator
      with(field + 4, {14, 0, 0, 0}),                          // a field with the constant's code
      with(root + 8, {0, 0}),                                  // the root is its own operand
      with(root + 10, {12, 0}),                                // one node used twice
      with(root + 10, {200, 0}),                               // operand outside the node area
      with(field + 10, {200, 0}),                              // name outside the literals
      with(constant + 10, {2, 0}),                             // a 4-byte type with 2 bytes
      with(constant + 10, {0, 1}),                             // more than 255 bytes
      with(constant + 12, {6, 0}),                             // value past the end
      with(constant + 8, {1, 0, 0, 0}),                        // a string without any byte
  };
  for (size_t i = 0; i < damaged.size(); ++i) {
    EXPECT_EQ(DecodeError(damaged[i]), errInvalidFilter) << "case " << i;
  }
  // "Qty" runs to the end of the data without its zero.
  std::vector<uint8_t> unterminated(good.begin(), good.end() - 4);
  unterminated.back() = 'x';
  unterminated[2] = static_cast<uint8_t>(unterminated.size());
  EXPECT_EQ(DecodeError(unterminated), errInvalidFilter);
  std::vector<uint8_t> unknown = good;
  unknown[unknown.size() - 6] = 'z';  // "Qzy"
  EXPECT_EQ(DecodeError(unknown), errInvalidField);
}

// A chain of not nodes deeper than any text can make.
TEST_F(EvaluationTest, TooDeepFilterDataRaises10051) {
  auto chain = [](int depth) {
    std::vector<uint8_t> nodes;
    for (int i = 0; i < depth; ++i) {
      uint8_t node[10] = {};
      PutU32(node, kNodeUnary);
      PutU32(node + 4, kOpNot);
      PutU16(node + 8, static_cast<uint16_t>((i + 1) * 10));
      nodes.insert(nodes.end(), node, node + 10);
    }
    uint8_t constant[14] = {};
    PutU32(constant, kNodeConstant);
    PutU32(constant + 4, kOpConstant);
    PutU16(constant + 8, kTypeBoolean);
    PutU16(constant + 10, 2);
    nodes.insert(nodes.end(), constant, constant + 14);
    std::vector<uint8_t> data(10);
    PutU16(&data[2], static_cast<uint16_t>(10 + nodes.size() + 2));
    PutU16(&data[4], 0xFFFF);
    PutU16(&data[6], 10);
    PutU16(&data[8], static_cast<uint16_t>(10 + nodes.size()));
    data.insert(data.end(), nodes.begin(), nodes.end());
    data.insert(data.end(), {1, 0});
    return data;
  };
  TFilter shallow(chain(kMaxFilterDepth - 1), table_, nullptr);
  EXPECT_FALSE(shallow.RecordPasses(records_[0], 1));  // 127 nots of true
  EXPECT_EQ(DecodeError(chain(kMaxFilterDepth)), errInvalidFilter);
  EXPECT_EQ(DecodeError(chain(3000)), errInvalidFilter);
}

// The table's indexes as classification sees them: Qty indexed case-sensitively, Name only by
// a case-insensitive index.
class TTwoIndexes : public TFilterIndexInfo {
 public:
  bool FieldIndexable(const TFieldDescriptor& field, TIndexCase indexCase) const override {
    if (field.FieldName == "Qty") return true;
    return field.FieldName == "Name" && indexCase != TIndexCase::Sensitive;
  }
};

TEST_F(EvaluationTest, ClassificationFollowsTheIndexes) {
  struct Case {
    std::string text;
    uint8_t options;
    uint8_t filterClass;
  };
  const std::vector<Case> cases = {
      {"Qty > 5", 0, kIndexAnswerable},
      {"Name = 'x'", 0, kPerRecord},
      {"Name = 'x*'", 0, kPerRecord},
      {"Name = 'x'", kFilterCaseInsensitive, kIndexAnswerable},
      {"Qty = NULL", 0, kIndexAnswerable},
      {"Name <> NULL", 0, kIndexAnswerable},
      {"Small = 1", 0, kPerRecord},
      {"Qty = Small", 0, kPerRecord},
      {"Qty > 5 AND Small = 1", 0, kPartlyAnswerable},
      {"Qty > 5 AND Qty < 9", 0, kIndexAnswerable},
      {"Small = 1 AND Small = 2", 0, kPerRecord},
      {"Qty > 5 OR Qty < 2", 0, kIndexAnswerable},
      {"Qty > 5 OR Small = 1", 0, kPerRecord},
      {"NOT Qty > 5", 0, kIndexAnswerable},
      {"NOT (Qty > 5 AND Small = 1)", 0, kPartlyAnswerable},
  };
  TTwoIndexes indexes;
  for (const Case& c : cases) {
    TFilter filter(FilterData(c.text, c.options), table_, &indexes);
    EXPECT_EQ(filter.Class(), c.filterClass) << c.text;
    EXPECT_EQ(TFilter(FilterData(c.text, c.options), table_, nullptr).Class(), kPerRecord);
  }
  // The answerable side of an and moves to the left, and the results stay the same.
  TFilter swapped(FilterData("Small = 1 OR Small = -3 AND Qty > 4"), table_, &indexes);
  const TFilterNode& andNode = *swapped.Tree()->Right;
  EXPECT_EQ(andNode.Left->Left->FieldName, "Qty");
  EXPECT_EQ(andNode.Left->OptimisationClass, kIndexAnswerable);
  EXPECT_EQ(andNode.Right->OptimisationClass, kPerRecord);
  EXPECT_EQ(Passing(swapped), "1");
}

// Record slots for the bitmap evaluation: the fixture's records, slot 3 deleted.
class TFixtureSlots : public TFilterRecordReader {
 public:
  explicit TFixtureSlots(const std::vector<std::vector<uint8_t>>& records) : records_(records) {}
  int32_t LastRecordNumber() const override { return static_cast<int32_t>(records_.size()); }
  TSlotState ReadSlot(int32_t recordNumber, std::vector<uint8_t>& image) override {
    reads.push_back(recordNumber);
    if (recordNumber == changedAt) return TSlotState::ChangedByOthers;
    if (recordNumber == 3) return TSlotState::Deleted;
    image = records_[static_cast<size_t>(recordNumber - 1)];
    return TSlotState::Live;
  }
  std::vector<int32_t> reads;
  int32_t changedAt = 0;

 private:
  const std::vector<std::vector<uint8_t>>& records_;
};

std::string Bits(const TRecordBitmap& bitmap, int32_t last) {
  std::string out;
  for (int32_t r = 1; r <= last; ++r) out += bitmap.Test(r) ? '1' : '0';
  return out;
}

// A bitmap over records 1 .. bits.size(), '1' for a set bit.
TRecordBitmap BitmapOf(const std::string& bits) {
  TRecordBitmap bitmap;
  bitmap.Resize(static_cast<int32_t>(bits.size()));
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '1') bitmap.Set(static_cast<int32_t>(i + 1));
  }
  return bitmap;
}

TEST_F(EvaluationTest, RecordByRecordEvaluationFillsBitmaps) {
  TFilter filter(FilterData("Qty <> 5"), table_, nullptr);  // passes 2,3,4,5 as records
  TFixtureSlots slots(records_);
  const TRecordBitmap base = BitmapOf("110111");  // live records within the range
  EXPECT_FALSE(filter.Evaluate(base, slots, nullptr));
  EXPECT_EQ(Bits(filter.Bitmap(), 6), "010110");
  EXPECT_EQ(slots.reads, (std::vector<int32_t>{1, 2, 4, 5, 6}));  // candidates only

  // Without candidates every slot is read; the deleted one keeps its bit.
  TRecordBitmap all = BitmapOf("000000");
  slots.reads.clear();
  EXPECT_FALSE(filter.EvaluateRecordByRecord(*filter.Tree(), all, false, slots));
  EXPECT_EQ(Bits(all, 6), "011110");
  EXPECT_EQ(slots.reads.size(), 6u);

  slots.changedAt = 4;
  EXPECT_TRUE(filter.Evaluate(base, slots, nullptr));

  // After writes single bits follow the record.
  filter.TestRecordForFilter(1, records_[1]);
  filter.TestRecordForFilter(2, records_[0]);
  EXPECT_EQ(Bits(filter.Bitmap(), 2), "10");
  filter.TestRecordForFilter(20, records_[1]);
  EXPECT_TRUE(filter.Bitmap().Test(20));
  EXPECT_EQ(filter.Bitmap().RecordLimit(), 20);
}

// Key ranges as an index over the fixture marks them: only live records, and blank values
// only in the is-blank range (their keys carry presence byte 0).
class TScannedRanges : public TFilterKeyRanges {
 public:
  TScannedRanges(TFixtureSlots& slots, const TLanguageDriver& driver)
      : slots_(slots), driver_(driver) {}
  void MarkKeyRange(const TFilterNode& leaf, int32_t op, TRecordBitmap& bitmap) override {
    bitmap.ClearAll();
    std::vector<uint8_t> image;
    for (int32_t r = 1; r <= slots_.LastRecordNumber(); ++r) {
      if (slots_.ReadSlot(r, image) != TSlotState::Live) continue;
      bool blank = GetFieldValue(leaf.Left->Field, image).Blank;
      bool passes = EvaluateFilterNode(leaf, image, driver_);
      bool inRange = op == kOpIsBlank      ? blank
                     : op == kOpIsNotBlank ? !blank
                     : op == leaf.Operator ? !blank && passes
                                           : !blank && !passes;  // equal keys of a not-equal leaf
      if (inRange) bitmap.Set(r);
    }
    slots_.reads.clear();  // the index reads no records
    ++marked;
  }
  int marked = 0;

 private:
  TFixtureSlots& slots_;
  const TLanguageDriver& driver_;
};

TEST_F(EvaluationTest, IndexAnswerablePartsBecomeKeyRanges) {
  struct Case {
    std::string text;
    uint8_t options;
    std::string bits;
    std::vector<int32_t> recordsRead;  // by the record-by-record part
    int ranges;
  };
  const std::vector<Case> cases = {
      {"Qty < 5", 0, "000110", {}, 1},  // a blank Qty is in no range of values
      {"Qty <> 5", 0, "010110", {}, 1},
      {"NOT Qty = 5", 0, "010110", {}, 1},
      {"Qty = NULL", 0, "000000", {}, 1},
      {"Qty > 4 AND Small < 1", 0, "100001", {1, 2, 6}, 1},
      {"Small < 1 AND Qty > 4", 0, "100001", {1, 2, 6}, 1},
      {"Qty = 5 OR Qty = 10", 0, "110001", {}, 2},
      {"Qty = 5 OR Small = 0", 0, "100101", {1, 2, 4, 5, 6}, 0},
      {"Name = 'sm*'", kFilterCaseInsensitive, "110010", {}, 1},
      {"NOT (Qty > 4 AND Small < 1)", 0, "010110", {1, 2, 6}, 1},
  };
  TTwoIndexes indexes;
  const TRecordBitmap base = BitmapOf("110111");  // slot 3 is deleted
  for (const Case& c : cases) {
    TFilter filter(FilterData(c.text, c.options), table_, &indexes);
    TFixtureSlots slots(records_);
    TScannedRanges ranges(slots, *table_.Driver);
    EXPECT_FALSE(filter.Evaluate(base, slots, &ranges)) << c.text;
    // Bits outside the base that an inversion set are dropped when the view is combined.
    TRecordBitmap view = filter.Bitmap();
    view.And(base);
    EXPECT_EQ(Bits(view, 6), c.bits) << c.text;
    EXPECT_EQ(slots.reads, c.recordsRead) << c.text;
    EXPECT_EQ(ranges.marked, c.ranges) << c.text;
  }
}

}  // namespace
