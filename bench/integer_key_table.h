// The table the index benchmarks build their index files for: one integer field at offset 9,
// no locale, no encryption, and as many record slots as the benchmark says.
#pragma once

#include <cstdint>
#include <numeric>
#include <string>

#include "engine/data/table_context.h"

namespace tarnbench {

class TIntegerKeyTable : public tarn::TTableContext {
 public:
  explicit TIntegerKeyTable(int32_t slots = 0) : slots_(slots) {
    field_.FieldNumber = 1;
    field_.FieldType = tarn::kTypeInteger;
    field_.PhysicalSize = 4;
    field_.FieldOffset = 9;
    std::iota(collation_, collation_ + 256, 0);
  }
  const std::string& TableFileName() const override { return name_; }
  bool TableEncrypted() const override { return false; }
  uint16_t TableLanguageID() const override { return 0; }
  uint16_t TableSortID() const override { return 0; }
  const uint8_t* CollationTable() const override { return collation_; }
  uint16_t TableRecordSize() const override { return 14; }
  int TableFieldCount() const override { return 1; }
  const tarn::TFieldDescriptor& FieldDescriptorOf(int) const override { return field_; }
  uint32_t TableBlobBlockSize() const override { return 512; }
  int32_t TableSlotCount() const override { return slots_; }

 private:
  std::string name_ = "BENCH.DAT";
  int32_t slots_;
  tarn::TFieldDescriptor field_;
  uint8_t collation_[256];
};

}  // namespace tarnbench
