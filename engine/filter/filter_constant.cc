/*
 * Converts the value of a filter comparison into the type code and bytes of the field it is
 * compared with. ConvertConstant refuses unsupported fields and nulls, puts the source's text
 * formats in force and hands over to ConvertUnderFormats, which picks the conversion by field
 * type. Text goes through the text parsers, which work under those formats; other values go
 * through the Variant helpers and the framework's variant rules. Integers are range-checked at 64
 * bits before being narrowed, so a value that does not fit raises an error instead of wrapping.
 */
#include "engine/filter/filter_constant.h"

#include <cmath>
#include <limits>

#include "engine/base/byte_order.h"
#include "engine/base/text_conversions.h"
#include "engine/base/value_codec.h"
#include "engine/base/value_helpers.h"
#include "engine/filter/filter_messages.h"

namespace tarn {
namespace {

constexpr size_t kMaxStringConstant = 255;
// Slightly below 2^63 (about 9.223e18), so a double that passes the test can be cast to int64_t
// without overflow.
constexpr double kInt64Limit = 9.2e18;

[[noreturn]] void CannotConvert(const TExprValue& value, std::string_view kind) {
  throw platform::EConvertError("'" + ExprValueText(value) + "' is not a valid " +
                                std::string(kind));
}

// The framework's variant conversions of a value that did not arrive as text.
int64_t VariantAsInt64(const TExprValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return *i;
  if (const auto* b = std::get_if<bool>(&value)) return *b ? -1 : 0;
  // Stays 0 for a text or a null, so both must be dealt with earlier: AsInteger takes out text and
  // ConvertConstant refuses null.
  double real = 0;
  if (const auto* d = std::get_if<double>(&value)) real = *d;
  if (const auto* t = std::get_if<TExprDateTime>(&value)) real = t->Days;
  // Written as a negated less-than so that NaN, which fails every ordering test, is refused along
  // with infinities and oversized values.
  if (!(std::fabs(real) < kInt64Limit)) CannotConvert(value, "integer value");
  return static_cast<int64_t>(std::nearbyint(real));  // halves to even, as the platform rounds
}

// Text and null must not arrive here: the final std::get would throw std::bad_variant_access
// rather than a conversion error.
double VariantAsFloat(const TExprValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return static_cast<double>(*i);
  if (const auto* b = std::get_if<bool>(&value)) return *b ? -1 : 0;
  if (const auto* t = std::get_if<TExprDateTime>(&value)) return t->Days;
  return std::get<double>(value);
}

std::string VariantAsString(const TExprValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return IntToStr(*i);
  if (const auto* d = std::get_if<double>(&value)) return FloatToStr(*d);
  if (const auto* b = std::get_if<bool>(&value)) return std::string(*b ? STextTrue : STextFalse);
  return DateTimeToStr(codec::EngineDateTimeFromDelphi(std::get<TExprDateTime>(value).Days));
}

int64_t VariantAsCurrency(const TExprValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) {
    // The limits are divided instead of the value being multiplied, so the test itself cannot
    // overflow.
    if (*i > std::numeric_limits<int64_t>::max() / codec::kCurrencyUnits ||
        *i < std::numeric_limits<int64_t>::min() / codec::kCurrencyUnits) {
      FilterError(SExprRangeError);
    }
    return *i * codec::kCurrencyUnits;
  }
  // Doubles, date-times and booleans take this path: in units of 1/10000, 1.25 becomes 12500 and
  // true becomes -10000. std::round takes halves away from zero, unlike the rounding in
  // VariantAsInt64.
  double scaled = std::round(VariantAsFloat(value) * codec::kCurrencyUnits);
  if (!(std::fabs(scaled) < kInt64Limit)) FilterError(SExprRangeError);
  return static_cast<int64_t>(scaled);
}

// The engine's date-time of a value taken as the framework's days since 30 December 1899.
codec::TDayAndTime VariantAsDayAndTime(const TExprValue& value) {
  // Tested first because VariantAsFloat would turn a boolean into -1 or 0 days and let it pass as
  // a number.
  if (std::holds_alternative<bool>(value)) CannotConvert(value, "date and time");
  double days = VariantAsFloat(value);
  std::optional<codec::TDayAndTime> split;
  // NaN and infinities leave split empty, so they meet the same error as a day number below 1.
  if (std::isfinite(days)) split = codec::SplitDateTime(codec::EngineDateTimeFromDelphi(days));
  if (!split || split->DayNumber < 1) CannotConvert(value, "date and time");
  return *split;
}

bool TextAsBoolean(std::string_view text) {
  if (SameFieldName(text, STextTrue)) return true;
  if (SameFieldName(text, STextFalse)) return false;
  // Numbers are tried after the two words: "0" gives false and "2" gives true.
  if (std::optional<double> number = TryStrToFloat(text)) return *number != 0;
  return TextToBoolean(text);  // raises the conversion error for anything else
}

bool VariantAsBoolean(const TExprValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return TextAsBoolean(*text);
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  return VariantAsFloat(value) != 0;
}

int64_t AsInteger(const TExprValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return StrToInt(*text);
  return VariantAsInt64(value);
}

// Callers cast the result down to the field's width, which is sound only after this check: 70000
// for a Smallint raises an error, where a bare cast would store 4464.
int64_t CheckedInteger(const TExprValue& value, int64_t low, int64_t high) {
  int64_t number = AsInteger(value);
  if (number < low || number > high) FilterError(SExprRangeError);
  return number;
}

double AsFloat(const TExprValue& value, bool currency) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    // The currency flag affects text only, which is parsed to whole currency units and scaled
    // back; a double keeps all its digits.
    return currency ? static_cast<double>(StrToCurr(*text)) / codec::kCurrencyUnits
                    : StrToFloat(*text);
  }
  return VariantAsFloat(value);
}

int64_t AsCurrency(const TExprValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return StrToCurr(*text);
  return VariantAsCurrency(value);
}

int32_t AsDate(const TExprValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return StrToDate(*text);
  return VariantAsDayAndTime(value).DayNumber;
}

int32_t AsTime(const TExprValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return StrToTime(*text);
  return VariantAsDayAndTime(value).Ms;
}

double AsDateTime(const TExprValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return StrToDateTime(*text);
  // Splitting applies the same range checks as for dates and times, and the parts are then joined
  // on the engine's scale.
  codec::TDayAndTime dayAndTime = VariantAsDayAndTime(value);
  return codec::DateTimeOf(dayAndTime.DayNumber, dayAndTime.Ms);
}

TFilterConstant StringConstant(const TExprValue& value, const TFilterFieldSource& source) {
  const auto* text = std::get_if<std::string>(&value);
  std::string translated = source.Translate(text ? *text : VariantAsString(value));
  // Cut after translation, because the limit applies to the translated bytes. A longer text is
  // shortened silently, and the zero byte comes on top of the 255.
  if (translated.size() > kMaxStringConstant) translated.resize(kMaxStringConstant);
  TFilterConstant constant{kTypeString, {translated.begin(), translated.end()}};
  constant.Bytes.push_back(0);
  return constant;
}

TFilterConstant Fixed16(uint8_t type, uint16_t v) {
  TFilterConstant constant{type, std::vector<uint8_t>(2)};
  PutU16(constant.Bytes.data(), v);
  return constant;
}

TFilterConstant Fixed32(uint8_t type, uint32_t v) {
  TFilterConstant constant{type, std::vector<uint8_t>(4)};
  PutU32(constant.Bytes.data(), v);
  return constant;
}

TFilterConstant Fixed64(uint8_t type, uint64_t v) {
  TFilterConstant constant{type, std::vector<uint8_t>(8)};
  PutU64(constant.Bytes.data(), v);
  return constant;
}

uint64_t DoubleBits(double v) {
  uint8_t bytes[8];
  PutF64(bytes, v);
  return GetU64(bytes);
}

TFilterConstant ConvertUnderFormats(const TExprValue& value, const TFilterField& field,
                                    const TFilterFieldSource& source) {
  using T = TFilterFieldType;
  switch (field.Type) {
    case T::String: return StringConstant(value, source);
    case T::Smallint:
      return Fixed16(kTypeSmallint, static_cast<uint16_t>(CheckedInteger(value, -32768, 32767)));
    case T::Integer:
      return Fixed32(kTypeInteger,
                     static_cast<uint32_t>(CheckedInteger(value, std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max())));
    case T::Word: return Fixed16(kTypeWord, static_cast<uint16_t>(CheckedInteger(value, 0, 65535)));
    // True is stored as 1 although the evaluator's own truth values are -1; its IsTrue accepts
    // both.
    case T::Boolean: return Fixed16(kTypeBoolean, VariantAsBoolean(value) ? 1 : 0);
    case T::Float: return Fixed64(kTypeFloat, DoubleBits(AsFloat(value, false)));
    case T::Currency: return Fixed64(kTypeFloat, DoubleBits(AsFloat(value, true)));
    case T::BCD: {
      // The value passes through currency units first, so digits beyond those units are lost
      // before the field's decimals are applied.
      std::optional<int64_t> bcd = codec::EncodeBCDFromCurrency(AsCurrency(value), field.Decimals);
      if (!bcd) FilterError(SExprRangeError);
      return Fixed64(kTypeBCD, static_cast<uint64_t>(*bcd));
    }
    case T::Date: return Fixed32(kTypeDate, static_cast<uint32_t>(AsDate(value)));
    case T::Time: return Fixed32(kTypeTime, static_cast<uint32_t>(AsTime(value)));
    case T::DateTime: return Fixed64(kTypeDateTime, DoubleBits(AsDateTime(value)));
    case T::Unsupported: break;
  }
  FilterError(SExprBadField, field.Name);
}

}  // namespace

TFilterConstant ConvertConstant(const TExprValue& value, const TFilterField& field,
                                const TFilterFieldSource& source) {
  if (field.Type == TFilterFieldType::Unsupported) FilterError(SExprBadField, field.Name);
  if (std::holds_alternative<std::monostate>(value)) CannotConvert(value, "value");
  // Must stay a named local: the scope has to last until the conversion in the next statement has
  // finished.
  TFormatScope formats(source.ConstantFormats());
  return ConvertUnderFormats(value, field, source);
}

// LookUpField also reads field names through this, relying on text coming back unchanged. Numbers
// use std::to_string, so 1.5 reads 1.500000, unlike the text that VariantAsString stores.
std::string ExprValueText(const TExprValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return "";
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) return std::to_string(*d);
  if (const auto* b = std::get_if<bool>(&value)) return std::string(*b ? STextTrue : STextFalse);
  return std::to_string(std::get<TExprDateTime>(value).Days);
}

}  // namespace tarn
