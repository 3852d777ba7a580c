// Arbitrary bytes as filter data, decoded as a table's filter decodes them and evaluated over
// a few records; the first byte picks a table without or with a language driver. Engine
// errors (10051 for damaged data, 9985 for unknown fields) are expected outcomes; crashes and
// sanitizer reports are not.
#include <cstdint>
#include <span>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/filter/filter.h"
#include "fuzz/filter_fuzz_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarn::TEngineScope engine;
  static const tarn::TFilterTable plain{filterfuzz::Fields(), &tarn::SharedLanguageDriver(0, 0),
                                        "Fuzz.DAT"};
  static const tarn::TFilterTable german{
      filterfuzz::Fields(), &tarn::SharedLanguageDriver(0x0407, 0), "Fuzz.DAT"};
  if (size == 0) return 0;
  const tarn::TFilterTable& table = (data[0] & 1) != 0 ? german : plain;
  try {
    tarn::TFilter filter(std::span<const uint8_t>(data + 1, size - 1), table, nullptr);
    int32_t number = 1;
    for (const auto& record : filterfuzz::Records()) filter.RecordPasses(record, number++);
  } catch (const tarn::ETarnEngineError&) {
  }
  return 0;
}
