/*
 * Moves a block between its working values and a plain image, and zeroes it in two ways: dirty at
 * its place in the file, or as a clean, empty cache slot.
 */
#include "engine/blob/blob_block.h"

#include <algorithm>
#include <cstring>

namespace tarn {

TBlock::TBlock(uint32_t blockSize) : data_(BlockDataSize(blockSize), 0) {}

void TBlock::SetData(const uint8_t* source, uint32_t count) {
  // `count` must not exceed DataSize(); bytes beyond it keep their former content.
  std::memcpy(data_.data(), source, count);
  Dirty = true;
}

void TBlock::Load(const uint8_t* image) {
  header_ = TBlockHeader::Read(image);
  std::memcpy(data_.data(), image + kBlockHeaderSize, data_.size());
  Dirty = false;
}

void TBlock::Store(uint8_t* image) const {
  header_.Write(image);
  std::memcpy(image + kBlockHeaderSize, data_.data(), data_.size());
}

void TBlock::ClearContent() {
  header_ = TBlockHeader();
  std::fill(data_.begin(), data_.end(), 0);
  Dirty = true;
}

void TBlock::Reset() {
  header_ = TBlockHeader();
  std::fill(data_.begin(), data_.end(), 0);
  Offset = 0;
  Dirty = false;
  PinCount = 0;
  Loading = false;
}

}  // namespace tarn
