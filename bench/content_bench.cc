// Unpacking a content archive of a 1 MB RTF text, against zlib inflating the same raw deflate
// stream in one call into a buffer of the right size, with and without the CRC-32 check that
// the reader must make. The reader's pieces and progress reports are meant to cost little
// beside those two; without progress reports it inflates in one call.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/rtf_text.h"
#include "content/content_archive.h"
#include "content/content_packer.h"

namespace {

constexpr size_t kTextSize = 1 << 20;

const std::vector<uint8_t>& Archive() {
  static const std::vector<uint8_t> archive =
      tarvalo::PackContent(tarnbench::ProgrammingRtfText(kTextSize), {});
  return archive;
}

void BM_UnpackContent(benchmark::State& state) {
  const std::vector<uint8_t>& archive = Archive();
  int lastPercent = 0;
  for (auto _ : state) {
    tarvalo::TUnpackResult result =
        tarvalo::UnpackContent(archive, [&](int percent) { lastPercent = percent; });
    if (result.text.size() != kTextSize) state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(result.text.data());
  }
  benchmark::DoNotOptimize(lastPercent);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextSize));
}
BENCHMARK(BM_UnpackContent);

// Without progress reports the entry is inflated in one call (the search indexer and the
// content command read texts so).
void BM_UnpackContentWithoutProgress(benchmark::State& state) {
  const std::vector<uint8_t>& archive = Archive();
  for (auto _ : state) {
    tarvalo::TUnpackResult result = tarvalo::UnpackContent(archive);
    if (result.text.size() != kTextSize) state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(result.text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextSize));
}
BENCHMARK(BM_UnpackContentWithoutProgress);

void BM_ZlibRawInflate(benchmark::State& state) {
  const std::vector<uint8_t>& archive = Archive();
  // The entry data lies between the 38-byte local header and the 76-byte directory and end.
  std::vector<uint8_t> stream(archive.begin() + 38, archive.end() - 76);
  for (auto _ : state) {
    std::vector<uint8_t> text(kTextSize);
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = text.data();
    z.avail_out = static_cast<uInt>(text.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&z);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextSize));
}
BENCHMARK(BM_ZlibRawInflate);

// The least the reader has to do: inflate, then check the CRC-32 of the text.
void BM_ZlibRawInflateAndCrc(benchmark::State& state) {
  const std::vector<uint8_t>& archive = Archive();
  std::vector<uint8_t> stream(archive.begin() + 38, archive.end() - 76);
  uLong expected = crc32_z(0, tarnbench::ProgrammingRtfText(kTextSize).data(), kTextSize);
  for (auto _ : state) {
    std::vector<uint8_t> text(kTextSize);
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = text.data();
    z.avail_out = static_cast<uInt>(text.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&z);
    if (crc32_z(0, text.data(), text.size()) != expected) state.SkipWithError("wrong CRC");
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextSize));
}
BENCHMARK(BM_ZlibRawInflateAndCrc);

}  // namespace

BENCHMARK_MAIN();
