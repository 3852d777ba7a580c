// Short forms of field and index definitions for tests that create tables through the engine.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data/data_file_format.h"
#include "engine/index/index_format.h"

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

}  // namespace tarntest
