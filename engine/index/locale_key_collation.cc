/*
 * Passes key comparison and upper-casing to the shared language driver of the given language and
 * sort IDs.
 */
#include "engine/index/locale_key_collation.h"

#include <string_view>

#include "engine/base/language_driver.h"

namespace tarn {

TLocaleKeyCollation::TLocaleKeyCollation(uint16_t languageID, uint16_t sortID)
    : languageID_(languageID), sortID_(sortID), driver_(SharedLanguageDriver(languageID, sortID)) {}

int TLocaleKeyCollation::Compare(const uint8_t* a, const uint8_t* b, int length) const {
  // The views carry an explicit length, so a zero byte does not end the text and nothing is
  // copied.
  std::string_view left(reinterpret_cast<const char*>(a), static_cast<size_t>(length));
  std::string_view right(reinterpret_cast<const char*>(b), static_cast<size_t>(length));
  return driver_.Compare(left, right, false, static_cast<size_t>(length));
}

void TLocaleKeyCollation::MapForKey(uint8_t* text, int length, bool upperCase) const {
  // Works in place on exactly length bytes.
  if (upperCase && length > 0)
    driver_.Upper(reinterpret_cast<char*>(text), static_cast<size_t>(length));
}

}  // namespace tarn
