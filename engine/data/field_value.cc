/*
 * Moves field values in and out of a record image in two layers. The raw layer, GetFieldValue and
 * SetFieldValue, works on a flag byte at FieldOffset followed by PhysicalSize value bytes; a zero
 * flag means blank. The typed layer sits on top: ReadFieldValue decodes what GetFieldValue
 * returns, and WriteFieldValue encodes into a scratch buffer and hands it to SetFieldValue, so
 * both ways of writing obey the same storing rules. The autoincrement field goes its own way
 * throughout, because its value lies in the record header.
 */
#include "engine/data/field_value.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"

namespace tarn {

namespace {

// The value bytes of a stored field; raises 8962 when they would lie outside the record.
size_t ValueOffset(const TFieldDescriptor& field, size_t recordLength) {
  // A field at FieldOffset 20 with PhysicalSize 4 has its flag at 20 and its value at 21 to 24, so
  // end is 25 and a record of 25 bytes is just long enough.
  size_t end = static_cast<size_t>(field.FieldOffset) + 1 + field.PhysicalSize;
  if (field.FieldOffset < kRecordHeaderSize || end > recordLength) {
    RaiseEngineError(errRecordBuffersCorrupt, {}, field.FieldName);
  }
  return static_cast<size_t>(field.FieldOffset) + 1;
}

// The autoincrement field is read and written at kRecordIDOffset, not at its FieldOffset, so
// ValueOffset does not apply and only the header has to be present.
void RequireAutoIncRoom(const TFieldDescriptor& field, size_t recordLength) {
  if (recordLength < kRecordHeaderSize) RaiseEngineError(errRecordBuffersCorrupt, {}, field.FieldName);
}

[[noreturn]] void RaiseUnsuitable(const TFieldDescriptor& field) {
  RaiseEngineError(errInvalidField, {}, field.FieldName);
}

// Characters a string field keeps: up to the first zero byte, at most FieldSize (and never more
// than the value bytes can hold with their terminating zero), without trailing blanks.
size_t StringLength(const TFieldDescriptor& field, const uint8_t* value, size_t available) {
  // The test for zero keeps the subtraction from wrapping to a huge limit. With FieldSize 10 and
  // PhysicalSize 11 the limit is 10; the bytes "AB", two blanks and a zero then give 4 in the
  // first loop and 2 after the second.
  size_t limit = std::min<size_t>(field.FieldSize, field.PhysicalSize > 0 ? field.PhysicalSize - 1u : 0u);
  limit = std::min(limit, available);
  size_t length = 0;
  while (length < limit && value[length] != 0) ++length;
  while (length > 0 && value[length - 1] == ' ') --length;
  return length;
}

void StoreBlank(const TFieldDescriptor& field, std::span<uint8_t> record) {
  size_t offset = ValueOffset(field, record.size());
  record[offset - 1] = 0;
  // The value is cleared along with the flag, so a blank field keeps nothing of its former
  // content.
  std::memset(record.data() + offset, 0, field.PhysicalSize);
}

void StoreString(const TFieldDescriptor& field, std::span<uint8_t> record, const uint8_t* value) {
  size_t length = StringLength(field, value, field.PhysicalSize);
  // A text of blanks alone also ends up with length 0 and is therefore stored as a blank field.
  if (length == 0) return StoreBlank(field, record);
  size_t offset = ValueOffset(field, record.size());
  record[offset - 1] = 1;
  // Clearing the whole area first removes the tail of a longer earlier string and leaves the
  // terminating zero behind the new one.
  std::memset(record.data() + offset, 0, field.PhysicalSize);
  std::memcpy(record.data() + offset, value, length);
}

bool IsIntegerType(uint8_t type) {
  return type == kTypeSmallint || type == kTypeInteger || type == kTypeWord ||
         type == kTypeInteger13;
}

// The type decides the sign: the bytes FF FF give -1 for a Smallint and 65535 for a Word.
int64_t ReadInteger(const TFieldDescriptor& field, const uint8_t* value) {
  switch (field.FieldType) {
    case kTypeSmallint: return GetI16(value);
    case kTypeWord: return GetU16(value);
    default: return GetI32(value);
  }
}

// The accepted range follows FieldType while the stored width follows PhysicalSize. 40000 is
// refused for a Smallint but fits a Word; -1 in a Smallint is stored as FFFF, which ReadInteger
// turns back into -1.
void PutInteger(const TFieldDescriptor& field, uint8_t* value, int64_t number) {
  int64_t low = std::numeric_limits<int32_t>::min();
  int64_t high = std::numeric_limits<int32_t>::max();
  if (field.FieldType == kTypeSmallint) {
    low = std::numeric_limits<int16_t>::min();
    high = std::numeric_limits<int16_t>::max();
  } else if (field.FieldType == kTypeWord) {
    low = 0;
    high = std::numeric_limits<uint16_t>::max();
  }
  if (number < low || number > high) RaiseUnsuitable(field);
  if (field.PhysicalSize == 2) {
    PutU16(value, static_cast<uint16_t>(number));
  } else {
    PutI32(value, static_cast<int32_t>(number));
  }
}

TFieldValue TypedFromBytes(const TFieldDescriptor& field, const uint8_t* value) {
  switch (field.FieldType) {
    case kTypeString:
      return std::string(reinterpret_cast<const char*>(value),
                         StringLength(field, value, field.PhysicalSize));
    case kTypeDate: return TDateValue{GetI32(value)};
    case kTypeBlob: return TBlobFieldReference{GetU32(value)};
    case kTypeBoolean: return GetU16(value) != 0;
    case kTypeFloat: return GetF64(value);
    case kTypeBCD: return TBCDValue{GetI64(value)};
    case kTypeTime: return TTimeValue{GetI32(value)};
    case kTypeDateTime: return TDateTimeValue{GetF64(value)};
    default:
      if (IsIntegerType(field.FieldType)) return ReadInteger(field, value);
      // Types without a case above are handed out undecoded, at their full PhysicalSize.
      return TBytesValue{std::vector<uint8_t>(value, value + field.PhysicalSize)};
  }
}

// The PhysicalSize value bytes of a typed value; false when the alternative does not suit.
bool TypedToBytes(const TFieldDescriptor& field, const TFieldValue& value, uint8_t* bytes) {
  // A branch is taken only when the alternative held and the field type both match. Nothing is
  // converted, so an int64_t offered to a Float field returns false.
  uint8_t type = field.FieldType;
  if (const auto* text = std::get_if<std::string>(&value); text && type == kTypeString) {
    // Longer text is cut here to PhysicalSize; StringLength later applies the FieldSize limit and
    // drops trailing blanks.
    std::memcpy(bytes, text->data(), std::min<size_t>(text->size(), field.PhysicalSize));
  } else if (const auto* number = std::get_if<int64_t>(&value); number && IsIntegerType(type)) {
    PutInteger(field, bytes, *number);
  } else if (const auto* real = std::get_if<double>(&value); real && type == kTypeFloat) {
    PutF64(bytes, *real);
  } else if (const auto* flag = std::get_if<bool>(&value); flag && type == kTypeBoolean) {
    PutU16(bytes, *flag ? 1 : 0);
  } else if (const auto* bcd = std::get_if<TBCDValue>(&value); bcd && type == kTypeBCD) {
    PutI64(bytes, bcd->Stored);
  } else if (const auto* date = std::get_if<TDateValue>(&value); date && type == kTypeDate) {
    PutI32(bytes, date->Day);
  } else if (const auto* time = std::get_if<TTimeValue>(&value); time && type == kTypeTime) {
    PutI32(bytes, time->Ms);
  } else if (const auto* stamp = std::get_if<TDateTimeValue>(&value);
             stamp && type == kTypeDateTime) {
    PutF64(bytes, stamp->Ms);
  } else if (const auto* blob = std::get_if<TBlobFieldReference>(&value); blob && type == kTypeBlob) {
    PutU32(bytes, blob->Reference);
  } else if (const auto* raw = std::get_if<TBytesValue>(&value);
             raw && (type == kTypeBytes || type == kTypeVarBytes)) {
    // An empty vector may hold no storage at all, which memcpy must not be given.
    if (!raw->Bytes.empty())
      std::memcpy(bytes, raw->Bytes.data(), std::min<size_t>(raw->Bytes.size(), field.PhysicalSize));
  } else {
    return false;
  }
  return true;
}

}  // namespace

TRawFieldValue GetFieldValue(const TFieldDescriptor& field, std::span<const uint8_t> record) {
  TRawFieldValue result;
  // Tested before Computed, so an autoincrement field is read from the header whatever its
  // Computed says.
  if (field.IsAutoInc()) {
    RequireAutoIncRoom(field, record.size());
    result.Blank = false;
    result.Bytes.assign(record.begin() + kRecordIDOffset, record.begin() + kRecordIDOffset + 4);
    return result;
  }
  result.Bytes.assign(field.PhysicalSize, 0);
  if (field.Computed != 0) return result;  // never computed here: reads as blank
  size_t offset = ValueOffset(field, record.size());
  result.Blank = record[offset - 1] == 0;
  if (!result.Blank) std::memcpy(result.Bytes.data(), record.data() + offset, field.PhysicalSize);
  return result;
}

void SetFieldValue(const TFieldDescriptor& field, std::span<uint8_t> record, const uint8_t* value) {
  if (field.Computed != 0 && !field.IsAutoInc()) return;
  if (field.IsAutoInc()) {
    RequireAutoIncRoom(field, record.size());
    if (value != nullptr) std::memcpy(record.data() + kRecordIDOffset, value, 4);
    return;
  }
  if (value == nullptr) return StoreBlank(field, record);
  if (field.FieldType == kTypeString) return StoreString(field, record, value);
  // Only a reference other than 0 sets the flag, so flag and reference cannot disagree after a
  // write.
  if (field.FieldType == kTypeBlob && GetU32(value) == 0) return StoreBlank(field, record);
  size_t offset = ValueOffset(field, record.size());
  record[offset - 1] = 1;
  std::memcpy(record.data() + offset, value, field.PhysicalSize);
  if (field.FieldType == kTypeBoolean) {
    // Runs after the copy and replaces the first two bytes, so any nonzero input, such as 256, is
    // stored as 1.
    PutU16(record.data() + offset, GetU16(value) != 0 ? 1 : 0);
  }
}

TFieldValue ReadFieldValue(const TFieldDescriptor& field, std::span<const uint8_t> record) {
  TRawFieldValue raw = GetFieldValue(field, record);
  if (raw.Blank) return std::monostate{};
  // The raw value is four bytes here regardless of PhysicalSize, so it must be decoded before the
  // switch on FieldType can read a wider value from it.
  if (field.IsAutoInc()) return static_cast<int64_t>(GetI32(raw.Bytes.data()));
  return TypedFromBytes(field, raw.Bytes.data());
}

void WriteFieldValue(const TFieldDescriptor& field, std::span<uint8_t> record,
                     const TFieldValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return SetFieldValue(field, record, nullptr);
  if (field.IsAutoInc()) {
    const auto* number = std::get_if<int64_t>(&value);
    // The header slot holds 32 bits; 5000000000 is refused here instead of being cut by the cast
    // below.
    if (number == nullptr || *number < std::numeric_limits<int32_t>::min() ||
        *number > std::numeric_limits<int32_t>::max()) {
      RaiseUnsuitable(field);
    }
    uint8_t bytes[4];
    PutI32(bytes, static_cast<int32_t>(*number));
    return SetFieldValue(field, record, bytes);
  }
  // A string may fill its whole value area; one byte more keeps room for the trailing zero.
  std::vector<uint8_t> bytes(static_cast<size_t>(field.PhysicalSize) + 1, 0);
  // Runs before the record is touched, so an unsuitable value leaves it unchanged. It also means
  // that a computed field, which SetFieldValue would skip, still raises for a wrong alternative.
  if (!TypedToBytes(field, value, bytes.data())) RaiseUnsuitable(field);
  SetFieldValue(field, record, bytes.data());
}

}  // namespace tarn
