// The narrow interface through which a table's index and BLOB files reach their data file:
// names, layout, locale, encryption and record field access. TDataFile implements it; nothing
// else of the data file is visible to engine/index and engine/blob.
#pragma once

#include <cstdint>
#include <string>

#include "engine/data/data_file_format.h"

namespace tarn {

class TTableContext {
 public:
  virtual ~TTableContext() = default;

  // The data file's full name (for errors that name the table).
  virtual const std::string& TableFileName() const = 0;

  virtual bool TableEncrypted() const = 0;
  virtual uint16_t TableLanguageID() const = 0;
  virtual uint16_t TableSortID() const = 0;
  // The 256 character codes in the order of the table's locale (identity without a locale).
  virtual const uint8_t* CollationTable() const = 0;

  virtual uint16_t TableRecordSize() const = 0;
  virtual int TableFieldCount() const = 0;
  // Descriptor of field `fieldNumber` (1-based); raises 9985 for an unknown number.
  virtual const TFieldDescriptor& FieldDescriptorOf(int fieldNumber) const = 0;

  virtual uint32_t TableBlobBlockSize() const = 0;  // 0 in the header reads as 512
  virtual int32_t TableSlotCount() const = 0;       // record slots in the file: NextRecordNumber - 1
};

}  // namespace tarn
