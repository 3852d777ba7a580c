/*
 * Builds one field list and three record images that are shared by reference. Fields() creates the
 * list on first use, and Records() sizes and fills its images from that list, so either may be
 * called first. Both results are function statics and live until the process ends, which lets
 * callers keep references to them.
 */
#include "fuzz/filter_fuzz_table.h"

#include "engine/data/field_value.h"

namespace filterfuzz {
namespace {

using namespace tarn;

TFieldDescriptor Field(const char* name, uint8_t type, uint8_t subType = 0, uint8_t size = 0,
                       uint8_t decimals = 0) {
  TFieldDescriptor field;
  field.FieldName = name;
  field.FieldType = type;
  field.FieldSubType = subType;
  field.FieldSize = size;
  field.FieldDecimals = decimals;
  return field;
}

std::vector<TFieldDescriptor> MakeFields() {
  std::vector<TFieldDescriptor> fields = {
      Field("Name", kTypeString, 0, 20), Field("Qty", kTypeInteger),
      Field("Price", kTypeBCD, 0, 0, 2), Field("Active", kTypeBoolean),
      Field("Born", kTypeDate),          Field("Small", kTypeSmallint),
      Field("W", kTypeWord),             Field("F", kTypeFloat),
      Field("T", kTypeTime),             Field("Stamp", kTypeDateTime),
      Field("Cur", kTypeFloat, kSubCurrency), Field("Notes", kTypeBlob, kSubMemo),
      Field("ID", kTypeInteger, kSubAutoInc), Field("Raw", kTypeBytes, 0, 6)};
  // Field numbers start at 1, so fields[6] is field number 7.
  for (size_t i = 0; i < fields.size(); ++i) fields[i].FieldNumber = static_cast<uint16_t>(i + 1);
  DeriveLayout(fields);
  return fields;
}

std::vector<std::vector<uint8_t>> MakeRecords() {
  const std::vector<TFieldDescriptor>& fields = Fields();
  size_t size = 9;
  // Each stored field takes one byte more than its PhysicalSize, after 9 leading bytes.
  // PhysicalSize is not set by Field, so DeriveLayout must have run before this sum.
  for (const TFieldDescriptor& f : fields) size += f.IsStored() ? f.PhysicalSize + 1u : 0u;
  // All images start as zeros and records[0] is left that way. Cur, Notes and ID are not written
  // in any record, so they stay zero throughout.
  std::vector<std::vector<uint8_t>> records(3, std::vector<uint8_t>(size, 0));
  records[1][5] = 7;
  WriteFieldValue(fields[0], records[1], std::string("Smith"));
  WriteFieldValue(fields[1], records[1], int64_t{5});
  WriteFieldValue(fields[2], records[1], TBCDValue{12502});
  WriteFieldValue(fields[3], records[1], true);
  WriteFieldValue(fields[4], records[1], TDateValue{730120});
  WriteFieldValue(fields[5], records[1], int64_t{-3});
  WriteFieldValue(fields[7], records[1], 1.5);
  // Day number times the 86400000 milliseconds of a day: midnight of the same day as in Born.
  WriteFieldValue(fields[9], records[1], TDateTimeValue{730120.0 * 86400000.0});
  records[2][5] = 8;
  WriteFieldValue(fields[0], records[2], std::string("smi"));
  // The largest value that fits 16 unsigned bits.
  WriteFieldValue(fields[6], records[2], int64_t{65535});
  WriteFieldValue(fields[8], records[2], TTimeValue{1000});
  // Six bytes, matching the declared size of Raw.
  WriteFieldValue(fields[13], records[2], TBytesValue{{1, 2, 3, 0, 0, 0}});
  return records;
}

}  // namespace

const std::vector<TFieldDescriptor>& Fields() {
  static const std::vector<TFieldDescriptor> fields = MakeFields();
  return fields;
}

const std::vector<std::vector<uint8_t>>& Records() {
  static const std::vector<std::vector<uint8_t>> records = MakeRecords();
  return records;
}

}  // namespace filterfuzz
