/*
 * Converts the header and the field descriptors of a data file between their packed bytes and
 * structs, and works out where each field sits in a record. Reading and writing share one set of
 * offset and capacity constants, so both directions change together when a constant changes. The
 * conversions check no values; range and version checks are left to the caller. For a new table
 * definition, the layout step fills in sizes and offsets from the type codes, and the descriptors
 * can then be written with them.
 */
#include "engine/data/data_file_format.h"

#include <cstring>

#include "engine/base/byte_order.h"

namespace tarn {

namespace {

// Header offsets.
constexpr int kHChangeCount = 0;
constexpr int kHBlobBlockSize = 4;
constexpr int kHFormatVersion = 8;
// The fields are packed without padding: the one-byte version at 8 puts this 4-byte integer at the
// odd offset 9. That is why values are moved one by one instead of laying a struct over the bytes.
constexpr int kHFirstFreeRecord = 9;
constexpr int kHNextRecordNumber = 13;
constexpr int kHLastRecordID = 17;
constexpr int kHRecordSize = 21;
constexpr int kHFieldCount = 23;
constexpr int kHBlobFieldCount = 25;
constexpr int kHLastWriteTime = 27;
constexpr int kHDescription = 35;
constexpr int kHEncrypted = 86;
constexpr int kHPassword = 87;
constexpr int kHLanguageID = 103;
constexpr int kHSortID = 105;
constexpr int kHUserWord1 = 107;
constexpr int kHUserWord2 = 109;
constexpr int kHComputedAreaSize = 111;
constexpr int kHHeaderDirty = 113;

// Field descriptor offsets.
constexpr int kFFieldNumber = 0;
constexpr int kFFieldName = 2;
constexpr int kFFieldDescription = 33;
constexpr int kFFieldType = 84;
constexpr int kFFieldSubType = 85;
constexpr int kFFieldSize = 86;
constexpr int kFFieldDecimals = 87;
constexpr int kFPhysicalSize = 88;
constexpr int kFPhysicalDecimals = 89;
constexpr int kFFieldOffset = 90;
constexpr int kFRequired = 92;
constexpr int kFReserved93 = 93;
constexpr int kFMinValue = 94;
constexpr int kFMaxValue = 145;
constexpr int kFDefaultValue = 196;
constexpr int kFComputed = 247;
constexpr int kFComputedExpression = 248;

// Capacities count characters only and leave out the length byte. The header description at 35
// thus takes 1 + 50 bytes and ends where the next field starts, at 86.
constexpr size_t kDescriptionCapacity = 50;
constexpr size_t kPasswordCapacity = 15;
constexpr size_t kFieldNameCapacity = 30;
constexpr size_t kValueTextCapacity = 50;
constexpr size_t kExpressionCapacity = 255;

}  // namespace

// Needs kDataHeaderSize readable bytes. Values come back as stored: a BlobBlockSize of 0 stays 0,
// an unexpected FormatVersion is not rejected, and enciphered texts are not deciphered.
TDataHeader TDataHeader::Read(const uint8_t* bytes) {
  TDataHeader h;
  h.ChangeCount = GetI32(bytes + kHChangeCount);
  h.BlobBlockSize = GetU32(bytes + kHBlobBlockSize);
  h.FormatVersion = GetU8(bytes + kHFormatVersion);
  h.FirstFreeRecord = GetI32(bytes + kHFirstFreeRecord);
  h.NextRecordNumber = GetI32(bytes + kHNextRecordNumber);
  h.LastRecordID = GetI32(bytes + kHLastRecordID);
  h.RecordSize = GetU16(bytes + kHRecordSize);
  h.FieldCount = GetU16(bytes + kHFieldCount);
  h.BlobFieldCount = GetU16(bytes + kHBlobFieldCount);
  h.LastWriteTime = GetF64(bytes + kHLastWriteTime);
  h.Description = GetShortString(bytes + kHDescription, kDescriptionCapacity);
  h.Encrypted = GetU8(bytes + kHEncrypted);
  h.Password = GetShortString(bytes + kHPassword, kPasswordCapacity);
  h.LanguageID = GetU16(bytes + kHLanguageID);
  h.SortID = GetU16(bytes + kHSortID);
  h.UserWord1 = GetU16(bytes + kHUserWord1);
  h.UserWord2 = GetU16(bytes + kHUserWord2);
  h.ComputedAreaSize = GetU16(bytes + kHComputedAreaSize);
  h.HeaderDirty = 0;  // a flag of the writer, not trusted on reading
  return h;
}

void TDataHeader::Write(uint8_t* bytes) const {
  // Must come before the puts, which it would otherwise erase. It gives bytes 114 to 126, which no
  // put covers, a defined value.
  std::memset(bytes, 0, kDataHeaderSize);
  PutI32(bytes + kHChangeCount, ChangeCount);
  PutU32(bytes + kHBlobBlockSize, BlobBlockSize);
  PutU8(bytes + kHFormatVersion, FormatVersion);
  PutI32(bytes + kHFirstFreeRecord, FirstFreeRecord);
  PutI32(bytes + kHNextRecordNumber, NextRecordNumber);
  PutI32(bytes + kHLastRecordID, LastRecordID);
  PutU16(bytes + kHRecordSize, RecordSize);
  PutU16(bytes + kHFieldCount, FieldCount);
  PutU16(bytes + kHBlobFieldCount, BlobFieldCount);
  PutF64(bytes + kHLastWriteTime, LastWriteTime);
  PutShortString(bytes + kHDescription, kDescriptionCapacity, Description);
  PutU8(bytes + kHEncrypted, Encrypted);
  PutShortString(bytes + kHPassword, kPasswordCapacity, Password);
  PutU16(bytes + kHLanguageID, LanguageID);
  PutU16(bytes + kHSortID, SortID);
  PutU16(bytes + kHUserWord1, UserWord1);
  PutU16(bytes + kHUserWord2, UserWord2);
  PutU16(bytes + kHComputedAreaSize, ComputedAreaSize);
  // Written as the struct holds it. Since Read sets it to 0, a header that is read and written
  // back carries 0 unless it was set in between.
  PutU8(bytes + kHHeaderDirty, HeaderDirty);
}

// PhysicalSize and FieldOffset are taken from the file and not derived again, and the bytes from
// 504 on are not looked at.
TFieldDescriptor TFieldDescriptor::Read(const uint8_t* bytes) {
  TFieldDescriptor f;
  f.FieldNumber = GetU16(bytes + kFFieldNumber);
  f.FieldName = GetShortString(bytes + kFFieldName, kFieldNameCapacity);
  f.FieldDescription = GetShortString(bytes + kFFieldDescription, kValueTextCapacity);
  f.FieldType = GetU8(bytes + kFFieldType);
  f.FieldSubType = GetU8(bytes + kFFieldSubType);
  f.FieldSize = GetU8(bytes + kFFieldSize);
  f.FieldDecimals = GetU8(bytes + kFFieldDecimals);
  f.PhysicalSize = GetU8(bytes + kFPhysicalSize);
  f.PhysicalDecimals = GetU8(bytes + kFPhysicalDecimals);
  f.FieldOffset = GetU16(bytes + kFFieldOffset);
  f.Required = GetU8(bytes + kFRequired);
  f.Reserved93 = GetU8(bytes + kFReserved93);
  f.MinValue = GetShortString(bytes + kFMinValue, kValueTextCapacity);
  f.MaxValue = GetShortString(bytes + kFMaxValue, kValueTextCapacity);
  f.DefaultValue = GetShortString(bytes + kFDefaultValue, kValueTextCapacity);
  f.Computed = GetU8(bytes + kFComputed);
  f.ComputedExpression = GetShortString(bytes + kFComputedExpression, kExpressionCapacity);
  return f;
}

void TFieldDescriptor::Write(uint8_t* bytes) const {
  // The last text ends at 248 + 1 + 255 = 504, so this clearing alone sets the remaining 264 bytes
  // of the descriptor.
  std::memset(bytes, 0, kFieldDescriptorSize);
  PutU16(bytes + kFFieldNumber, FieldNumber);
  PutShortString(bytes + kFFieldName, kFieldNameCapacity, FieldName);
  PutShortString(bytes + kFFieldDescription, kValueTextCapacity, FieldDescription);
  PutU8(bytes + kFFieldType, FieldType);
  PutU8(bytes + kFFieldSubType, FieldSubType);
  PutU8(bytes + kFFieldSize, FieldSize);
  PutU8(bytes + kFFieldDecimals, FieldDecimals);
  PutU8(bytes + kFPhysicalSize, PhysicalSize);
  PutU8(bytes + kFPhysicalDecimals, PhysicalDecimals);
  PutU16(bytes + kFFieldOffset, FieldOffset);
  PutU8(bytes + kFRequired, Required);
  // Carried through unchanged, because a restructure treats a difference in this byte as a changed
  // field structure.
  PutU8(bytes + kFReserved93, Reserved93);
  PutShortString(bytes + kFMinValue, kValueTextCapacity, MinValue);
  PutShortString(bytes + kFMaxValue, kValueTextCapacity, MaxValue);
  PutShortString(bytes + kFDefaultValue, kValueTextCapacity, DefaultValue);
  PutU8(bytes + kFComputed, Computed);
  PutShortString(bytes + kFComputedExpression, kExpressionCapacity, ComputedExpression);
}

uint8_t PhysicalSizeOf(uint8_t fieldType, uint8_t fieldSize) {
  switch (fieldType) {
    case kTypeString:
      // One byte more than the declared size, so a string of size 20 takes 21. The result fits its
      // byte only for sizes up to 254.
      return static_cast<uint8_t>(fieldSize + 1);
    case kTypeDate:
    case kTypeBlob:
    case kTypeInteger:
    case kTypeTime:
    case kTypeInteger13:
      return 4;
    case kTypeBoolean:
    case kTypeSmallint:
    case kTypeWord:
      return 2;
    case kTypeFloat:
    case kTypeBCD:
    case kTypeDateTime:
      return 8;
    // This code has no name in the type enum but still has a fixed width, so it must not fall
    // through to the declared size.
    case 14:
      return 10;
    default:
      return fieldSize;
  }
}

// Places fields in vector order, so reordering the vector moves the stored values. For a string of
// size 20, an autoincrement integer and a float, the offsets are 9, 5 and 31, and the result is
// 40.
uint32_t DeriveLayout(std::vector<TFieldDescriptor>& fields) {
  uint32_t offset = kRecordHeaderSize;
  for (TFieldDescriptor& field : fields) {
    field.PhysicalSize = PhysicalSizeOf(field.FieldType, field.FieldSize);
    field.PhysicalDecimals = field.FieldDecimals;
    if (field.IsAutoInc()) {
      // The value is the record ID in the record header, so the field takes no space of its own
      // and the running offset stays put.
      field.FieldOffset = kAutoIncOffset;
    } else if (field.Computed != 0) {
      // A computed field has no bytes in the record; 0 is a filler here, not a position to read
      // from.
      field.FieldOffset = 0;
    } else {
      // The cast drops the high bits once a record passes 65535 bytes. The running offset keeps
      // its full width, so the caller can see the excess in the result and must reject the layout.
      field.FieldOffset = static_cast<uint16_t>(offset);
      // The extra byte is the null flag in front of the value: a float moves the offset by 8 + 1 =
      // 9.
      offset += field.PhysicalSize + 1u;
    }
  }
  return offset;
}

}  // namespace tarn
