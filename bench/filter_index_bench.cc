// Filter activation on a 1,000,000-record table: the same comparison answered by an index
// (key ranges marked from the leaves) and evaluated record by record (every live record read
// and tested). Fields: Id (primary key), Qty (indexed, random 0..9999) and Copy (the same value,
// not indexed). Reports the records read per activation and the records that pass.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/data/table_context.h"
#include "engine/filter/expr_parser.h"
#include "engine/filter/expression_filter.h"
#include "engine/index/index_cursor.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"

namespace {

// Compares the cost of activating a filter on an indexed field with that on an unindexed field
// holding the same values. One shared object builds the record images in memory, fills three
// indexes from them and opens a cursor whose record reader counts its calls. RunFilter turns a
// percentage into a range condition, activates it repeatedly through that cursor and reports the
// difference in the read count. The build must be complete before the cursor opens, and each
// activation removes its filter so that the next starts without it.
constexpr int32_t kRecords = 1000000;
// Must stay in step with the order in which TBenchFilterTable defines its indexes: the primary
// first, then this one.
constexpr int kQtyIndex = 1;

// Supplies only the table's description, such as fields, sizes and collation; the record bytes
// live in TBenchFilterTable.
class TBenchTable : public tarn::TTableContext {
 public:
  TBenchTable() {
    for (const char* name : {"Id", "Qty", "Copy"}) {
      tarn::TFieldDescriptor field;
      field.FieldNumber = static_cast<uint16_t>(fields_.size() + 1);
      field.FieldName = name;
      field.FieldType = tarn::kTypeInteger;
      fields_.push_back(field);
    }
    recordSize_ = static_cast<uint16_t>(tarn::DeriveLayout(fields_));
    // An identity table: each byte value maps to itself, so collation leaves byte order unchanged.
    std::iota(collation_, collation_ + 256, 0);
  }
  const std::string& TableFileName() const override { return name_; }
  bool TableEncrypted() const override { return false; }
  uint16_t TableLanguageID() const override { return 0; }
  uint16_t TableSortID() const override { return 0; }
  const uint8_t* CollationTable() const override { return collation_; }
  uint16_t TableRecordSize() const override { return recordSize_; }
  int TableFieldCount() const override { return static_cast<int>(fields_.size()); }
  const tarn::TFieldDescriptor& FieldDescriptorOf(int n) const override {
    // Field numbers start at 1 and the vector at 0. For n = 0 the cast gives a huge index, and
    // at() throws.
    return fields_.at(static_cast<size_t>(n - 1));
  }
  uint32_t TableBlobBlockSize() const override { return 512; }
  int32_t TableSlotCount() const override { return kRecords; }
  const std::vector<tarn::TFieldDescriptor>& Fields() const { return fields_; }

 private:
  std::string name_ = "BENCH.DAT";
  std::vector<tarn::TFieldDescriptor> fields_;
  uint16_t recordSize_ = 0;
  uint8_t collation_[256];
};

// Fits just the two indexes defined here, because the unique flag also chooses the name: empty for
// the primary, ByQty for the other.
tarn::TIndexDescriptor IndexOn(uint16_t field, uint16_t keyLength, uint8_t unique) {
  tarn::TIndexDescriptor d;
  d.Name = unique ? "" : "ByQty";
  d.KeyLength = keyLength;
  d.Unique = unique;
  d.FieldCount = 1;
  d.FieldNumbers[0] = field;
  return d;
}

// The table's records in memory and its index file on disk, built once and removed at exit.
class TBenchFilterTable {
 public:
  TBenchFilterTable()
      : path_((std::filesystem::temp_directory_path() /
               ("tarn-filter-bench-" + std::to_string(getpid()) + ".IDX"))
                  .string()),
        index_(table_),
        filterTable_{table_.Fields(), &tarn::SharedLanguageDriver(0, 0), "BENCH.DAT"},
        source_(table_.Fields()) {
    index_.SetFileName(path_);
    index_.SetExclusive(true);
    index_.CreateFile();
    index_.DefinePrimaryIndex(IndexOn(1, 5, 1));
    // The first 5 bytes are the flag byte and the 4-byte integer. The record ID suffix tells equal
    // values apart, which is needed because 1,000,000 records share 10,000 values, about 100
    // records each.
    index_.AddSecondaryIndex(IndexOn(2, 5 + tarn::kRecordIDSuffixSize, 0));
    // The fixed seed gives the same sequence of draws in each run.
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> qty(0, 9999);
    images_.resize(kRecords);
    for (int32_t r = 1; r <= kRecords; ++r) {
      std::vector<uint8_t>& image = images_[static_cast<size_t>(r - 1)];
      image.assign(table_.TableRecordSize(), 0);
      tarn::PutI32(image.data() + tarn::kRecordIDOffset, r);
      const int32_t value = qty(random);
      for (int field = 1; field <= 3; ++field) {
        const tarn::TFieldDescriptor& f = table_.FieldDescriptorOf(field);
        image[f.FieldOffset] = 1;
        // Qty and Copy get the same number, so equal bounds on either field select the same
        // records and only the way of finding them differs.
        tarn::PutI32(image.data() + f.FieldOffset + 1, field == 1 ? r : value);
      }
    }
    for (int slot : {tarn::kPrimaryIndex, kQtyIndex, tarn::kSysDeletedIndex}) InsertKeys(slot);
    // Counted once per record, not per key: the three indexes receive 3,000,000 keys for 1,000,000
    // records.
    for (int32_t r = 1; r <= kRecords; ++r) index_.IncRecordCount();
    index_.SelectIndex(tarn::kPrimaryIndex);
    index_.ClearPagePins();
    index_.FlushPages();
    index_.WriteHeader(true);
    cursor_ = std::make_unique<tarn::TIndexCursor>(index_);
    // Serves a copy of the image from memory, so a counted read includes the copying but no data
    // file access. Record r is at position r - 1.
    cursor_->SetRecordReader([this](int32_t r, std::vector<uint8_t>& image) {
      ++reads_;
      image = images_[static_cast<size_t>(r - 1)];
      return true;
    });
    cursor_->Open();
  }
  ~TBenchFilterTable() {
    // The cursor was made on index_, so it goes first; then the file is closed, and only then
    // removed.
    cursor_.reset();
    index_.CloseFile();
    std::filesystem::remove(path_);
  }

  // Adds the filter, activates it as the data file does, removes it; returns the records that
  // pass.
  int32_t Activate(const std::string& text) {
    tarn::TExprParser parser(source_, 0, text);
    tarn::TIndexFilter* filter =
        tarn::AddTableFilter(*cursor_, index_, filterTable_, parser.FilterData(), {}).Filter;
    cursor_->ActivateFilter(filter);
    // The count is taken after refreshing and combining, and before the filter is removed. All of
    // these steps, and the parsing above, fall inside the timed loop.
    cursor_->RefreshFilter(filter);
    cursor_->CombineBitmaps();
    const int32_t passing = cursor_->GetRecordCount();
    cursor_->RemoveFilter(filter);
    return passing;
  }

  // A running total since construction; callers take a reading before and after and subtract.
  int64_t Reads() const { return reads_; }

 private:
  // Adds one index's keys for all records in record number order. The images must be filled before
  // this runs.
  void InsertKeys(int slot) {
    index_.SelectIndex(slot);
    const tarn::TKeyLayout keys = index_.KeysOf(slot);
    std::vector<uint8_t> key(tarn::kKeyBufferSize, 0);
    for (int32_t r = 1; r <= kRecords; ++r) {
      const std::vector<uint8_t>& image = images_[static_cast<size_t>(r - 1)];
      // Keys of this slot come from their own builder; the other slots use the layout the index
      // file holds for them.
      if (slot == tarn::kSysDeletedIndex) {
        tarn::BuildDeletedKey(image.data(), key.data());
      } else {
        keys.BuildKey(image.data(), table_.TableRecordSize(), key.data());
      }
      index_.InsertKey(key.data(), r);
    }
  }

  // Declared first, so it outlives the index file and the cursor on destruction.
  tarn::TEngineScope engine_;
  TBenchTable table_;
  std::string path_;
  tarn::TIndexFile index_;
  tarn::TFilterTable filterTable_;
  tarn::TDescriptorFieldSource source_;
  std::vector<std::vector<uint8_t>> images_;
  std::unique_ptr<tarn::TIndexCursor> cursor_;
  int64_t reads_ = 0;
};

TBenchFilterTable& Bench() {
  // The first caller pays for the build. RunFilter calls this ahead of its loop, so the build is
  // not timed, and later runs reuse the object.
  static TBenchFilterTable bench;
  return bench;
}

// state.range(0): the upper bound of the value range in hundredths of the values, so 1 is a
// filter that passes 1 % of the records and 99 one that passes 99 %.
void RunFilter(benchmark::State& state, const std::string& field) {
  TBenchFilterTable& b = Bench();
  // For an argument of 1 and the field Qty this gives "Qty >= 0 AND Qty < 100": 100 of the 10,000
  // possible values, or about 10,000 records.
  const std::string text =
      field + " >= 0 AND " + field + " < " + std::to_string(state.range(0) * 100);
  const int64_t reads = b.Reads();
  int32_t passing = 0;
  for (auto _ : state) passing = b.Activate(text);
  state.counters["reads/op"] =
      static_cast<double>(b.Reads() - reads) / static_cast<double>(state.iterations());
  state.counters["passing"] = passing;
}

void BM_FilterByIndex(benchmark::State& state) { RunFilter(state, "Qty"); }
BENCHMARK(BM_FilterByIndex)->Arg(1)->Arg(50)->Arg(99)->Unit(benchmark::kMillisecond);

void BM_FilterRecordByRecord(benchmark::State& state) { RunFilter(state, "Copy"); }
BENCHMARK(BM_FilterRecordByRecord)->Arg(1)->Arg(50)->Arg(99)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
