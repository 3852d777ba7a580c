// The BLOB file (".BLB") byte for byte. All integers little-endian.
//
//   offset 0          512-byte file header
//   offset 512        blocks of BS bytes (BS = the data file's BlobBlockSize, 0 read as 512),
//                     one after the other: every block offset is 512 + k*BS
//
// File header (512 bytes):
//   0   u32  ChangeCount      incremented at every header write
//   4   u32  reserved         0
//   8   u8   Version          always 3 (else 12035)
//   9   u32  FirstFreeBlock   head of the free list, 0 = empty
//   13  u32  EndOfFile        offset the next new block gets; 512 in a new file
//   17  u8   header-changed   1 when written because it changed, 0 when forced; ignored on reading
//   18  494 bytes reserved    0
//
// Block (BS bytes):
//   0   u32  PrevBlock        previous block of the chain, 0 in a first block
//   4   u32  NextBlock        next block of the chain (or of the free list), 0 at the end
//   8   u16  UsedBytes        bytes of the data area in use
//   10  u32  OwnerRecord      record number whose BLOB the chain holds
//   14  u32  TotalLength      whole BLOB length; first block only, 0 elsewhere
//   18  BS-18 bytes data
//
// A freed block keeps everything but NextBlock, which links the free list; a reused block is
// cleared first. An enciphered table scrambles the header as one piece and every block as two
// pieces (its 18-byte header, then its data area), each starting the key stream afresh.
//
// A record's BLOB field is its null-flag byte and a signed 32-bit reference: 0 no BLOB,
// positive the first block's offset; negative only in memory (the negated open-BLOB handle).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarn {

constexpr int32_t kBlobHeaderSize = 512;
constexpr uint8_t kBlobFormatVersion = 3;
constexpr int32_t kBlockHeaderSize = 18;
constexpr uint32_t kMinBlobBlockSize = 64;
constexpr uint32_t kMaxBlobBlockSize = 65535;
// A new block past this end offset makes the file full (9479).
constexpr uint32_t kMaxBlobEndOfFile = 2000000000;

// Header field offsets.
constexpr int kBlobChangeCountOffset = 0;
constexpr int kBlobVersionOffset = 8;
constexpr int kBlobFirstFreeOffset = 9;
constexpr int kBlobEndOfFileOffset = 13;
constexpr int kBlobHeaderChangedOffset = 17;

// Block header field offsets.
constexpr int kBlockPrevOffset = 0;
constexpr int kBlockNextOffset = 4;
constexpr int kBlockUsedOffset = 8;
constexpr int kBlockOwnerOffset = 10;
constexpr int kBlockTotalOffset = 14;

using TBlobHeaderImage = std::array<uint8_t, kBlobHeaderSize>;

// The fields of the file header; reserved bytes stay in the image they came from.
struct TBlobHeader {
  uint32_t ChangeCount = 0;
  uint8_t Version = kBlobFormatVersion;
  uint32_t FirstFreeBlock = 0;
  uint32_t EndOfFile = kBlobHeaderSize;

  static TBlobHeader Read(const TBlobHeaderImage& image);
  // Writes the fields and the header-changed mark into `image`, keeping its other bytes.
  void Write(TBlobHeaderImage& image, bool changedMark) const;
};

struct TBlockHeader {
  uint32_t PrevBlock = 0;
  uint32_t NextBlock = 0;
  uint16_t UsedBytes = 0;
  uint32_t OwnerRecord = 0;
  uint32_t TotalLength = 0;

  static TBlockHeader Read(const uint8_t* bytes);  // kBlockHeaderSize bytes
  void Write(uint8_t* bytes) const;                // kBlockHeaderSize bytes
  bool operator==(const TBlockHeader&) const = default;
};

inline uint32_t BlockDataSize(uint32_t blockSize) { return blockSize - kBlockHeaderSize; }

// Blocks needed for `length` bytes: length / (BS - 18), rounded up.
inline uint32_t BlocksFor(uint64_t length, uint32_t blockSize) {
  uint32_t dataSize = BlockDataSize(blockSize);
  return static_cast<uint32_t>((length + dataSize - 1) / dataSize);
}

inline bool ValidBlobBlockSize(uint32_t blockSize) {
  return blockSize >= kMinBlobBlockSize && blockSize <= kMaxBlobBlockSize;
}

// True for the offset of an existing block: at or after the header, before EndOfFile, and on
// a block boundary.
inline bool IsBlockOffset(uint32_t offset, uint32_t blockSize, uint32_t endOfFile) {
  return offset >= static_cast<uint32_t>(kBlobHeaderSize) && offset < endOfFile &&
         (offset - kBlobHeaderSize) % blockSize == 0;
}

// Number of blocks between the header and EndOfFile.
inline uint32_t BlockCountOf(uint32_t blockSize, uint32_t endOfFile) {
  return endOfFile <= static_cast<uint32_t>(kBlobHeaderSize) ? 0
                                                              : (endOfFile - kBlobHeaderSize) / blockSize;
}

// Block cache capacity and read-ahead limit for a block size.
inline uint32_t BlockCacheCapacity(uint32_t blockSize) {
  uint32_t byBytes = 262140 / blockSize;
  return byBytes < 4096 ? byBytes : 4096;
}
inline uint32_t BlockReadAheadLimit(uint32_t blockSize) { return 65535 / blockSize; }

// Scrambles (or unscrambles: it is its own inverse) a whole block image in its two pieces.
void ScrambleBlockImage(uint8_t* block, uint32_t blockSize);
// Scrambles the first `length` bytes of a header image (512 for the whole piece, 4 for the
// change counter alone, which the key stream allows).
void ScrambleHeaderBytes(uint8_t* bytes, size_t length);

}  // namespace tarn
