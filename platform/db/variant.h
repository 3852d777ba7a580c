// Variant: a value of one of the framework's value kinds, or null. Fields hand out and take
// their values as variants (AsVariant), so that values can be copied between fields of any
// kind. The conversions between kinds follow the platform's rules; a conversion that has no
// meaning (null to a number, a text that is no number) raises EVariantError.
//
// Values:
//  - currency: a 64-bit count of 1/10000 units (Currency);
//  - date and time: TDateTime, days since 30 December 1899, the fraction the time of day
//    (for negative values the fraction still counts forward from midnight of the day);
//  - byte string: any bytes, also the value of a BLOB.
#pragma once

#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

namespace platform {

using TDateTime = double;

struct Currency {
  std::int64_t scaled = 0;  // the amount times 10000

  static constexpr std::int64_t kScale = 10000;
  // Rounds to the nearest 1/10000, halves away from zero. Raises EVariantError when the
  // amount does not fit.
  static Currency FromDouble(double amount);
  double ToDouble() const { return static_cast<double>(scaled) / kScale; }
  friend auto operator<=>(const Currency&, const Currency&) = default;
};

class EVariantError : public std::runtime_error {
 public:
  explicit EVariantError(const std::string& message) : std::runtime_error(message) {}
};

enum TVarType {
  varNull,
  varBoolean,
  varInteger,
  varInt64,
  varDouble,
  varCurrency,
  varDate,
  varString
};

class Variant {
 public:
  Variant() = default;  // null
  Variant(bool value) : value_(value) {}
  Variant(std::int32_t value) : value_(value) {}
  Variant(std::int64_t value) : value_(value) {}
  Variant(double value) : value_(value) {}
  Variant(Currency value) : value_(value) {}
  Variant(std::string value) : value_(std::move(value)) {}
  Variant(const char* value) : value_(std::string(value)) {}
  static Variant FromDateTime(TDateTime value);

  TVarType VarType() const { return static_cast<TVarType>(value_.index()); }
  bool IsNull() const { return VarType() == varNull; }

  bool AsBoolean() const;
  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  double AsFloat() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;

  // Same kind and same value; a null equals only a null.
  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  struct DateValue {
    TDateTime days;
    friend bool operator==(const DateValue&, const DateValue&) = default;
  };
  std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, Currency, DateValue,
               std::string>
      value_;

  [[noreturn]] void CastError(TVarType target) const;
};

const char* VarTypeName(TVarType type);

// Text forms shared by variants and fields. Numbers use "." as decimal point; dates are
// written "yyyy-mm-dd", times "hh:nn:ss" (with ".zzz" when there are milliseconds), and a
// date and time as both, the time left out at midnight.
std::string FloatToStr(double value);
std::string CurrToStr(Currency value);
std::string DateTimeToStr(TDateTime value);
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
// Each returns false when text is no value of its kind; blanks around the text are ignored.
bool TryStrToInt64(std::string_view text, std::int64_t& value);
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToCurr(std::string_view text, Currency& value);
bool TryStrToDateTime(std::string_view text, TDateTime& value);

// Calendar helpers: a date's day number counts 1 January of the year 1 as day 1.
inline constexpr std::int32_t kDateDelta = 693594;  // day number of 30 December 1899
inline constexpr std::int32_t kMSecsPerDay = 86400000;
struct TTimeStamp {
  std::int32_t date = 0;  // day number
  std::int32_t time = 0;  // milliseconds since midnight
};
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(TTimeStamp stamp);

}  // namespace platform
