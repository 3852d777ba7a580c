// The descriptor of a one-field index for the benchmarks' tables.
#pragma once

#include <cstdint>

#include "engine/index/index_format.h"

namespace tarnbench {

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

}  // namespace tarnbench
