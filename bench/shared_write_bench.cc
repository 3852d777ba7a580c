// Single changes on a shared table, each its own commit under the write lock: appends (three
// indexes and a memo), updates that change an indexed key, deletes. Every benchmark runs a
// fixed number of operations (TARN_SHARED_OPERATIONS, default 10,000) on a table preloaded
// exclusively with TARN_SHARED_PRELOAD records (default 10,000), so that `strace -c -f` of
// one benchmark (--benchmark_filter) divided by the operations gives the system calls of one
// change; the preload's own calls are a run with TARN_SHARED_OPERATIONS=1.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_table.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_format.h"
#include "engine/data/field_value.h"

namespace {

using tarnbench::kIdField;
using tarnbench::kMemoField;
using tarnbench::kNameField;
using tarnbench::kQtyField;

int64_t Setting(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::stoll(text) : fallback;
}

int64_t Operations() { return Setting("TARN_SHARED_OPERATIONS", 10000); }
int64_t Preload() { return Setting("TARN_SHARED_PRELOAD", 10000); }

std::string BenchDir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarn-shared-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }();
  return dir;
}

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

void Append(tarn::TDataFile& table, int64_t n, std::vector<uint8_t>& image) {
  uint64_t s = Mix(static_cast<uint64_t>(n));
  std::string name(8 + s % 33, 'a');
  for (char& c : name) c = static_cast<char>('a' + (s = Mix(s)) % 26);
  const std::string memo(200, static_cast<char>('a' + n % 26));
  table.InitRecord(image);
  tarn::WriteFieldValue(table.FieldDescriptorOf(kQtyField), image, static_cast<int64_t>(s % 100000));
  tarn::WriteFieldValue(table.FieldDescriptorOf(kNameField), image, name);
  table.SetBlobValue(kMemoField, image,
                     {reinterpret_cast<const uint8_t*>(memo.data()), memo.size()});
  table.AppendRecord(image);
}

// A new table of `records` records; returns its path.
std::string PreloadedTable(int64_t records) {
  const std::string path = BenchDir() + "/Shared.DAT";
  tarn::TDataFile table;
  table.SetFileName(path);
  table.SetExclusive(true);
  tarnbench::CreateBenchTable(table, {});
  std::vector<uint8_t> image;
  for (int64_t n = 0; n < records; ++n) Append(table, n, image);
  table.CloseTable();
  return path;
}

void OpenShared(tarn::TDataFile& table, const std::string& path) {
  table.SetFileName(path);
  table.SetExclusive(false);
  table.OpenTable();
}

void BM_SharedAppend(benchmark::State& state) {
  tarn::TEngineScope engine;
  const int64_t preload = Preload();
  tarn::TDataFile table;
  OpenShared(table, PreloadedTable(preload));
  std::vector<uint8_t> image;
  int64_t n = preload;
  for (auto _ : state) Append(table, n++, image);
  table.CloseTable();
  state.SetItemsProcessed(state.iterations());
}

// Records are visited in a scattered order; each gets a new Qty, so its ByQty key moves.
void BM_SharedUpdate(benchmark::State& state) {
  tarn::TEngineScope engine;
  const int64_t preload = Preload();
  tarn::TDataFile table;
  OpenShared(table, PreloadedTable(preload));
  std::vector<uint8_t> image(static_cast<size_t>(table.TableRecordSize()));
  int64_t step = 0;
  for (auto _ : state) {
    const auto record = static_cast<int32_t>(1 + Mix(static_cast<uint64_t>(step)) % preload);
    table.ReadRecord(record, image);
    tarn::WriteFieldValue(table.FieldDescriptorOf(kQtyField), image, step++ % 100000);
    table.UpdateRecord(record, image, true);
  }
  table.CloseTable();
  state.SetItemsProcessed(state.iterations());
}

void BM_SharedDelete(benchmark::State& state) {
  tarn::TEngineScope engine;
  const int64_t preload = std::max(Preload(), Operations());
  tarn::TDataFile table;
  OpenShared(table, PreloadedTable(preload));
  // Every record once, in a scattered order: a stride prime to the count.
  int64_t stride = 7919;
  while (std::gcd(stride, preload) != 1) ++stride;
  int64_t at = 0;
  for (auto _ : state) {
    table.DeleteRecord(static_cast<int32_t>(1 + at));
    at = (at + stride) % preload;
  }
  table.CloseTable();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SharedAppend)->Iterations(Operations())->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharedUpdate)->Iterations(Operations())->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharedDelete)->Iterations(Operations())->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
