// Field values from the JSON forms that `tarn dump` writes, so that what one command prints
// another can take back: key bounds for ranges, and later records to load and values to set.
//
//   string        a JSON string (in the table's code page; Latin-1 without a locale) of at
//                 most FieldSize characters (trailing blanks aside) and without NUL
//   integers      a JSON integer within the field type's range
//   float         a JSON number (or "NaN", "Infinity", "-Infinity")
//   boolean       true or false
//   BCD           a decimal string or a JSON number
//   date          "YYYY-MM-DD", a day of the years 1 to 9999
//   time          "HH:MM:SS.mmm" (seconds and milliseconds optional)
//   date-time     "YYYY-MM-DDTHH:MM:SS.mmm" (the time optional)
//   bytes         lower- or upper-case hex of at most FieldSize bytes
//   null          a blank field
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/data/data_file.h"
#include "engine/data/field_value.h"
#include "tools/tarn/json_reader.h"

namespace tarntool {

// Raises EJsonError naming the field when the value does not suit its type or would not be
// stored as given; with `truncate` a string too long for the field is cut to its size instead.
tarn::TFieldValue FieldValueFromJson(const tarn::TDataFile& file, const tarn::TFieldDescriptor& field,
                                     const TJsonValue& value, bool truncate = false);

// The bytes that hexadecimal digits (upper or lower case) stand for; nothing for an odd
// number of digits or a character that is not one.
std::optional<std::vector<uint8_t>> BytesFromHex(std::string_view hex);

}  // namespace tarntool
