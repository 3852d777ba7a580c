// Filters through the cursor's list on a table with a real index file: the cases where an
// index answers differently from the record-by-record test, or where the way of answering
// matters (records read, the list's limits).
#include <gtest/gtest.h>

#include "engine/base/engine_error.h"
#include "engine/filter/expr_parser.h"
#include "tests/engine/filter/filter_index_table.h"

namespace {

using namespace tarn;
using filtertest::TFilterIndexTable;
using filtertest::TFilterTableOptions;
using filtertest::TIndexSpec;
using filtertest::TRow;

constexpr uint16_t kName = filtertest::kNameField;
constexpr uint16_t kQty = filtertest::kQtyField;

// Record 6 is deleted.
void Fill(TFilterIndexTable& table) {
  const std::vector<TRow> rows = {
      {"Smith", 7, 1, {}}, {"smith", 3, -1, {}}, {"Smythe", {}, 0, {}}, {{}, 5, 2, {}},
      {"Sm", 10, {}, {}},  {"x", 6, 3, {}},      {"x", 0, 1, {}},
  };
  for (const TRow& row : rows) table.Add(row);
  table.Delete(6);
}

TFilterTableOptions Unindexed() { return {}; }

TFilterTableOptions Ascending() {
  return {true, {TIndexSpec{{kName}, 0, 0, 3}, TIndexSpec{{kName}, 0, 1, 1}, TIndexSpec{{kQty}}}};
}

TFilterTableOptions Descending() {
  return {true, {TIndexSpec{{kName, kQty}, 1, 0, 3}, TIndexSpec{{kQty}, 1, 0, 2}}};
}

struct TCase {
  std::string text;
  uint8_t options;
  std::string indexed;    // the view when Name and Qty are indexed
  std::string unindexed;  // the view when they are not
};

const std::vector<TCase> kCases = {
    // Ordering on an indexed field marks non-blank keys only; unindexed, a blank reads as 0.
    {"F3 > 5", 0, "1000100", "1000100"},
    {"F3 < 5", 0, "0100001", "0110001"},
    {"F2 < 'Sm'", 0, "0000000", "0001000"},
    {"F2 > 'Sm'", 0, "1110001", "1110001"},
    // Not equal passes blanks; against the empty string it is the non-blank range.
    {"F2 <> 'x'", 0, "1111100", "1111100"},
    {"F2 = ''", 0, "0001000", "0001000"},
    {"F2 <> ''", 0, "1110101", "1110101"},
    {"F3 = NULL", 0, "0010000", "0010000"},
    {"F3 <> NULL", 0, "1101101", "1101101"},
    {"NOT F3 = 5", 0, "1110101", "1110101"},
    // Partial comparisons mark the keys that begin with the text.
    {"F2 = 'Sm*'", 0, "1010100", "1010100"},
    {"F2 = 'sm*'", kFilterCaseInsensitive, "1110100", "1110100"},
    {"F2 <> 'SMITH'", kFilterCaseInsensitive, "0011101", "0011101"},
    // Constants longer than the field holds.
    {"F2 = 'Smithsonian'", 0, "0000000", "0000000"},
    {"F2 >= 'abcdefghij'", 0, "0100001", "0100001"},
    {"F2 <= 'smithsonian'", 0, "1110100", "1111100"},
    {"F3 > 5 OR F3 < 0", 0, "1000100", "1000100"},
    {"F4 = 1 AND F3 > 4", 0, "1000000", "1000000"},
};

TEST(IndexFilterTest, IndexedAndUnindexedFieldsAnswerAsDocumented) {
  for (const auto& [label, options] :
       {std::pair{"unindexed", Unindexed()}, {"ascending", Ascending()},
        {"descending", Descending()}}) {
    TFilterIndexTable table(options);
    Fill(table);
    const bool indexed = options.Secondaries.size() > 0;
    for (const TCase& c : kCases) {
      TIndexFilter& filter = table.AddFilter(c.text, c.options);
      table.Activate(filter);
      EXPECT_EQ(table.View(), indexed ? c.indexed : c.unindexed) << label << ": " << c.text;
      table.Remove(filter);
    }
  }
}

TEST(IndexFilterTest, IndexRangesReadNoRecords) {
  TFilterIndexTable table(Ascending());
  Fill(table);
  struct TReads {
    std::string text;
    int reads;
  };
  const std::vector<TReads> cases = {
      {"F3 > 4 AND F2 <> 'x'", 0},
      {"NOT (F3 = NULL OR F2 = 'S*')", 0},
      // The per-record side of an and reads only what the indexed side passed (1, 4, 5).
      {"F4 = 1 AND F3 > 4", 3},
      // An or with a per-record side is tested on every live record.
      {"F4 = 1 OR F3 > 4", 6},
  };
  for (const TReads& c : cases) {
    TIndexFilter& filter = table.AddFilter(c.text);
    table.ResetReads();
    table.Activate(filter);
    EXPECT_EQ(table.Reads(), c.reads) << c.text;
    table.Remove(filter);
  }
}

TEST(IndexFilterTest, TheListTakes128FiltersAndRefusesTheNext) {
  TFilterIndexTable table(Ascending());
  Fill(table);
  TExprParser parser(table.Fields(), 0, "F3 > 1");
  auto add = [&](std::span<const uint8_t> data, TFilterCallback callback) {
    return AddTableFilter(table.Cursor(), table.Index(), table.FilterTable(), data,
                          std::move(callback));
  };
  EXPECT_EQ(add({}, {}).Result, errInvalidFilter);
  TAddedFilter callback = add({}, [](const uint8_t*, int32_t r) { return r % 2 == 1; });
  ASSERT_NE(callback.Filter, nullptr);
  for (int i = 1; i < 128; ++i) ASSERT_EQ(add(parser.FilterData(), {}).Result, 0);
  EXPECT_EQ(table.Cursor().Filters().Size(), 128u);
  const std::vector<uint8_t> damaged(12, 0);
  for (std::span<const uint8_t> data : {std::span<const uint8_t>(parser.FilterData()),
                                        std::span<const uint8_t>(damaged)}) {
    try {
      add(data, {});
      ADD_FAILURE() << "a 129th filter was added";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.Code(), errTooManyFilters);
    }
  }
  EXPECT_EQ(table.Cursor().Filters().Size(), 128u);
  // All of them together: odd record numbers with a Qty above 1.
  table.Cursor().ActivateFilter(nullptr);
  table.Cursor().EvaluateFilters();
  table.Cursor().CombineBitmaps();
  EXPECT_EQ(table.View(), "1000100");
}

TEST(IndexFilterTest, DamagedDataAndUnknownFieldsAreRefused) {
  TFilterIndexTable table(Ascending());
  TExprParser parser(table.Fields(), 0, "F3 > 1");
  std::vector<uint8_t> data = parser.FilterData();
  std::vector<uint8_t> unknown = data;
  for (uint8_t& b : unknown) {
    if (b == 'F') b = 'G';  // the field name in the literal area
  }
  const std::vector<uint8_t> damaged(data.begin(), data.end() - 3);
  for (const auto& [bytes, code] :
       {std::pair{damaged, errInvalidFilter}, {unknown, errInvalidField}}) {
    try {
      AddTableFilter(table.Cursor(), table.Index(), table.FilterTable(), bytes, {});
      ADD_FAILURE() << "filter data accepted";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.Code(), code);
    }
  }
  EXPECT_EQ(table.Cursor().Filters().Size(), 0u);
}

// After activation single records follow their writes through the per-record test; a callback
// is asked once per candidate when activated and once per written record afterwards.
TEST(IndexFilterTest, WrittenRecordsFollowTheirFilters) {
  TFilterIndexTable table(Ascending());
  Fill(table);
  std::vector<int32_t> asked;
  TAddedFilter odd = AddTableFilter(table.Cursor(), table.Index(), table.FilterTable(), {},
                                    [&](const uint8_t*, int32_t r) {
                                      asked.push_back(r);
                                      return r % 2 == 1;
                                    });
  table.Activate(*odd.Filter);
  EXPECT_EQ(asked, (std::vector<int32_t>{1, 2, 3, 4, 5, 7}));
  TIndexFilter& qty = table.AddFilter("F3 < 5");
  table.Activate(qty);
  EXPECT_EQ(table.View(), "0000001");
  asked.clear();
  for (const TRow& row : {TRow{"y", 4, {}, {}}, TRow{"z", 2, {}, {}}, TRow{"w", 9, {}, {}}}) {
    const int32_t r = table.Add(row);
    table.Cursor().RecordWritten(r, table.Image(r).data());
  }
  table.Cursor().CombineBitmaps();
  EXPECT_EQ(asked, (std::vector<int32_t>{8, 9, 10}));
  EXPECT_EQ(table.View(), "0000001010");
}

// A filter made while an index served its field is answered record by record once the index
// is gone (and an unindexed blank Qty then reads as 0).
TEST(IndexFilterTest, DroppedIndexesAreNoLongerUsed) {
  TFilterIndexTable table(Ascending());
  Fill(table);
  TIndexFilter& filter = table.AddFilter("F3 < 5");
  table.Activate(filter);
  EXPECT_EQ(table.View(), "0100001");
  table.Index().SelectIndex(3);  // the index on Qty
  table.Index().DropIndex(true);
  table.Index().SelectIndex(kPrimaryIndex);
  table.Cursor().EvaluateFilters();
  table.Cursor().CombineBitmaps();
  EXPECT_EQ(table.View(), "0110001");
  EXPECT_EQ(dynamic_cast<TExpressionFilter&>(filter).Expression().Class(), kPerRecord);
}

// A change by another user that a key range's page read notices starts the evaluation of every
// filter again, so that no filter keeps a bitmap from before the change.
TEST(IndexFilterTest, AChangeNoticedInAKeyRangeRestartsEveryFilter) {
  TFilterIndexTable table(Ascending());
  Fill(table);
  TIndexFile& index = table.Index();
  index.FlushPages();
  bool changed = false;
  int restarts = 0;
  index.SetPageReadCheck([&] {
    if (!changed) return false;
    changed = false;
    ++restarts;
    index.DiscardPages();
    return true;
  });
  std::vector<int32_t> asked;
  AddTableFilter(table.Cursor(), index, table.FilterTable(), {}, [&](const uint8_t*, int32_t r) {
    asked.push_back(r);
    if (asked.size() == 1) {  // the other user writes while the first filter runs
      index.DiscardPages();
      changed = true;
    }
    return true;
  });
  table.AddFilter("F3 < 5");
  table.Cursor().ActivateFilter(nullptr);
  table.Cursor().EvaluateFilters();
  table.Cursor().CombineBitmaps();
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(asked.size(), 12u);  // the six live records, asked again after the restart
  EXPECT_EQ(table.View(), "0100001");
  index.SetPageReadCheck(nullptr);
}

}  // namespace
