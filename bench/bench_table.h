// The table the comparison and shared-write benchmarks work on: an autoincrement primary key,
// Qty (integer, non-unique index), Name (40 characters, case-insensitive index) and Memo.
#pragma once

#include <cstdint>

#include "engine/data/data_file.h"
#include "engine/data/data_file_format.h"
#include "engine/index/index_format.h"

namespace tarnbench {

constexpr int kIdField = 1, kQtyField = 2, kNameField = 3, kMemoField = 4;

// The descriptor of a one-field index.
inline tarn::TIndexDescriptor SingleFieldIndex(const char* name, uint16_t field, bool unique,
                                               bool caseInsensitive) {
  tarn::TIndexDescriptor index;
  index.Name = name;
  index.Unique = unique ? 1 : 0;
  index.CaseInsensitive = caseInsensitive ? 1 : 0;
  index.FieldCount = 1;
  index.FieldNumbers[0] = field;
  return index;
}

// Creates the benchmark table's files for `table` (file name, mode and write-through set).
inline void CreateBenchTable(tarn::TDataFile& table, const tarn::TTableCreateOptions& options) {
  table.CreateTableFiles({tarn::FieldDescriptor("ID", tarn::kTypeInteger, tarn::kSubAutoInc, 0),
                          tarn::FieldDescriptor("Qty", tarn::kTypeInteger, tarn::kSubNone, 0),
                          tarn::FieldDescriptor("Name", tarn::kTypeString, tarn::kSubNone, 40),
                          tarn::FieldDescriptor("Memo", tarn::kTypeBlob, tarn::kSubMemo, 0)},
                         {SingleFieldIndex("", kIdField, true, false),
                          SingleFieldIndex("ByQty", kQtyField, false, false),
                          SingleFieldIndex("ByName", kNameField, false, true)},
                         options);
}

}  // namespace tarnbench
