// Test fixture: a concrete dataset over an in-memory vector of records, so that the
// framework's navigation, editing, fields and notifications can be driven without a table
// engine. Not part of the product.
//
// A stored record is an image of one null-flag byte and the native value bytes per field.
// A record buffer is [image][calculated fields][bookmark flag][bookmark: record id][recno].
// The cursor position pos_ is -1 before the first record, rows_.size() after the last,
// else the index of the current record. A BLOB field's value bytes hold 1 + the index of
// its value in blobs_ (0: none); the first write of an edit copies the value, so that a
// cancel leaves the stored record's value as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/dataset.h"

namespace platform::testing {

class TMemoryDataSet : public TDataSet {
 public:
  struct Column {
    std::string name;
    TFieldType type;
    int size = 0;
  };

  explicit TMemoryDataSet(std::vector<Column> columns = {}) : columns_(std::move(columns)) {}
  ~TMemoryDataSet() override {
    Destroying();
    Close();
  }

  void SetReadOnlyData(bool readOnly) { readOnly_ = readOnly; }
  int StoredCount() const { return static_cast<int>(rows_.size()); }
  int RefreshCount() const { return refreshCount_; }
  // The next count posts fail with an EDatabaseError "post failed".
  void FailNextPosts(int count) { failPosts_ = count; }
  int BlobCloseCount() const { return blobCloses_; }
  // Tells the controls that the fields' layout changed.
  void ChangeLayout() { DataEvent(deLayoutChange); }

  int GetRecNo() override;
  void SetRecNo(int recNo) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool Locate(std::string_view keyFields, const std::vector<Variant>& keyValues,
              TLocateOptions options) override;
  std::vector<Variant> Lookup(std::string_view keyFields, const std::vector<Variant>& keyValues,
                              std::string_view resultFields) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  void CloseBlob(TField&) override { ++blobCloses_; }
  bool GetFieldData(TField& field, void* buffer) override;
  void SetFieldData(TField& field, const void* buffer) override;

  using TDataSet::CalcBuffer;  // tests read calculated values back

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return open_; }
  std::size_t RecordBufferSize() const override { return imageSize_ + CalcFieldsSize() + 9; }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalFirst() override { pos_ = -1; }
  void InternalLast() override { pos_ = StoredCount(); }
  int GetRecordCount() override { return StoredCount(); }
  void InternalPost() override;
  void InternalDelete() override;
  void InternalRefresh() override { ++refreshCount_; }
  bool GetCanModify() override { return !readOnly_; }
  void InternalGotoBookmark(const std::byte* bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void GetBookmarkData(TRecordBuffer buffer, std::byte* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const std::byte* data) override;

 private:
  struct Row {
    std::int32_t id;
    std::vector<std::byte> image;
  };
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  std::vector<std::size_t> offsets_;  // image offset of each field's null flag, by FieldNo - 1
  std::vector<std::size_t> sizes_;    // native value size, by FieldNo - 1
  std::size_t imageSize_ = 0;
  std::int32_t nextId_ = 1;
  int pos_ = -1;
  int refreshCount_ = 0;
  int failPosts_ = 0;
  int blobCloses_ = 0;
  std::vector<std::string> blobs_;
  friend class TMemoryBlobStream;
  bool open_ = false;
  bool readOnly_ = false;

  TRecordBuffer BufferForState();
  std::size_t FlagOffset() const { return imageSize_ + CalcFieldsSize(); }
  std::int32_t BookmarkId(const std::byte* bookmark) const;
  int IndexOfId(std::int32_t id) const;
  std::byte* ValueSlot(TRecordBuffer buffer, TField& field);
  std::size_t ValueSize(TField& field) const;
  // Index of the first row whose key fields match, read through the filter state.
  int FindRow(std::string_view keyFields, const std::vector<Variant>& keyValues,
              TLocateOptions options);
};

// Appends each row (one value per field, in field order) and posts it, controls disabled.
void AppendRows(TDataSet& dataSet, const std::vector<std::vector<Variant>>& rows);

}  // namespace platform::testing
