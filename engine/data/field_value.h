// Field values inside a record image: the raw view (null flag and PhysicalSize value bytes) and
// a typed view for readers that present values (tools, dataset layer).
//
// REQUIRES for every function: `field` belongs to a layout checked by DeriveLayout or by the
// opening checks, and `record` holds at least the table's RecordSize bytes; a field that would
// reach past the record raises 8962.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/data/data_file_format.h"

namespace tarn {

// The raw value of one field: whether it is blank, and its PhysicalSize value bytes (zeros when
// blank). The autoincrement field is never blank and reads the record's RecordID.
struct TRawFieldValue {
  bool Blank = true;
  std::vector<uint8_t> Bytes;
};

TRawFieldValue GetFieldValue(const TFieldDescriptor& field, std::span<const uint8_t> record);

// Stores `value` (PhysicalSize bytes) or, with nullptr, makes the field blank, applying the
// value rules of every writer: strings lose trailing blanks and are cut to FieldSize characters,
// and an empty string is blank; a BLOB field has a value exactly when its reference is not 0;
// a Boolean is stored as 0 or 1. The autoincrement field cannot be made blank (nullptr leaves
// it as it is); computed fields are not stored and are left alone.
void SetFieldValue(const TFieldDescriptor& field, std::span<uint8_t> record, const uint8_t* value);

// Typed values. Dates are day numbers, times milliseconds since midnight, date-times
// day number x 86400000 + milliseconds (see engine/base/value_codec.h).
struct TBCDValue {
  int64_t Stored = 0;  // the BCD encoding itself
};
struct TDateValue {
  int32_t Day = 0;
};
struct TTimeValue {
  int32_t Ms = 0;
};
struct TDateTimeValue {
  double Ms = 0;
};
struct TBytesValue {
  std::vector<uint8_t> Bytes;
};
struct TBlobFieldReference {
  uint32_t Reference = 0;
};

// std::monostate is a blank field. Strings are the table's bytes; small integers, integers,
// words and autoincrement values are int64_t; floats and currency are double.
using TFieldValue = std::variant<std::monostate, std::string, int64_t, double, bool, TBCDValue,
                                 TDateValue, TTimeValue, TDateTimeValue, TBytesValue,
                                 TBlobFieldReference>;

// Types without an encoding of their own (14, 16 and above) read as their raw bytes.
TFieldValue ReadFieldValue(const TFieldDescriptor& field, std::span<const uint8_t> record);

// Raises 9985 naming the field when the alternative does not suit the field's type or an
// integer lies outside the type's range.
void WriteFieldValue(const TFieldDescriptor& field, std::span<uint8_t> record,
                     const TFieldValue& value);

}  // namespace tarn
