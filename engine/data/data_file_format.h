// The data file (".DAT") byte for byte. All integers little-endian; string[n] is a length byte
// followed by n character bytes (zero behind the text when the engine wrote it).
//
//   offset 0                      127-byte header (TDataHeader)
//   offset 127                    FieldCount field descriptors of 768 bytes (TFieldDescriptor)
//   offset 127 + 768*FieldCount   records 1, 2, 3, ... of RecordSize bytes each
//
// The file length is exactly the data start plus (NextRecordNumber - 1) * RecordSize.
//
// Header (127 bytes):
//   0  i32  ChangeCount          incremented at every header write
//   4  u32  BlobBlockSize        0 is read as 512
//   8  u8   FormatVersion        always 3 (else 12035)
//   9  i32  FirstFreeRecord      head of the chain of deleted records, 0 = none
//   13 i32  NextRecordNumber     slot number the next appended record gets; slots = this - 1
//   17 i32  LastRecordID         last RecordID handed out
//   21 u16  RecordSize
//   23 u16  FieldCount           at most 1024
//   25 u16  BlobFieldCount       fields of type 3; at most 32
//   27 f64  LastWriteTime        local time as days since 30 Dec 1899 minus 693594.0
//   35 string[50] Description    enciphered (characters only) with the password seed
//   86 u8   Encrypted
//   87 string[15] Password       enciphered (characters only) with the password seed
//   103 u16 LanguageID           0 = no locale
//   105 u16 SortID
//   107 u16 UserWord1
//   109 u16 UserWord2
//   111 u16 ComputedAreaSize
//   113 u8  HeaderDirty          ignored on reading
//   114 13 bytes reserved
//
// Field descriptor (768 bytes; descriptor i starts at 127 + 768*(i-1)):
//   0   u16 FieldNumber   2 string[30] FieldName   33 string[50] FieldDescription
//   84  u8  FieldType     85 u8 FieldSubType       86 u8 FieldSize    87 u8 FieldDecimals
//   88  u8  PhysicalSize  89 u8 PhysicalDecimals   90 u16 FieldOffset 92 u8 Required
//   93  u8  reserved      94 string[50] MinValue   145 string[50] MaxValue
//   196 string[50] DefaultValue   247 u8 Computed  248 string[255] ComputedExpression
//   504 4 bytes runtime slot (written 0, cleared on reading)   508 260 bytes reserved
//
// Record (RecordSize bytes): 0 u8 RecordStatus (0 active, 1 deleted), 1 i32 RecordLink (own
// number when active, next free slot when deleted), 5 i32 RecordID (also the autoincrement
// field's value); then each stored field as a null-flag byte (1 = has a value) followed by its
// PhysicalSize value bytes, at its FieldOffset, in field order without gaps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarn {

constexpr int32_t kDataHeaderSize = 127;
constexpr int32_t kFieldDescriptorSize = 768;
constexpr int32_t kRecordHeaderSize = 9;
constexpr uint8_t kDataFormatVersion = 3;
constexpr int kMaxFieldCount = 1024;
constexpr int kMaxBlobFieldCount = 32;
constexpr uint32_t kDefaultBlobBlockSize = 512;
constexpr int32_t kMaxRecordSize = 65535;
constexpr int kAutoIncOffset = 5;

// Field type codes (descriptor byte 84).
enum : uint8_t {
  kTypeString = 1,
  kTypeDate = 2,
  kTypeBlob = 3,
  kTypeBoolean = 4,
  kTypeSmallint = 5,
  kTypeInteger = 6,
  kTypeFloat = 7,
  kTypeBCD = 8,
  kTypeBytes = 9,
  kTypeTime = 10,
  kTypeDateTime = 11,
  kTypeWord = 12,
  kTypeInteger13 = 13,
  kTypeVarBytes = 15,
};

// Subtype codes (descriptor byte 85).
enum : uint8_t {
  kSubNone = 0,
  kSubCurrency = 21,  // with type 7
  kSubMemo = 22,      // with type 3
  kSubBinary = 23,
  kSubFmtMemo = 24,
  kSubOle = 25,
  kSubGraphic = 26,
  kSubDBaseOle = 27,
  kSubTypedBinary = 28,
  kSubAutoInc = 29,       // with type 6
  kSubFixedString = 31,   // with type 1
  kSubWideString = 32,    // with type 1
};

// Record header offsets.
constexpr int kRecordStatusOffset = 0;
constexpr int kRecordLinkOffset = 1;
constexpr int kRecordIDOffset = 5;

struct TDataHeader {
  int32_t ChangeCount = 0;
  uint32_t BlobBlockSize = 0;
  uint8_t FormatVersion = kDataFormatVersion;
  int32_t FirstFreeRecord = 0;
  int32_t NextRecordNumber = 1;
  int32_t LastRecordID = 0;
  uint16_t RecordSize = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  double LastWriteTime = 0;
  std::string Description;  // as stored (still enciphered when Encrypted)
  uint8_t Encrypted = 0;
  std::string Password;     // as stored (still enciphered when Encrypted)
  uint16_t LanguageID = 0;
  uint16_t SortID = 0;
  uint16_t UserWord1 = 0;
  uint16_t UserWord2 = 0;
  uint16_t ComputedAreaSize = 0;
  uint8_t HeaderDirty = 0;

  static TDataHeader Read(const uint8_t* bytes);  // kDataHeaderSize bytes
  void Write(uint8_t* bytes) const;               // kDataHeaderSize bytes, reserved zeroed
};

struct TFieldDescriptor {
  uint16_t FieldNumber = 0;
  std::string FieldName;
  std::string FieldDescription;
  uint8_t FieldType = 0;
  uint8_t FieldSubType = 0;
  uint8_t FieldSize = 0;
  uint8_t FieldDecimals = 0;
  uint8_t PhysicalSize = 0;
  uint8_t PhysicalDecimals = 0;
  uint16_t FieldOffset = 0;
  uint8_t Required = 0;
  uint8_t Reserved93 = 0;  // compared when restructuring
  std::string MinValue;
  std::string MaxValue;
  std::string DefaultValue;
  uint8_t Computed = 0;
  std::string ComputedExpression;

  bool IsAutoInc() const { return FieldType == kTypeInteger && FieldSubType == kSubAutoInc; }
  bool IsBlob() const { return FieldType == kTypeBlob; }
  // Stored fields take a null-flag byte and PhysicalSize value bytes in the record.
  bool IsStored() const { return !IsAutoInc() && Computed == 0; }

  static TFieldDescriptor Read(const uint8_t* bytes);  // kFieldDescriptorSize bytes
  void Write(uint8_t* bytes) const;                    // runtime slot and reserved zeroed
};

// The descriptor of a field of a new table's definition: the engine fills in its number,
// offset and physical size when it creates the table.
inline TFieldDescriptor FieldDescriptor(std::string name, uint8_t type, uint8_t subType = kSubNone,
                                        uint8_t size = 0) {
  TFieldDescriptor field;
  field.FieldName = std::move(name);
  field.FieldType = type;
  field.FieldSubType = subType;
  field.FieldSize = size;
  return field;
}

// PhysicalSize from the type code: 1 -> FieldSize+1; 2,3,6,10,13 -> 4; 4,5,12 -> 2;
// 7,8,11 -> 8; 14 -> 10; 0, 9, 15 and above -> FieldSize.
uint8_t PhysicalSizeOf(uint8_t fieldType, uint8_t fieldSize);

// Sets PhysicalSize, PhysicalDecimals and FieldOffset of every descriptor and returns the
// record size (which may exceed 65535; the caller checks).
uint32_t DeriveLayout(std::vector<TFieldDescriptor>& fields);

// File offset of record `recordNumber` (1-based).
inline int64_t RecordPosition(int32_t recordNumber, uint16_t fieldCount, uint16_t recordSize) {
  return kDataHeaderSize + static_cast<int64_t>(kFieldDescriptorSize) * fieldCount +
         static_cast<int64_t>(recordNumber - 1) * recordSize;
}

}  // namespace tarn
