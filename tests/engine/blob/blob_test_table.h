// A stand-in for the data file a BLOB file belongs to: the table's name, block size,
// encryption and one BLOB field, and a read gate that can report one change by another user.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/blob/blob_file.h"
#include "engine/data/table_context.h"

namespace tarntest {

class TBlobTestTable : public tarn::TTableContext, public tarn::TBlobReadGate {
 public:
  // Field 1: a memo field at offset 9; record size 14.
  TBlobTestTable(std::string dataFileName, uint32_t blockSize, bool encrypted = false)
      : name_(std::move(dataFileName)), blockSize_(blockSize), encrypted_(encrypted) {
    memo_.FieldNumber = 1;
    memo_.FieldName = "Notes";
    memo_.FieldType = tarn::kTypeBlob;
    memo_.FieldSubType = tarn::kSubMemo;
    memo_.PhysicalSize = 4;
    memo_.FieldOffset = 9;
  }

  const std::string& TableFileName() const override { return name_; }
  bool TableEncrypted() const override { return encrypted_; }
  uint16_t TableLanguageID() const override { return 0; }
  uint16_t TableSortID() const override { return 0; }
  const uint8_t* CollationTable() const override { return nullptr; }
  uint16_t TableRecordSize() const override { return 14; }
  int TableFieldCount() const override { return 1; }
  const tarn::TFieldDescriptor& FieldDescriptorOf(int fieldNumber) const override {
    if (fieldNumber != 1) tarn::RaiseEngineError(tarn::errInvalidField, name_);
    return memo_;
  }
  uint32_t TableBlobBlockSize() const override { return blockSize_; }
  int32_t TableSlotCount() const override { return 0; }

  bool StrictChangeDetection() const override { return false; }
  bool BeginTableRead() override {
    ++beginReadCalls;
    if (!reportChangeOnce) return false;
    reportChangeOnce = false;
    if (blobFile) blobFile->InvalidateBlocks();
    return true;
  }

  bool RecordHoldsBlob(uint32_t recordNo, uint32_t firstBlock) override {
    return heldBlobs.contains({recordNo, firstBlock});
  }

  // (record, first block) pairs that records hold, as RecordHoldsBlob reports them.
  std::set<std::pair<uint32_t, uint32_t>> heldBlobs;
  int beginReadCalls = 0;
  bool reportChangeOnce = false;
  tarn::TBlobFile* blobFile = nullptr;  // invalidated when a change is reported

 private:
  std::string name_;
  uint32_t blockSize_;
  bool encrypted_;
  tarn::TFieldDescriptor memo_;
};

}  // namespace tarntest
