/*
 * Packs amounts into BCD integers and unpacks them, and moves dates and times between calendar
 * parts, day numbers, milliseconds and date-time doubles. Encoding rounds to at most four places
 * and appends the decimals digit; SplitBCD undoes the packing for the text and double forms. Sign
 * and magnitude are handled apart, so halves round away from zero on both sides. The functions
 * share no state, and those that return an optional answer out-of-range input with nothing.
 */
#include "engine/base/value_codec.h"

#include <cmath>
#include <limits>

namespace tarn::codec {

namespace {

// REQUIRES: n <= 19, the largest power that fits 64 bits; zero gives 1.
constexpr uint64_t PowerOf10(int n) {
  uint64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Negated as unsigned, because the magnitude of INT64_MIN, 2^63, has no int64_t form.
uint64_t Magnitude(int64_t v) {
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Days before 1 January of `year` counted from 1 January of the year 1.
int32_t DaysBeforeYear(int year) {
  int y = year - 1;
  // For 1900 this is 693135 + 474 - 18 + 4 = 693595, so 1 January 1900 is day 693596.
  return y * 365 + y / 4 - y / 100 + y / 400;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<int64_t> EncodeBCDFromCurrency(int64_t amount, int decimals) {
  if (decimals < 0 || decimals > kMaxBCDDecimals) return std::nullopt;
  int kept = decimals < kBCDKeptDecimals ? decimals : kBCDKeptDecimals;
  uint64_t divisor = PowerOf10(kBCDKeptDecimals - kept);
  // Adding half the divisor rounds the magnitude half up: 12.5 with two decimals is (125000 + 50)
  // / 100 = 1250, then 12502. The 128 bits are needed because nine decimals multiply by 10^6
  // before the range check.
  unsigned __int128 scaled = (static_cast<unsigned __int128>(Magnitude(amount)) + divisor / 2) / divisor;
  scaled = scaled * PowerOf10(decimals - kept) * 10 + static_cast<unsigned>(decimals);
  if (scaled > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max())) {
    return std::nullopt;
  }
  auto stored = static_cast<int64_t>(scaled);
  // A value that rounds to zero has no sign: it is stored as the plain decimals digit.
  return amount < 0 && stored != decimals ? -stored : stored;
}

std::optional<int64_t> EncodeBCDFromDouble(double value, int decimals) {
  double units = std::round(value * static_cast<double>(kCurrencyUnits));
  // The bound lies just under 2^63, so the cast below is defined; infinity and NaN stop here too.
  if (!std::isfinite(units) || std::fabs(units) >= 9.2e18) return std::nullopt;
  return EncodeBCDFromCurrency(static_cast<int64_t>(units), decimals);
}

TBCDParts SplitBCD(int64_t stored) {
  uint64_t magnitude = Magnitude(stored);
  return {stored < 0, magnitude / 10, static_cast<int>(magnitude % 10)};
}

std::string BCDToText(int64_t stored, int outputDecimals) {
  outputDecimals = outputDecimals < 0 ? 0 : outputDecimals;
  TBCDParts parts = SplitBCD(stored);
  uint64_t digits = parts.Digits;
  int decimals = parts.Decimals;
  if (outputDecimals < decimals) {
    uint64_t divisor = PowerOf10(decimals - outputDecimals);
    // 12502 asked for no decimals: 1250 / 100 is 12, and the rest of 50 reaches the half, giving
    // 13.
    digits = digits / divisor + (digits % divisor >= (divisor + 1) / 2 ? 1 : 0);
    decimals = outputDecimals;
  }
  std::string text = std::to_string(digits);
  // Digits 5 with two decimals become "005", so that the point has a digit before it: "0.05".
  if (text.size() < static_cast<size_t>(decimals) + 1) {
    text.insert(0, static_cast<size_t>(decimals) + 1 - text.size(), '0');
  }
  if (decimals > 0) text.insert(text.size() - static_cast<size_t>(decimals), 1, '.');
  if (outputDecimals > decimals) {
    if (decimals == 0) text += '.';
    text.append(static_cast<size_t>(outputDecimals - decimals), '0');
  }
  if (parts.Negative) text.insert(0, 1, '-');
  return text;
}

std::string BCDToText(int64_t stored) { return BCDToText(stored, SplitBCD(stored).Decimals); }

double BCDToDouble(int64_t stored) {
  TBCDParts parts = SplitBCD(stored);
  double value = static_cast<double>(parts.Digits) / static_cast<double>(PowerOf10(parts.Decimals));
  return parts.Negative ? -value : value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::optional<int32_t> DayNumberOf(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  int32_t number = DaysBeforeYear(year) + day;
  for (int m = 1; m < month; ++m) number += DaysInMonth(year, m);
  return number;
}

std::optional<TCalendarDay> CalendarDayOf(int32_t dayNumber) {
  if (dayNumber < 1 || dayNumber > kLastDay) return std::nullopt;
  // The year estimate is at most one too high; step back when the day lies before it.
  int year = static_cast<int>(static_cast<int64_t>(dayNumber) * 400 / 146097) + 1;
  while (DaysBeforeYear(year) >= dayNumber) --year;
  while (DaysBeforeYear(year + 1) < dayNumber) ++year;
  // Day 693594 falls in 1899: 693594 - 693230 leaves 364, and taking off eleven months (334 days)
  // leaves 30 December.
  int32_t rest = dayNumber - DaysBeforeYear(year);
  int month = 1;
  while (rest > DaysInMonth(year, month)) rest -= DaysInMonth(year, month++);
  return TCalendarDay{year, month, static_cast<int>(rest)};
}

std::optional<int32_t> TimeMsOf(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    return std::nullopt;
  }
  return ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
}

std::optional<TClockTime> ClockTimeOf(int32_t ms) {
  if (ms < 0 || ms >= kMsPerDay) return std::nullopt;
  return TClockTime{ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
}

double DateTimeOf(int32_t dayNumber, int32_t ms) {
  return static_cast<double>(dayNumber) * kMsPerDay + ms;
}

std::optional<TDayAndTime> SplitDateTime(double engineDateTime) {
  // Day 0 passes this check although it is no calendar day; a caller that needs a date must still
  // test DayNumber.
  if (!std::isfinite(engineDateTime) || engineDateTime < 0 ||
      engineDateTime >= (static_cast<double>(kLastDay) + 1) * kMsPerDay) {
    return std::nullopt;
  }
  double days = std::floor(engineDateTime / kMsPerDay);
  double ms = std::floor(engineDateTime - days * kMsPerDay);
  return TDayAndTime{static_cast<int32_t>(days), static_cast<int32_t>(ms)};
}

double EngineDateTimeFromDelphi(double delphiDateTime) {
  // Truncated toward zero, not floored, because the fraction counts forward even on negative days:
  // -1.25 is day 693593 at 06:00, or 21600000 ms.
  double wholeDays = std::trunc(delphiDateTime);
  double ms = std::round(std::fabs(delphiDateTime - wholeDays) * kMsPerDay);
  return (wholeDays + kDelphiEpochDay) * kMsPerDay + ms;
}

double DelphiFromEngineDateTime(double engineDateTime) {
  double days = std::floor(engineDateTime / kMsPerDay);
  double fraction = (engineDateTime - days * kMsPerDay) / kMsPerDay;
  double wholeDays = days - kDelphiEpochDay;
  // Before the epoch day the fraction is subtracted, so day 693593 at 06:00 gives -1.25 again.
  return wholeDays < 0 ? wholeDays - fraction : wholeDays + fraction;
}

}  // namespace tarn::codec
