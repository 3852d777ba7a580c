/*
 * Converts between text and the engine's integers, floats, currency amounts, dates and times,
 * following the separators, names and patterns of CurrentFormats(). Dates are read by walking a
 * pattern's tokens and moving a TScanner along the text; dates and times are written by walking
 * the same kind of tokens and appending to a string, with some letters expanding into further
 * patterns. The Try functions return an empty optional for text they cannot read, and their
 * partners without Try turn that into an EConvertError. Numbers are first rewritten into a
 * locale-free form and then parsed.
 */
#include "engine/base/text_conversions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ctime>

#include "engine/base/locale_formats.h"

namespace tarn {

namespace {

// Two-digit years fall into this fixed century window, so that a text means the same date
// whatever year it is read in.
constexpr int kTwoDigitYearPivot = 50;
// Limits how far patterns may expand into other patterns. Without it, an installed short date
// pattern that contains "c" or "ddddd" would expand itself forever.
constexpr int kMaxFormatDepth = 2;

// Does not return, so callers can dereference their optional right after the check that leads
// here.
[[noreturn]] void ConvertError(std::string_view text, const char* what) {
  throw platform::EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // An empty prefix counts as no match, so an empty installed name or designator is never taken as
  // found.
  if (prefix.empty() || text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiUpper(text[i]) != AsciiUpper(prefix[i])) return false;
  }
  return true;
}

// A cursor over the text being parsed.
struct TScanner {
  std::string_view text;
  size_t pos = 0;

  bool AtEnd() const { return pos >= text.size(); }
  std::string_view Rest() const { return text.substr(pos); }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text[pos])) ++pos;
  }
  bool Take(char c) {
    if (AtEnd() || text[pos] != c) return false;
    ++pos;
    return true;
  }
  // Up to maxDigits decimal digits; at least one.
  bool Number(int maxDigits, int& value, int* digits = nullptr) {
    // Leading zeros count as digits: "05" gives 5 with a count of 2, "0005" gives 5 with a count
    // of 4. WindowYear depends on that difference. Digits beyond maxDigits stay in the text for
    // the next step.
    SkipBlanks();
    int n = 0;
    value = 0;
    while (n < maxDigits && !AtEnd() && IsDigit(text[pos])) {
      value = value * 10 + (text[pos++] - '0');
      ++n;
    }
    if (digits) *digits = n;
    return n > 0;
  }
  // The longest of the names that the text continues with (ASCII letters without regard to
  // case); its index, or -1.
  template <size_t N>
  int Name(const std::array<std::string, N>& names) {
    SkipBlanks();
    int best = -1;
    size_t bestLength = 0;
    for (size_t i = 0; i < N; ++i) {
      // The strict comparison keeps the first of two equally long matches. It also leaves
      // bestLength at 0 when nothing matches, so that only the blanks are consumed.
      if (names[i].size() > bestLength && StartsWithNoCase(Rest(), names[i])) {
        best = static_cast<int>(i);
        bestLength = names[i].size();
      }
    }
    pos += bestLength;
    return best;
  }
};

// Pattern tokens: a run of one letter (lower-cased), a quoted text, or one other character.
struct TToken {
  char letter = 0;  // 0 for a literal
  int count = 0;
  std::string_view literal;
};

// Takes the token at i and moves i past it, by at least one character, which is what ends the
// callers' loops. The literal is a view into the pattern and is valid only as long as the
// pattern's text. The caller must ensure that i is inside the pattern.
TToken NextToken(std::string_view pattern, size_t& i) {
  TToken token;
  char c = pattern[i];
  if (c == '\'' || c == '"') {
    size_t end = pattern.find(c, i + 1);
    // A quote that is never closed runs to the end of the pattern.
    if (end == std::string_view::npos) end = pattern.size();
    token.literal = pattern.substr(i + 1, end - i - 1);
    i = std::min(end + 1, pattern.size());
    return token;
  }
  char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower >= 'a' && lower <= 'z') {
    size_t start = i;
    while (i < pattern.size() && (pattern[i] == lower || pattern[i] == AsciiUpper(lower))) ++i;
    token.letter = lower;
    token.count = static_cast<int>(i - start);
    return token;
  }
  token.literal = pattern.substr(i, 1);
  ++i;
  return token;
}

// One or two digits are windowed: 49 becomes 2049 and 50 becomes 1950. Three or more are taken as
// written, so "0049" means the year 49.
int WindowYear(int year, int digits) {
  if (digits > 2) return year;
  return year < kTwoDigitYearPivot ? 2000 + year : 1900 + year;
}

// Reads a date by one date pattern; the scanner stays behind the date.
bool ScanDateByPattern(TScanner& scan, std::string_view pattern, int32_t& result) {
  const TEngineFormats& formats = CurrentFormats();
  // -1 marks a part not read yet. A pattern that lacks the day, the month or the year therefore
  // fails at the end, even if all of it matched the text.
  int year = -1, month = -1, day = -1;
  for (size_t i = 0; i < pattern.size();) {
    TToken token = NextToken(pattern, i);
    int digits = 0;
    switch (token.letter) {
      case 0:
        if (token.literal == "/") {
          scan.SkipBlanks();
          if (!scan.Take(formats.DateSeparator)) return false;
        } else if (std::string_view literal = TrimBlanks(token.literal); !literal.empty()) {
          // Blanks around literal text are optional, as between numbers.
          scan.SkipBlanks();
          if (!StartsWithNoCase(scan.Rest(), literal)) return false;
          scan.pos += literal.size();
        }
        break;
      case 'd':
        if (token.count <= 2) {
          if (!scan.Number(2, day)) return false;
        } else if (token.count <= 4) {
          // The long names go first: with the short ones first, "Monday" would be consumed as
          // "Mon" and leave "day" behind. The weekday only has to be a known name; it is not
          // compared with the date.
          if (scan.Name(formats.LongDayNames) < 0 && scan.Name(formats.ShortDayNames) < 0) {
            return false;
          }
        } else {
          return false;
        }
        break;
      case 'm':
        if (token.count <= 2) {
          if (!scan.Number(2, month)) return false;
        } else {
          int m = scan.Name(formats.LongMonthNames);
          // Tried only after the long names, for the same reason as with the days.
          if (m < 0) m = scan.Name(formats.ShortMonthNames);
          if (m < 0) return false;
          month = m + 1;
        }
        break;
      case 'y':
        if (!scan.Number(4, year, &digits)) return false;
        year = WindowYear(year, digits);
        break;
      default:
        // Time letters and other unknown letters make the whole pattern unusable for reading a
        // date.
        return false;
    }
  }
  if (year < 0 || month < 0 || day < 0) return false;
  // The parts are validated together here; result is written only when they form a day number.
  std::optional<int32_t> encoded = codec::DayNumberOf(year, month, day);
  if (!encoded) return false;
  result = *encoded;
  return true;
}

bool ScanDate(TScanner& scan, int32_t& result) {
  const TEngineFormats& formats = CurrentFormats();
  size_t start = scan.pos;
  if (ScanDateByPattern(scan, formats.ShortDateFormat, result)) return true;
  // A failed attempt may stop halfway through the text, so the position is put back before the
  // next pattern and again before reporting failure.
  scan.pos = start;
  if (ScanDateByPattern(scan, formats.LongDateFormat, result)) return true;
  scan.pos = start;
  return false;
}

// 0 for AM, 1 for PM, -1 for none; the installed designators first, then "AM" and "PM".
int ScanDesignator(TScanner& scan) {
  const TEngineFormats& formats = CurrentFormats();
  scan.SkipBlanks();
  const std::string_view candidates[] = {formats.TimeAMString, formats.TimePMString, "AM", "PM"};
  int best = -1;
  size_t bestLength = 0;
  for (int i = 0; i < 4; ++i) {
    if (candidates[i].size() > bestLength && StartsWithNoCase(scan.Rest(), candidates[i])) {
      // The candidates alternate between AM and PM, so an even index means AM and an odd one PM.
      // On equal lengths the installed text wins, because it comes first.
      best = i % 2;
      bestLength = candidates[i].size();
    }
  }
  scan.pos += bestLength;
  return best;
}

// hour [sep minute [sep second [decimal separator milliseconds]]], with an AM or PM designator
// before or after; an hour alone needs a designator.
bool ScanTime(TScanner& scan, int32_t& result) {
  // For example, with ":" and "." as separators, "2:05:07.5 PM" gives hour 14, minute 5, second 7
  // and 500 ms, so the result is 50707500. The scanner stays behind the time, and the caller
  // decides whether more text may follow.
  const TEngineFormats& formats = CurrentFormats();
  int designator = ScanDesignator(scan);
  int hour = 0, minute = 0, second = 0, ms = 0;
  if (!scan.Number(2, hour)) return false;
  bool separated = false;
  // Take does not skip blanks, so a separator must follow its digits directly, while Number allows
  // blanks after the separator.
  if (scan.Take(formats.TimeSeparator)) {
    separated = true;
    if (!scan.Number(2, minute)) return false;
    if (scan.Take(formats.TimeSeparator)) {
      if (!scan.Number(2, second)) return false;
      int digits = 0;
      if (scan.Take(formats.DecimalSeparator)) {
        if (!scan.Number(3, ms, &digits)) return false;
        // The digits are a decimal fraction of a second, so they are scaled to thousandths: "5"
        // means 500 ms and "05" means 50 ms.
        for (; digits < 3; ++digits) ms *= 10;
      }
    }
  }
  // A designator found in front is not looked for again, so a second one stays in the text and
  // makes the callers' ScanEnd check fail.
  if (designator < 0) designator = ScanDesignator(scan);
  if (!separated && designator < 0) return false;
  if (designator >= 0) {
    if (hour > 12) return false;
    // 12 AM is midnight (hour 0), while 12 PM stays 12. Hours 1 to 11 PM become 13 to 23.
    if (designator == 0 && hour == 12) hour = 0;
    if (designator == 1 && hour < 12) hour += 12;
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  result = ((hour * 60 + minute) * 60 + second) * 1000 + ms;
  return true;
}

bool ScanEnd(TScanner& scan) {
  scan.SkipBlanks();
  return scan.AtEnd();
}

// Sign, digits with the decimal separator, optional exponent, in the plain form that
// std::from_chars reads (which is independent of the C locale).
std::optional<std::string> PlainNumber(std::string_view text) {
  // With "," as the decimal separator, " +1,50E3 " becomes "1.50e3". The leading plus is dropped
  // because std::from_chars does not accept one in front of a number.
  const char decimal = CurrentFormats().DecimalSeparator;
  text = TrimBlanks(text);
  std::string plain;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') plain += '-';
    ++i;
  }
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (IsDigit(c)) {
      digits = true;
      plain += c;
    } else if (c == decimal && !point) {
      point = true;
      plain += '.';
    } else {
      // Stops at the first character that cannot continue the mantissa. Unless it starts an
      // exponent, the length check at the end refuses the text, so group separators are not
      // accepted.
      break;
    }
  }
  // At least one digit is required, on either side of the separator: "5." and ".5" pass, a lone
  // separator does not. This also keeps out words such as "inf" and "nan", which std::from_chars
  // would read.
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    size_t start = i;
    while (i < text.size() && IsDigit(text[i])) plain += text[i++];
    // An exponent mark without digits makes the whole text invalid instead of being left over.
    if (i == start) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return plain;
}

template <typename Float>
std::optional<Float> ParseFloat(std::string_view text) {
  std::optional<std::string> plain = PlainNumber(text);
  if (!plain) return std::nullopt;
  Float value{};
  auto [end, error] = std::from_chars(plain->data(), plain->data() + plain->size(), value);
  // A value outside the range of Float is reported as an error and refused, not rounded to
  // infinity or zero.
  if (error != std::errc() || end != plain->data() + plain->size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Fills with zeros on the left but never cuts: 7 at width 2 gives "07", and 2024 at width 2 stays
// "2024". The value must not be negative, or the zeros would end up before the sign.
std::string Padded(int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

bool PatternHasDesignator(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size();) {
    size_t start = i;
    // Going token by token steps over quoted text, so an "am/pm" inside quotes does not switch the
    // pattern to twelve hours.
    TToken token = NextToken(pattern, i);
    if (token.letter == 'a' && (StartsWithNoCase(pattern.substr(start), "am/pm") ||
                                StartsWithNoCase(pattern.substr(start), "a/p") ||
                                StartsWithNoCase(pattern.substr(start), "ampm"))) {
      return true;
    }
  }
  return false;
}

void AppendFormatted(std::string& out, std::string_view pattern, int32_t day, int32_t ms,
                     int depth);

// The designator forms "am/pm", "a/p" (written in the case of the pattern) and "ampm" (the
// installed texts); returns the pattern characters used, 0 when none starts here.
size_t AppendDesignator(std::string& out, std::string_view rest, bool pm) {
  const TEngineFormats& formats = CurrentFormats();
  if (StartsWithNoCase(rest, "am/pm")) {
    // Copies from the pattern itself to keep its case: "AM/PM" writes "PM" and "am/pm" writes
    // "pm".
    std::string_view chosen = pm ? rest.substr(3, 2) : rest.substr(0, 2);
    out.append(chosen);
    return 5;
  }
  if (StartsWithNoCase(rest, "a/p")) {
    out += pm ? rest[2] : rest[0];
    return 3;
  }
  if (StartsWithNoCase(rest, "ampm")) {
    out += pm ? formats.TimePMString : formats.TimeAMString;
    return 4;
  }
  return 0;
}

// Appends one letter token; false when the letter is no format letter.
bool AppendField(std::string& out, const TToken& token, bool minuteContext, bool twelveHour,
                 int32_t day, int32_t ms, int depth) {
  const TEngineFormats& formats = CurrentFormats();
  // Dereferenced without a check: day must already have passed CheckDay, which FormatDateTime runs
  // before any token is written.
  codec::TCalendarDay date = *codec::CalendarDayOf(day);
  int hour = ms / 3600000, minute = ms / 60000 % 60, second = ms / 1000 % 60;
  int count = token.count;
  switch (token.letter) {
    case 'c':
      AppendFormatted(out, formats.ShortDateFormat, day, ms, depth + 1);
      // At exactly midnight only the date is written, so a date without a time does not show a row
      // of zeros.
      if (ms != 0) {
        out += ' ';
        AppendFormatted(out, formats.LongTimeFormat, day, ms, depth + 1);
      }
      return true;
    case 'd':
      if (count <= 2) out += Padded(date.Day, count);
      else if (count == 3) out += formats.ShortDayNames[DayOfWeek(day)];
      else if (count == 4) out += formats.LongDayNames[DayOfWeek(day)];
      else AppendFormatted(out, count == 5 ? formats.ShortDateFormat : formats.LongDateFormat,
                           day, ms, depth + 1);
      return true;
    case 'm':
      // One or two letters after an hour mean minutes, as in "hh:mm"; three or more are always a
      // month name.
      if (count <= 2) out += Padded(minuteContext ? minute : date.Month, count);
      else out += (count == 3 ? formats.ShortMonthNames : formats.LongMonthNames)[date.Month - 1];
      return true;
    case 'y':
      out += count <= 2 ? Padded(date.Year % 100, 2) : Padded(date.Year, 4);
      return true;
    case 'h':
      // Hours 0 and 12 are both written as 12, and 13 as 1.
      if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
      out += Padded(hour, std::min(count, 2));
      return true;
    case 'n':
      out += Padded(minute, std::min(count, 2));
      return true;
    case 's':
      out += Padded(second, std::min(count, 2));
      return true;
    case 'z':
      // With three or more letters 7 ms is written "007"; with one or two it is written "7",
      // without padding.
      out += Padded(ms % 1000, count >= 3 ? 3 : 1);
      return true;
    case 't':
      AppendFormatted(out, count == 1 ? formats.ShortTimeFormat : formats.LongTimeFormat, day, ms,
                      depth + 1);
      return true;
    default:
      return false;
  }
}

void AppendFormatted(std::string& out, std::string_view pattern, int32_t day, int32_t ms,
                     int depth) {
  if (depth > kMaxFormatDepth) return;
  const TEngineFormats& formats = CurrentFormats();
  // Determined for the whole pattern in advance, because the designator usually follows the hour
  // it affects. A nested pattern makes its own decision when it is expanded.
  bool twelveHour = PatternHasDesignator(pattern);
  bool afterHour = false;
  for (size_t i = 0; i < pattern.size();) {
    // Designators must be tried before NextToken, which would split "am/pm" into single letters
    // and a slash. The PM half starts at 43200000 ms, which is noon.
    size_t used = AppendDesignator(out, pattern.substr(i), ms >= 12 * 3600000);
    if (used != 0) {
      i += used;
      continue;
    }
    TToken token = NextToken(pattern, i);
    if (token.letter == 0) {
      if (token.literal == "/") out += formats.DateSeparator;
      else if (token.literal == ":") out += formats.TimeSeparator;
      else out.append(token.literal);
      continue;
    }
    if (!AppendField(out, token, afterHour && token.count <= 2, twelveHour, day, ms, depth)) {
      // The index already stands behind the token, so stepping back by its count copies an unknown
      // letter run as it was written, case included.
      out.append(pattern.substr(i - token.count, token.count));
    }
    // In "hh:mm dd.mm" the first "mm" is minutes and the second is the month. Literals, seconds
    // and other letters leave the state as it is, so only a month, day or year letter ends the
    // minute context.
    if (token.letter == 'h') afterHour = true;
    else if (token.letter == 'm' || token.letter == 'd' || token.letter == 'y') afterHour = false;
  }
}

void CheckDay(int32_t day) {
  if (!codec::CalendarDayOf(day)) {
    throw platform::EConvertError("Invalid argument to date encode");
  }
}

void CheckTime(int32_t ms) {
  if (!codec::ClockTimeOf(ms)) {
    throw platform::EConvertError("Invalid argument to time encode");
  }
}

}  // namespace

// Gives the index into the day name arrays, whose first entry must therefore name the weekday of
// the day numbers divisible by 7.
int DayOfWeek(int32_t day) { return day % 7; }

std::optional<int64_t> TryStrToInt64(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The sign comes before the base mark, so "-$10" is -16.
  if (text.starts_with('$')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  // Only one sign is allowed: "--5" and "$-5" are refused here, as is a sign or base mark with
  // nothing behind it.
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The negative side reaches one further, so -9223372036854775808 is accepted. The limit holds
  // for hexadecimal too: "$FFFFFFFFFFFFFFFF" is refused, not read as -1.
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return std::nullopt;
  // Negating while still unsigned avoids the signed overflow that the lowest value would cause.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

int64_t StrToInt64(std::string_view text) {
  std::optional<int64_t> value = TryStrToInt64(text);
  if (!value) ConvertError(text, "integer value");
  return *value;
}

int32_t StrToInt(std::string_view text) {
  std::optional<int64_t> value = TryStrToInt64(text);
  // Parsed at 64 bits first, so a value that does not fit 32 bits is refused instead of being cut.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) ConvertError(text, "integer value");
  return static_cast<int32_t>(*value);
}

std::optional<double> TryStrToFloat(std::string_view text) { return ParseFloat<double>(text); }

double StrToFloat(std::string_view text) {
  std::optional<double> value = TryStrToFloat(text);
  if (!value) ConvertError(text, "floating point value");
  return *value;
}

// The amount is read at extended precision and rounded half away from zero to 1/10000.
std::optional<int64_t> TryStrToCurr(std::string_view text) {
  std::optional<long double> value = ParseFloat<long double>(text);
  if (!value) return std::nullopt;
  long double units = std::roundl(*value * codec::kCurrencyUnits);
  constexpr long double kLimit = 9223372036854775807.0L;
  // Tested before the cast, because converting a floating value outside the integer's range is
  // undefined.
  if (units > kLimit || units < -kLimit - 1) return std::nullopt;
  return static_cast<int64_t>(units);
}

int64_t StrToCurr(std::string_view text) {
  std::optional<int64_t> value = TryStrToCurr(text);
  if (!value) ConvertError(text, "floating point value");
  return *value;
}

std::optional<int32_t> TryStrToDate(std::string_view text) {
  TScanner scan{text};
  int32_t day = 0;
  // The date must be all there is: trailing blanks are allowed, any other remaining text is not.
  if (!ScanDate(scan, day) || !ScanEnd(scan)) return std::nullopt;
  return day;
}

int32_t StrToDate(std::string_view text) {
  std::optional<int32_t> value = TryStrToDate(text);
  if (!value) ConvertError(text, "date");
  return *value;
}

std::optional<int32_t> TryStrToTime(std::string_view text) {
  TScanner scan{text};
  int32_t ms = 0;
  if (!ScanTime(scan, ms) || !ScanEnd(scan)) return std::nullopt;
  return ms;
}

int32_t StrToTime(std::string_view text) {
  std::optional<int32_t> value = TryStrToTime(text);
  if (!value) ConvertError(text, "time");
  return *value;
}

// A date, optionally followed by a time; or a time alone (on 30 December 1899).
std::optional<double> TryStrToDateTime(std::string_view text) {
  TScanner scan{text};
  int32_t day = 0, ms = 0;
  if (ScanDate(scan, day)) {
    // ScanEnd comes first so that a date alone is complete, with ms still 0. If the rest is no
    // time either, the whole text is tried again from its start as a time alone.
    if (ScanEnd(scan) || (ScanTime(scan, ms) && ScanEnd(scan))) {
      return static_cast<double>(day) * codec::kMsPerDay + ms;
    }
  }
  std::optional<int32_t> time = TryStrToTime(text);
  if (!time) return std::nullopt;
  return static_cast<double>(codec::kDelphiEpochDay) * codec::kMsPerDay + *time;
}

double StrToDateTime(std::string_view text) {
  std::optional<double> value = TryStrToDateTime(text);
  if (!value) ConvertError(text, "date and time");
  return *value;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

// Fixed notation while the integer digits fit the 15 digits of precision and the value is at
// least 0.00001, else scientific ("1.5E-7", "1E20"); trailing zeros are dropped.
std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Covers negative zero as well, which would otherwise be written with a sign.
  if (value == 0) return "0";
  char buffer[64];
  // One digit before the point and 14 after it give 15 significant digits. Rounding happens here,
  // before the notation is chosen, so 999999999999999.9 becomes 1E15.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                              std::chars_format::scientific, 14);
  std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  size_t e = text.find('e');
  // Joins the digits around the point. 1234.5 arrives as "1.23450000000000e+03", which leaves the
  // digits "12345" once the zeros are dropped, and the exponent 3; the first four digits then form
  // the integer part.
  std::string digits = std::string(1, text[0]) + std::string(text.substr(2, e - 2));
  int exponent = 0;
  // The plus sign is skipped because std::from_chars does not accept it; a minus sign is left for
  // it to read.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const char decimal = CurrentFormats().DecimalSeparator;
  std::string out = negative ? "-" : "";
  if (exponent < 15 && exponent >= -5) {
    if (exponent < 0) {
      out += "0";
      out += decimal;
      // 0.00015 has the digits "15" and the exponent -4, so three zeros follow the separator.
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      // Puts back the zeros dropped above when they belong to the integer part: 1000000 is down to
      // "1" here and needs seven digits.
      if (digits.size() < static_cast<size_t>(exponent) + 1) digits.resize(exponent + 1, '0');
      out += digits.substr(0, exponent + 1);
      if (digits.size() > static_cast<size_t>(exponent) + 1) {
        out += decimal;
        out += digits.substr(exponent + 1);
      }
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += decimal;
    out += digits.substr(1);
  }
  return out + "E" + std::to_string(exponent);
}

std::string CurrToStr(int64_t amount) {
  bool negative = amount < 0;
  // Taken as unsigned, so the lowest int64 value has a magnitude too. The sign is written
  // separately, which keeps it for amounts between -1 and 0.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / codec::kCurrencyUnits);
  // Padding to four places keeps the zeros after the separator: 10050 units are 1 and "0050",
  // written as 1.005.
  std::string fraction = Padded(static_cast<int>(magnitude % codec::kCurrencyUnits), 4);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) {
    out += CurrentFormats().DecimalSeparator;
    out += fraction;
  }
  return out;
}

std::string FormatDateTime(std::string_view pattern, int32_t day, int32_t ms) {
  // Both checks must come before any formatting, since AppendField relies on a valid day.
  CheckDay(day);
  CheckTime(ms);
  std::string out;
  AppendFormatted(out, pattern, day, ms, 0);
  return out;
}

std::string DateToStr(int32_t day) {
  return FormatDateTime(CurrentFormats().ShortDateFormat, day, 0);
}

std::string TimeToStr(int32_t ms) {
  // The fixed day only satisfies the day check; it shows up in the text only if the installed time
  // pattern contains date letters.
  return FormatDateTime(CurrentFormats().LongTimeFormat, codec::kDelphiEpochDay, ms);
}

std::string DateTimeToStr(double ms) {
  std::optional<codec::TDayAndTime> split = codec::SplitDateTime(ms);
  if (!split) throw platform::EConvertError("Invalid argument to date encode");
  return FormatDateTime("c", split->DayNumber, split->Ms);
}

int32_t CurrentDay() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0, hence the two corrections.
  return *codec::DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

int32_t CurrentTimeOfDay() {
  timespec now{};
  // Reads the clock with its fraction of a second, which std::time does not deliver, for the
  // milliseconds added at the end.
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  int second = std::min(local.tm_sec, 59);  // a leap second stays within the day
  return ((local.tm_hour * 60 + local.tm_min) * 60 + second) * 1000 +
         static_cast<int32_t>(now.tv_nsec / 1000000);
}

}  // namespace tarn
