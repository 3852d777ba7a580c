// Byte and text helpers of the filter evaluator and the data file: byte comparison, LIKE
// matching, trimming, Boolean texts, the validity of default and limit texts, the conversion
// of a field's stored value between field types (restructuring), and the value bytes of a
// field's default or limit text.
//
// Field types are the type codes of the data file's field descriptors (1 string, 2 date,
// 3 BLOB, 4 Boolean, 5 small integer, 6 integer, 7 float, 8 BCD, 9 bytes, 10 time,
// 11 date and time, 12 word, 13 integer, 15 variable bytes). Texts convert under the
// installed formats (TFormatScope).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn {

// The value buffer of ConvertFieldValue: room for the largest field value.
constexpr size_t kFieldValueBufferSize = 251;

// The first differing byte decides, unsigned: -1, 0 or 1 (reversed when descending).
int CompareBytes(const void* a, const void* b, size_t length, bool descending);

// SQL LIKE with case significant: "%" any run, "_" any one character. A pattern that is
// exactly "%" matches every text; otherwise an empty rest of the text matches only an empty
// rest of the pattern (so the empty text does not match "%%").
bool LikeMatch(std::string_view text, std::string_view pattern);

// Every leading and/or trailing occurrence of `c` removed.
std::string TrimChar(std::string_view text, char c);
std::string TrimLeftChar(std::string_view text, char c);
std::string TrimRightChar(std::string_view text, char c);

// "TRUE" or "FALSE" in any case; anything else raises platform::EConvertError
// ("'" text "' is not a valid boolean value").
bool TextToBoolean(std::string_view text);
std::string BooleanToText(bool value);  // "True" or "False"

// Whether a default, minimum or maximum text suits a field of the type; an empty text always.
bool ValidateValueText(std::string_view text, uint8_t fieldType);

// Converts the value in `buffer` (kFieldValueBufferSize bytes; the old value's encoding, no
// null-flag byte) from one field type to another, in place. Sizes are physical sizes. False
// when the pair has no conversion or the conversion failed; the buffer then holds the
// failure value (zeros, or the zero date-time 30 December 1899 for dates and date-times).
bool ConvertFieldValue(uint8_t oldType, uint8_t oldSize, uint8_t* buffer, uint8_t newDecimals,
                       uint8_t newSize, uint8_t newType);

// The value bytes (`physicalSize` of them, the rest of `value` untouched) of a field's
// default or limit text: strings and bytes as they stand, Booleans "TRUE"/"FALSE", numbers,
// BCD as a currency amount, dates with the keyword "DATE" (today), times with "TIME" (now),
// date-times with "NOW", "DATE" (today at midnight) and "TIME" (now on 30 December 1899),
// else the text by the installed formats. False for a type that has no text form (BLOB);
// raises platform::EConvertError for a text the type does not accept.
// REQUIRES: `value` has room for physicalSize bytes.
bool FieldValueFromText(std::string_view text, uint8_t fieldType, uint8_t decimals,
                        uint8_t physicalSize, uint8_t* value);

}  // namespace tarn
