// The engine's value encodings, as pure functions without locale:
//  - BCD (field type 8): a signed 64-bit integer whose decimal digits are the amount rounded
//    half away from zero to min(d, 4) places, written with exactly d fraction digits, followed
//    by one digit equal to d (d = FieldDecimals, 0 .. 9). 12.5 with d = 2 is 12502;
//  - day numbers: 1 January of the year 1 is day 1, 30 December 1899 is day 693594
//    (proleptic Gregorian calendar);
//  - times: milliseconds since midnight;
//  - date-times: day number x 86400000 + milliseconds, as a double;
//  - the platform's date-time doubles: days since 30 December 1899, fraction = time of day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarn::codec {

constexpr int kMaxBCDDecimals = 9;
constexpr int kBCDKeptDecimals = 4;        // a currency amount has four decimals
constexpr int64_t kCurrencyUnits = 10000;  // currency amounts are counted in 1/10000
constexpr int32_t kMsPerDay = 86400000;
constexpr int32_t kDelphiEpochDay = 693594;  // 30 December 1899
constexpr int32_t kLastDay = 3652059;        // 31 December 9999

// BCD of a currency amount (units of 1/10000). Nothing when decimals > 9 or the result does not
// fit 64 bits.
std::optional<int64_t> EncodeBCDFromCurrency(int64_t amount, int decimals);
// BCD of a double: first rounded to a currency amount (four places, half away from zero), then
// encoded. Nothing for a value that is not finite or too large.
std::optional<int64_t> EncodeBCDFromDouble(double value, int decimals);

// A stored BCD value taken apart: |value| = Digits / 10^Decimals.
struct TBCDParts {
  bool Negative = false;
  uint64_t Digits = 0;
  int Decimals = 0;  // the trailing digit of the stored integer
};
TBCDParts SplitBCD(int64_t stored);

// The decimal text of a stored BCD value with exactly `outputDecimals` (0 or more) fraction
// digits: padded with zeros, or rounded half away from zero when the stored value has more.
std::string BCDToText(int64_t stored, int outputDecimals);
// The decimal text with the value's own number of fraction digits.
std::string BCDToText(int64_t stored);
double BCDToDouble(int64_t stored);

struct TCalendarDay {
  int Year = 0;
  int Month = 0;
  int Day = 0;
};
bool IsLeapYear(int year);
// Nothing for a date outside 1 January 1 .. 31 December 9999 or an invalid month or day.
std::optional<int32_t> DayNumberOf(int year, int month, int day);
// Nothing for a day number outside 1 .. kLastDay.
std::optional<TCalendarDay> CalendarDayOf(int32_t dayNumber);

struct TClockTime {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};
// Nothing outside 00:00:00.000 .. 23:59:59.999.
std::optional<int32_t> TimeMsOf(int hour, int minute, int second, int millisecond);
// Nothing for a value outside 0 .. kMsPerDay - 1.
std::optional<TClockTime> ClockTimeOf(int32_t ms);

double DateTimeOf(int32_t dayNumber, int32_t ms);
// Splits an engine date-time into day number and milliseconds; nothing when the value is not
// finite, negative or beyond the last day.
struct TDayAndTime {
  int32_t DayNumber = 0;
  int32_t Ms = 0;
};
std::optional<TDayAndTime> SplitDateTime(double engineDateTime);

// Between the platform's "days since 30 December 1899" doubles and the engine's date-time.
// The time of day is rounded to the millisecond; for negative platform values (before 1900)
// the fraction is the time of day after the day's midnight, as the platform counts it.
double EngineDateTimeFromDelphi(double delphiDateTime);
double DelphiFromEngineDateTime(double engineDateTime);

}  // namespace tarn::codec
