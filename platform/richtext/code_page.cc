/*
 * Turns text in 8-bit code pages into UTF-8 and back, and packs and unpacks single UTF-8 code
 * points. CodePageConverter opens an ICU converter when a code page is first asked for and keeps
 * it in converters_, so later calls on the same object reuse it; each conversion begins by
 * resetting the direction it uses. Decode goes from bytes through UTF-16 units to AppendUtf8, and
 * Encode proves its result by sending it back through Decode. The charset lookup is a table scan
 * that needs no converter.
 */
#include "platform/richtext/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace platform::richtext {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct CharsetCodePage {
  int charset;
  int codePage;
};

// Windows character sets and their code pages. Symbol fonts keep their bytes as Latin-1 text.
constexpr std::array<CharsetCodePage, 19> kCharsetCodePages{{
    {0, 1252},   {2, 1252},   {77, 10000}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},
    {136, 950},  {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257},
    {204, 1251}, {222, 874},  {238, 1250}, {254, 437},  {255, 850},
}};

// The caller owns the returned converter and must close it; nullptr means that ICU opened none of
// the names.
UConverter* OpenConverter(int codePage) {
  // ICU knows the Windows code pages under these names; try them in turn.
  const std::string number = std::to_string(codePage);
  for (const std::string& name : {"windows-" + number, "cp" + number, "ibm-" + number,
                                  codePage == 10000 ? std::string("macintosh") : std::string()}) {
    if (name.empty()) continue;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &status);
    // U_SUCCESS also accepts ICU's warnings, such as the one for an ambiguous alias.
    if (U_SUCCESS(status)) return converter;
  }
  return nullptr;
}

}  // namespace

std::optional<int> CodePageOfCharset(int charset) {
  for (const CharsetCodePage& entry : kCharsetCodePages) {
    if (entry.charset == charset) return entry.codePage;
  }
  return std::nullopt;
}

int CodePageForCharset(int charset, int documentCodePage) {
  return CodePageOfCharset(charset).value_or(documentCodePage);
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
    codePoint = kReplacement;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    // U+00E9 takes this branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  // The lead byte is consumed before any check, so a caller's loop moves on even over malformed
  // text.
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // 0xC0 and 0xC1 could start only overlong forms and are left out; with stray continuation bytes
  // and leads above 0xF4 they end in the last branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return kReplacement;
  }
  for (int i = 0; i < extra; ++i) {
    // The byte that breaks a sequence is not consumed: C3 41 gives U+FFFD, and the next call
    // returns 'A'.
    if (pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) {
      return kReplacement;
    }
    value = (value << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
  }
  // `minimum` catches overlong forms: E0 80 80 decodes to 0, below 0x800. F4 90 80 80 gives
  // 0x110000 and fails the upper limit.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return kReplacement;
  }
  return value;
}

CodePageConverter::CodePageConverter() = default;
CodePageConverter::~CodePageConverter() = default;

void CodePageConverter::ConverterCloser::operator()(UConverter* converter) const {
  ucnv_close(converter);
}

// A code page ICU cannot open is served by the windows-1252 converter and gets no entry of its
// own. The recursion goes one level deep at most, because 1252 itself throws when it cannot be
// opened.
UConverter& CodePageConverter::ConverterFor(int codePage) {
  auto found = converters_.find(codePage);
  if (found != converters_.end()) return *found->second;
  UConverter* converter = OpenConverter(codePage);
  if (converter == nullptr) {
    if (codePage == kWindowsLatin1) {
      throw std::runtime_error("ICU has no converter for windows-1252");
    }
    return ConverterFor(kWindowsLatin1);
  }
  return *converters_.emplace(codePage, ConverterPtr(converter)).first->second;
}

void CodePageConverter::Decode(int codePage, std::string_view bytes, std::string& out) {
  if (bytes.empty()) return;
  UConverter& converter = ConverterFor(codePage);
  ucnv_resetToUnicode(&converter);
  // A byte never yields more than two UTF-16 units.
  std::vector<UChar> units(bytes.size() * 2 + 1);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_toUChars(&converter, units.data(), static_cast<int32_t>(units.size()),
                                       bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) {
    // A failed conversion discards the partial result and leaves one '?' for each input byte.
    out.append(bytes.size(), '?');
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 codePoint;
    // U16_NEXT joins a surrogate pair and advances i by one or two units, which is why the loop
    // header has no step.
    U16_NEXT(units.data(), i, length, codePoint);
    AppendUtf8(out, static_cast<char32_t>(codePoint));
  }
}

std::optional<std::string> CodePageConverter::Encode(int codePage, char32_t codePoint) {
  UConverter& converter = ConverterFor(codePage);
  std::array<UChar, 2> units{};
  int32_t unitCount = 0;
  UBool error = false;
  // Fills one unit, or two for a code point above U+FFFF, and sets `error` beyond U+10FFFF.
  U16_APPEND(units.data(), unitCount, 2, static_cast<UChar32>(codePoint), error);
  if (error) return std::nullopt;
  ucnv_resetFromUnicode(&converter);
  std::array<char, 16> bytes{};
  UErrorCode status = U_ZERO_ERROR;
  // Stop instead of substituting, so that a character the code page lacks is reported.
  ucnv_setFromUCallBack(&converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  const int32_t length =
      ucnv_fromUChars(&converter, bytes.data(), static_cast<int32_t>(bytes.size()), units.data(),
                      unitCount, &status);
  if (U_FAILURE(status) || length <= 0) return std::nullopt;
  std::string encoded(bytes.data(), static_cast<std::size_t>(length));
  std::string decoded;
  // The round trip rejects a mapping that works in one direction only, so that reading the bytes
  // again gives the same character.
  Decode(codePage, encoded, decoded);
  std::string expected;
  AppendUtf8(expected, codePoint);
  if (decoded != expected) return std::nullopt;
  return encoded;
}

}  // namespace platform::richtext
