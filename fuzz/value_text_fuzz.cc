// The first byte picks a locale; the rest is a text (as found in a field descriptor or a
// filter) and, at the same time, the stored bytes of a field value.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/base/text_conversions.h"
#include "engine/base/value_helpers.h"

namespace {

constexpr uint16_t kLanguages[] = {0, 1033, 1031, 1049, 1041};
constexpr uint8_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15};

void ConvertText(std::string_view text) {
  for (uint8_t type : kTypes) {
    tarn::ValidateValueText(text, type);
    std::array<uint8_t, 16> value{};
    try {
      // A text refused for one type ends only that attempt; the loop goes on with the next type.
      tarn::FieldValueFromText(text, type, type % 10, 8, value.data());
    } catch (const platform::EConvertError&) {
    }
  }
}

void ConvertStoredValue(std::string_view bytes, uint8_t decimals) {
  for (uint8_t from : kTypes) {
    for (uint8_t to : kTypes) {
      std::array<uint8_t, tarn::kFieldValueBufferSize> buffer{};
      // Copied anew for each of the 14 x 14 type pairs, so that no pair starts from what an
      // earlier conversion left behind. Longer input is cut to the buffer, shorter input keeps
      // zeros after it.
      std::memcpy(buffer.data(), bytes.data(), std::min(bytes.size(), buffer.size()));
      tarn::ConvertFieldValue(from, 20, buffer.data(), decimals, 20, to);
    }
  }
}

void CompareAndMap(const tarn::TLanguageDriver& driver, std::string_view text) {
  // An odd length gives the extra byte to right: "abcde" splits into "ab" and "cde".
  std::string_view left = text.substr(0, text.size() / 2);
  std::string_view right = text.substr(text.size() / 2);
  driver.Compare(left, right, false);
  driver.Compare(left, right, true, 3);
  tarn::LikeMatch(left, right);
  std::string mapped(text);
  driver.Upper(mapped);
  driver.Lower(mapped);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte must be present; the limit leaves at most 299 bytes of text.
  if (size == 0 || size > 300) return 0;
  static tarn::TEngineScope engine;
  uint16_t languageID = kLanguages[data[0] % std::size(kLanguages)];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const tarn::TLanguageDriver& driver = tarn::SharedLanguageDriver(languageID, 0);
  tarn::TFormatScope formats(driver.Formats());
  ConvertText(text);
  // The first byte serves twice: 7 picks entry 7 % 5 = 2 of kLanguages, 1031, and passes 7 % 12 =
  // 7 as decimals.
  ConvertStoredValue(text, data[0] % 12);
  CompareAndMap(driver, text);
  return 0;
}
