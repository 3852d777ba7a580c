/*
 * Lays out record images in memory and answers the index code's questions about the table they
 * belong to. Fields are appended first, which fixes their offsets and the record size; records
 * made after that are filled by setters that go through one helper, which marks the field as set
 * and finds its bytes. A record is a plain byte vector owned by the caller, so one made before a
 * later field was added is too short for that field.
 */
#include "tests/engine/index/index_test_table.h"

#include <cstring>
#include <numeric>
#include <stdexcept>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/base/language_driver.h"

namespace tarntest {

namespace {

// A string takes one byte more than its size, so size 12 gives 13. The result is a uint8_t, so 254
// is the largest string size that fits.
uint8_t PhysicalSizeFor(uint8_t type, uint8_t size) {
  switch (type) {
    case tarn::kTypeString:
      return static_cast<uint8_t>(size + 1);
    case tarn::kTypeDate:
    case tarn::kTypeBlob:
    case tarn::kTypeInteger:
    case tarn::kTypeTime:
    case tarn::kTypeInteger13:
      return 4;
    case tarn::kTypeBoolean:
    case tarn::kTypeSmallint:
    case tarn::kTypeWord:
      return 2;
    case tarn::kTypeFloat:
    case tarn::kTypeBCD:
    case tarn::kTypeDateTime:
      return 8;
    default:
      return size;
  }
}

}  // namespace

TTestTable::TTestTable(std::string fileName) : fileName_(std::move(fileName)) {
  std::iota(collation_.begin(), collation_.end(), 0);
}

int TTestTable::AddField(uint8_t type, uint8_t size, uint8_t subType) {
  tarn::TFieldDescriptor f;
  f.FieldNumber = static_cast<uint16_t>(fields_.size() + 1);
  f.FieldName = "F" + std::to_string(f.FieldNumber);
  f.FieldType = type;
  f.FieldSubType = subType;
  f.FieldSize = size;
  f.PhysicalSize = PhysicalSizeFor(type, size);
  // An autoincrement field sits at a fixed offset and adds nothing to the record size. Other
  // fields take a flag byte plus their value, so an integer moves the next field 5 bytes on.
  if (f.IsAutoInc()) {
    f.FieldOffset = tarn::kAutoIncOffset;
  } else {
    f.FieldOffset = recordSize_;
    recordSize_ = static_cast<uint16_t>(recordSize_ + f.PhysicalSize + 1);
  }
  fields_.push_back(f);
  return f.FieldNumber;
}

void TTestTable::SetLocale(uint16_t languageID, uint16_t sortID) {
  languageID_ = languageID;
  sortID_ = sortID;
  collation_ = tarn::BuildCollationTable(languageID, sortID);
}

const tarn::TFieldDescriptor& TTestTable::FieldDescriptorOf(int fieldNumber) const {
  if (fieldNumber < 1 || fieldNumber > static_cast<int>(fields_.size()))
    tarn::RaiseEngineError(tarn::errInvalidField, fileName_);
  return fields_[static_cast<size_t>(fieldNumber - 1)];
}

std::vector<uint8_t> TTestTable::NewRecord(int32_t recordID, uint8_t status) const {
  std::vector<uint8_t> record(recordSize_, 0);
  record[tarn::kRecordStatusOffset] = status;
  tarn::PutI32(record.data() + tarn::kRecordIDOffset, recordID);
  return record;
}

// Sets the flag byte in front of the value as a side effect, so the field counts as set even
// before the caller writes its bytes.
uint8_t* TTestTable::Value(std::vector<uint8_t>& record, int field) const {
  const tarn::TFieldDescriptor& f = FieldDescriptorOf(field);
  record[f.FieldOffset] = 1;
  return record.data() + f.FieldOffset + 1;
}

void TTestTable::SetInt(std::vector<uint8_t>& record, int field, int32_t value) const {
  tarn::PutI32(Value(record, field), value);
}

void TTestTable::SetSmallint(std::vector<uint8_t>& record, int field, int16_t value) const {
  tarn::PutI16(Value(record, field), value);
}

void TTestTable::SetDouble(std::vector<uint8_t>& record, int field, double value) const {
  tarn::PutF64(Value(record, field), value);
}

void TTestTable::SetInt64(std::vector<uint8_t>& record, int field, int64_t value) const {
  tarn::PutI64(Value(record, field), value);
}

void TTestTable::SetString(std::vector<uint8_t>& record, int field,
                           const std::string& value) const {
  const tarn::TFieldDescriptor& f = FieldDescriptorOf(field);
  // The last byte must stay zero: a field of size 12 has 13 bytes and takes at most 12 characters.
  if (value.size() >= f.PhysicalSize) throw std::invalid_argument("string too long");
  uint8_t* p = Value(record, field);
  std::memset(p, 0, f.PhysicalSize);
  std::memcpy(p, value.data(), value.size());
  // Value() has just set the flag; an empty string clears it again, leaving the field as in a new
  // record.
  if (value.empty()) record[f.FieldOffset] = 0;
}

void TTestTable::SetBytes(std::vector<uint8_t>& record, int field,
                          const std::vector<uint8_t>& value) const {
  std::memcpy(Value(record, field), value.data(), value.size());
}

tarn::TIndexDescriptor TTestTable::Definition(const std::string& name, std::vector<uint16_t> fields,
                                              uint16_t keyLength, uint8_t unique,
                                              uint8_t descending, uint8_t compression) {
  tarn::TIndexDescriptor d;
  d.Name = name;
  d.KeyLength = keyLength;
  d.Unique = unique;
  d.Descending = descending;
  d.Compression = compression;
  d.FieldCount = static_cast<uint8_t>(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) d.FieldNumbers[i] = fields[i];
  d.FieldDescending.fill(descending);
  return d;
}

// Each field adds its flag byte to its physical size: one integer gives 5, the key length the
// tests pass for their primary index.
uint16_t TTestTable::KeyLengthOf(const std::vector<uint16_t>& fields, bool suffix) const {
  int length = suffix ? tarn::kRecordIDSuffixSize : 0;
  for (uint16_t f : fields) length += FieldDescriptorOf(f).PhysicalSize + 1;
  return static_cast<uint16_t>(length);
}

}  // namespace tarntest
