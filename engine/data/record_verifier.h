// Checks of stored bytes that opening a table does not make: each field descriptor against
// what a definition may hold, and each field of a live record against its type's encoding.
// `tarn verify` reports what these find; repair sets a damaged field to null.
//
// Nothing here reads a file: the callers hand in descriptors whose layout passed the opening
// checks (or DeriveLayout) and record images of RecordSize bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/data/data_file_format.h"

namespace tarn {

struct TFieldProblem {
  uint16_t FieldNumber = 0;  // the descriptor's position (1-based)
  std::string FieldName;
  std::string Text;  // what is wrong, e.g. "null flag 255 is neither 0 nor 1"
};

// Type codes with an encoding in this engine (1 to 13 and 15), and the subtypes each may
// carry (every type may carry none).
bool IsKnownFieldType(uint8_t type);
bool IsKnownSubType(uint8_t type, uint8_t subType);

// Each descriptor: a name of 1 to 30 characters that begins with a letter, has no leading or
// trailing blank and no other field's name (regardless of case); a known type and a subtype
// of that type; a size only for strings and bytes (1 .. 250) and decimals only for BCD
// (0 .. 9, with the physical decimals equal); Required and Computed 0 or 1.
std::vector<TFieldProblem> CheckFieldDescriptors(std::span<const TFieldDescriptor> fields);

// The stored fields of one live record: null flags 0 or 1, a blank field's value bytes zero,
// and a value that its type can hold: a string ends with a zero byte within FieldSize
// characters and only zeros follow it, and it is not empty; a Boolean is 0 or 1; a date is
// a day of the years 1 to 9999; a time lies within one day; a date-time is a day and time of
// those; a BCD value ends in its field's decimal count. A BLOB field's reference is left to
// the checks of its chain (only its null flag is judged here).
std::vector<TFieldProblem> CheckRecordFields(std::span<const TFieldDescriptor> fields,
                                             std::span<const uint8_t> record);

// The first problem of field `field` in `record`, or "" when it is sound.
std::string CheckFieldValue(const TFieldDescriptor& field, std::span<const uint8_t> record);

}  // namespace tarn
