// Index keys: fixed-length byte strings built from the fields of one record so that, on a
// table without language driver, unsigned byte order is index order. On a table with a
// language driver string fields compare by the locale's collation, everything else by bytes.
//
// Key of an index over fields F1..Fn: per field a presence byte (1 value, 0 blank) and the
// field's PhysicalSize value bytes in key encoding; then, for a non-unique secondary index, the
// record's RecordID as a 4-byte signed key integer. Key buffers are kKeyBufferSize bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data/data_file_format.h"
#include "engine/index/index_format.h"

namespace tarn {

class TTableContext;

// The table's language driver as the keys see it.
class TKeyCollation {
 public:
  virtual ~TKeyCollation() = default;
  // Locale comparison of two strings of exactly `length` bytes, zero padding included.
  virtual int Compare(const uint8_t* a, const uint8_t* b, int length) const = 0;
  // Maps the `length` characters in place into their key form: the half-width mapping, and
  // the upper-case mapping as well when `upperCase`.
  virtual void MapForKey(uint8_t* text, int length, bool upperCase) const = 0;
};

// One key field as the key code needs it (a copy of the table's field descriptor).
struct TKeyField {
  uint16_t FieldNumber = 0;
  uint8_t FieldType = 0;
  uint8_t PhysicalSize = 0;
  uint16_t FieldOffset = 0;
  bool AutoInc = false;
  bool Stored = true;
  bool Descending = false;     // the whole index or the field's own byte
  bool OwnDescending = false;  // the field's own byte only
};

// Everything needed to build, compare and fill the keys of one index. It copies what it needs,
// so it stays valid while the descriptor slot changes.
//
// Invariants: Length() is the sum of (PhysicalSize + 1) over the fields, plus 4 with the suffix,
// and never exceeds kMaxKeyLength when the descriptor says so; Collation() is null on a table
// without language driver.
class TKeyLayout {
 public:
  TKeyLayout() = default;
  // Raises 9985 (from the context) for an unknown field number, 8965 for a key length above
  // kMaxKeyLength.
  TKeyLayout(const TIndexDescriptor& descriptor, int indexNumber, const TTableContext& table,
             const TKeyCollation* collation);

  const TIndexDescriptor& Descriptor() const { return descriptor_; }
  int IndexNumber() const { return indexNumber_; }
  int Length() const { return descriptor_.KeyLength; }
  bool Descending() const { return descriptor_.Descending != 0; }
  bool HasSuffix() const { return hasSuffix_; }
  bool PlainBytes() const { return collation_ == nullptr || indexNumber_ == kSysDeletedIndex; }
  const std::vector<TKeyField>& Fields() const { return fields_; }
  const TKeyCollation* Collation() const { return collation_; }

  // CompareKeys over the first `length` bytes, reversed as a whole when `descending`.
  int Compare(const uint8_t* a, const uint8_t* b, int length, bool descending) const;
  int Compare(const uint8_t* a, const uint8_t* b) const {
    return Compare(a, b, Length(), Descending());
  }

  // Overwrite bytes position .. L-1 with the lowest / highest bytes each field can hold there.
  void FillKeyLow(uint8_t* key, int position) const { Fill(key, position, false); }
  void FillKeyHigh(uint8_t* key, int position) const { Fill(key, position, true); }

  // BuildKey: zero-fills L bytes of `key` and builds the key of `record` (a full record image
  // of recordSize bytes).
  void BuildKey(const uint8_t* record, int recordSize, uint8_t* key) const;

 private:
  void Fill(uint8_t* key, int position, bool high) const;
  int CompareFields(const uint8_t* a, const uint8_t* b, int length, bool descending) const;

  TIndexDescriptor descriptor_;
  int indexNumber_ = 0;
  bool hasSuffix_ = false;
  std::vector<TKeyField> fields_;
  const TKeyCollation* collation_ = nullptr;
  const uint8_t* collationTable_ = nullptr;  // 256 codes in locale order, owned by the table
};

// Writes the key value bytes of one field at keyPart + 1 (keyPart is its presence byte, already
// set) from `value` (PhysicalSize bytes as stored in a record) and, on a table without language
// driver, inverts the field's part when fieldDescending.
void EncodeKeyField(const TKeyField& field, const uint8_t* value, bool fieldDescending,
                    bool caseInsensitive, const TKeyCollation* collation, uint8_t* keyPart);

// The 5-byte "Sys Deleted" key: RecordStatus, then RecordID as a signed key integer.
void BuildDeletedKey(const uint8_t* record, uint8_t* key);

// Big-endian, sign-flipped signed 32-bit key integer (the record-ID suffix and ftInteger).
void PutKeyInt32(uint8_t* p, int32_t value);
int32_t GetKeyInt32(const uint8_t* p);

// Treat the first `length` bytes as one big-endian number and add or subtract 1, saturating.
void IncrementKey(uint8_t* key, int length);
void DecrementKey(uint8_t* key, int length);

// Unsigned byte comparison of `length` bytes, reversed when `descending`.
int CompareKeyBytes(const uint8_t* a, const uint8_t* b, int length, bool descending);

}  // namespace tarn
