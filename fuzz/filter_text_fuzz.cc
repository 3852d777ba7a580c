// Arbitrary filter texts: the first byte picks the filter options, the rest is parsed against
// a fixed field list; filter data that results is decoded and evaluated over a few records.
// Database errors (the parser's messages) and conversion errors of constants are expected
// outcomes; crashes, hangs and sanitizer reports are not.
#include <cstdint>
#include <string_view>

#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/base/text_conversions.h"
#include "engine/filter/expr_parser.h"
#include "engine/filter/filter.h"
#include "fuzz/filter_fuzz_table.h"
#include "platform/db/database_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarn::TEngineScope engine;
  static const tarn::TDescriptorFieldSource source(filterfuzz::Fields());
  static const tarn::TFilterTable table{filterfuzz::Fields(), &tarn::SharedLanguageDriver(0, 0),
                                        "Fuzz.DAT"};
  if (size == 0) return 0;
  uint8_t options = data[0] & 3;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    tarn::TExprParser parser(source, options, text);
    tarn::TFilter filter(parser.FilterData(), table, nullptr);
    int32_t number = 1;
    for (const auto& record : filterfuzz::Records()) filter.RecordPasses(record, number++);
  } catch (const platform::EDatabaseError&) {
  } catch (const platform::EConvertError&) {
  }
  return 0;
}
