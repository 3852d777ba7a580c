/*
 * Keeps a set of record numbers as bits and answers membership, search and counting queries on it.
 * bytes_ and lastRecord_ change size together in Resize alone, and the other methods rely on byte
 * lastRecord_ / 8 being present. Bulk operations work on whole bytes and then clear what lies
 * beyond the limit where they could have set it. Searches and counts mask just the byte where
 * their range starts or ends and take the rest whole.
 */
#include "engine/index/record_bitmap.h"

#include <algorithm>
#include <bit>

namespace tarn {

namespace {

// Callers check that record is at least 1 first: 0 would wrap to a huge byte index. Record 10
// gives byte 1 and mask 2.
size_t ByteOf(int32_t record) { return static_cast<size_t>(record - 1) / 8; }
uint8_t MaskOf(int32_t record) { return static_cast<uint8_t>(1u << ((record - 1) % 8)); }

}  // namespace

void TRecordBitmap::Resize(int32_t lastRecord) {
  lastRecord = std::max(lastRecord, 0);
  bytes_.resize(SizeFor(lastRecord), 0);
  if (lastRecord == 0) bytes_.shrink_to_fit();
  // Records beyond a smaller limit must not come back when the limit grows again.
  const auto bits = static_cast<int32_t>(bytes_.size() * 8);
  // For 10 records there are two bytes, so the bits of records 11 to 16 are cleared here; at most
  // eight bits are left over.
  for (int32_t r = lastRecord + 1; r <= bits; ++r)
    bytes_[ByteOf(r)] &= static_cast<uint8_t>(~MaskOf(r));
  lastRecord_ = lastRecord;
}

void TRecordBitmap::ClearAll() { std::fill(bytes_.begin(), bytes_.end(), uint8_t{0}); }

void TRecordBitmap::SetAll() {
  ClearAll();
  Invert();
}

void TRecordBitmap::Invert() {
  if (bytes_.empty()) return;
  for (uint8_t& b : bytes_) b = static_cast<uint8_t>(~b);
  // Only records 1 .. lastRecord_ exist: the bits after the last one stay clear.
  size_t full = static_cast<size_t>(lastRecord_) / 8;
  int rest = lastRecord_ % 8;
  // With a limit of 10, full is 1 and rest is 2, so the mask 3 keeps records 9 and 10. With a
  // limit of 8, rest is 0 and the extra byte is cleared entirely.
  bytes_[full] &= static_cast<uint8_t>((1u << rest) - 1);
  for (size_t i = full + 1; i < bytes_.size(); ++i) bytes_[i] = 0;
}

// AND cannot set a bit, so the bits past the limit stay clear without the trimming that Or needs.
void TRecordBitmap::And(const TRecordBitmap& other) {
  for (size_t i = 0; i < bytes_.size(); ++i)
    bytes_[i] &= i < other.bytes_.size() ? other.bytes_[i] : uint8_t{0};
}

void TRecordBitmap::Or(const TRecordBitmap& other) {
  size_t n = std::min(bytes_.size(), other.bytes_.size());
  for (size_t i = 0; i < n; ++i) bytes_[i] |= other.bytes_[i];
  // The other bitmap may reach further: keep this one's limit.
  if (lastRecord_ > 0) Resize(lastRecord_);
}

bool TRecordBitmap::Test(int32_t record) const {
  if (record < 1 || record > lastRecord_) return false;
  return (bytes_[ByteOf(record)] & MaskOf(record)) != 0;
}

void TRecordBitmap::Set(int32_t record) {
  if (record < 1 || record > lastRecord_) return;
  bytes_[ByteOf(record)] |= MaskOf(record);
}

void TRecordBitmap::Reset(int32_t record) {
  if (record < 1 || record > lastRecord_) return;
  bytes_[ByteOf(record)] &= static_cast<uint8_t>(~MaskOf(record));
}

int32_t TRecordBitmap::NextSet(int32_t from) const {
  from = std::max(from, 1);
  if (from > lastRecord_) return 0;
  size_t i = ByteOf(from);
  // Drops the records before from in its own byte. From 11 the mask is 4, so bits 0 and 1 go; a
  // remaining lowest bit 5 in byte 1 gives record 8 + 5 + 1 = 14.
  uint8_t b = static_cast<uint8_t>(bytes_[i] & ~(MaskOf(from) - 1));
  while (b == 0) {
    if (++i >= bytes_.size()) return 0;
    b = bytes_[i];
  }
  int32_t record = static_cast<int32_t>(i * 8) + std::countr_zero(b) + 1;
  return record <= lastRecord_ ? record : 0;
}

int32_t TRecordBitmap::PreviousSet(int32_t from) const {
  from = std::min(from, lastRecord_);
  if (from < 1) return 0;
  size_t i = ByteOf(from);
  // The mirror of NextSet: from 11 the mask becomes 7 and keeps records 9 to 11. For bit 7 the
  // shift is done in int, so 256 - 1 keeps the whole byte.
  uint8_t b = static_cast<uint8_t>(bytes_[i] & ((MaskOf(from) << 1) - 1));
  while (b == 0) {
    if (i == 0) return 0;
    b = bytes_[--i];
  }
  return static_cast<int32_t>(i * 8) + (7 - std::countl_zero(b)) + 1;
}

int32_t TRecordBitmap::CountSet(int32_t upTo) const {
  upTo = std::min(upTo, lastRecord_);
  if (upTo < 1) return 0;
  size_t full = static_cast<size_t>(upTo) / 8;
  int32_t count = 0;
  for (size_t i = 0; i < full; ++i) count += std::popcount(bytes_[i]);
  int rest = upTo % 8;
  if (rest != 0) count += std::popcount(static_cast<uint8_t>(bytes_[full] & ((1u << rest) - 1)));
  return count;
}

int32_t TRecordBitmap::NthSet(int32_t n) const {
  if (n < 1) return 0;
  for (size_t i = 0; i < bytes_.size(); ++i) {
    int bits = std::popcount(bytes_[i]);
    if (n > bits) {
      n -= bits;
      continue;
    }
    uint8_t b = bytes_[i];
    // Each step removes the lowest set bit. With n = 2 left and byte 1 equal to 0x14, bit 2 goes,
    // bit 4 remains and the result is record 13.
    for (; n > 1; --n) b = static_cast<uint8_t>(b & (b - 1));
    int32_t record = static_cast<int32_t>(i * 8) + std::countr_zero(b) + 1;
    return record <= lastRecord_ ? record : 0;
  }
  return 0;
}

}  // namespace tarn
