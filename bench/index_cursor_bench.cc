// Cursor costs on a 1,000,000-key primary index (integer keys inserted in random order into a
// table opened exclusively): a jump to a random position, the key count of a random range, a
// search by key, and a full forward scan. Reports the pages requested from the page cache per
// call ("pages/op", which should stay at the tree's depth for the positioning calls) and the
// pages read from disk per call.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/data/table_context.h"
#include "engine/index/index_cursor.h"
#include "bench/integer_key_table.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"

namespace {

// Measures four cursor operations on one index that is built on first use and shared by all of
// them. Keys are the integers 1 to kRecords, each stored with itself as record number, so a random
// value in that range has a matching key. Each benchmark notes the page counters before its loop
// and passes the differences to ReportPages, which divides them by the number of iterations. The
// shared cursor keeps its position from one benchmark to the next, and each operation sets its
// own.
constexpr int32_t kRecords = 1000000;

// Builds the key bytes without a record image: a flag byte of 1, then the integer as PutKeyInt32
// stores it. These 5 bytes match the KeyLength of the index; the rest of the buffer stays zero.
std::vector<uint8_t> KeyOf(int32_t value) {
  std::vector<uint8_t> key(tarn::kKeyBufferSize, 0);
  key[0] = 1;
  tarn::PutKeyInt32(key.data() + 1, value);
  return key;
}

// The index, built once for all benchmarks and removed at exit.
class TBenchIndex {
 public:
  TBenchIndex()
      : path_((std::filesystem::temp_directory_path() /
               ("tarn-cursor-bench-" + std::to_string(getpid()) + ".IDX"))
                  .string()),
        index_(table_) {
    index_.SetFileName(path_);
    index_.SetExclusive(true);
    index_.CreateFile();
    tarn::TIndexDescriptor primary;
    primary.KeyLength = 5;
    primary.Unique = 1;
    primary.FieldCount = 1;
    primary.FieldNumbers[0] = 1;
    index_.DefinePrimaryIndex(primary);
    index_.SelectIndex(0);
    std::vector<int32_t> values(kRecords);
    std::iota(values.begin(), values.end(), 1);
    // Inserting in shuffled order spreads the insertions over the tree instead of appending at its
    // end. The fixed seed repeats the same order in each run.
    std::shuffle(values.begin(), values.end(), std::mt19937(7));
    for (int32_t v : values) {
      index_.InsertKey(KeyOf(v).data(), v);
      index_.IncRecordCount();
    }
    index_.ClearPagePins();
    index_.FlushPages();
    index_.WriteHeader(true);
    cursor_ = std::make_unique<tarn::TIndexCursor>(index_);
    cursor_->Open();
    // Follows one path down from the root and counts its pages. A leaf sets the offset to 0, which
    // ends the loop after the leaf itself is counted, so root, inner page and leaf give 3. A root
    // offset of 0 gives 0.
    for (int32_t offset = index_.RootOf(0); offset != 0; ++depth_) {
      tarn::TPageRef page = index_.GetPage(offset, false);
      offset = page->IsLeaf() ? 0 : page->Entry(1).Value;
    }
  }
  ~TBenchIndex() {
    // The cursor was made on index_ and must go before the file is closed; the file is removed
    // last.
    cursor_.reset();
    index_.CloseFile();
    std::filesystem::remove(path_);
  }

  tarn::TIndexFile& Index() { return index_; }
  tarn::TIndexCursor& Cursor() { return *cursor_; }
  int Depth() const { return depth_; }
  // Each request is either a hit or a miss, so the sum counts requests whether or not the disk was
  // used.
  int64_t PagesRequested() const {
    return index_.Statistics().CacheHits + index_.Statistics().CacheMisses;
  }
  int64_t DiskReads() const { return index_.Statistics().DiskReads; }

 private:
  tarn::TEngineScope engine_;
  tarnbench::TIntegerKeyTable table_{kRecords};
  std::string path_;
  tarn::TIndexFile index_;
  std::unique_ptr<tarn::TIndexCursor> cursor_;
  int depth_ = 0;
};

TBenchIndex& Bench() {
  static TBenchIndex bench;
  return bench;
}

// pages and reads are differences over the whole loop, and calls must not be zero. The depth is
// reported beside them for comparison with pages/op.
void ReportPages(benchmark::State& state, int64_t pages, int64_t reads, int64_t calls) {
  state.counters["pages/op"] = static_cast<double>(pages) / static_cast<double>(calls);
  state.counters["reads/op"] = static_cast<double>(reads) / static_cast<double>(calls);
  state.counters["depth"] = Bench().Depth();
}

void BM_GotoSequenceNo(benchmark::State& state) {
  TBenchIndex& b = Bench();
  std::mt19937 random(1);
  std::uniform_int_distribution<int32_t> position(1, kRecords);
  // Taken after Bench() has returned, so the pages used to build the index are not counted.
  int64_t pages = b.PagesRequested(), reads = b.DiskReads();
  for (auto _ : state) {
    b.Cursor().GotoSequenceNo(position(random));
    benchmark::DoNotOptimize(b.Cursor().GetCurrentRecordNo());
  }
  ReportPages(state, b.PagesRequested() - pages, b.DiskReads() - reads, state.iterations());
}
BENCHMARK(BM_GotoSequenceNo);

void BM_CountKeysBetween(benchmark::State& state) {
  TBenchIndex& b = Bench();
  std::mt19937 random(2);
  std::uniform_int_distribution<int32_t> value(1, kRecords);
  int64_t pages = b.PagesRequested(), reads = b.DiskReads();
  for (auto _ : state) {
    int32_t x = value(random), y = value(random);
    // The two draws come in either order, so min and max make sure that low does not exceed high;
    // they may be equal.
    std::vector<uint8_t> low = KeyOf(std::min(x, y)), high = KeyOf(std::max(x, y));
    benchmark::DoNotOptimize(b.Cursor().CountKeysBetween(low.data(), high.data()));
  }
  ReportPages(state, b.PagesRequested() - pages, b.DiskReads() - reads, state.iterations());
}
BENCHMARK(BM_CountKeysBetween);

void BM_FindKey(benchmark::State& state) {
  TBenchIndex& b = Bench();
  std::mt19937 random(3);
  std::uniform_int_distribution<int32_t> value(1, kRecords);
  int64_t pages = b.PagesRequested(), reads = b.DiskReads();
  for (auto _ : state) {
    // Drawing the number and allocating the key buffer are part of the measured time.
    std::vector<uint8_t> key = KeyOf(value(random));
    benchmark::DoNotOptimize(b.Cursor().FindKey(key.data(), true, false));
  }
  ReportPages(state, b.PagesRequested() - pages, b.DiskReads() - reads, state.iterations());
}
BENCHMARK(BM_FindKey);

void BM_ForwardScan(benchmark::State& state) {
  TBenchIndex& b = Bench();
  int64_t pages = b.PagesRequested(), reads = b.DiskReads();
  int64_t records = 0;
  for (auto _ : state) {
    tarn::TIndexCursor& c = b.Cursor();
    // One iteration is a whole scan, so pages/op here is the cost of a pass over the index and not
    // of a single move.
    for (c.First(); !c.Eof(); c.MoveBy(1)) ++records;
  }
  ReportPages(state, b.PagesRequested() - pages, b.DiskReads() - reads, state.iterations());
  state.counters["records"] =
      static_cast<double>(records) / static_cast<double>(state.iterations());
  // The total over all iterations, which turns the reported rate into records per second.
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_ForwardScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
