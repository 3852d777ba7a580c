// The text conversions of numbers, dates and times under the installed format settings
// (CurrentFormats()). They are written here rather than taken from the C library so that a
// text converts to the same value on every machine, whatever the process's C locale and time
// zone: only the installed TEngineFormats decide separators, patterns and names.
//
// Values use the engine's encodings (value_codec.h): a date is a day number, a time is
// milliseconds since midnight, a date and time is day number x 86400000 + milliseconds, as a
// double. A currency amount is a 64-bit integer in units of 1/10000.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/base/value_codec.h"

namespace platform {

// The platform's conversion error: a text that is no valid value of the asked type.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace platform

namespace tarn {

// 0 = Sunday .. 6 = Saturday. REQUIRES: day >= 1.
int DayOfWeek(int32_t day);

// Text to value: each raises platform::EConvertError ("'" text "' is not a valid ...") for a
// text it does not accept; the Try forms give nothing instead.
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
double StrToFloat(std::string_view text);
int64_t StrToCurr(std::string_view text);
int32_t StrToDate(std::string_view text);
int32_t StrToTime(std::string_view text);
double StrToDateTime(std::string_view text);

std::optional<int64_t> TryStrToInt64(std::string_view text);
std::optional<double> TryStrToFloat(std::string_view text);
std::optional<int64_t> TryStrToCurr(std::string_view text);
std::optional<int32_t> TryStrToDate(std::string_view text);
std::optional<int32_t> TryStrToTime(std::string_view text);
std::optional<double> TryStrToDateTime(std::string_view text);

// Value to text. Dates and times outside the calendar (a day outside 1 .. codec::kLastDay, a
// time outside one day) raise platform::EConvertError.
std::string IntToStr(int64_t value);
std::string FloatToStr(double value);  // up to 15 significant digits, shortest form
std::string CurrToStr(int64_t amount);
std::string DateToStr(int32_t day);     // ShortDateFormat
std::string TimeToStr(int32_t ms);      // LongTimeFormat
std::string DateTimeToStr(double ms);   // ShortDateFormat, then LongTimeFormat unless midnight

// Formats a date and time by a pattern: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes
// right after an hour), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p ampm, "/" the
// date separator, ":" the time separator, quoted text; letters are not case-sensitive.
std::string FormatDateTime(std::string_view pattern, int32_t day, int32_t ms);

// The current local date and time, for the DATE, TIME and NOW keywords of default values.
int32_t CurrentDay();
int32_t CurrentTimeOfDay();

}  // namespace tarn
