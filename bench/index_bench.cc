// Index throughput: 1,000,000 random 32-bit keys inserted into the unique primary index of a
// table opened exclusively (pages stay in the caches until they are needed), written out, and
// then each key looked up again in a freshly opened file. Reports inserts and lookups per
// second, pages read and written, and the file size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/data/table_context.h"
#include "bench/integer_key_table.h"
#include "engine/index/index_file.h"

namespace {

using TClock = std::chrono::steady_clock;

// Measures building an index from shuffled distinct keys and then finding each of them again. One
// lambda turns a value into a record image and then into key bytes, for both phases. The first
// phase creates, fills, flushes and closes the file; the second opens it through a new index
// object, so nothing cached by the first object is carried over. The times and page counts of both
// become counters of the run.
double Seconds(TClock::time_point since) {
  return std::chrono::duration<double>(TClock::now() - since).count();
}

void BM_InsertThenLookupRandomKeys(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string path = (std::filesystem::temp_directory_path() /
                      ("tarn-index-bench-" + std::to_string(getpid()) + ".IDX"))
                         .string();
  std::mt19937 random(42);
  std::vector<int32_t> values(static_cast<size_t>(count));
  for (int32_t& v : values) v = static_cast<int32_t>(random());
  // Random draws can repeat, so sorting and unique drop duplicates; about 116 are expected among
  // 1,000,000 draws of 32 bits. Shuffling then undoes the ascending order, which would make the
  // insertions sequential.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  std::shuffle(values.begin(), values.end(), random);
  tarn::TEngineScope engine;
  tarnbench::TIntegerKeyTable table;
  // The layout of TIntegerKeyTable: the field starts at offset 9 with a flag byte, and its 4-byte
  // value fills offsets 10 to 13, which makes 14 bytes.
  std::vector<uint8_t> record(14, 0), key(tarn::kKeyBufferSize);
  // Returns a pointer into the one shared key buffer, so the bytes hold only until the next call.
  auto keyOf = [&](tarn::TIndexFile& index, int32_t v) {
    record[9] = 1;
    tarn::PutI32(record.data() + 10, v);
    index.BuildKey(record.data(), key.data());
    return key.data();
  };
  for (auto _ : state) {
    double insertSeconds = 0, lookupSeconds = 0;
    int64_t written = 0, read = 0;
    {
      tarn::TIndexFile index(table);
      index.SetFileName(path);
      index.SetExclusive(true);
      index.CreateFile();
      tarn::TIndexDescriptor primary;
      primary.KeyLength = 5;
      primary.FieldCount = 1;
      primary.FieldNumbers[0] = 1;
      index.DefinePrimaryIndex(primary);
      // Creating the file and defining the index stay outside the measured time; flushing the
      // pages and writing the header are inside it.
      TClock::time_point start = TClock::now();
      for (size_t i = 0; i < values.size(); ++i)
        index.InsertKey(keyOf(index, values[i]), static_cast<int32_t>(i + 1));
      index.FlushPages();
      index.WriteHeader(true);
      insertSeconds = Seconds(start);
      // Read before CloseFile, so disk activity during closing is not in these counts.
      written = index.Statistics().DiskWrites;
      read = index.Statistics().DiskReads;
      index.CloseFile();
    }
    {
      tarn::TIndexFile index(table);
      index.SetFileName(path);
      index.SetExclusive(true);
      index.OpenFile();
      TClock::time_point start = TClock::now();
      int64_t found = 0;
      for (int32_t v : values) found += index.KeyExists(keyOf(index, v)) ? 1 : 0;
      lookupSeconds = Seconds(start);
      // This marks the run as failed but does not leave the function, so the file is still closed
      // and removed.
      if (found != static_cast<int64_t>(values.size())) state.SkipWithError("a key was not found");
      state.counters["lookup_pages_read"] = static_cast<double>(index.Statistics().DiskReads);
      index.CloseFile();
    }
    // The number of distinct keys, which can be slightly below the argument; both rates divide by
    // the same number.
    state.counters["keys"] = static_cast<double>(values.size());
    state.counters["inserts_per_s"] = static_cast<double>(values.size()) / insertSeconds;
    state.counters["lookups_per_s"] = static_cast<double>(values.size()) / lookupSeconds;
    state.counters["insert_pages_written"] = static_cast<double>(written);
    state.counters["insert_pages_read"] = static_cast<double>(read);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  }
  std::filesystem::remove(path);
}

// A single iteration already covers all keys. The counters are assigned, not summed, so with more
// iterations they would describe the last one.
BENCHMARK(BM_InsertThenLookupRandomKeys)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
