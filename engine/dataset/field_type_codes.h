// The type and subtype codes a logical field type is stored with when a table is defined.
// (Reading a table goes the other way, by the type table of the data file format.)
#pragma once

#include <cstdint>

#include "engine/data/data_file_format.h"
#include "platform/db/field_types.h"

namespace tarn {

struct TFieldTypeCode {
  uint8_t Type = 0;  // 0: the logical type has no code here
  uint8_t SubType = 0;
};

inline TFieldTypeCode FieldTypeCodeOf(platform::TFieldType type) {
  switch (type) {
    case platform::ftString: return {kTypeString, kSubNone};
    case platform::ftSmallint: return {kTypeSmallint, kSubNone};
    case platform::ftInteger: return {kTypeInteger, kSubNone};
    case platform::ftWord: return {kTypeWord, kSubNone};
    case platform::ftBoolean: return {kTypeBoolean, kSubNone};
    case platform::ftFloat: return {kTypeFloat, kSubNone};
    case platform::ftCurrency: return {kTypeFloat, kSubCurrency};
    case platform::ftBCD: return {kTypeBCD, kSubNone};
    case platform::ftDate: return {kTypeDate, kSubNone};
    case platform::ftTime: return {kTypeTime, kSubNone};
    case platform::ftDateTime: return {kTypeDateTime, kSubNone};
    case platform::ftBytes: return {kTypeBytes, kSubNone};
    case platform::ftVarBytes: return {kTypeVarBytes, kSubNone};
    case platform::ftAutoInc: return {kTypeInteger, kSubAutoInc};
    case platform::ftBlob: return {kTypeBlob, kSubNone};
    case platform::ftMemo: return {kTypeBlob, kSubMemo};
    case platform::ftGraphic: return {kTypeBlob, kSubGraphic};
    case platform::ftFmtMemo: return {kTypeBlob, kSubFmtMemo};
    case platform::ftTypedBinary: return {kTypeBlob, kSubTypedBinary};
    default: return {};
  }
}

}  // namespace tarn
