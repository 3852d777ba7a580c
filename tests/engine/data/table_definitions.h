// Short forms of field and index definitions for tests that create tables through the engine,
// and the checks those tests share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_format.h"
#include "engine/data/data_file_records.h"
#include "engine/index/index_format.h"
#include "engine/index/index_verifier.h"
#include "tests/support/engine_error_of.h"

namespace tarntest {

inline tarn::TFieldDescriptor Field(const char* name, uint8_t type, uint8_t size = 0) {
  tarn::TFieldDescriptor field;
  field.FieldName = name;
  field.FieldType = type;
  field.FieldSize = size;
  return field;
}

// An index over `fields` (1-based field numbers), ascending, case-sensitive, uncompressed.
inline tarn::TIndexDescriptor Index(const char* name, std::vector<uint16_t> fields, uint8_t unique = 0) {
  tarn::TIndexDescriptor index;
  index.Name = name;
  index.Unique = unique;
  index.FieldCount = static_cast<uint8_t>(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) index.FieldNumbers[i] = fields[i];
  return index;
}


// The problems the index checks find in the header, trees and free chains of the open table's
// index file, and against its records; read under the read lock, so the table may be shared.
inline std::vector<std::string> IndexProblems(tarn::TDataFile& table) {
  table.BeginRead();
  tarn::TIndexVerifier verifier(table.IndexFile());
  verifier.CheckHeader();
  verifier.CheckTrees();
  verifier.CheckFreeChains();
  tarn::TDataFileRecords records(table);
  verifier.CheckRecords(records);
  table.EndRead();
  return verifier.Problems();
}

}  // namespace tarntest
