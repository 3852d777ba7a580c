/*
 * Converts one 120-byte index descriptor between its bytes in the header and TIndexDescriptor.
 * Read and Write walk the same offsets, so a change to one needs the matching change in the other.
 * Numbers and flags pass through unchecked.
 */
#include "engine/index/index_format.h"

#include <cstring>

#include "engine/base/byte_order.h"

namespace tarn {

TIndexDescriptor TIndexDescriptor::Read(const uint8_t* bytes) {
  TIndexDescriptor d;
  d.Name = GetShortString(bytes + kDescName, kIndexNameCapacity);
  d.KeyLength = GetU16(bytes + kDescKeyLength);
  d.Descending = bytes[kDescDescending];
  d.CaseInsensitive = bytes[kDescCaseInsensitive];
  d.Unique = bytes[kDescUnique];
  d.Compression = bytes[kDescCompression];
  d.FieldCount = bytes[kDescFieldCount];
  for (int i = 0; i < kMaxIndexFields; ++i) {
    d.FieldDescending[i] = bytes[kDescFieldDescending + i];
    // Field numbers take two bytes each, so the fourth one (i = 3) lies at 54 + 2 * 3 = 60.
    d.FieldNumbers[i] = GetU16(bytes + kDescFieldNumbers + 2 * i);
  }
  d.Root = GetI32(bytes + kDescRoot);
  d.FreeChainHead = GetI32(bytes + kDescFreeChain);
  return d;
}

void TIndexDescriptor::Write(uint8_t* bytes) const {
  // Zeroing first leaves the reserved bytes 94..119 at 0, since no assignment below reaches them.
  std::memset(bytes, 0, kDescriptorSize);
  PutShortString(bytes + kDescName, kIndexNameCapacity, Name);
  PutU16(bytes + kDescKeyLength, KeyLength);
  bytes[kDescDescending] = Descending;
  bytes[kDescCaseInsensitive] = CaseInsensitive;
  bytes[kDescUnique] = Unique;
  bytes[kDescCompression] = Compression;
  bytes[kDescFieldCount] = FieldCount;
  for (int i = 0; i < kMaxIndexFields; ++i) {
    bytes[kDescFieldDescending + i] = FieldDescending[i];
    PutU16(bytes + kDescFieldNumbers + 2 * i, FieldNumbers[i]);
  }
  PutI32(bytes + kDescRoot, Root);
  PutI32(bytes + kDescFreeChain, FreeChainHead);
}

}  // namespace tarn
