// The logical field types, field kinds and BLOB stream modes of the dataset framework.
#pragma once

#include <cstdint>

namespace platform {

enum TFieldType : std::uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftTypedBinary
};

// Data fields hold the dataset's stored values; calculated fields are computed by
// OnCalcFields into the calculated-field area of each record buffer.
enum TFieldKind : std::uint8_t { fkData, fkCalculated };

enum TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };

// "String", "Integer", ...: the names the framework's messages use.
const char* FieldTypeName(TFieldType type);
bool IsBlobType(TFieldType type);
// Raises SInvalidFieldSize when size is not allowed for type: 0..8192 characters for
// strings, 1..65535 bytes for byte fields, 0..32 decimals for BCD, any for BLOBs (the
// number of bytes kept in the record), 0 for all other types.
void CheckFieldTypeSize(TFieldType type, int size);

}  // namespace platform
