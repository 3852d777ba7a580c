// The key collation of a table with a language driver: string key parts compare with the
// locale's string sort and are mapped to upper case with the locale's case mapping.
#pragma once

#include <cstdint>

#include "engine/index/index_key.h"

namespace tarn {

class TLanguageDriver;

// Invariants: the driver is the process-wide one of (LanguageID, SortID) and outlives this.
class TLocaleKeyCollation : public TKeyCollation {
 public:
  // Raises 15878 when the locale is not installed.
  TLocaleKeyCollation(uint16_t languageID, uint16_t sortID);

  uint16_t LanguageID() const { return languageID_; }
  uint16_t SortID() const { return sortID_; }

  int Compare(const uint8_t* a, const uint8_t* b, int length) const override;
  // The single-byte code pages of the supported locales have no half-width forms, so the
  // half-width mapping leaves every character as it is; only the case mapping changes bytes.
  void MapForKey(uint8_t* text, int length, bool upperCase) const override;

 private:
  uint16_t languageID_;
  uint16_t sortID_;
  const TLanguageDriver& driver_;
};

}  // namespace tarn
