// TRecordBitmap: one bit per record number of the data file. Record r (1-based) is bit
// (r - 1) mod 8, least significant first, of byte (r - 1) div 8. A bitmap for a data file whose
// last record number is N has N div 8 + 1 bytes; an empty data file (N = 0) has none, and
// Resize to 0 frees the bytes.
//
// Invariants: Bytes() is empty or holds SizeFor(N) bytes for the N it was last resized to;
// record numbers outside 1 .. RecordLimit() are never set, read as clear and are ignored by
// Set and Reset, so a bitmap never writes past its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

class TRecordBitmap {
 public:
  static size_t SizeFor(int32_t lastRecord) {
    return lastRecord <= 0 ? 0 : static_cast<size_t>(lastRecord) / 8 + 1;
  }

  // Keeps the bits of the records that still fit; new bytes are clear.
  void Resize(int32_t lastRecord);
  void Free() { Resize(0); }
  void ClearAll();
  // Sets the bits of records 1 .. RecordLimit().
  void SetAll();
  // Inverts the bits of records 1 .. RecordLimit().
  void Invert();
  // Bitwise AND / OR with `other`; bytes that `other` lacks count as clear.
  void And(const TRecordBitmap& other);
  void Or(const TRecordBitmap& other);

  bool Test(int32_t record) const;
  void Set(int32_t record);
  void Reset(int32_t record);

  // The first set record >= from, or 0; the last set record <= from, or 0. Both bounded by
  // RecordLimit() and skip clear bytes whole.
  int32_t NextSet(int32_t from) const;
  int32_t PreviousSet(int32_t from) const;
  // Set records among 1 .. upTo (at most RecordLimit()).
  int32_t CountSet(int32_t upTo) const;
  int32_t CountSet() const { return CountSet(lastRecord_); }
  // The record holding the n-th set bit (n >= 1), or 0 when fewer bits are set.
  int32_t NthSet(int32_t n) const;

  bool Empty() const { return bytes_.empty(); }
  int32_t RecordLimit() const { return lastRecord_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int32_t lastRecord_ = 0;
};

}  // namespace tarn
