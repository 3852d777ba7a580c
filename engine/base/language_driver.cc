#include "engine/base/language_driver.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/system_list.h"

namespace tarn {

namespace {

constexpr size_t kMaxCaseMappedChars = 251;
// UTF-16 units kept on the stack per compared text; longer texts (never short strings) go to
// the heap.
constexpr int32_t kStackUnits = 512;

uint16_t LanguageOnly(uint32_t localeID) { return localeID & 0xFFFF; }

// Windows ANSI code pages by full language identifier (for languages written in more than one
// script) and by primary language; everything else is Western European, 1252.
uint16_t CodePageOfLanguage(uint16_t language) {
  switch (language) {
    case 0x0C1A:  // Serbian (Cyrillic)
    case 0x201A:  // Bosnian (Cyrillic)
    case 0x082C:  // Azeri (Cyrillic)
    case 0x0843:  // Uzbek (Cyrillic)
      return 1251;
    case 0x042C:  // Azeri (Latin)
    case 0x0443:  // Uzbek (Latin)
      return 1254;
    case 0x0804:  // Chinese (PRC)
    case 0x1004:  // Chinese (Singapore)
      return 936;
    case 0x0404:  // Chinese (Taiwan)
    case 0x0C04:  // Chinese (Hong Kong)
    case 0x1404:  // Chinese (Macao)
      return 950;
    default:
      break;
  }
  switch (language & 0x3FF) {
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1A: case 0x1B: case 0x1C: case 0x24:
      return 1250;  // Czech, Hungarian, Polish, Romanian, Croatian/Serbian (Latin), Slovak,
                    // Albanian, Slovenian
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x2F: case 0x3F: case 0x40: case 0x44:
    case 0x50:
      return 1251;  // Bulgarian, Russian, Ukrainian, Belarusian, Macedonian, Kazakh, Kyrgyz,
                    // Tatar, Mongolian
    case 0x08:
      return 1253;  // Greek
    case 0x1F:
      return 1254;  // Turkish
    case 0x0D:
      return 1255;  // Hebrew
    case 0x01: case 0x20: case 0x29:
      return 1256;  // Arabic, Urdu, Farsi
    case 0x25: case 0x26: case 0x27:
      return 1257;  // Estonian, Latvian, Lithuanian
    case 0x2A:
      return 1258;  // Vietnamese
    case 0x1E:
      return 874;  // Thai
    case 0x11:
      return 932;  // Japanese
    case 0x12:
      return 949;  // Korean
    default:
      return 1252;
  }
}

void CloseConverter(UConverter* converter) { ucnv_close(converter); }
void CloseCollator(UCollator* collator) { ucol_close(collator); }

std::string IcuLanguageOf(const char* locale) {
  char language[ULOC_LANG_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLanguage(locale, language, sizeof language, &status);
  return U_SUCCESS(status) ? std::string(language) : std::string();
}

std::unique_ptr<UCollator, void (*)(UCollator*)> OpenCollator(const std::string& locale,
                                                              UCollationStrength strength) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollator, void (*)(UCollator*)> collator(ucol_open(locale.c_str(), &status),
                                                            CloseCollator);
  if (U_FAILURE(status)) RaiseEngineError(errNoLanguageDriver);
  ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  ucol_setStrength(collator.get(), strength);
  // The operating system keeps the scripts in one order for every locale (Latin, Greek,
  // Cyrillic, ...); ICU would move the locale's own script first (Cyrillic for Russian).
  const int32_t kNoReordering[] = {UCOL_REORDER_CODE_NONE};
  ucol_setReorderCodes(collator.get(), kNoReordering, 1, &status);
  if (U_FAILURE(status)) RaiseEngineError(errNoLanguageDriver);
  return collator;
}

int Sign(int value) { return (value > 0) - (value < 0); }

// The text a locale comparison sees: up to the terminating zero, or `length` characters.
std::string_view ComparedPart(std::string_view text, size_t length) {
  if (length != 0) return text.substr(0, length);
  size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// UTF-16 form of one compared text: on the stack for short texts.
class TUnits {
 public:
  TUnits(const TCodePage& codePage, std::string_view bytes) {
    auto needed = static_cast<int32_t>(bytes.size());
    char16_t* target = stack_;
    if (needed > kStackUnits) {
      heap_.resize(bytes.size());
      target = heap_.data();
    }
    data_ = target;
    size_ = codePage.Decode(bytes, target, std::max(needed, int32_t{1}));
  }
  const UChar* Data() const { return reinterpret_cast<const UChar*>(data_); }
  int32_t Size() const { return size_; }

 private:
  char16_t stack_[kStackUnits];
  std::vector<char16_t> heap_;
  const char16_t* data_;
  int32_t size_ = 0;
};

}  // namespace

std::string LocaleNameOf(uint32_t localeID) {
  char name[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = uloc_getLocaleForLCID(localeID, name, sizeof name - 1, &status);
  if (U_FAILURE(status) || length <= 0) return {};
  return std::string(name, static_cast<size_t>(length));
}

uint16_t AnsiCodePageOf(uint32_t localeID) { return CodePageOfLanguage(LanguageOnly(localeID)); }

bool LocaleInstalled(uint16_t languageID, uint16_t sortID) {
  std::string locale = LocaleNameOf(MakeLocaleID(languageID, sortID));
  if (locale.empty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollator, void (*)(UCollator*)> collator(ucol_open(locale.c_str(), &status),
                                                            CloseCollator);
  if (U_FAILURE(status)) return false;
  // A locale without data of its own falls back to the root collation ("root" or "").
  const char* valid = ucol_getLocaleByType(collator.get(), ULOC_VALID_LOCALE, &status);
  if (U_FAILURE(status) || valid == nullptr) return false;
  std::string language = IcuLanguageOf(locale.c_str());
  return !language.empty() && IcuLanguageOf(valid) == language;
}

void CheckLocaleInstalled(uint16_t languageID, uint16_t sortID, std::string_view fileName) {
  if (languageID != 0 && !LocaleInstalled(languageID, sortID)) {
    RaiseEngineError(errNoLanguageDriver, fileName);
  }
}

// ---------------------------------------------------------------------------------------------
// TCodePage

TCodePage::TCodePage(uint16_t codePage) : number_(codePage), converter_(nullptr, CloseConverter) {
  UErrorCode status = U_ZERO_ERROR;
  std::string name = "windows-" + std::to_string(codePage);
  converter_.reset(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) RaiseEngineError(errNoLanguageDriver);
  ucnv_setToUCallBack(converter_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &status);
  ucnv_setFromUCallBack(converter_.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  singleByte_ = ucnv_getMaxCharSize(converter_.get()) == 1;
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    UChar unit[2] = {};
    status = U_ZERO_ERROR;
    ucnv_reset(converter_.get());
    int32_t n = ucnv_toUChars(converter_.get(), unit, 2, &byte, 1, &status);
    chars_[b] = (U_SUCCESS(status) && n == 1) ? static_cast<char16_t>(unit[0])
                                              : static_cast<char16_t>(b);
    leadByte_[b] = !singleByte_ && status == U_TRUNCATED_CHAR_FOUND;
  }
  ucnv_reset(converter_.get());
}

TCodePage::~TCodePage() = default;

int32_t TCodePage::Decode(std::string_view bytes, char16_t* out, int32_t capacity) const {
  if (singleByte_) {
    auto n = std::min(static_cast<int32_t>(bytes.size()), capacity);
    for (int32_t i = 0; i < n; ++i) out[i] = chars_[static_cast<uint8_t>(bytes[i])];
    return n;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter_.get());
  // A broken multi-byte sequence decodes byte by byte, as the single-byte pages do.
  ucnv_setToUCallBack(converter_.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                      &status);
  int32_t n = ucnv_toUChars(converter_.get(), reinterpret_cast<UChar*>(out), capacity,
                            bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  ucnv_setToUCallBack(converter_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return 0;
  return std::min(n, capacity);
}

bool TCodePage::Encode(std::u16string_view text, std::string& out) const {
  std::lock_guard<std::mutex> guard(mutex_);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter_.get());
  std::string bytes(text.size() * 2 + 1, '\0');
  int32_t n = ucnv_fromUChars(converter_.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                              reinterpret_cast<const UChar*>(text.data()),
                              static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return false;
  bytes.resize(static_cast<size_t>(n));
  out = std::move(bytes);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TLanguageDriver

TLanguageDriver::TLanguageDriver(uint16_t languageID, uint16_t sortID, std::string_view fileName)
    : languageID_(languageID),
      sortID_(sortID),
      caseSensitive_(nullptr, CloseCollator),
      caseInsensitive_(nullptr, CloseCollator) {
  CheckLocaleInstalled(languageID, sortID, fileName);
  if (HasLocale()) {
    uint32_t localeID = MakeLocaleID(languageID, sortID);
    std::string locale = LocaleNameOf(localeID);
    codePage_ = std::make_unique<TCodePage>(AnsiCodePageOf(localeID));
    caseSensitive_ = OpenCollator(locale, UCOL_TERTIARY);
    caseInsensitive_ = OpenCollator(locale, UCOL_SECONDARY);
  }
  BuildCaseMaps();
  BuildCollation();
  formats_ = GetTableFormats(languageID, sortID);
}

TLanguageDriver::~TLanguageDriver() = default;

int TLanguageDriver::Compare(std::string_view a, std::string_view b, bool caseInsensitive,
                             size_t length) const {
  return HasLocale() ? CompareWithCollator(a, b, caseInsensitive, length)
                     : CompareBytesNoLocale(a, b, caseInsensitive, length);
}

// Texts are short strings; a byte behind a text's end reads as its terminating zero, which
// makes a text sort before any longer text that begins with it.
int TLanguageDriver::CompareBytesNoLocale(std::string_view a, std::string_view b,
                                          bool caseInsensitive, size_t length) const {
  a = a.substr(0, 255);
  b = b.substr(0, 255);
  size_t n = length != 0 ? length
                         : std::max(ComparedPart(a, 0).size(), ComparedPart(b, 0).size());
  size_t i = 0;
  if (!caseInsensitive) {
    i = std::min({n, a.size(), b.size()});
    if (int result = std::memcmp(a.data(), b.data(), i); result != 0) return Sign(result);
  }
  for (; i < n; ++i) {
    uint8_t x = i < a.size() ? static_cast<uint8_t>(a[i]) : 0;
    uint8_t y = i < b.size() ? static_cast<uint8_t>(b[i]) : 0;
    if (caseInsensitive) {
      x = upper_[x];
      y = upper_[y];
    }
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

int TLanguageDriver::CompareWithCollator(std::string_view a, std::string_view b,
                                         bool caseInsensitive, size_t length) const {
  TUnits x(*codePage_, ComparedPart(a, length));
  TUnits y(*codePage_, ComparedPart(b, length));
  const UCollator* collator = caseInsensitive ? caseInsensitive_.get() : caseSensitive_.get();
  return Sign(static_cast<int>(ucol_strcoll(collator, x.Data(), x.Size(), y.Data(), y.Size())));
}

void TLanguageDriver::Upper(char* text, size_t length) const { MapCase(text, length, upper_); }
void TLanguageDriver::Lower(char* text, size_t length) const { MapCase(text, length, lower_); }

void TLanguageDriver::MapCase(char* text, size_t length,
                              const std::array<uint8_t, 256>& map) const {
  if (HasLocale()) length = std::min(length, kMaxCaseMappedChars);
  bool multiByte = HasLocale() && !codePage_->SingleByte();
  for (size_t i = 0; i < length; ++i) {
    auto b = static_cast<uint8_t>(text[i]);
    if (multiByte && codePage_->LeadByte(b)) {
      ++i;  // the trail byte of a double-byte character is no character of its own
      continue;
    }
    text[i] = static_cast<char>(map[b]);
  }
}

// Simple (one-to-one) case mapping as the operating system's default casing does: no
// language-specific rules, and a character whose partner the code page lacks stays as it is.
void TLanguageDriver::BuildCaseMaps() {
  for (int b = 0; b < 256; ++b) {
    upper_[b] = lower_[b] = static_cast<uint8_t>(b);
  }
  if (!HasLocale()) {
    for (int b = 'a'; b <= 'z'; ++b) upper_[b] = static_cast<uint8_t>(b - 'a' + 'A');
    for (int b = 'A'; b <= 'Z'; ++b) lower_[b] = static_cast<uint8_t>(b - 'A' + 'a');
    return;
  }
  std::map<char16_t, uint8_t> byteOf;
  for (int b = 255; b >= 0; --b) {
    if (!codePage_->LeadByte(static_cast<uint8_t>(b))) {
      byteOf[codePage_->CharOf(static_cast<uint8_t>(b))] = static_cast<uint8_t>(b);
    }
  }
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<uint8_t>(b);
    if (codePage_->LeadByte(byte)) continue;
    char16_t c = codePage_->CharOf(byte);
    auto mapTo = [&](UChar32 mapped, std::array<uint8_t, 256>& table) {
      auto found = byteOf.find(static_cast<char16_t>(mapped));
      if (mapped <= 0xFFFF && found != byteOf.end()) table[b] = found->second;
    };
    mapTo(u_toupper(c), upper_);
    mapTo(u_tolower(c), lower_);
  }
}

// The codes sorted by the locale's comparison of one-character strings with the engine list's
// quicksort; characters the locale holds equal keep the order that sort leaves them in, and
// keys in existing index files depend on it.
void TLanguageDriver::BuildCollation() {
  for (int b = 0; b < 256; ++b) collation_[b] = static_cast<uint8_t>(b);
  if (!HasLocale()) return;
  const UCollator* collator = caseSensitive_.get();
  const TCodePage& codePage = *codePage_;
  QuickSortItems(collation_.data(), 256, [collator, &codePage](uint8_t x, uint8_t y) {
    auto cx = static_cast<UChar>(codePage.CharOf(x));
    auto cy = static_cast<UChar>(codePage.CharOf(y));
    return static_cast<int>(ucol_strcoll(collator, &cx, 1, &cy, 1));
  });
}

// ---------------------------------------------------------------------------------------------
// Free functions over the process-wide drivers

const TLanguageDriver& SharedLanguageDriver(uint16_t languageID, uint16_t sortID) {
  static std::mutex mutex;
  static std::map<uint32_t, std::unique_ptr<TLanguageDriver>> drivers;
  std::lock_guard<std::mutex> guard(mutex);
  uint32_t localeID = languageID == 0 ? 0 : MakeLocaleID(languageID, sortID);
  auto& driver = drivers[localeID];
  if (!driver) driver = std::make_unique<TLanguageDriver>(languageID, sortID);
  return *driver;
}

std::array<uint8_t, 256> BuildCollationTable(uint16_t languageID, uint16_t sortID) {
  return SharedLanguageDriver(languageID, sortID).CollationTable();
}

int LocaleCompare(uint16_t languageID, uint16_t sortID, std::string_view a, std::string_view b,
                  bool caseInsensitive, size_t length) {
  return SharedLanguageDriver(languageID, sortID).Compare(a, b, caseInsensitive, length);
}

void LocaleUpper(uint16_t languageID, uint16_t sortID, std::string& text) {
  SharedLanguageDriver(languageID, sortID).Upper(text);
}

void LocaleLower(uint16_t languageID, uint16_t sortID, std::string& text) {
  SharedLanguageDriver(languageID, sortID).Lower(text);
}

}  // namespace tarn
