// The index file (".IDX") byte for byte. All integers little-endian; an offset is a byte offset
// from the start of the file, and a page is named everywhere by its offset (a multiple of 4096;
// 0 means "no page", because page 0 is the header).
//
//   offset 0          4096-byte index header
//   offset 4096 * k   B-tree pages and released pages of any index, in any order (k >= 1)
//
// Index header (4096 bytes):
//   0     i32  change counter        +1 at every header write
//   4     u32  reserved (0)
//   8     u8   version               always 3 (else 12035)
//   9     i32  end offset            where the next new page is appended; 4096 in a new file
//   13    u8   secondary index count 0..30; secondaries fill slots 1..count without gaps
//   14    33 x 120 index descriptors slot 0 primary, 1..30 secondary, 31 "Sys Deleted", 32 zero
//   3974  i32  record count          live records of the table
//   3978  u8   NoPrimaryIndex        1: no primary index (natural order only)
//   3979  u8   modified marker       the in-memory modified flag when written; ignored on reading
//   3980  116 bytes reserved (0)
//
// Index descriptor (120 bytes; slot s starts at 14 + 120 * s):
//   0   string[30] name              empty for the primary index
//   31  u16  key length L            0 in an unused slot
//   33  u8   descending              the whole index sorts descending
//   34  u8   case-insensitive        strings upper-cased when keys are built
//   35  u8   unique                  (the primary index is always unique)
//   36  u8   compression             0 none, 1 leading, 2 trailing, 3 both (leaves only)
//   37  u8   field count             0..16
//   38  16 x u8 per-field descending
//   54  16 x u16 field numbers       1-based; unused entries 0
//   86  i32  root                    0 when the index holds no key
//   90  i32  free chain head         0 when the chain is empty
//   94  26 bytes reserved (0)
//
// Index page (4096 bytes):
//   0   u8   page type   0 root that is not a leaf, 1 inner, 2 leaf, 3 root that is a leaf
//   1   u16  entry count 0 for a released page
//   3   i32  left        left neighbour on the same level, 0 at the left end
//   7   i32  right       right neighbour; in a released page the next page of the free chain
//   11  u16  used        entry bytes of a compressed leaf, 0 in every other page
//   13  4083 bytes of entries, then zeros
//
// Entries:
//   inner page (types 0, 1):     key (L), child offset (i32), leaf entries below it (i32)
//   leaf, compression 0:         key (L), record number (i32)
//   leaf, compression 1:         P (u16), key bytes P..L-1, record number
//   leaf, compression 2:         T (u16), key bytes 0..L-T-1, record number
//   leaf, compression 3:         P (u8), T (u8), key bytes P..L-T-1, record number
// P leading bytes equal those of the previous entry's key (P = 0 in the first entry), T trailing
// bytes are zero. A key with the 4-byte record-ID suffix (non-unique secondary index) counts
// its trailing zeros before the suffix and always stores the suffix: the stored bytes are then
// P..L-5-T followed by the 4 suffix bytes; under compression 3 with L - P < 5, T is 0 and bytes
// P..L-1 are stored.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tarn {

constexpr int32_t kIndexPageSize = 4096;
constexpr int kIndexHeaderSize = 4096;
constexpr uint8_t kIndexVersion = 3;
constexpr int kIndexSlotCount = 33;
constexpr int kMaxSecondaryIndexes = 30;
constexpr int kMaxIndexFields = 16;
constexpr int kMaxKeyLength = 1036;
constexpr int kKeyBufferSize = 1036;
constexpr int kDescriptorSize = 120;
constexpr int kIndexDefinitionSize = 86;  // descriptor bytes 0..85
constexpr int kIndexNameCapacity = 30;

// Slot numbers.
constexpr int kPrimaryIndex = 0;
constexpr int kSysDeletedIndex = 31;
constexpr int kReservedSlot = 32;
constexpr int kNaturalOrder = 255;
constexpr const char* kSysDeletedName = "Sys Deleted";
constexpr uint16_t kSysDeletedKeyLength = 5;

// Header offsets.
constexpr int kHdrChangeCounter = 0;
constexpr int kHdrVersion = 8;
constexpr int kHdrEndOffset = 9;
constexpr int kHdrSecondaryCount = 13;
constexpr int kHdrDescriptors = 14;
constexpr int kHdrRecordCount = 3974;
constexpr int kHdrNoPrimaryIndex = 3978;
constexpr int kHdrModified = 3979;

// Descriptor offsets.
constexpr int kDescName = 0;
constexpr int kDescKeyLength = 31;
constexpr int kDescDescending = 33;
constexpr int kDescCaseInsensitive = 34;
constexpr int kDescUnique = 35;
constexpr int kDescCompression = 36;
constexpr int kDescFieldCount = 37;
constexpr int kDescFieldDescending = 38;
constexpr int kDescFieldNumbers = 54;
constexpr int kDescRoot = 86;
constexpr int kDescFreeChain = 90;
constexpr int kDescReserved = 94;

// Page offsets.
constexpr int kPageType = 0;
constexpr int kPageCount = 1;
constexpr int kPageLeft = 3;
constexpr int kPageRight = 7;
constexpr int kPageUsed = 11;
constexpr int kPageHeaderSize = 13;
constexpr int kPageEntryArea = kIndexPageSize - kPageHeaderSize;  // 4083

// Page types.
enum : uint8_t {
  kPageRootInner = 0,
  kPageInner = 1,
  kPageLeaf = 2,
  kPageRootLeaf = 3,
};

// Leaf compressions.
enum : uint8_t {
  kCompressNone = 0,
  kCompressLeading = 1,
  kCompressTrailing = 2,
  kCompressBoth = 3,
};

constexpr int kRecordIDSuffixSize = 4;

// Pages above this end offset cannot be taken (9479).
constexpr int32_t kMaxIndexEndOffset = 2000000000;

inline bool IsLeafType(uint8_t type) { return type == kPageLeaf || type == kPageRootLeaf; }
inline bool IsRootType(uint8_t type) { return type == kPageRootInner || type == kPageRootLeaf; }

// Capacities; both reserve two bytes per entry more than the disk form needs.
inline int InnerCapacity(int keyLength) { return kPageEntryArea / (keyLength + 10); }
inline int LeafCapacity(int keyLength) { return kPageEntryArea / (keyLength + 6); }

// One 120-byte index descriptor in memory. An index definition is its bytes 0..85.
struct TIndexDescriptor {
  std::string Name;  // at most 30 characters
  uint16_t KeyLength = 0;
  uint8_t Descending = 0;
  uint8_t CaseInsensitive = 0;
  uint8_t Unique = 0;
  uint8_t Compression = 0;
  uint8_t FieldCount = 0;
  std::array<uint8_t, kMaxIndexFields> FieldDescending{};
  std::array<uint16_t, kMaxIndexFields> FieldNumbers{};
  int32_t Root = 0;
  int32_t FreeChainHead = 0;

  static TIndexDescriptor Read(const uint8_t* bytes);  // kDescriptorSize bytes
  void Write(uint8_t* bytes) const;                    // kDescriptorSize bytes, reserved zeroed
  // Field position i (0-based) sorts descending: the whole index or its own byte.
  bool FieldIsDescending(int i) const { return Descending != 0 || FieldDescending[i] != 0; }
};

}  // namespace tarn
