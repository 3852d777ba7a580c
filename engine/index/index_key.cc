/*
 * Turns the indexed fields of a record into a fixed-length key and compares, pads and steps such
 * keys. TKeyLayout copies the descriptor and field data it needs, and BuildKey then writes a
 * presence byte per field, lets EncodeKeyField fill the value behind it and adds the record-ID
 * suffix where there is one. Descending order is split between building and comparing: without a
 * collation a field's own descending flag is built into the key as inverted bytes, with one
 * CompareFields applies it, and a whole-index flag is always left to the comparison. A change to
 * one side therefore needs the matching change on the other.
 */
#include "engine/index/index_key.h"

#include <algorithm>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/data/table_context.h"

namespace tarn {

namespace {

void PutBigEndian(uint8_t* p, uint64_t value, int size) {
  for (int i = size - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

uint64_t GetLittleEndian(const uint8_t* p, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// Big-endian with the top bit flipped, so that negative numbers sort first as bytes.
void PutSignFlipped(uint8_t* p, const uint8_t* stored, int size) {
  // Stored bytes are little-endian, so a two-byte -2 (FE FF) becomes FF FE and then 7F FE, while 1
  // becomes 80 01 and sorts after it.
  PutBigEndian(p, GetLittleEndian(stored, size), size);
  p[0] ^= 0x80;
}

// Non-negative values (-0 included) get the top bit set, negative ones every bit inverted.
void PutKeyDouble(uint8_t* p, const uint8_t* stored) {
  uint64_t bits = GetLittleEndian(stored, 8);
  double value = GetF64(stored);
  // Inverting reverses the order of negative magnitudes: -2.0 gives 3FFF... and -1.0 gives
  // 400F..., both below the 8000... that 0 and -0 share.
  bits = (value < 0) ? ~bits : (bits | (uint64_t{1} << 63));
  PutBigEndian(p, bits, 8);
}

// Copies up to the first zero byte and writes no padding, so the caller must have zeroed the key
// part. Bytes left behind the terminator in the record thus never make equal strings differ.
void EncodeString(const TKeyField& field, const uint8_t* value, bool caseInsensitive,
                  const TKeyCollation* collation, uint8_t* out) {
  int capacity = field.PhysicalSize > 0 ? field.PhysicalSize - 1 : 0;
  int length = 0;
  while (length < capacity && value[length] != 0) ++length;
  std::memcpy(out, value, static_cast<size_t>(length));
  if (collation != nullptr) {
    collation->MapForKey(out, length, caseInsensitive);
  } else if (caseInsensitive) {
    for (int i = 0; i < length; ++i)
      if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<uint8_t>(out[i] - 'a' + 'A');
  }
}

void InvertBytes(uint8_t* p, int count) {
  for (int i = 0; i < count; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

int Reversed(int result, bool reverse) { return reverse ? -result : result; }

}  // namespace

void PutKeyInt32(uint8_t* p, int32_t value) {
  PutBigEndian(p, static_cast<uint32_t>(value), 4);
  p[0] ^= 0x80;
}

int32_t GetKeyInt32(const uint8_t* p) {
  uint32_t v = (static_cast<uint32_t>(p[0] ^ 0x80) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | p[3];
  return static_cast<int32_t>(v);
}

int CompareKeyBytes(const uint8_t* a, const uint8_t* b, int length, bool descending) {
  if (length <= 0) return 0;
  int c = std::memcmp(a, b, static_cast<size_t>(length));
  // memcmp promises only a sign; reducing it to -1, 0 or 1 makes the negation in Reversed well
  // defined.
  int result = c < 0 ? -1 : (c > 0 ? 1 : 0);
  return Reversed(result, descending);
}

void EncodeKeyField(const TKeyField& field, const uint8_t* value, bool fieldDescending,
                    bool caseInsensitive, const TKeyCollation* collation, uint8_t* keyPart) {
  uint8_t* out = keyPart + 1;
  int size = field.PhysicalSize;
  switch (field.FieldType) {
    case kTypeString:
      EncodeString(field, value, caseInsensitive, collation, out);
      break;
    case kTypeDate:
    case kTypeInteger:
    case kTypeTime:
      PutSignFlipped(out, value, 4);
      break;
    case kTypeSmallint:
      PutSignFlipped(out, value, 2);
      break;
    case kTypeBCD:
      PutSignFlipped(out, value, 8);
      break;
    case kTypeBoolean:
    case kTypeWord:
      PutBigEndian(out, GetLittleEndian(value, 2), 2);
      break;
    case kTypeFloat:
    case kTypeDateTime:
      PutKeyDouble(out, value);
      break;
    default:
      // A field of size 0 has no value bytes (and its blank value no storage).
      if (size > 0) std::memcpy(out, value, static_cast<size_t>(size));
      break;
  }
  // With a collation the bytes stay as they are, because inverted characters would mean nothing to
  // the locale comparison; CompareFields reverses the result instead.
  if (fieldDescending && collation == nullptr) {
    // A string keeps its last byte 0, the terminator of the longest value.
    InvertBytes(keyPart, field.FieldType == kTypeString ? size : size + 1);
  }
}

void BuildDeletedKey(const uint8_t* record, uint8_t* key) {
  key[0] = record[kRecordStatusOffset];
  PutKeyInt32(key + 1, GetI32(record + kRecordIDOffset));
}

void IncrementKey(uint8_t* key, int length) {
  int i = length - 1;
  while (i >= 0 && key[i] == 0xFF) --i;
  if (i < 0) return;  // all 0xFF: saturated
  // The 0xFF bytes behind this one carry over to zero: 12 FF FF becomes 13 00 00.
  ++key[i];
  std::fill(key + i + 1, key + length, uint8_t{0x00});
}

void DecrementKey(uint8_t* key, int length) {
  int i = length - 1;
  while (i >= 0 && key[i] == 0x00) --i;
  if (i < 0) return;  // all 0x00: saturated
  // The borrow runs the other way: 13 00 00 becomes 12 FF FF.
  --key[i];
  std::fill(key + i + 1, key + length, uint8_t{0xFF});
}

// The collation and its code table are kept as plain pointers, so both must outlive the layout.
TKeyLayout::TKeyLayout(const TIndexDescriptor& descriptor, int indexNumber,
                       const TTableContext& table, const TKeyCollation* collation)
    : descriptor_(descriptor),
      indexNumber_(indexNumber),
      hasSuffix_(indexNumber > kPrimaryIndex && indexNumber < kSysDeletedIndex &&
                 descriptor.Unique == 0),
      collation_(table.TableLanguageID() != 0 ? collation : nullptr),
      collationTable_(table.CollationTable()) {
  // Key buffers hold kMaxKeyLength bytes: a longer descriptor is damaged.
  if (descriptor.KeyLength > kMaxKeyLength)
    RaiseEngineError(errIndexBuffersCorrupt, table.TableFileName());
  // The clamp keeps a damaged field count from reading past the 16 entries of the descriptor
  // arrays.
  int count = std::min<int>(descriptor.FieldCount, kMaxIndexFields);
  for (int i = 0; i < count; ++i) {
    const TFieldDescriptor& fd = table.FieldDescriptorOf(descriptor.FieldNumbers[i]);
    TKeyField f;
    f.FieldNumber = fd.FieldNumber;
    f.FieldType = fd.FieldType;
    f.PhysicalSize = fd.PhysicalSize;
    f.FieldOffset = fd.FieldOffset;
    f.AutoInc = fd.IsAutoInc();
    f.Stored = fd.IsStored();
    f.Descending = descriptor.FieldIsDescending(i);
    f.OwnDescending = descriptor.FieldDescending[i] != 0;
    fields_.push_back(f);
  }
}

void TKeyLayout::BuildKey(const uint8_t* record, int recordSize, uint8_t* key) const {
  int length = Length();
  std::memset(key, 0, static_cast<size_t>(length));
  std::vector<uint8_t> blank;
  int p = 0;
  for (const TKeyField& f : fields_) {
    if (p + f.PhysicalSize + 1 > length) break;  // a descriptor shorter than its fields
    const uint8_t* value = nullptr;
    bool present = false;
    if (f.AutoInc) {
      value = record + kRecordIDOffset;
      // The byte at FieldOffset is the presence flag and the value follows it. A field that would
      // reach past the record image is treated as blank.
      present = true;
    } else if (f.Stored && f.FieldOffset + 1 + f.PhysicalSize <= recordSize) {
      present = record[f.FieldOffset] != 0;
      value = record + f.FieldOffset + 1;
    }
    // Blanks are encoded from zeros, not from whatever the record still holds, so all blanks of a
    // field get equal key bytes. A blank ascending integer becomes 00 80 00 00 00.
    if (!present) {
      blank.assign(f.PhysicalSize, 0);
      value = blank.data();
    }
    key[p] = present ? 1 : 0;
    // In a wholly descending index Compare already reverses the result; inverting the bytes too
    // would turn the field back to ascending.
    bool ownDescending = !Descending() && f.OwnDescending;
    EncodeKeyField(f, value, ownDescending, descriptor_.CaseInsensitive != 0, collation_, key + p);
    p += f.PhysicalSize + 1;
  }
  if (hasSuffix_ && p + kRecordIDSuffixSize <= length)
    PutKeyInt32(key + p, GetI32(record + kRecordIDOffset));
}

int TKeyLayout::Compare(const uint8_t* a, const uint8_t* b, int length, bool descending) const {
  if (PlainBytes()) return CompareKeyBytes(a, b, length, descending);
  return CompareFields(a, b, length, descending);
}

// Compares field by field until one differs. A length shorter than the key gives a prefix
// comparison, cutting the last field: with length 8 and a first string field of size 10, the
// presence byte and 7 characters count.
int TKeyLayout::CompareFields(const uint8_t* a, const uint8_t* b, int length,
                              bool descending) const {
  int result = 0;
  int p = 0;
  size_t i = 0;
  for (; result == 0 && i < fields_.size() && p < length; ++i) {
    const TKeyField& f = fields_[i];
    bool reverse = descending || f.OwnDescending;
    if (f.FieldType == kTypeString) {
      // The presence byte is no character, so it is compared as a byte before the collation sees
      // the text.
      result = CompareKeyBytes(a + p, b + p, 1, reverse);
      if (result != 0) break;
      int c = std::min<int>(f.PhysicalSize, length - p - 1);
      if (c > 0) result = Reversed(collation_->Compare(a + p + 1, b + p + 1, c), reverse);
      p += c + 1;
    } else {
      int c = std::min<int>(f.PhysicalSize + 1, length - p);
      result = CompareKeyBytes(a + p, b + p, c, reverse);
      p += c;
    }
  }
  if (result != 0 || p >= length) return result;
  // The record-ID suffix; the flag byte after the last field's may reverse it.
  bool reverse = descending;
  int count = static_cast<int>(fields_.size());
  if (count < kMaxIndexFields) reverse = reverse || descriptor_.FieldDescending[count] != 0;
  return CompareKeyBytes(a + p, b + p, length - p, reverse);
}

// High and low mean byte values, not index order: the descending flags are not consulted here.
// Bytes before position stay untouched, even when it falls inside a field; position 3 in a leading
// four-byte integer field fills just its bytes 3 and 4, then everything after it.
void TKeyLayout::Fill(uint8_t* key, int position, bool high) const {
  int length = Length();
  uint8_t plain = high ? 0xFF : 0x00;
  if (PlainBytes()) {
    for (int i = position; i < length; ++i) key[i] = plain;
    return;
  }
  int p = 0;
  for (const TKeyField& f : fields_) {
    int end = std::min(p + f.PhysicalSize + 1, length);
    uint8_t fill = plain;
    // The highest byte value need not be the last character of the locale, so string fields take
    // the first or last code of the locale order.
    if (f.FieldType == kTypeString && collationTable_ != nullptr)
      fill = collationTable_[high ? 255 : 0];
    for (int i = std::max(p, position); i < end; ++i) key[i] = fill;
    p = end;
  }
  // What lies behind the last field, such as the record-ID suffix, is compared as bytes and takes
  // the plain fill.
  for (int i = std::max(p, position); i < length; ++i) key[i] = plain;
}

}  // namespace tarn
