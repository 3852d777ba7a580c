// The zip records a content archive is made of, with the offsets of their fields. All numbers
// are little-endian; every reader goes through the helpers of engine/base/byte_order.h.
//
// Local header (30 bytes, then the file name and the extra field, then the entry data):
//    0  signature 50 4B 03 04          14  CRC-32
//    4  version needed to extract      18  compressed size
//    6  general purpose flags          22  uncompressed size
//    8  compression method             26  file name length
//   10  last modification time         28  extra field length
//   12  last modification date
//
// Central header (46 bytes, then the file name, the extra field and the file comment):
//    0  signature 50 4B 01 02          28  file name length
//    4  version made by                30  extra field length
//    6  version needed to extract      32  file comment length
//    8  general purpose flags          34  disk number start
//   10  compression method             36  internal file attributes
//   12  last modification time         38  external file attributes
//   14  last modification date         42  relative offset of the local header
//   16  CRC-32
//   20  compressed size
//   24  uncompressed size
//
// End record (22 bytes, then the archive comment):
//    0  signature 50 4B 05 06          10  total entries
//    4  number of this disk            12  size of the central directory
//    6  disk where the directory starts 16 offset of the central directory
//    8  entries on this disk           20  archive comment length
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvalo::zip {

inline constexpr uint32_t kLocalSignature = 0x04034B50;
inline constexpr uint32_t kCentralSignature = 0x02014B50;
inline constexpr uint32_t kEndSignature = 0x06054B50;

inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEndRecordSize = 22;

namespace local {
inline constexpr size_t kVersionNeeded = 4;
inline constexpr size_t kFlags = 6;
inline constexpr size_t kMethod = 8;
inline constexpr size_t kTime = 10;
inline constexpr size_t kDate = 12;
inline constexpr size_t kCrc = 14;
inline constexpr size_t kCompressedSize = 18;
inline constexpr size_t kUncompressedSize = 22;
inline constexpr size_t kNameLength = 26;
inline constexpr size_t kExtraLength = 28;
}  // namespace local

namespace central {
inline constexpr size_t kVersionMadeBy = 4;
inline constexpr size_t kVersionNeeded = 6;
inline constexpr size_t kFlags = 8;
inline constexpr size_t kMethod = 10;
inline constexpr size_t kTime = 12;
inline constexpr size_t kDate = 14;
inline constexpr size_t kCrc = 16;
inline constexpr size_t kCompressedSize = 20;
inline constexpr size_t kUncompressedSize = 24;
inline constexpr size_t kNameLength = 28;
inline constexpr size_t kExtraLength = 30;
inline constexpr size_t kCommentLength = 32;
inline constexpr size_t kDiskStart = 34;
inline constexpr size_t kInternalAttributes = 36;
inline constexpr size_t kExternalAttributes = 38;
inline constexpr size_t kLocalHeaderOffset = 42;
}  // namespace central

namespace end {
inline constexpr size_t kThisDisk = 4;
inline constexpr size_t kDirectoryDisk = 6;
inline constexpr size_t kDiskEntries = 8;
inline constexpr size_t kTotalEntries = 10;
inline constexpr size_t kDirectorySize = 12;
inline constexpr size_t kDirectoryOffset = 16;
inline constexpr size_t kCommentLength = 20;
}  // namespace end

// General purpose flag bits.
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;

// Compression methods.
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflated = 8;

// A data descriptor with its signature: signature, CRC-32, compressed and uncompressed size.
inline constexpr size_t kDataDescriptorSize = 16;

}  // namespace tarvalo::zip
