// A table definition for restructuring (TDataFile::RestructureTable, ValidateDefinition) and
// what a restructure reports.
//
// In a definition, each field's FieldNumber names the field of the old table whose values it
// takes; a number the old table does not have makes a new, empty field. FieldNumbers are
// unique (10000 otherwise). The fields' positions give the new order, and after the restructure
// every FieldNumber is its position. Index definitions refer to fields by these FieldNumbers;
// element 0 is the primary index (no element: the table has no primary index).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data/data_file.h"

namespace tarn {

// Causes of TDataFile::TDataLostEvent.
enum : int {
  kLostWriteError = 0,      // another error when writing a copied record (context empty)
  kLostDuplicateKey = 1,    // context: the index name ("Primary" for the primary index)
  kLostValueCheck = 2,      // value outside its bounds or required value missing: the field
  kLostField = 3,           // an old field has no place in the new structure: its name
  kLostConversion = 4,      // a value could not be converted to the new type: the old field
};

enum class TRestructureKind { kRewriteInPlace, kIndexRebuild, kFullRebuild };

struct TDataFile::TTableDefinition {
  std::vector<TFieldDescriptor> Fields;
  std::vector<TIndexDescriptor> Indexes;
  TTableCreateOptions Options;  // a password makes the table encrypted
  // Delete the old files instead of keeping them as backups (".DBK", ".IBK", ".BBK").
  bool NoBackups = false;
};

struct TDataFile::TRestructureResult {
  TRestructureKind Kind = TRestructureKind::kRewriteInPlace;
  bool Stopped = false;        // the data-lost event stopped it: the table is as it was
  int32_t RecordsCopied = 0;   // full rebuild: records in the new table
  int32_t RecordsIndexed = 0;  // index rebuild: live records whose keys were rebuilt
  int32_t RecordsLost = 0;     // records left out (full rebuild) or deleted (index rebuild)
};

}  // namespace tarn
