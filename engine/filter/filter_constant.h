// Constants of a filter converted to the type of the field they are compared with: the type
// code, size and value bytes that the filter data carries.
//
//   String          1  characters + 1  at most 255 characters (translated), then a zero byte
//   Smallint        5  2               signed 16-bit (outside -32768..32767: SExprRangeError)
//   Integer         6  4               signed 32-bit
//   Word           12  2               unsigned 16-bit (outside 0..65535: SExprRangeError)
//   Boolean         4  2               1 true, 0 false
//   Float, Currency 7  8               64-bit IEEE float
//   BCD             8  8               the engine's BCD integer for the field's decimals
//   Date            2  4               day number
//   Time           10  4               milliseconds since midnight
//   DateTime       11  8               day number x 86400000 + milliseconds, as a double
//
// A text converts with the text conversions of the type under the source's formats (a text
// that is no value raises platform::EConvertError); any other value converts by the
// framework's variant rules (its true is -1 as a number).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "engine/filter/filter_fields.h"

namespace tarn {

// A date and time as the framework's variants hold it: days since 30 December 1899, the
// fraction the time of day.
struct TExprDateTime {
  double Days = 0;
  bool operator==(const TExprDateTime&) const = default;
};

// The value of a constant node: null, a text (every literal of a filter text), an integer
// (the true and false words give 1 and 0), or a value handed in by a locate request.
using TExprValue = std::variant<std::monostate, std::string, int64_t, double, bool, TExprDateTime>;

struct TFilterConstant {
  uint8_t Type = 0;
  std::vector<uint8_t> Bytes;
};

// REQUIRES: value is not null. Raises SExprBadField for an Unsupported field.
TFilterConstant ConvertConstant(const TExprValue& value, const TFilterField& field,
                                const TFilterFieldSource& source);

// The text of a value for messages ("" for null).
std::string ExprValueText(const TExprValue& value);

}  // namespace tarn
