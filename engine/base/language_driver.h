// Language drivers: a table's locale (a Windows locale identifier) decides how its strings
// compare and change case, the order of the 256 character codes, and the formats of the texts
// of default and limit values. Locales are served by ICU: the identifier maps to an ICU locale,
// table strings are single-byte text in the locale's ANSI code page and are decoded to UTF-16
// for the collator.
//
// A table without a locale (LanguageID 0) compares bytes, upper-cases a to z only and uses the
// fixed formats of TEngineFormats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/base/locale_formats.h"

struct UCollator;
struct UConverter;

namespace tarn {

// SortID * 65536 + LanguageID, the numbering of the operating system's locale identifiers.
constexpr uint32_t MakeLocaleID(uint16_t languageID, uint16_t sortID) {
  return (static_cast<uint32_t>(sortID) << 16) | languageID;
}

// The ICU locale ("de_DE", "de_DE@collation=phonebook") of a locale identifier; empty when
// the identifier is unknown.
std::string LocaleNameOf(uint32_t localeID);

// The ANSI code page (1250 .. 1258, 874, 932, 936, 949, 950) in which the locale's
// single-byte table texts are written.
uint16_t AnsiCodePageOf(uint32_t localeID);

// True when the identifier maps to a locale for which ICU has collation data.
bool LocaleInstalled(uint16_t languageID, uint16_t sortID);

// Raises 15878 naming `fileName` when LanguageID is not 0 and the locale is not installed.
void CheckLocaleInstalled(uint16_t languageID, uint16_t sortID, std::string_view fileName);

// One ANSI code page: decoding of table bytes to UTF-16 and encoding back.
//
// Invariants:
//  - for a single-byte page, chars_[b] is the UTF-16 unit of byte b (a byte the page leaves
//    undefined decodes to the code point of the same number, as the operating system does);
//  - for a multi-byte page, leadByte_[b] tells whether b starts a two-byte character;
//  - converter_ is used only with mutex_ held (ICU converters keep state).
class TCodePage {
 public:
  explicit TCodePage(uint16_t codePage);
  ~TCodePage();
  TCodePage(const TCodePage&) = delete;
  TCodePage& operator=(const TCodePage&) = delete;

  uint16_t Number() const { return number_; }
  bool SingleByte() const { return singleByte_; }
  bool LeadByte(uint8_t b) const { return leadByte_[b]; }
  char16_t CharOf(uint8_t b) const { return chars_[b]; }

  // Decodes `bytes` into `out` (capacity at least bytes.size()); returns the units written.
  int32_t Decode(std::string_view bytes, char16_t* out, int32_t capacity) const;
  // Encodes UTF-16 text; false when a character has no form in this code page.
  bool Encode(std::u16string_view text, std::string& out) const;

 private:
  uint16_t number_;
  bool singleByte_ = true;
  std::array<char16_t, 256> chars_{};
  std::array<bool, 256> leadByte_{};
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter_;
  mutable std::mutex mutex_;
};

// The language driver of one open table, created once when the table opens.
//
// Invariants:
//  - HasLocale() exactly when LanguageID() is not 0; then both collators and the code page
//    exist, and the case-sensitive collator sorts at tertiary strength, the case-insensitive
//    one at secondary strength, both with punctuation non-ignorable (hyphen and apostrophe
//    are ordinary symbols, as in the operating system's string sort);
//  - upper_ and lower_ map every byte to a single byte of the same code page (a character
//    whose case partner the page lacks maps to itself);
//  - collation_ is a permutation of 0 .. 255, fixed for the driver's lifetime;
//  - formats_ are GetTableFormats(LanguageID(), SortID()).
class TLanguageDriver {
 public:
  // REQUIRES: the locale is installed when languageID is not 0; else raises 15878 naming
  // `fileName`.
  TLanguageDriver(uint16_t languageID, uint16_t sortID, std::string_view fileName = {});
  ~TLanguageDriver();
  TLanguageDriver(const TLanguageDriver&) = delete;
  TLanguageDriver& operator=(const TLanguageDriver&) = delete;

  uint16_t LanguageID() const { return languageID_; }
  uint16_t SortID() const { return sortID_; }
  bool HasLocale() const { return languageID_ != 0; }

  // -1, 0 or 1. `length` 0 compares up to each text's terminating zero (or its end);
  // otherwise the first `length` characters of each.
  int Compare(std::string_view a, std::string_view b, bool caseInsensitive,
              size_t length = 0) const;

  // In place. With a locale at most the first 251 characters change.
  void Upper(char* text, size_t length) const;
  void Lower(char* text, size_t length) const;
  void Upper(std::string& text) const { Upper(text.data(), text.size()); }
  void Lower(std::string& text) const { Lower(text.data(), text.size()); }

  const std::array<uint8_t, 256>& CollationTable() const { return collation_; }
  const TEngineFormats& Formats() const { return formats_; }

 private:
  using TCollator = std::unique_ptr<UCollator, void (*)(UCollator*)>;

  int CompareBytesNoLocale(std::string_view a, std::string_view b, bool caseInsensitive,
                           size_t length) const;
  int CompareWithCollator(std::string_view a, std::string_view b, bool caseInsensitive,
                          size_t length) const;
  void MapCase(char* text, size_t length, const std::array<uint8_t, 256>& map) const;
  void BuildCaseMaps();
  void BuildCollation();

  uint16_t languageID_;
  uint16_t sortID_;
  std::unique_ptr<TCodePage> codePage_;
  TCollator caseSensitive_;
  TCollator caseInsensitive_;
  std::array<uint8_t, 256> upper_{};
  std::array<uint8_t, 256> lower_{};
  std::array<uint8_t, 256> collation_{};
  TEngineFormats formats_;
};

// A process-wide driver per locale, made on first use and kept until the process ends; for
// callers that hold no table (the free functions below). Raises 15878 for a missing locale.
const TLanguageDriver& SharedLanguageDriver(uint16_t languageID, uint16_t sortID);

// The 256 character codes in the order of the locale's comparison of single characters.
std::array<uint8_t, 256> BuildCollationTable(uint16_t languageID, uint16_t sortID);

int LocaleCompare(uint16_t languageID, uint16_t sortID, std::string_view a, std::string_view b,
                  bool caseInsensitive, size_t length);
void LocaleUpper(uint16_t languageID, uint16_t sortID, std::string& text);
void LocaleLower(uint16_t languageID, uint16_t sortID, std::string& text);

}  // namespace tarn
