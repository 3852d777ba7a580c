/*
 * Converts values between the forms a Variant can hold and to and from text, on top of small
 * calendar and number parsers. Each As method switches on the held type: it returns that value,
 * parses a string with a TryStrTo function, or goes through a wider form such as AsFloat or
 * AsInt64. The TryStrTo functions report unusable text by returning false, and the As methods turn
 * that into an EVariantError through CastError. Dates pass through TTimeStamp, a day number plus
 * milliseconds since midnight, so printing and parsing share one rounding rule.
 */
#include "platform/db/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/db/component.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"

namespace platform {
namespace {

constexpr std::int32_t kUnixDayNumber = 719163;  // day number of 1 January 1970

// Strips blanks only; a tab or line end stays and makes the number and date parsers refuse the
// text.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  // The adjustment makes the division round down for negative years too, which keeps yoe within
  // 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // 1 March is day 0. For 1 January m + 9 is 10, giving 1532 / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era is 4, yoe 369 and doe 135080; 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras of 146097 days.
// Day 0 becomes 719468, so era is 4, doe 135080, yoe 369, doy 306 and mp 10, which gives 1 January
// 1970.
CivilDate CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the right year even on
  // the last day of a leap year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they get the next calendar year.
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// REQUIRES: m is 1..12, since it indexes the table; ParseDate tests the month first.
unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Succeeds only when the whole text is one number that fits T. On failure value may already be
// changed: "12x" stores 12 and returns false.
template <class T>
bool ParseNumber(std::string_view text, T& value) {
  // from_chars takes a leading minus but no plus, so the plus is removed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// "yyyy-mm-dd" into a day number.
bool ParseDate(std::string_view text, std::int32_t& dayNumber) {
  int y = 0;
  int m = 0;
  int d = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!ParseNumber(text.substr(0, 4), y) || !ParseNumber(text.substr(5, 2), m) ||
      !ParseNumber(text.substr(8, 2), d)) {
    return false;
  }
  // The order matters: the month must be known to be 1..12 before DaysInMonth is called.
  // 2001-02-29 is refused here.
  if (y < 1 || m < 1 || m > 12 || d < 1 || static_cast<unsigned>(d) > DaysInMonth(y, m)) {
    return false;
  }
  // Day 1 is 0001-01-01: -719162 + 719163. Four-digit years keep the sum well inside 32 bits.
  dayNumber = static_cast<std::int32_t>(DaysFromCivil(y, m, d) + kUnixDayNumber);
  return true;
}

// "hh:nn[:ss[.zzz]]" into milliseconds since midnight.
bool ParseTime(std::string_view text, std::int32_t& msecs) {
  int h = 0;
  int n = 0;
  int s = 0;
  int z = 0;
  if (text.size() < 5 || text[2] != ':') return false;
  if (!ParseNumber(text.substr(0, 2), h) || !ParseNumber(text.substr(3, 2), n)) return false;
  std::string_view rest = text.substr(5);
  if (!rest.empty()) {
    if (rest.size() < 3 || rest[0] != ':' || !ParseNumber(rest.substr(1, 2), s)) return false;
    rest.remove_prefix(3);
    if (!rest.empty()) {
      // A fraction must have exactly three digits, so ".5" is refused rather than read as 5
      // milliseconds.
      if (rest.size() != 4 || rest[0] != '.' || !ParseNumber(rest.substr(1), z)) return false;
    }
  }
  // ParseNumber accepts a minus sign, hence the tests below zero. 24:00 and a 60th second are
  // refused, so msecs stays below one day.
  if (h > 23 || n > 59 || s > 59 || h < 0 || n < 0 || s < 0 || z < 0) return false;
  // 12:30:15.250 gives 45015 seconds, then 45015250.
  msecs = ((h * 60 + n) * 60 + s) * 1000 + z;
  return true;
}

}  // namespace

// Rounds to the nearest currency unit, halves away from zero, and throws EVariantError for an
// amount that does not fit.
Currency Currency::FromDouble(double amount) {
  const double scaled = std::round(amount * kScale);
  // The bound is the largest double below 2^63, so the cast cannot overflow. The negated test also
  // catches NaN, which fails every comparison.
  if (!(std::fabs(scaled) < 9.2233720368547748e18)) {
    throw EVariantError(FormatMessage(SInvalidFloatValue, {FloatToStr(amount)}));
  }
  return Currency{static_cast<std::int64_t>(scaled)};
}

// The whole part of value picks the day and the size of the fraction is the time, which runs
// forward even before day 0: -1.25 is 06:00 on day -1.
TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  const double day = std::trunc(value);
  auto msecs = static_cast<std::int32_t>(std::round(std::fabs(value - day) * kMSecsPerDay));
  std::int32_t date = kDateDelta + static_cast<std::int32_t>(day);
  if (msecs >= kMSecsPerDay) {  // rounding reached the next midnight
    msecs -= kMSecsPerDay;
    date += value < 0 ? -1 : 1;
  }
  return {date, msecs};
}

TDateTime TimeStampToDateTime(TTimeStamp stamp) {
  const double days = stamp.date - kDateDelta;
  const double fraction = static_cast<double>(stamp.time) / kMSecsPerDay;
  // Below day 0 the time is subtracted, to match DateTimeToTimeStamp: day -1 at 06:00 gives -1.25.
  return days < 0 ? days - fraction : days + fraction;
}

std::string FloatToStr(double value) {
  // Fifteen significant digits hide binary noise, so 0.1 + 0.2 prints as 0.3; the longest result,
  // with sign and exponent, fits the buffer.
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

std::string CurrToStr(Currency value) {
  const bool negative = value.scaled < 0;
  // Work on the unsigned magnitude: the lowest amount has no positive counterpart.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value.scaled)
                                           : static_cast<std::uint64_t>(value.scaled);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / Currency::kScale);
  // Adding kScale and dropping the first digit keeps leading zeros: a scaled value of 500 gives
  // "10500", then "0500", and the amount prints as 0.05.
  std::string fraction = std::to_string(magnitude % Currency::kScale + Currency::kScale).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

std::string DateToStr(TDateTime value) {
  // Takes the day from the rounded time stamp, as TimeToStr does for the time, so both agree when
  // a value rounds up to midnight.
  const CivilDate date = CivilFromDays(DateTimeToTimeStamp(value).date - kUnixDayNumber);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(date.year),
                date.month, date.day);
  return text;
}

std::string TimeToStr(TDateTime value) {
  const std::int32_t msecs = DateTimeToTimeStamp(value).time;
  char text[32];
  const int seconds = msecs / 1000;
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  std::string result = text;
  // Milliseconds appear only when not 0, with the three digits ParseTime demands.
  if (msecs % 1000 != 0) {
    std::snprintf(text, sizeof text, ".%03d", msecs % 1000);
    result += text;
  }
  return result;
}

std::string DateTimeToStr(TDateTime value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  // Midnight is left out; TryStrToDateTime reads a date alone as midnight, so nothing is lost.
  return stamp.time == 0 ? DateToStr(value) : DateToStr(value) + " " + TimeToStr(value);
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
  return ParseNumber(Trim(text), value);
}

bool TryStrToFloat(std::string_view text, double& value) {
  text = Trim(text);
  if (!ParseNumber(text, value)) return false;
  // from_chars also accepts "inf" and "nan", which are refused here.
  return std::isfinite(value);
}

// Reads short plain decimals digit by digit to avoid binary rounding, and sends other forms
// through TryStrToFloat. value is set only on success.
bool TryStrToCurr(std::string_view text, Currency& value) {
  text = Trim(text);
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative || (!digits.empty() && digits.front() == '+')) digits.remove_prefix(1);
  const std::size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  const auto allDigits = [](std::string_view part) {
    return part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Plain decimals of at most four places convert exactly; anything else (exponents,
  // more places) goes through a double and is rounded.
  if (!(allDigits(whole) && allDigits(fraction) && fraction.size() <= 4 &&
        !(whole.empty() && fraction.empty()) && whole.size() <= 15)) {
    double amount = 0;
    if (!TryStrToFloat(text, amount)) return false;
    try {
      value = Currency::FromDouble(amount);
    } catch (const EVariantError&) {
      // An amount out of range is reported as unreadable text, in keeping with the other TryStrTo
      // functions.
      return false;
    }
    return true;
  }
  // At most 19 digits: the magnitude fits 64 unsigned bits.
  std::uint64_t magnitude = 0;
  for (char c : whole) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  // Always appends four digits, filling with zeros: "12.5" goes from 12 to 125000.
  for (std::size_t i = 0; i < 4; ++i) {
    magnitude =
        magnitude * 10 + (i < fraction.size() ? static_cast<std::uint64_t>(fraction[i] - '0') : 0);
  }
  // A negative amount may be one unit larger in size, since the lowest 64-bit value has no
  // positive counterpart.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) return false;
  value = Currency{negative ? static_cast<std::int64_t>(0 - magnitude)
                            : static_cast<std::int64_t>(magnitude)};
  return true;
}

// Accepts a date, a time, or both separated by blanks. A time alone falls on day 0, so "06:00"
// gives 0.25; value is untouched on failure.
bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  text = Trim(text);
  std::int32_t date = kDateDelta;
  std::int32_t time = 0;
  const std::size_t blank = text.find(' ');
  if (blank != std::string_view::npos) {
    if (!ParseDate(text.substr(0, blank), date) || !ParseTime(Trim(text.substr(blank)), time)) {
      return false;
    }
  } else if (text.find(':') != std::string_view::npos) {
    if (!ParseTime(text, time)) return false;
  } else if (!ParseDate(text, date)) {
    return false;
  }
  value = TimeStampToDateTime({date, time});
  return true;
}

const char* VarTypeName(TVarType type) {
  // Indexed by the type itself, so the names must stay in the order of TVarType.
  static constexpr const char* kNames[] = {"Null",   "Boolean",  "Integer", "Int64",
                                           "Double", "Currency", "Date",    "String"};
  return kNames[type];
}

Variant Variant::FromDateTime(TDateTime value) {
  Variant result;
  // The DateValue wrapper keeps a date distinct from a plain double, though both hold a
  // floating-point number.
  result.value_ = DateValue{value};
  return result;
}

// Must never return: callers have no return or break after it and would fall into the next case.
void Variant::CastError(TVarType target) const {
  throw EVariantError(
      FormatMessage(SInvalidVarCast, {VarTypeName(VarType()), VarTypeName(target)}));
}

bool Variant::AsBoolean() const {
  switch (VarType()) {
    case varBoolean:
      return std::get<bool>(value_);
    case varString: {
      const std::string& text = std::get<std::string>(value_);
      if (SameText(text, "True")) return true;
      if (SameText(text, "False")) return false;
      double number = 0;
      // Numeric text counts as well: "0" is false and "2" is true.
      if (TryStrToFloat(text, number)) return number != 0;
      CastError(varBoolean);
    }
    case varNull:
      CastError(varBoolean);
    default:
      return AsFloat() != 0;
  }
}

std::int64_t Variant::AsInt64() const {
  switch (VarType()) {
    case varBoolean:
      return std::get<bool>(value_) ? -1 : 0;  // the platform's True is -1
    case varInteger:
      return std::get<std::int32_t>(value_);
    case varInt64:
      return std::get<std::int64_t>(value_);
    case varCurrency: {
      const std::int64_t scaled = std::get<Currency>(value_).scaled;
      // Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives
      // 4.
      return static_cast<std::int64_t>(
          std::nearbyint(static_cast<double>(scaled) / Currency::kScale));
    }
    case varString: {
      std::int64_t number = 0;
      // Whole numbers are tried first because a double cannot hold all of them: 9007199254740993
      // would lose its last digit.
      if (TryStrToInt64(std::get<std::string>(value_), number)) return number;
      double real = 0;
      if (TryStrToFloat(std::get<std::string>(value_), real) && std::fabs(real) < 9.2e18) {
        return static_cast<std::int64_t>(std::nearbyint(real));
      }
      CastError(varInt64);
    }
    case varNull:
      CastError(varInt64);
    default: {
      const double real = AsFloat();
      // Keeps the cast below within 64 bits; the negated test refuses NaN too.
      if (!(std::fabs(real) < 9.2e18)) CastError(varInt64);
      return static_cast<std::int64_t>(std::nearbyint(real));  // halves to even
    }
  }
}

// Narrows AsInt64 with a range check. Only the range failure names Integer as the target; a value
// AsInt64 itself refuses is reported as Int64.
std::int32_t Variant::AsInteger() const {
  const std::int64_t value = AsInt64();
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    CastError(varInteger);
  }
  return static_cast<std::int32_t>(value);
}

double Variant::AsFloat() const {
  switch (VarType()) {
    case varBoolean:
      // Matches AsInt64, where True is -1 as well.
      return std::get<bool>(value_) ? -1 : 0;
    case varInteger:
      return std::get<std::int32_t>(value_);
    case varInt64:
      return static_cast<double>(std::get<std::int64_t>(value_));
    case varDouble:
      return std::get<double>(value_);
    case varCurrency:
      return std::get<Currency>(value_).ToDouble();
    case varDate:
      return std::get<DateValue>(value_).days;
    case varString: {
      double number = 0;
      if (TryStrToFloat(std::get<std::string>(value_), number)) return number;
      CastError(varDouble);
    }
    case varNull:
      break;
  }
  CastError(varDouble);
}

Currency Variant::AsCurrency() const {
  switch (VarType()) {
    case varCurrency:
      return std::get<Currency>(value_);
    case varString: {
      Currency amount;
      // Parsed straight from the text, not through AsFloat, so short decimals stay exact.
      if (TryStrToCurr(std::get<std::string>(value_), amount)) return amount;
      CastError(varCurrency);
    }
    case varNull:
      CastError(varCurrency);
    default: {
      try {
        return Currency::FromDouble(AsFloat());
      } catch (const EVariantError&) {
        // Replaces the error of FromDouble with one that names the source and target types.
        CastError(varCurrency);
      }
    }
  }
}

TDateTime Variant::AsDateTime() const {
  switch (VarType()) {
    case varDate:
      return std::get<DateValue>(value_).days;
    case varString: {
      TDateTime value = 0;
      if (TryStrToDateTime(std::get<std::string>(value_), value)) return value;
      CastError(varDate);
    }
    case varNull:
    case varBoolean:
      CastError(varDate);
    default:
      // Numbers are taken as a count of days, the fraction being the time.
      return AsFloat();
  }
}

// The one conversion here that accepts Null, which reads as empty text.
std::string Variant::AsString() const {
  switch (VarType()) {
    case varNull:
      return "";
    case varBoolean:
      return std::get<bool>(value_) ? "True" : "False";
    case varInteger:
      return std::to_string(std::get<std::int32_t>(value_));
    case varInt64:
      return std::to_string(std::get<std::int64_t>(value_));
    case varDouble:
      return FloatToStr(std::get<double>(value_));
    case varCurrency:
      return CurrToStr(std::get<Currency>(value_));
    case varDate:
      return DateTimeToStr(std::get<DateValue>(value_).days);
    case varString:
      break;
  }
  return std::get<std::string>(value_);
}

}  // namespace platform
