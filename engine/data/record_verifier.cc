/*
 * Checks table metadata and record bytes that are already in memory, and reports what is wrong as
 * text instead of raising errors. CheckFieldDescriptors judges definitions: each descriptor goes
 * through a name check against the fields before it and then through a check of type, subtype,
 * size, decimals and flags. CheckRecordFields judges data by running CheckFieldValue on each
 * field, which tests bounds, null flag and blank bytes before it hands a non-blank value to the
 * check for its type. An empty string means no problem throughout, and each helper stops at its
 * first finding. No state is kept between calls.
 */
#include "engine/data/record_verifier.h"

#include <algorithm>
#include <cmath>

#include "engine/base/byte_order.h"
#include "engine/base/value_codec.h"

namespace tarn {

namespace {

constexpr size_t kMaxFieldNameLength = 30;
constexpr uint8_t kMaxFieldSize = 250;
constexpr uint8_t kMaxBCDDecimals = 9;

// Only a to z change, so names compare the same under any locale and other bytes must match
// exactly.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsSizedType(uint8_t type) { return type == kTypeString || type == kTypeBytes || type == kTypeVarBytes; }

}  // namespace

// kSubNone passes even for an unknown type, so the type needs its own check first, as
// DescriptorProblem does.
bool IsKnownSubType(uint8_t type, uint8_t subType) {
  if (subType == kSubNone) return true;
  switch (type) {
    case kTypeString: return subType == kSubFixedString || subType == kSubWideString;
    case kTypeBlob: return subType >= kSubMemo && subType <= kSubTypedBinary;
    case kTypeInteger: return subType == kSubAutoInc;
    case kTypeFloat: return subType == kSubCurrency;
    default: return false;
  }
}

// Code 14 is a gap inside the range and has to be excluded by hand.
bool IsKnownFieldType(uint8_t type) { return type >= kTypeString && type <= kTypeVarBytes && type != 14; }

namespace {

// The empty test comes first because front() and back() need at least one character. Since
// `earlier` holds only the preceding fields, a duplicate is reported once, at the later field.
std::string NameProblem(const TFieldDescriptor& field, std::span<const TFieldDescriptor> earlier) {
  const std::string& name = field.FieldName;
  if (name.empty()) return "the field name is empty";
  if (name.size() > kMaxFieldNameLength) return "the field name is longer than 30 characters";
  if (name.front() == ' ' || name.back() == ' ') return "the field name begins or ends with a blank";
  if (!IsLetter(name.front())) return "the field name does not begin with a letter";
  for (const TFieldDescriptor& other : earlier) {
    if (SameName(other.FieldName, name))
      return "the field name is also that of field " + std::to_string(other.FieldNumber);
  }
  return {};
}

// The type is settled first, because the rules for subtype, size and decimals all depend on it.
std::string DescriptorProblem(const TFieldDescriptor& field) {
  if (!IsKnownFieldType(field.FieldType)) return "unknown field type " + std::to_string(field.FieldType);
  if (!IsKnownSubType(field.FieldType, field.FieldSubType))
    return "subtype " + std::to_string(field.FieldSubType) + " does not belong to field type " +
           std::to_string(field.FieldType);
  if (IsSizedType(field.FieldType) && (field.FieldSize < 1 || field.FieldSize > kMaxFieldSize))
    return "size " + std::to_string(field.FieldSize) + " is outside 1 .. 250";
  if (!IsSizedType(field.FieldType) && field.FieldSize != 0)
    return "size " + std::to_string(field.FieldSize) + " given for a field type without a size";
  if (field.FieldType == kTypeBCD && field.FieldDecimals > kMaxBCDDecimals)
    return "decimals " + std::to_string(field.FieldDecimals) + " is outside 0 .. 9";
  if (field.FieldType != kTypeBCD && field.FieldDecimals != 0)
    return "decimals " + std::to_string(field.FieldDecimals) + " given for a field type without decimals";
  if (field.PhysicalDecimals != field.FieldDecimals)
    return "physical decimals " + std::to_string(field.PhysicalDecimals) + " differ from decimals " +
           std::to_string(field.FieldDecimals);
  if (field.Required > 1) return "Required flag " + std::to_string(field.Required) + " is neither 0 nor 1";
  if (field.Computed > 1) return "Computed flag " + std::to_string(field.Computed) + " is neither 0 nor 1";
  return {};
}

bool AllZero(const uint8_t* bytes, size_t count) {
  return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; });
}

// The scan is capped at PhysicalSize - 1 so that the terminator it then tests still lies within
// the value. With FieldSize 10 and PhysicalSize 11 the limit is 10, and value[10] is the last byte
// looked at.
std::string StringProblem(const TFieldDescriptor& field, const uint8_t* value) {
  size_t limit = std::min<size_t>(field.FieldSize, field.PhysicalSize > 0 ? field.PhysicalSize - 1u : 0u);
  size_t length = 0;
  while (length < limit && value[length] != 0) ++length;
  if (value[length] != 0) return "the string has no terminating zero within " + std::to_string(limit) + " characters";
  if (length == 0) return "the null flag says 1, but the string is empty";
  // The range starts at the terminator itself: "AB" in 11 bytes has length 2, so the 9 bytes from
  // index 2 on must be zero.
  if (!AllZero(value + length, field.PhysicalSize - length))
    return "bytes after the end of the string are not zero";
  return {};
}

std::string DayProblem(int32_t day) {
  if (!codec::CalendarDayOf(day)) return "day number " + std::to_string(day) + " is no date of the years 1 to 9999";
  return {};
}

// Reads a width fixed by the type (2 bytes for a Boolean, 4 for a date or time, 8 for a date-time
// or BCD) without consulting PhysicalSize, so the layout must already provide that many.
std::string ValueProblem(const TFieldDescriptor& field, const uint8_t* value) {
  switch (field.FieldType) {
    case kTypeString: return StringProblem(field, value);
    case kTypeBoolean: {
      uint16_t b = GetU16(value);
      return b > 1 ? "Boolean value " + std::to_string(b) + " is neither 0 nor 1" : std::string();
    }
    case kTypeDate: return DayProblem(GetI32(value));
    case kTypeTime: {
      int32_t ms = GetI32(value);
      return codec::ClockTimeOf(ms) ? std::string() : "time " + std::to_string(ms) + " ms is outside one day";
    }
    case kTypeDateTime: {
      double ms = GetF64(value);
      // NaN and infinities are turned away before the split, and end in the same message as a
      // value that cannot be split.
      auto parts = std::isfinite(ms) ? codec::SplitDateTime(ms) : std::nullopt;
      if (!parts || !codec::CalendarDayOf(parts->DayNumber))
        return "date-time value is no day and time of the years 1 to 9999";
      return {};
    }
    case kTypeBCD: {
      int64_t stored = GetI64(value);
      // The remainder takes the sign of the stored value, so it is negated for negative ones:
      // -12342 gives -2, then 2, which fits a field with 2 decimals. Negating after the division
      // also keeps the smallest int64 from overflowing.
      int64_t lastDigit = stored < 0 ? -(stored % 10) : stored % 10;
      if (lastDigit != field.FieldDecimals)
        return "BCD value " + std::to_string(stored) + " does not end in its decimal count " +
               std::to_string(field.FieldDecimals);
      return {};
    }
    // The remaining types have no rule here, so their bytes pass as they are.
    default: return {};
  }
}

}  // namespace

std::vector<TFieldProblem> CheckFieldDescriptors(std::span<const TFieldDescriptor> fields) {
  std::vector<TFieldProblem> problems;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDescriptor& field = fields[i];
    uint16_t number = static_cast<uint16_t>(i + 1);
    // Name and descriptor are checked independently, so one field can contribute two problems.
    if (std::string text = NameProblem(field, fields.first(i)); !text.empty())
      problems.push_back({number, field.FieldName, std::move(text)});
    if (std::string text = DescriptorProblem(field); !text.empty())
      problems.push_back({number, field.FieldName, std::move(text)});
  }
  return problems;
}

std::string CheckFieldValue(const TFieldDescriptor& field, std::span<const uint8_t> record) {
  if (!field.IsStored()) return {};
  // A field takes one null flag byte and then its value: at offset 40 with PhysicalSize 4 the
  // value is bytes 41 to 44 and the record needs at least 45. This test must stay ahead of the
  // reads below.
  size_t end = static_cast<size_t>(field.FieldOffset) + 1 + field.PhysicalSize;
  if (field.FieldOffset < kRecordHeaderSize || end > record.size()) return "the field lies outside the record";
  uint8_t flag = record[field.FieldOffset];
  const uint8_t* value = record.data() + field.FieldOffset + 1;
  if (flag > 1) return "null flag " + std::to_string(flag) + " is neither 0 nor 1";
  // A BLOB field's reference is the BLOB check's to judge.
  if (field.IsBlob()) return {};
  // From here the flag is 0 or 1, and a blank field must not carry leftover value bytes.
  if (flag == 0) {
    if (AllZero(value, field.PhysicalSize)) return {};
    return "the field is blank, but its value bytes are not zero";
  }
  return ValueProblem(field, value);
}

// Yields at most one problem per field, numbered by its position in `fields`, and goes on to the
// next field after a bad one.
std::vector<TFieldProblem> CheckRecordFields(std::span<const TFieldDescriptor> fields,
                                             std::span<const uint8_t> record) {
  std::vector<TFieldProblem> problems;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (std::string text = CheckFieldValue(fields[i], record); !text.empty())
      problems.push_back({static_cast<uint16_t>(i + 1), fields[i].FieldName, std::move(text)});
  }
  return problems;
}

}  // namespace tarn
