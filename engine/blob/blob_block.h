// TBlock: one cached block of a BLOB file, its header fields as working values and its data
// area. TBlobFile owns every TBlock; callers hold a block only between a fetch (which pins
// it) and the matching release.
//
// Invariants:
//  - Offset is 0 exactly for an empty cache slot; an empty slot is clean;
//  - Dirty is set whenever a header field or the data differ from what the file holds;
//  - PinCount never exceeds kMaxBlockPins; a pinned or Loading block is never recycled.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/blob/blob_file_format.h"

namespace tarn {

class TBlock {
 public:
  static constexpr uint16_t kMaxBlockPins = 64;

  explicit TBlock(uint32_t blockSize);
  TBlock(const TBlock&) = delete;
  TBlock& operator=(const TBlock&) = delete;

  uint32_t Offset = 0;
  bool Dirty = false;
  uint16_t PinCount = 0;
  bool Loading = false;

  const TBlockHeader& Header() const { return header_; }
  uint32_t PrevBlock() const { return header_.PrevBlock; }
  uint32_t NextBlock() const { return header_.NextBlock; }
  uint16_t UsedBytes() const { return header_.UsedBytes; }
  uint32_t OwnerRecord() const { return header_.OwnerRecord; }
  uint32_t TotalLength() const { return header_.TotalLength; }

  // Each setter marks the block dirty when the value differs.
  void SetPrevBlock(uint32_t value) { Change(header_.PrevBlock, value); }
  void SetNextBlock(uint32_t value) { Change(header_.NextBlock, value); }
  void SetUsedBytes(uint16_t value) { Change(header_.UsedBytes, value); }
  void SetOwnerRecord(uint32_t value) { Change(header_.OwnerRecord, value); }
  void SetTotalLength(uint32_t value) { Change(header_.TotalLength, value); }

  const uint8_t* Data() const { return data_.data(); }
  uint32_t DataSize() const { return static_cast<uint32_t>(data_.size()); }
  // Copies `count` bytes to the start of the data area; marks the block dirty.
  void SetData(const uint8_t* source, uint32_t count);

  // Fills the working values from a plain (unscrambled) block image; the block becomes clean.
  void Load(const uint8_t* image);
  // Writes the working values into a block image of BS bytes (plain).
  void Store(uint8_t* image) const;
  // Header and data to zeros (a block taken from the free list); marks the block dirty.
  void ClearContent();
  // Back to an empty cache slot: zeros, clean, unpinned, Offset 0.
  void Reset();

  // REQUIRES: PinCount < kMaxBlockPins (else the caller raises 8963).
  void Pin() { ++PinCount; }
  void Unpin() {
    if (PinCount > 0) --PinCount;
  }

 private:
  template <typename T>
  void Change(T& field, T value) {
    if (field != value) {
      field = value;
      Dirty = true;
    }
  }

  TBlockHeader header_;
  std::vector<uint8_t> data_;
};

}  // namespace tarn
