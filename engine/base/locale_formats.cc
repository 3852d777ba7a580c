#include "engine/base/locale_formats.h"

#include <unicode/udat.h>
#include <unicode/unum.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"

namespace tarn {

namespace {

// The process's format settings. Guarded by LocaleLock() for copies in and out.
TEngineFormats& ProcessFormats() {
  static TEngineFormats formats;
  return formats;
}

constexpr int32_t kMaxItemUnits = 256;

using TNumberFormat = std::unique_ptr<UNumberFormat, void (*)(UNumberFormat*)>;
using TDateFormat = std::unique_ptr<UDateFormat, void (*)(UDateFormat*)>;

TNumberFormat OpenNumberFormat(const std::string& locale, UNumberFormatStyle style) {
  UErrorCode status = U_ZERO_ERROR;
  TNumberFormat format(unum_open(style, nullptr, 0, locale.c_str(), nullptr, &status), unum_close);
  if (U_FAILURE(status)) format.reset();
  return format;
}

TDateFormat OpenDateFormat(const std::string& locale, UDateFormatStyle timeStyle,
                           UDateFormatStyle dateStyle) {
  UErrorCode status = U_ZERO_ERROR;
  TDateFormat format(
      udat_open(timeStyle, dateStyle, locale.c_str(), u"UTC", -1, nullptr, 0, &status),
      udat_close);
  if (U_FAILURE(status)) format.reset();
  return format;
}

std::u16string NumberSymbol(const UNumberFormat* format, UNumberFormatSymbol symbol) {
  UChar units[kMaxItemUnits];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = unum_getSymbol(format, symbol, units, kMaxItemUnits, &status);
  if (U_FAILURE(status) || n <= 0 || n > kMaxItemUnits) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(n));
}

std::u16string NumberPattern(const UNumberFormat* format) {
  UChar units[kMaxItemUnits];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = unum_toPattern(format, false, units, kMaxItemUnits, &status);
  if (U_FAILURE(status) || n <= 0 || n > kMaxItemUnits) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(n));
}

std::u16string DatePattern(const UDateFormat* format) {
  UChar units[kMaxItemUnits];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = udat_toPattern(format, false, units, kMaxItemUnits, &status);
  if (U_FAILURE(status) || n <= 0 || n > kMaxItemUnits) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(n));
}

std::u16string DateSymbol(const UDateFormat* format, UDateFormatSymbolType type, int32_t index) {
  UChar units[kMaxItemUnits];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = udat_getSymbols(format, type, index, units, kMaxItemUnits, &status);
  if (U_FAILURE(status) || n <= 0 || n > kMaxItemUnits) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(n));
}

// The narrow no-break space of newer locale data has no form in the ANSI code pages; the
// operating system's items use the no-break space there.
std::u16string AnsiForm(std::u16string_view item) {
  std::u16string form(item);
  for (char16_t& c : form) {
    if (c == u'\u202F') c = u'\u00A0';
  }
  return form;
}

// Writes a locale item into a setting; an item that is missing or that the code page cannot
// hold leaves the default in place.
void SetText(const TCodePage& codePage, std::u16string_view item, std::string& setting) {
  std::string bytes;
  if (!item.empty() && codePage.Encode(AnsiForm(item), bytes)) setting = bytes.substr(0, 255);
}

void SetChar(const TCodePage& codePage, std::u16string_view item, char& setting) {
  std::string bytes;
  if (item.size() == 1 && codePage.Encode(AnsiForm(item), bytes) && bytes.size() == 1) {
    setting = bytes[0];
  }
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\u00A0' || c == u'\u202F'; }
bool IsDigitPlace(char16_t c) { return c == u'#' || c == u'0' || c == u',' || c == u'.'; }

// A currency subpattern reduced to its shape: "$" for the symbol, "N" for the number, " " for
// any space, and the sign and parentheses as they are.
std::u16string CurrencyShape(std::u16string_view pattern) {
  std::u16string shape;
  for (char16_t c : pattern) {
    char16_t put = 0;
    if (c == u'\u00A4') put = u'$';
    else if (IsDigitPlace(c)) put = u'N';
    else if (IsSpace(c)) put = u' ';
    else if (c == u'-' || c == u'(' || c == u')') put = c;
    if (put != 0 && !(put == u'N' && !shape.empty() && shape.back() == u'N')) shape += put;
  }
  return shape;
}

void SetCurrencyModes(std::u16string_view pattern, TEngineFormats& formats) {
  size_t semicolon = pattern.find(u';');
  std::u16string positive = CurrencyShape(pattern.substr(0, semicolon));
  std::u16string negative = semicolon == std::u16string_view::npos
                                ? u"-" + positive
                                : CurrencyShape(pattern.substr(semicolon + 1));
  static constexpr std::u16string_view kPositive[] = {u"$N", u"N$", u"$ N", u"N $"};
  static constexpr std::u16string_view kNegative[] = {
      u"($N)", u"-$N",  u"$-N",  u"$N-",  u"(N$)",  u"-N$",  u"N-$",   u"N$-",
      u"-N $", u"-$ N", u"N $-", u"$ N-", u"$ -N",  u"N- $", u"($ N)", u"(N $)"};
  for (uint8_t i = 0; i < 4; ++i) {
    if (kPositive[i] == positive) formats.CurrencyFormat = i;
  }
  for (uint8_t i = 0; i < 16; ++i) {
    if (kNegative[i] == negative) formats.NegCurrFormat = i;
  }
}

void SetNumberItems(const std::string& locale, const TCodePage& codePage,
                    TEngineFormats& formats) {
  if (TNumberFormat decimal = OpenNumberFormat(locale, UNUM_DECIMAL)) {
    SetChar(codePage, NumberSymbol(decimal.get(), UNUM_DECIMAL_SEPARATOR_SYMBOL),
            formats.DecimalSeparator);
    SetChar(codePage, NumberSymbol(decimal.get(), UNUM_GROUPING_SEPARATOR_SYMBOL),
            formats.ThousandSeparator);
  }
  if (TNumberFormat currency = OpenNumberFormat(locale, UNUM_CURRENCY)) {
    // A symbol the code page cannot write (the rouble sign in 1251) gives way to the ISO code.
    SetText(codePage, NumberSymbol(currency.get(), UNUM_INTL_CURRENCY_SYMBOL),
            formats.CurrencyString);
    SetText(codePage, NumberSymbol(currency.get(), UNUM_CURRENCY_SYMBOL),
            formats.CurrencyString);
    int32_t digits = unum_getAttribute(currency.get(), UNUM_MAX_FRACTION_DIGITS);
    if (digits >= 0 && digits <= 9) formats.CurrencyDecimals = static_cast<uint8_t>(digits);
    SetCurrencyModes(NumberPattern(currency.get()), formats);
  }
}

// The pattern letters of ICU written as this engine's date patterns: d dd ddd dddd (day, day
// name), M MM MMM MMMM (month), yyyy (year). Years are always written with four digits, as the
// operating system's patterns do; era and other fields are left out, quoted text is kept and
// every kind of space becomes a blank.
std::u16string ToEngineDatePattern(std::u16string_view pattern) {
  std::u16string out;
  for (size_t i = 0; i < pattern.size();) {
    char16_t c = pattern[i];
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == u'\'') {
      size_t end = pattern.find(u'\'', i + 1);
      if (end == std::u16string_view::npos) end = pattern.size() - 1;
      out.append(pattern.substr(i, end - i + 1));
      i = end + 1;
      continue;
    }
    if (c == u'd') out.append(std::min<size_t>(run, 2), u'd');
    else if (c == u'M' || c == u'L') out.append(std::min<size_t>(run, 4), u'M');
    else if (c == u'E' || c == u'c' || c == u'e') out.append(run >= 4 ? u"dddd" : u"ddd");
    else if (c == u'y') out.append(u"yyyy");
    else if (IsSpace(c)) out.append(run, u' ');
    else if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) out.append(run, c);
    i += run;
  }
  // Fields left out (an era) may leave blanks at either end.
  while (!out.empty() && IsSpace(out.back())) out.pop_back();
  while (!out.empty() && IsSpace(out.front())) out.erase(0, 1);
  return out;
}

// The first character after the first field of a pattern that is no letter and no quote.
char16_t SeparatorAfterFirstField(std::u16string_view pattern, std::u16string_view fieldLetters) {
  size_t start = pattern.find_first_of(fieldLetters);
  if (start == std::u16string_view::npos) return 0;
  size_t end = pattern.find_first_not_of(pattern[start], start);
  if (end == std::u16string_view::npos) return 0;
  char16_t c = pattern[end];
  bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  return letter || c == u'\'' || IsSpace(c) ? 0 : c;
}

void SetDateItems(const std::string& locale, const TCodePage& codePage, TEngineFormats& formats) {
  if (TDateFormat shortDate = OpenDateFormat(locale, UDAT_NONE, UDAT_SHORT)) {
    std::u16string pattern = DatePattern(shortDate.get());
    SetText(codePage, ToEngineDatePattern(pattern), formats.ShortDateFormat);
    char16_t separator = SeparatorAfterFirstField(pattern, u"dMLy");
    if (separator != 0) SetChar(codePage, std::u16string(1, separator), formats.DateSeparator);
  }
  if (TDateFormat longDate = OpenDateFormat(locale, UDAT_NONE, UDAT_FULL)) {
    SetText(codePage, ToEngineDatePattern(DatePattern(longDate.get())), formats.LongDateFormat);
    for (int32_t m = 0; m < 12; ++m) {
      SetText(codePage, DateSymbol(longDate.get(), UDAT_STANDALONE_SHORT_MONTHS, m),
              formats.ShortMonthNames[m]);
      SetText(codePage, DateSymbol(longDate.get(), UDAT_STANDALONE_MONTHS, m),
              formats.LongMonthNames[m]);
    }
    // ICU counts week days from 1 = Sunday.
    for (int32_t d = 0; d < 7; ++d) {
      SetText(codePage, DateSymbol(longDate.get(), UDAT_STANDALONE_SHORT_WEEKDAYS, d + 1),
              formats.ShortDayNames[d]);
      SetText(codePage, DateSymbol(longDate.get(), UDAT_STANDALONE_WEEKDAYS, d + 1),
              formats.LongDayNames[d]);
    }
  }
}

// Time patterns are built, not taken: H + ":mm" + S and H + ":mm:ss" + S, where H tells
// whether hours get a leading zero and S whether the locale uses the 12-hour clock.
void SetTimeItems(const std::string& locale, const TCodePage& codePage, TEngineFormats& formats) {
  TDateFormat shortTime = OpenDateFormat(locale, UDAT_SHORT, UDAT_NONE);
  if (!shortTime) return;
  SetText(codePage, DateSymbol(shortTime.get(), UDAT_AM_PMS, 0), formats.TimeAMString);
  SetText(codePage, DateSymbol(shortTime.get(), UDAT_AM_PMS, 1), formats.TimePMString);
  std::u16string pattern = DatePattern(shortTime.get());
  size_t hour = pattern.find_first_of(u"hHkK");
  if (hour == std::u16string::npos) return;
  bool twelveHour = pattern[hour] == u'h' || pattern[hour] == u'K';
  bool leadingZero = hour + 1 < pattern.size() && pattern[hour + 1] == pattern[hour];
  char16_t separator = SeparatorAfterFirstField(pattern, u"hHkK");
  if (separator != 0) SetChar(codePage, std::u16string(1, separator), formats.TimeSeparator);
  std::string h = leadingZero ? "hh" : "h";
  std::string s = twelveHour ? " AMPM" : "";
  formats.ShortTimeFormat = h + ":mm" + s;
  formats.LongTimeFormat = h + ":mm:ss" + s;
}

}  // namespace

TEngineFormats GetTableFormats(uint16_t languageID, uint16_t sortID) {
  TEngineFormats formats;
  if (languageID == 0) return formats;
  uint32_t localeID = MakeLocaleID(languageID, sortID);
  std::string locale = LocaleNameOf(localeID);
  if (locale.empty()) return formats;
  TCodePage codePage(AnsiCodePageOf(localeID));
  SetNumberItems(locale, codePage, formats);
  SetDateItems(locale, codePage, formats);
  SetTimeItems(locale, codePage, formats);
  return formats;
}

TEngineFormats SaveFormats() {
  std::lock_guard<std::recursive_mutex> guard(LocaleLock());
  return ProcessFormats();
}

void InstallFormats(const TEngineFormats& formats) {
  TEngineFormats copy = formats;
  InstallFormats(std::move(copy));
}

void InstallFormats(TEngineFormats&& formats) noexcept {
  std::lock_guard<std::recursive_mutex> guard(LocaleLock());
  ProcessFormats() = std::move(formats);
}

const TEngineFormats& CurrentFormats() { return ProcessFormats(); }

}  // namespace tarn
