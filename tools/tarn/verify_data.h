// The data file checker behind `tarn verify`: the records of an open table, its chain of
// deleted records and the BLOB references of its live records (checked against the BLOB file
// with VerifyBlobFile).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tarn/verify_blob.h"

namespace tarn {

class TDataFile;

struct TDataCheckResult {
  std::vector<std::string> Problems;  // empty for a sound table
  int32_t Slots = 0;
  int32_t LiveRecords = 0;
  int32_t DeletedRecords = 0;
  int32_t FreeChainLength = 0;        // slots reached from FirstFreeRecord
  uint32_t BlobReferences = 0;        // non-empty BLOB fields of live records
  std::optional<TBlobCheckResult> Blob;  // set when the table has a BLOB file
};

// Reads every record slot of `file` (open for reading) and checks: statuses are 0 or 1; the
// free chain from FirstFreeRecord follows RecordLink through deleted slots only, each link in
// 1 .. slots, without a loop, and ends with 0; with `freeChainKept` (tables with a primary
// index, the only ones that reuse slots) every deleted slot is on it; RecordIDs of live
// records are unique and none is above LastRecordID, and each live record holds its own
// number as RecordLink; BLOB fields hold a reference exactly when their null flag is set, and
// every BLOB of a live record is a sound chain owned by it; the field descriptors and every
// live record's fields pass the checks of record_verifier.h.
TDataCheckResult VerifyDataFile(TDataFile& file, bool freeChainKept = true);

}  // namespace tarn
