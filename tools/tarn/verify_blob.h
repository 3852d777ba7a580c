// The BLOB file checker behind `tarn verify`: reads a ".BLB" file on its own (no engine
// handler, no locks) and checks it against the BLOB references the table's records hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// One non-zero BLOB field of a record: the chain that record must own.
struct TBlobReference {
  uint32_t RecordNo = 0;
  uint16_t FieldNo = 0;
  uint32_t FirstBlock = 0;
};

struct TBlobCheckResult {
  std::vector<std::string> Problems;  // empty for a sound file
  uint32_t Blocks = 0;                // blocks between the header and EndOfFile
  uint32_t Chains = 0;                // references whose chain was walked
  uint32_t ChainBlocks = 0;
  uint32_t FreeBlocks = 0;
  uint32_t UnusedBlocks = 0;          // neither in a chain nor on the free list
  uint64_t BlobBytes = 0;             // sum of the chains' lengths
};

// Checks the header, every referenced chain (links both ways, owners, lengths, used bytes),
// the free list, and that no block serves twice. `blockSize` and `encrypted` come from the
// data file's header.
TBlobCheckResult VerifyBlobFile(const std::string& path, uint32_t blockSize, bool encrypted,
                                const std::vector<TBlobReference>& references);

}  // namespace tarn
