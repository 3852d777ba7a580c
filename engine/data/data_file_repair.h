// What TDataFile::RepairTable reports: every record it dropped or changed, every header value
// it set anew, and counts of what it kept.
//
// A repair rebuilds the table from its data file's record slots. A record whose slot is whole
// keeps its slot, its RecordID and its values; a damaged field is set to null (a BLOB whose
// chain is broken or belongs to another record among them) and listed in Changed. A record is
// dropped (its slot becomes a deleted one, listed in Dropped) only when its slot is not a
// record at all or its key would stand twice in a unique index. The free chain, every index
// and every BLOB chain are written anew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/data_file.h"

namespace tarn {

struct TDataFile::TRepairReport {
  // A header value that the files did not hold right.
  struct THeaderChange {
    std::string Item;  // "FieldCount", "RecordSize", "NextRecordNumber", ...
    int64_t Was = 0;
    int64_t Now = 0;
  };
  // A record or one of its fields. Field is empty for what concerns the whole record.
  struct TRecordChange {
    int32_t RecordNumber = 0;
    int32_t RecordID = 0;
    std::string Field;
    std::string Reason;
  };

  bool DryRun = false;
  // What became of a journal left by a writer that died: empty (there was none), "rolled back"
  // (before the rebuild), or "pending" (a dry run, which leaves it for the repair).
  std::string Journal;
  std::vector<THeaderChange> HeaderChanges;
  std::vector<TRecordChange> Dropped;
  std::vector<TRecordChange> Changed;
  int64_t TrailingBytes = 0;     // bytes after the last whole record slot, not kept
  int32_t Slots = 0;             // record slots of the repaired data file
  int32_t LiveRecords = 0;
  int32_t DeletedSlots = 0;      // the dropped records among them
  int32_t BlobValues = 0;        // BLOB values kept
  int64_t BlobBytes = 0;
  std::vector<std::string> Indexes;  // rebuilt: "Primary" and the secondary names
  std::vector<std::string> Backups;  // the old files under their backup names (none in a dry run)
};

}  // namespace tarn
