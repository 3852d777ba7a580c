// Thousands of random filter texts over random tables with random indexes (ascending and
// descending, compressed, case-sensitive and not, one or two fields, none at all, no primary
// index): the view that the cursor builds through the index path against a record-by-record
// test of every live record.
//
// The expected answer is the record-by-record test of each record, except where a key range
// answers a comparison: there a blank value passes no ordering (its key has presence byte 0),
// which is the one documented difference between the two ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/base/language_driver.h"
#include "engine/data/field_value.h"
#include "engine/filter/filter_data_format.h"
#include "tests/engine/filter/filter_index_table.h"

namespace {

using namespace tarn;
using filtertest::TFilterIndexTable;
using filtertest::TFilterTableOptions;
using filtertest::TIndexSpec;
using filtertest::TRow;

const std::vector<std::string> kNames = {"Smith", "smith", "Sm", "SMITH", "ab",      "abc",
                                         "AB",    "b",     "Zoe", "zz",   "abcdefgh", "s*x"};
const std::vector<std::string> kNameConstants = {
    "Smith", "smith", "Sm*", "s*", "S*", "", "ab*", "AB", "b", "Zoe", "abcdefgh", "abcdefghijk",
    "a", "zz*", "abc", "s*x", "abcdefghi*"};
const std::vector<double> kFloats = {-1.5, 0, 0.25, 2.25, 3};

class TGenerator {
 public:
  // `decimalSeparator`: that of the table's locale, in which float constants are written.
  TGenerator(uint32_t seed, char decimalSeparator) : rng_(seed), separator_(decimalSeparator) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }
  template <class T>
  const T& OneOf(const std::vector<T>& values) {
    return values[static_cast<size_t>(Pick(static_cast<int>(values.size())))];
  }

  TRow Row() {
    TRow row;
    if (!Chance(15)) row.Name = OneOf(kNames);
    if (!Chance(15)) row.Qty = Pick(14) - 3;
    if (!Chance(15)) row.Small = static_cast<int16_t>(Pick(7) - 3);
    if (!Chance(15)) row.Float = OneOf(kFloats);
    return row;
  }

  TIndexSpec Index(std::vector<uint16_t> fields) {
    TIndexSpec spec;
    spec.Fields = std::move(fields);
    spec.Descending = Chance(40) ? 1 : 0;
    spec.CaseInsensitive = Chance(50) ? 1 : 0;
    spec.Compression = static_cast<uint8_t>(Pick(4));
    return spec;
  }

  TFilterTableOptions Table() {
    TFilterTableOptions options;
    options.PrimaryIndex = !Chance(10);
    for (uint16_t field : {filtertest::kNameField, filtertest::kQtyField,
                           filtertest::kSmallField, filtertest::kFloatField}) {
      if (Chance(50)) options.Secondaries.push_back(Index({field}));
    }
    if (Chance(30)) options.Secondaries.push_back(Index({filtertest::kNameField}));
    if (Chance(30)) {
      options.Secondaries.push_back(Index({filtertest::kQtyField, filtertest::kSmallField}));
    }
    if (Chance(30)) {
      options.Secondaries.push_back(Index({filtertest::kNameField, filtertest::kQtyField}));
    }
    std::shuffle(options.Secondaries.begin(), options.Secondaries.end(), rng_);
    return options;
  }

  std::string Expression(int depth) {
    if (depth > 0 && Chance(45)) {
      switch (Pick(3)) {
        case 0: return "NOT (" + Expression(depth - 1) + ")";
        case 1: return "(" + Expression(depth - 1) + ") AND (" + Expression(depth - 1) + ")";
        default: return "(" + Expression(depth - 1) + ") OR (" + Expression(depth - 1) + ")";
      }
    }
    return Comparison();
  }

 private:
  std::string Comparison() {
    static const std::vector<std::string> kOperators = {"=", "<>", ">", "<", ">=", "<="};
    static const std::vector<std::string> kFields = {"F2", "F3", "F4", "F5"};
    const std::string& field = OneOf(kFields);
    if (Chance(10)) return field + (Chance(50) ? " = NULL" : " <> NULL");
    if (Chance(5)) return "F3 " + OneOf(kOperators) + " F4";
    std::string op = OneOf(kOperators);
    std::string constant;
    if (field == "F2") {
      constant = "'" + OneOf(kNameConstants) + "'";
    } else if (field == "F5") {
      constant = std::to_string(OneOf(kFloats));
      std::replace(constant.begin(), constant.end(), '.', separator_);
      constant = "'" + constant + "'";
    } else {
      constant = std::to_string(Pick(18) - 4);
    }
    return field + " " + op + " " + constant;
  }

  std::mt19937 rng_;
  char separator_;
};

bool IsOrdering(int32_t op) {
  return op == kOpGreater || op == kOpLess || op == kOpGreaterOrEqual || op == kOpLessOrEqual;
}

// A record's answer under the classified tree: parts the indexes answer follow the key rules,
// the rest is the record-by-record test.
bool Expected(const TFilterNode& node, const std::vector<uint8_t>& image,
              const TLanguageDriver& driver) {
  const bool isOr = node.NodeClass == kNodeBinary && node.Operator == kOpOr;
  const bool perRecord = isOr ? node.OptimisationClass != kIndexAnswerable
                              : node.OptimisationClass == kPerRecord;
  if (perRecord) return EvaluateFilterNode(node, image, driver);
  if (node.NodeClass == kNodeUnary && node.Operator == kOpNot) {
    return !Expected(*node.Left, image, driver);
  }
  if (node.NodeClass == kNodeBinary && node.Operator == kOpAnd) {
    return Expected(*node.Left, image, driver) && Expected(*node.Right, image, driver);
  }
  if (isOr) return Expected(*node.Left, image, driver) || Expected(*node.Right, image, driver);
  if (IsOrdering(node.Operator) && GetFieldValue(node.Left->Field, image).Blank) return false;
  return EvaluateFilterNode(node, image, driver);
}

struct TTally {
  int filters = 0;
  int answerable = 0;  // filters of which an index answers a part
};

void RunTables(uint16_t languageID, char decimalSeparator, uint32_t seed, int tables,
               int expressions, TTally& tally) {
  TGenerator gen(seed, decimalSeparator);
  for (int t = 0; t < tables; ++t) {
    TFilterTableOptions options = gen.Table();
    options.LanguageID = languageID;
    TFilterIndexTable table(options);
    const int rows = 100 + gen.Pick(200);
    for (int i = 0; i < rows; ++i) table.Add(gen.Row());
    for (int i = 0; i < rows / 10; ++i) {
      int32_t r = 1 + gen.Pick(table.Slots());
      if (table.Live(r)) table.Delete(r);
    }
    const TLanguageDriver& driver = *table.FilterTable().Driver;
    for (int n = 0; n < expressions; ++n) {
      const std::string text = gen.Expression(gen.Pick(4));
      const uint8_t filterOptions = static_cast<uint8_t>(gen.Pick(4));
      TIndexFilter& filter = table.AddFilter(text, filterOptions);
      table.ResetReads();
      table.Activate(filter);
      const TFilter& expression = dynamic_cast<TExpressionFilter&>(filter).Expression();
      ++tally.filters;
      if (expression.Class() != kPerRecord) ++tally.answerable;
      if (expression.Class() == kIndexAnswerable) {
        EXPECT_EQ(table.Reads(), 0) << text << " read records";
      }
      std::string expected;
      for (int32_t r = 1; r <= table.Slots(); ++r) {
        bool passes = table.Live(r) && Expected(*expression.Tree(), table.Image(r), driver);
        expected += passes ? '1' : '0';
      }
      ASSERT_EQ(table.View(), expected)
          << "table " << t << ", options " << int(filterOptions) << ": " << text;
      table.Remove(filter);
    }
  }
}

TEST(IndexDifferentialTest, IndexPathAgreesWithRecordByRecordEvaluation) {
  TTally tally;
  RunTables(0, '.', 20261222, 16, 250, tally);
  EXPECT_EQ(tally.filters, 4000);
  // The indexes answer a good share; otherwise the comparison above proves little.
  EXPECT_GT(tally.answerable, tally.filters / 4);
}

// With a language driver strings compare by the locale's collation, in keys and in records.
TEST(IndexDifferentialTest, IndexPathAgreesUnderALanguageDriver) {
  TTally tally;
  RunTables(0x0409, '.', 77, 4, 250, tally);   // English (United States)
  RunTables(0x0407, ',', 78, 4, 250, tally);   // German
  EXPECT_GT(tally.answerable, tally.filters / 4);
}

}  // namespace
