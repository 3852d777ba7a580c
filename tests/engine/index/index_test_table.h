// A table as the index file sees it, for tests: field descriptors, record images and the
// table's locale, without a data file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/data_file_format.h"
#include "engine/data/table_context.h"
#include "engine/index/index_format.h"

namespace tarntest {

class TTestTable : public tarn::TTableContext {
 public:
  explicit TTestTable(std::string fileName = "TEST.DAT");

  // Appends a field; the layout follows the data file's rules (autoincrement at offset 5).
  int AddField(uint8_t type, uint8_t size = 0, uint8_t subType = 0);
  void SetEncrypted(bool value) { encrypted_ = value; }
  void SetLocale(uint16_t languageID, uint16_t sortID);
  void SetSlotCount(int32_t slots) { slots_ = slots; }

  // A zeroed record image with RecordID and status set.
  std::vector<uint8_t> NewRecord(int32_t recordID, uint8_t status = 0) const;
  void SetInt(std::vector<uint8_t>& record, int field, int32_t value) const;
  void SetSmallint(std::vector<uint8_t>& record, int field, int16_t value) const;
  void SetDouble(std::vector<uint8_t>& record, int field, double value) const;
  void SetInt64(std::vector<uint8_t>& record, int field, int64_t value) const;
  void SetString(std::vector<uint8_t>& record, int field, const std::string& value) const;
  void SetBytes(std::vector<uint8_t>& record, int field, const std::vector<uint8_t>& value) const;

  // An index definition over the given field numbers.
  static tarn::TIndexDescriptor Definition(const std::string& name, std::vector<uint16_t> fields,
                                           uint16_t keyLength, uint8_t unique = 0,
                                           uint8_t descending = 0, uint8_t compression = 0);
  // The key length of an index over the fields (with the suffix when asked).
  uint16_t KeyLengthOf(const std::vector<uint16_t>& fields, bool suffix) const;

  const std::string& TableFileName() const override { return fileName_; }
  bool TableEncrypted() const override { return encrypted_; }
  uint16_t TableLanguageID() const override { return languageID_; }
  uint16_t TableSortID() const override { return sortID_; }
  const uint8_t* CollationTable() const override { return collation_.data(); }
  uint16_t TableRecordSize() const override { return recordSize_; }
  int TableFieldCount() const override { return static_cast<int>(fields_.size()); }
  const tarn::TFieldDescriptor& FieldDescriptorOf(int fieldNumber) const override;
  uint32_t TableBlobBlockSize() const override { return 512; }
  int32_t TableSlotCount() const override { return slots_; }

 private:
  uint8_t* Value(std::vector<uint8_t>& record, int field) const;

  std::string fileName_;
  std::vector<tarn::TFieldDescriptor> fields_;
  uint16_t recordSize_ = tarn::kRecordHeaderSize;
  bool encrypted_ = false;
  uint16_t languageID_ = 0;
  uint16_t sortID_ = 0;
  std::array<uint8_t, 256> collation_{};
  int32_t slots_ = 0;
};

}  // namespace tarntest
