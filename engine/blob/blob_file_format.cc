/*
 * Converts the file header and block headers between bytes and structs and scrambles images in
 * place; reading and writing check no values and never scramble, so an enciphered image must be
 * unscrambled before Read and scrambled after Write.
 */
#include "engine/blob/blob_file_format.h"

#include "engine/base/byte_order.h"
#include "engine/base/scrambler.h"

namespace tarn {

TBlobHeader TBlobHeader::Read(const TBlobHeaderImage& image) {
  TBlobHeader header;
  header.ChangeCount = GetU32(image.data() + kBlobChangeCountOffset);
  header.Version = GetU8(image.data() + kBlobVersionOffset);
  header.FirstFreeBlock = GetU32(image.data() + kBlobFirstFreeOffset);
  header.EndOfFile = GetU32(image.data() + kBlobEndOfFileOffset);
  return header;
}

// ChangeCount is stored as it stands, so the caller increments it beforehand.
void TBlobHeader::Write(TBlobHeaderImage& image, bool changedMark) const {
  PutU32(image.data() + kBlobChangeCountOffset, ChangeCount);
  PutU8(image.data() + kBlobVersionOffset, Version);
  PutU32(image.data() + kBlobFirstFreeOffset, FirstFreeBlock);
  PutU32(image.data() + kBlobEndOfFileOffset, EndOfFile);
  PutU8(image.data() + kBlobHeaderChangedOffset, changedMark ? 1 : 0);
}

TBlockHeader TBlockHeader::Read(const uint8_t* bytes) {
  TBlockHeader header;
  header.PrevBlock = GetU32(bytes + kBlockPrevOffset);
  header.NextBlock = GetU32(bytes + kBlockNextOffset);
  header.UsedBytes = GetU16(bytes + kBlockUsedOffset);
  // The fields are packed: this u32 starts at byte 10, where a padded struct would have it at 12,
  // so the header cannot be copied as a whole.
  header.OwnerRecord = GetU32(bytes + kBlockOwnerOffset);
  header.TotalLength = GetU32(bytes + kBlockTotalOffset);
  return header;
}

void TBlockHeader::Write(uint8_t* bytes) const {
  PutU32(bytes + kBlockPrevOffset, PrevBlock);
  PutU32(bytes + kBlockNextOffset, NextBlock);
  PutU16(bytes + kBlockUsedOffset, UsedBytes);
  PutU32(bytes + kBlockOwnerOffset, OwnerRecord);
  PutU32(bytes + kBlockTotalOffset, TotalLength);
}

void ScrambleBlockImage(uint8_t* block, uint32_t blockSize) {
  Scramble(block, kBlockHeaderSize, TableDataSeed());
  // The length must fit 16 bits: the largest block, 65535 bytes, leaves 65517 here, and a 512-byte
  // block leaves 494.
  Scramble(block + kBlockHeaderSize, static_cast<uint16_t>(BlockDataSize(blockSize)), TableDataSeed());
}

void ScrambleHeaderBytes(uint8_t* bytes, size_t length) {
  Scramble(bytes, static_cast<uint16_t>(length), TableDataSeed());
}

}  // namespace tarn
