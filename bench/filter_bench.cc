// The cost of parsing filter texts and of testing records against filters without an index:
// byte comparisons, a partial string compare, BCD and dates, with and without a locale.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/data/field_value.h"
#include "engine/filter/expr_parser.h"
#include "engine/filter/filter.h"

namespace {

using namespace tarn;

// Times two stages of filtering separately: building a parser from a filter text, and testing 1000
// records held in memory with a TFilter made from such a text. Both benchmarks share one table,
// built on first use, which numbers its fields, derives their layout and then writes records of
// the resulting size. range(0) picks the text from kTexts by its index.
TFieldDescriptor Field(const char* name, uint8_t type, uint8_t size = 0, uint8_t decimals = 0) {
  TFieldDescriptor field;
  field.FieldName = name;
  field.FieldType = type;
  field.FieldSize = size;
  field.FieldDecimals = decimals;
  return field;
}

struct TBenchTable {
  // Declared first, so the engine scope exists before the constructor body runs and ends after the
  // fields and records are destroyed.
  TEngineScope engine;
  std::vector<TFieldDescriptor> fields;
  std::vector<std::vector<uint8_t>> records;

  TBenchTable() {
    fields = {Field("Name", kTypeString, 30), Field("Qty", kTypeInteger),
              Field("Price", kTypeBCD, 0, 2), Field("Day", kTypeDate)};
    for (size_t i = 0; i < fields.size(); ++i) fields[i].FieldNumber = static_cast<uint16_t>(i + 1);
    uint32_t size = DeriveLayout(fields);
    // Ignoring case, three of the six names begin with Sm, which makes 500 of the 1000 records.
    static const char* const kNames[] = {"Smith", "smithers", "Jones", "Miller", "Sm", "Zoe"};
    for (int i = 0; i < 1000; ++i) {
      std::vector<uint8_t> record(size, 0);
      WriteFieldValue(fields[0], record, std::string(kNames[i % 6]) + std::to_string(i));
      // Records 0, 7, 14 and so on keep the zero bytes the vector was filled with, so Qty is
      // written in 857 of the 1000.
      if (i % 7 != 0) WriteFieldValue(fields[1], record, int64_t{i % 50});
      WriteFieldValue(fields[2], record, TBCDValue{static_cast<int64_t>(i) * 1000 + 2});
      WriteFieldValue(fields[3], record, TDateValue{730120 + i % 365});
      records.push_back(std::move(record));
    }
  }
};

TBenchTable& Table() {
  static TBenchTable table;
  return table;
}

const char* const kTexts[] = {
    "Qty > 25",
    "Name = 'Sm*' AND Qty <> NULL",
    "Price >= 250.5 OR Day < '3/1/2000'",
    "NOT (Name = 'jones*') AND (Qty < 10 OR Qty > 40)",
};

void BM_ParseFilterText(benchmark::State& state) {
  TDescriptorFieldSource source(Table().fields);
  const char* text = kTexts[state.range(0)];
  for (auto _ : state) {
    // Built anew in each iteration, so constructing and destroying the parser are both timed.
    TExprParser parser(source, kFilterCaseInsensitive, text);
    benchmark::DoNotOptimize(parser.DataSize());
  }
}
BENCHMARK(BM_ParseFilterText)->DenseRange(0, 3);

// range(0): the text; range(1): 0 without a locale, 1 with the German collation.
void BM_RecordPasses(benchmark::State& state) {
  TBenchTable& table = Table();
  TDescriptorFieldSource source(table.fields);
  TFilterTable filterTable{table.fields,
                           &SharedLanguageDriver(state.range(1) != 0 ? 0x0407 : 0, 0), "B.DAT"};
  // Made before the loop, which leaves parsing and filter setup out of the timing.
  TFilter filter(TExprParser(source, kFilterCaseInsensitive, kTexts[state.range(0)]).FilterData(),
                 filterTable, nullptr);
  for (auto _ : state) {
    int passing = 0;
    for (size_t i = 0; i < table.records.size(); ++i) {
      passing += filter.RecordPasses(table.records[i], static_cast<int32_t>(i + 1)) ? 1 : 0;
    }
    benchmark::DoNotOptimize(passing);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(table.records.size()));
}
BENCHMARK(BM_RecordPasses)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
