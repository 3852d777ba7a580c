// BLOB file throughput: many BLOBs written through TBlobFile (exclusive, write-behind, one
// flush at the end) and read back from a freshly opened file, against a plain pwrite/pread
// copy of the same bytes in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/blob/blob_file.h"
#include "tests/engine/blob/blob_test_table.h"

namespace {

using namespace tarn;
using TClock = std::chrono::steady_clock;

std::string BenchDir() {
  // Made once per process and shared by both benchmarks. mkdtemp replaces the X's in place, so the
  // pattern has to be a writable string.
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarn-blob-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }();
  return dir;
}

double Seconds(TClock::time_point from) {
  return std::chrono::duration<double>(TClock::now() - from).count();
}

// Rates are in units of 10^6 bytes: 4096-byte values times 100000 are 409.6 MB, so 2 seconds give
// 204.8. The counters are assigned, not summed, so a further iteration would overwrite them.
void Report(benchmark::State& state, double bytes, double writeSeconds, double readSeconds) {
  state.counters["write_MBps"] = bytes / writeSeconds / 1e6;
  state.counters["read_MBps"] = bytes / readSeconds / 1e6;
}

// Args: BLOB size, BLOB count, block size.
void BM_BlobFile(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const uint32_t blockSize = static_cast<uint32_t>(state.range(2));
  // Declared before the table and the files, so it is destroyed after them.
  TEngineScope engine;
  tarntest::TBlobTestTable table("BENCH.DAT", blockSize);
  std::vector<uint8_t> value(size, 0x5A), back(size);
  const std::string path = BenchDir() + "/B.BLB";
  for (auto _ : state) {
    // CloseBlob fills in one value per BLOB here, and the read phase hands it back to OpenBlob to
    // find the same BLOB. The vector is allocated before the clock starts.
    std::vector<uint32_t> firsts(static_cast<size_t>(count));
    auto start = TClock::now();
    {
      TBlobFile file(table, table);
      file.SetFileName(path);
      file.SetExclusive(true);
      file.CreateFile();
      for (int i = 0; i < count; ++i) {
        TBlobHandle h = 0;
        file.OpenBlob(0, 1, static_cast<uint32_t>(i + 1), kBlobOpenWrite, h);
        // Stamps the BLOB with the low byte of its index, so that neighbouring BLOBs differ and
        // the read loop can tell them apart; the stamp repeats every 256 BLOBs.
        value[0] = static_cast<uint8_t>(i);
        file.WriteBlob(h, 0, static_cast<int32_t>(size), value.data());
        file.SaveBlobs();
        file.CloseBlob(h, firsts[static_cast<size_t>(i)]);
        file.UnpinAllBlocks();
      }
      // The final flush falls inside the timed span, so the write rate includes the work that
      // write-behind put off.
      file.WriteDirtyBlocks();
      file.WriteHeader(true);
      file.CloseFile();
    }
    double writeSeconds = Seconds(start);
    start = TClock::now();
    {
      // A new object, so nothing held in the writer's own members carries over into the read
      // phase.
      TBlobFile file(table, table);
      file.SetFileName(path);
      file.SetExclusive(true);
      file.OpenFile();
      for (int i = 0; i < count; ++i) {
        TBlobHandle h = 0;
        file.OpenBlob(firsts[static_cast<size_t>(i)], 1, static_cast<uint32_t>(i + 1), kBlobOpenRead, h);
        int32_t read = 0;
        file.ReadBlob(h, 0, static_cast<int32_t>(size), back.data(), read);
        // Compares just the length and the stamp, which adds little to the timed reading.
        // SkipWithError does not leave the loop; the remaining BLOBs are still read.
        if (static_cast<size_t>(read) != size || back[0] != static_cast<uint8_t>(i))
          state.SkipWithError("read back differs");
        uint32_t ignored;
        file.CloseBlob(h, ignored);
        file.UnpinAllBlocks();
      }
      file.CloseFile();
    }
    Report(state, static_cast<double>(size) * count, writeSeconds, Seconds(start));
  }
  std::filesystem::remove(path);
}

// The same bytes written with pwrite and read with pread, one call per value.
void BM_PlainCopy(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  std::vector<uint8_t> value(size, 0x5A), back(size);
  const std::string path = BenchDir() + "/P.BIN";
  for (auto _ : state) {
    auto start = TClock::now();
    // O_TRUNC makes each iteration start from an empty file.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    for (int i = 0; i < count; ++i) {
      value[0] = static_cast<uint8_t>(i);
      // The index is widened to off_t before multiplying, and value i lands at i * size, so the
      // values lie back to back. A short write counts as a failure too.
      if (pwrite(fd, value.data(), size, static_cast<off_t>(i) * static_cast<off_t>(size)) != static_cast<ssize_t>(size))
        state.SkipWithError("pwrite failed");
    }
    close(fd);
    double writeSeconds = Seconds(start);
    start = TClock::now();
    // Nothing is synced between the phases, so these reads may be served from the page cache.
    fd = open(path.c_str(), O_RDONLY);
    for (int i = 0; i < count; ++i) {
      if (pread(fd, back.data(), size, static_cast<off_t>(i) * static_cast<off_t>(size)) != static_cast<ssize_t>(size) ||
          back[0] != static_cast<uint8_t>(i))
        state.SkipWithError("pread failed");
    }
    close(fd);
    Report(state, static_cast<double>(size) * count, writeSeconds, Seconds(start));
  }
  std::filesystem::remove(path);
}

// One iteration already moves 409.6 MB (4096 * 100000) or about 1049 MB (2^20 * 1000), hence the
// fixed count. Real time is used so that waiting for I/O counts as well.
BENCHMARK(BM_BlobFile)
    ->Args({4096, 100000, 512})
    ->Args({4096, 100000, 4096})
    ->Args({1 << 20, 1000, 512})
    ->Args({1 << 20, 1000, 4096})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Same sizes and counts as above, so each row is the baseline for the two BLOB rows that differ in
// block size alone.
BENCHMARK(BM_PlainCopy)
    ->Args({4096, 100000})
    ->Args({1 << 20, 1000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
