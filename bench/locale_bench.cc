// LocaleCompare of two 30-character table strings: by a table's language driver (ICU collator
// over the code page) and by bytes for a table without a locale.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"

namespace tarn {
namespace {

// Two texts that differ only near their end, so that the whole length is compared.
const std::string kLeft = "Kn\xF6" "del-Rezepte vom Bodensee 1A";
const std::string kRight = "Kn\xF6" "del-Rezepte vom Bodensee 1B";

void BM_CompareWithDriver(benchmark::State& state) {
  TEngineScope engine;
  TLanguageDriver driver(1031, 0);
  const bool caseInsensitive = state.range(0) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(driver.Compare(kLeft, kRight, caseInsensitive));
  }
}
BENCHMARK(BM_CompareWithDriver)->Arg(0)->Arg(1);

void BM_CompareWithoutLocale(benchmark::State& state) {
  TEngineScope engine;
  TLanguageDriver driver(0, 0);
  const bool caseInsensitive = state.range(0) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(driver.Compare(kLeft, kRight, caseInsensitive));
  }
}
BENCHMARK(BM_CompareWithoutLocale)->Arg(0)->Arg(1);

// The free function looks the shared driver up under its lock on every call.
void BM_LocaleCompareShared(benchmark::State& state) {
  TEngineScope engine;
  const auto languageID = static_cast<uint16_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(LocaleCompare(languageID, 0, kLeft, kRight, false, 0));
  }
}
BENCHMARK(BM_LocaleCompareShared)->Arg(0)->Arg(1031);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
