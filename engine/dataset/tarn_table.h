// The table cursor of the dataset layer: TTarnTable, a dataset of the platform's dataset
// framework open on one table through one TDataFile of its own. This header is the whole
// public API of the dataset layer together with tarn_session.h and tarn_database.h (which it
// includes); a program includes only these.
//
// Class chain: platform::TDataSet -> TTarnDataSet (the engine cursor: the table handle, the
// record buffers, navigation, field access, bookmarks, BLOB streams) -> TTarnDBDataSet (the
// database binding: DatabaseName, SessionName) -> TTarnTable (table name and open options,
// field and index definitions, index selection, table creation, the master link).
//
// Record buffer of the framework (one per buffered record), with R = RecordSize() (the
// table's record size plus its computed area), C = the framework's calculated-field size and
// B = BookmarkSize():
//   [0, R)            the record image
//   [R, R+C)          calculated fields: per field a flag byte (1 = has a value), then its data
//   [R+C, R+C+4)      signed 32-bit record number in the view (1-based), -1 for a new record
//   [R+C+4]           bookmark flag (platform::TBookmarkFlag)
//   [R+C+8, R+C+8+B)  bookmark: the position key of the record in the selected index
// B is 4 in natural order (the primary index selected on a table without primary index),
// else the key length of the selected index; it is recomputed whenever the index changes.
//
// Invariants (of an open cursor):
//  - handle_ is the open TDataFile; the cursor owns it alone;
//  - recordSize_ == handle_->RecordImageSize(), BookmarkSize() == handle_->PositionKeySize();
//  - indexInfo_ describes handle_'s selected index;
//  - spareBuffer_ and the six key buffers hold recordSize_ bytes each;
//  - the dataset holds its database (database_ != null) exactly while a database-use reason
//    is on.
// While closed, handle_ is null, the buffers are empty and indexInfo_ is cleared.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_file.h"
#include "engine/data/data_file_repair.h"
#include "engine/dataset/application_exceptions.h"
#include "engine/dataset/restructure_defs.h"
#include "engine/dataset/tarn_database.h"
#include "engine/dataset/tarn_session.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/field_defs.h"
#include "platform/db/stream.h"

namespace tarn {

class TIndexFilter;
class TTarnBlobStream;
class TTarnMasterLink;
class TTarnTable;

// Deletes the master link; defined with the link (its type is private to the master-link
// part of the cursor).
struct TTarnMasterLinkDeleter {
  void operator()(TTarnMasterLink* link) const;
};

// Why a dataset holds its database (TTarnDBDataSet::SetDatabaseUse).
enum TDatabaseUseReason : uint8_t {
  duCursor = 0,         // the open cursor
  duTableCreation = 3,  // table creation and restructuring, the existence test
  duFieldDefs = 4,      // reading field definitions
  duIndexDefs = 5       // reading index definitions
};

// The six key buffers of a cursor.
enum TKeyIndex : uint8_t {
  kiLookup,
  kiRangeStart,
  kiRangeEnd,
  kiCurRangeStart,  // the range start that is applied
  kiCurRangeEnd,    // the range end that is applied
  kiSave
};

// A key buffer: a record image whose first FieldCount fields of the selected index make a key.
struct TKeyBuffer {
  bool Modified = false;
  int32_t FieldCount = 0;
  std::vector<uint8_t> Record;  // RecordSize() bytes
};

// What the cursor keeps of its selected index.
struct TTarnIndexInfo {
  bool CaseInsensitive = false;
  bool Descending = false;
  bool Primary = false;
  bool Unique = false;
  int FieldCount = 0;                  // 0 in natural order
  std::array<int, 16> FieldNumbers{};  // logical field numbers, from 1
  int KeyLength = 0;                   // 4 in natural order
};

// ---------------------------------------------------------------------------------------
// TTarnDataSet: the engine cursor.
class TTarnDataSet : public platform::TDataSet {
 public:
  ~TTarnDataSet() override;

  // The table handle; null while closed.
  TDataFile* Handle() const { return handle_.get(); }
  // R: the record image size (record size plus computed area); 0 while closed.
  size_t RecordSize() const { return recordSize_; }
  const TTarnIndexInfo& IndexInfo() const { return indexInfo_; }

  // ---- Operations of the framework ----
  int GetRecNo() override;
  void SetRecNo(int recNo) override;
  bool BookmarkValid(const platform::TBookmark& bookmark) override;
  int CompareBookmarks(const platform::TBookmark& a, const platform::TBookmark& b) override;
  bool IsSequenced() override;
  void Post() override;
  void Cancel() override;
  std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField& field,
                                                      platform::TBlobStreamMode mode) override;
  void CloseBlob(platform::TField& field) override;
  bool GetFieldData(platform::TField& field, void* buffer) override;
  void SetFieldData(platform::TField& field, const void* buffer) override;
  // The stored version of the active record into `image` (RecordSize() bytes); false when the
  // dataset is empty or the active record is a new one.
  bool GetCurrentRecord(uint8_t* image);

  // ---- Locate, lookup and find (tarn_dataset_search.cc) ----
  bool Locate(std::string_view keyFields, const std::vector<platform::Variant>& keyValues,
              platform::TLocateOptions options) override;
  std::vector<platform::Variant> Lookup(std::string_view keyFields,
                                        const std::vector<platform::Variant>& keyValues,
                                        std::string_view resultFields) override;
  // The first, last, next or prior record that passes the filters (also when the cursor is
  // not Filtered); true when one was found and the cursor moved there.
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }

  // ---- Filters (tarn_dataset_filter.cc) ----
  void SetFilterText(std::string_view text) override;
  void SetFiltered(bool filtered) override;
  void SetFilterOptions(platform::TFilterOptions options) override;
  void SetOnFilterRecord(platform::TFilterRecordEvent event) override;

 protected:
  // Closes the cursor and frees the table handle at the start of a destructor, while the
  // deriving class's operations still exist; failures go to the application's handler.
  void CloseForDestruction() noexcept;
  TTarnDataSet();

  // ---- Slots added by the cursor chain ----
  // Opens the table; TTarnDataSet returns none.
  virtual std::unique_ptr<TDataFile> CreateTableHandle() { return nullptr; }
  // Closes and frees the table handle.
  virtual void DestroyTableHandle();
  // Frees the lookup handle (TTarnTable).
  virtual void FreeLookupHandle() {}
  // A second handle on the table whose selected index begins with keyFields and has the
  // case-insensitive flag; none when no index qualifies. The cursor keeps it.
  virtual TDataFile* GetLookupHandle(std::string_view /*keyFields*/, bool /*caseInsensitive*/) {
    return nullptr;
  }
  // Called at the end of opening, before the filters are made.
  virtual void AfterHandleOpened() {}

  // ---- Record-access operations of the framework ----
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return handle_ != nullptr; }
  std::size_t RecordBufferSize() const override;
  void InternalInitRecord(platform::TRecordBuffer buffer) override;
  void InitRecord(platform::TRecordBuffer buffer) override;
  void ClearCalcFields(platform::TRecordBuffer buffer) override;
  platform::TGetResult GetRecord(platform::TRecordBuffer buffer, platform::TGetMode mode,
                                 bool doCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  int GetRecordCount() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  bool GetCanModify() override { return canModify_; }
  void InternalGotoBookmark(const std::byte* bookmark) override;
  void InternalSetToRecord(platform::TRecordBuffer buffer) override;
  platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer buffer) override;
  void SetBookmarkFlag(platform::TRecordBuffer buffer, platform::TBookmarkFlag flag) override;
  void GetBookmarkData(platform::TRecordBuffer buffer, std::byte* data) override;
  void SetBookmarkData(platform::TRecordBuffer buffer, const std::byte* data) override;
  void DataConvert(platform::TField& field, const void* source, void* dest,
                   bool toNative) override;

  // ---- Helpers of the cursor and its parts ----
  // The record image the state selects (field access); null when there is none (browse on
  // an empty dataset).
  uint8_t* RecordBufferForState();
  // Moves the table's cursor to the active record (by the bookmark in its buffer).
  void PositionOnActiveRecord();
  // Loads indexInfo_ and recomputes the bookmark size from the selected index.
  void LoadIndexInfo();
  void ClearIndexInfo() { indexInfo_ = {}; }
  // Allocates the key buffers and the spare buffer, each with a new record's defaults.
  void AllocateKeyBuffers();
  void FreeKeyBuffers();
  TKeyBuffer& KeyBuffer(TKeyIndex index) { return keyBuffers_[index]; }
  // Resets a key buffer to a new record with the defaults (Modified false, FieldCount 0).
  void InitKeyBuffer(TKeyBuffer& buffer);
  // The key buffer the key-editing state works on.
  TKeyBuffer* CurrentKeyBuffer() const { return keyBuffer_; }
  void SetCurrentKeyBuffer(TKeyBuffer* buffer) { keyBuffer_ = buffer; }
  // The record under test while the filter state runs (set by the filters).
  void SetFilterBuffer(uint8_t* record) { filterBuffer_ = record; }
  // Raises a non-zero engine code of a TDataFile operation.
  static void Check(int code, const TDataFile* handle);
  // Rebuilds FieldDefs from the logical field descriptors of `handle`.
  void ReadFieldDefs(const TDataFile& handle);

  // ---- Filters (tarn_dataset_filter.cc) ----
  // At open: creates the expression filter (Filter not empty) and the callback filter
  // (OnFilterRecord assigned) and activates them when Filtered.
  void OpenFilters();
  // At close: drops both filters.
  void CloseFilters();
  // Find: see FindFirst.
  bool FindRecord(bool restart, bool goForward);
  // The expression filter of `text` with `options` in `handle`'s filter list, inactive; null
  // for an empty text (a text the parser refuses adds nothing).
  TIndexFilter* AddExpressionFilter(TDataFile& handle, std::string_view text,
                                    platform::TFilterOptions options);
  // The callback filter of OnFilterRecord in `handle`'s filter list, inactive; null when
  // OnFilterRecord is unassigned.
  TIndexFilter* AddCallbackFilter(TDataFile& handle);
  // OnFilterRecord's answer for one record, asked in the filter state on a copy of it.
  bool RecordPassesFilterEvent(const uint8_t* record);
  // Both filters (those that exist) on or off in the table's view.
  void ActivateFilters();
  void DeactivateFilters();
  // `made` takes the place of `filter` in the table's filter list (active when Filtered).
  void ReplaceFilter(TIndexFilter*& filter, TIndexFilter* made);

  // ---- Key editing and ranges (tarn_dataset_range.cc) ----
  // Ends the key-editing state: with commit the key buffer keeps its values and is marked
  // modified, else it is restored.
  void PostKeyBuffer(bool commit);
  // Applies the range buffers when they differ from the applied copies; true when the range
  // changed.
  bool ApplyKeyRange();
  // Cancels an applied range; true when there was one.
  bool CancelRange();

  // ---- Locate and lookup (tarn_dataset_search.cc) ----
  bool SearchKeys(std::string_view keyFields, const std::vector<platform::Variant>& keyValues,
                  bool moveCursor, platform::TLocateOptions options);
  // The search without a suitable index: the own table under a temporary filter.
  bool SearchByFilter(const std::vector<std::string>& names,
                      const std::vector<platform::Variant>& keyValues, bool caseInsensitive,
                      bool partialKey);
  // The own table goes to the record the lookup handle found (8710 when it cannot).
  void MoveToLookupRecord(TDataFile& lookup);

  std::unique_ptr<TDataFile> handle_;
  size_t recordSize_ = 0;
  bool canModify_ = false;
  TTarnIndexInfo indexInfo_;
  std::vector<uint8_t> spareBuffer_;  // the stored version of the current record (old values)
  std::array<TKeyBuffer, 6> keyBuffers_;
  TKeyBuffer* keyBuffer_ = nullptr;
  uint8_t* filterBuffer_ = nullptr;
  // The filters in the table cursor's list (owned by it); null when none.
  TIndexFilter* exprFilter_ = nullptr;
  TIndexFilter* funcFilter_ = nullptr;

 private:
  friend class TTarnBlobStream;

  int32_t editRecordNumber_ = 0;  // the record locked by the edit in progress, 0 when none

  size_t RecInfoOffset() const;   // R + C
  size_t BookmarkOffset() const;  // R + C + 8
  void FetchInto(platform::TRecordBuffer buffer);
};

// ---------------------------------------------------------------------------------------
// TTarnDBDataSet: the cursor bound to a database of a session.
class TTarnDBDataSet : public TTarnDataSet {
 public:
  ~TTarnDBDataSet() override;

  const std::string& DatabaseName() const { return databaseName_; }
  // Only while closed and not in use ("Cannot perform this operation on an open database.").
  void SetDatabaseName(std::string_view name);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(std::string_view name);

  // The database in use; null while no reason is on.
  TTarnDatabase* Database() const { return database_; }
  // The session of SessionName ("Session name %s is not valid." when there is none).
  TTarnSession& DBSession() const;
  // The directory of the tables: the database's GetDirectory.
  // REQUIRES: a database-use reason is on.
  std::string Directory() const;

  // Closes the dataset (the database closes its datasets this way).
  virtual void CloseDataset() { Close(); }
  // Binds to the database while any reason is on: the first reason finds the session and
  // opens the database (OpenDatabase with the dataset's owner), the last one closes it.
  virtual void SetDatabaseUse(TDatabaseUseReason reason, bool on);
  bool DatabaseInUse() const { return useReasons_ != 0; }

  // Holds a database-use reason for a scope.
  class TDatabaseUse {
   public:
    TDatabaseUse(TTarnDBDataSet& dataSet, TDatabaseUseReason reason);
    ~TDatabaseUse();
    TDatabaseUse(const TDatabaseUse&) = delete;
    TDatabaseUse& operator=(const TDatabaseUse&) = delete;

   private:
    TTarnDBDataSet& dataSet_;
    TDatabaseUseReason reason_;
  };

 protected:
  TTarnDBDataSet() = default;
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;

 private:
  friend class TTarnDatabase;
  friend class TTarnSession;

  std::string databaseName_;
  std::string sessionName_;
  TTarnDatabase* database_ = nullptr;
  uint8_t useReasons_ = 0;  // bit per TDatabaseUseReason
};

// ---------------------------------------------------------------------------------------
// TTarnTable: a cursor on one named table.

// Progress of a long operation: the record reached and the percentage done.
using TTarnProgressEvent = std::function<void(TTarnTable& sender, int32_t step, int percent)>;
// A restructure is about to lose data (cause as the restructure reports it); continueWork
// false stops it, stopAsking true stops further reports.
using TTarnDataLostEvent = std::function<void(TTarnTable& sender, int cause,
                                              const std::string& contextInfo, bool& continueWork,
                                              bool& stopAsking)>;
using TTarnLogEvent = std::function<void(TTarnTable& sender, const std::string& text)>;

class TTarnTable : public TTarnDBDataSet {
 public:
  TTarnTable();
  ~TTarnTable() override;

  // ---- Published properties ----
  std::string EngineVersion() const { return std::string(kTarnEngineVersion); }
  void SetEngineVersion(std::string_view) {}
  // The table's name in the database's directory (the data file name rule applies:
  // "Bookmark" and "Bookmark.dat" both name Bookmark.DAT). Only while closed; a change marks
  // the index definitions out of date.
  const std::string& TableName() const { return tableName_; }
  void SetTableName(std::string_view name);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  // After opening, whether the file was opened read-only.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  bool InMemory() const { return inMemory_; }
  void SetInMemory(bool value);
  bool StrictChangeDetection() const { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool value);
  bool ForceBufferFlush() const { return forceBufferFlush_; }
  void SetForceBufferFlush(bool value);
  // The automatic flush points of an exclusive table: a commit after this many changes, or
  // once its journal holds this many bytes (at least 1 each). Also applied at once to an open
  // table.
  int32_t FlushIntervalChanges() const { return flushIntervalChanges_; }
  void SetFlushIntervalChanges(int32_t value);
  int64_t FlushIntervalBytes() const { return flushIntervalBytes_; }
  void SetFlushIntervalBytes(int64_t value);
  // Also applied at once to an open table.
  uint8_t LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(uint8_t value);
  uint16_t LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(uint16_t value);

  // IndexName and IndexFieldNames share one value: each reads back only what was set through
  // it. Empty selects the primary index; field names (separated by ";") select the first
  // index whose fields begin with exactly those fields (the framework's error for a missing
  // index otherwise). Setting either while open finishes an edit, switches the index and stays
  // on the same record.
  std::string IndexName() const { return indexIsFieldNames_ ? std::string() : indexValue_; }
  void SetIndexName(std::string_view name);
  std::string IndexFieldNames() const { return indexIsFieldNames_ ? indexValue_ : std::string(); }
  void SetIndexFieldNames(std::string_view fieldNames);

  // Field definitions are TDataSet::FieldDefs(); index definitions are read from the table
  // when out of date (UpdateIndexDefs).
  platform::TIndexDefs& IndexDefs() { return indexDefs_; }
  bool StoreDefs = false;
  // Whether the definitions are stored with the component.
  bool StoresFieldDefs() { return StoreDefs && FieldDefs().Count() > 0; }
  bool StoresIndexDefs() const { return StoreDefs && indexDefs_.Count() > 0; }

  // ---- Master link (tarn_table_master.cc) ----
  platform::TDataSource* MasterSource() const;
  // Not a data source of this cursor or of a dataset linked to it (SCircularDataLink).
  void SetMasterSource(platform::TDataSource* source);
  std::string MasterFields() const;
  void SetMasterFields(std::string_view fields);
  platform::TDataSource* GetDataSource() const override { return MasterSource(); }

  TTarnProgressEvent OnRepairProgress, OnIndexProgress, OnRestructureProgress;
  TTarnDataLostEvent OnDataLost;
  TTarnLogEvent OnRepairLog;

  // ---- Table and index definitions ----
  // True when open, or when the table's data file exists in the database's directory (in
  // memory for an InMemory table).
  bool Exists();
  // Creates the table from FieldDefs (filled from the persistent data fields when empty) and
  // IndexDefs (the first is the primary index). REQUIRES: closed.
  void CreateTable();
  // Reads the index definitions from the table when they are out of date.
  void UpdateIndexDefs();
  // The field definitions, read from the table when needed (opening it briefly).
  void UpdateFieldDefs();

  // The data file name: the database's directory, with "/" appended when it does not end in
  // one, followed by TableName. REQUIRES: a database-use reason is on.
  std::string TableFileName() const;

 protected:
  std::unique_ptr<TDataFile> CreateTableHandle() override;
  void DestroyTableHandle() override;
  void AfterHandleOpened() override;
  bool GetCanModify() override;
  // ---- Lookup handle and new detail records (tarn_table_master.cc, tarn_dataset_search.cc)
  void FreeLookupHandle() override;
  TDataFile* GetLookupHandle(std::string_view keyFields, bool caseInsensitive) override;
  void DoOnNewRecord() override;
  // After the cursor opens and after its index changes: when the master link is active with
  // master fields, sets the range from the master's values and applies it.
  void ApplyMasterRange();
  friend class TTarnMasterLink;
  bool MasterLinkActive() const;
  // The master link's notifications: the master's current record changed; the master closed
  // or lost its master fields.
  void MasterChanged();
  void MasterDisabled();
  // The range buffers from the master fields' values (SFieldIndexError, SIndexFieldMissing).
  void SetLinkRanges(const std::vector<platform::TField*>& masterFields);
  // The field object of the i-th field of the selected index.
  platform::TField& IndexField(size_t i);
  // The first index definition whose fields begin with keyFields, with that case flag.
  const platform::TIndexDef* LookupIndexFor(std::string_view keyFields, bool caseInsensitive);
  // The cursor's applied range and filters, on the lookup handle.
  void CopyViewTo(TDataFile& lookup);

  // The name of the index to open with or switch to (IndexName, or the index found for
  // IndexFieldNames in the updated index definitions; "" for the primary index).
  std::string ResolveIndexName();
  // A TDataFile for TableFileName() with the table's open options copied (not yet open).
  // REQUIRES: a database-use reason is on.
  std::unique_ptr<TDataFile> NewTableHandle() const;
  // Opens handle, with the session's password callback for the duration of OpenTable.
  void OpenTableHandle(TDataFile& handle);

  // Lookup handle (Part of locate): the cached second handle, the field names and flag it was
  // made for.
  std::unique_ptr<TDataFile> lookupHandle_;
  std::string lookupFieldNames_;
  bool lookupCaseInsensitive_ = false;
  std::unique_ptr<TTarnMasterLink, TTarnMasterLinkDeleter> masterLink_;

 private:
  void SetIndex(std::string_view value, bool fieldNames);
  std::string ResolveIndexName(const std::string& value, bool fieldNames);
  void SwitchToIndex(const std::string& indexName);
  void FillFieldDefsFromFields();
  void ReadIndexDefs(TDataFile& handle);

  std::string tableName_;
  std::string indexValue_;
  bool indexIsFieldNames_ = false;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool inMemory_ = false;
  bool strictChangeDetection_ = false;
  bool forceBufferFlush_ = false;
  int32_t flushIntervalChanges_ = TDataFile::kDefaultFlushChanges;
  int64_t flushIntervalBytes_ = TDataFile::kDefaultFlushJournalBytes;
  uint8_t lockRetryCount_ = 15;
  uint16_t lockWaitTime_ = 100;
  platform::TIndexDefs indexDefs_;

  // ---- Restructuring (tarn_table_restructure.cc) ----
 public:
  // The fields and indexes RestructureTable gives the table, in their new order.
  TRestructureFieldDefs& RestructureFieldDefs() { return restructureFieldDefs_; }
  TRestructureIndexDefs& RestructureIndexDefs() { return restructureIndexDefs_; }
  // Gives the table the restructure definitions (the first index definition is the primary
  // index), with the locale, the header's user words, encryption (the password is used only
  // when encrypted: then 1 to 15 characters), description and BLOB block size given. With
  // noBackups the old files are deleted instead of being kept as backups. Progress goes to
  // OnRestructureProgress, values and records that cannot be carried over to OnDataLost (an
  // unassigned event lets the restructure go on). A restructure the event stops leaves the
  // table as it was. Definition errors are raised before any file is touched.
  // REQUIRES: closed.
  void RestructureTable(uint16_t languageID, uint16_t sortID, uint16_t userWord1,
                        uint16_t userWord2, bool encrypted, std::string_view password,
                        std::string_view description, uint32_t blobBlockSize, bool noBackups);

  // ---- Repair (tarn_table_repair.cc) ----
  // Rebuilds the closed table from its data file's record slots (TDataFile::RepairTable): a
  // table that no longer opens because of damage opens again, and every record whose slot is
  // whole is kept. Progress goes to OnRepairProgress, one line for every record dropped or
  // changed to OnRepairLog; the report tells the same. The old files stay as ".DBK", ".IBK"
  // and ".BBK" backups; with dryRun the table's files are only read. An encrypted table's
  // password comes from the session (its OnPassword event when it is not known).
  // REQUIRES: closed, and the table not in use by another program.
  TDataFile::TRepairReport RepairTable(bool dryRun = false);

 private:
  TRestructureFieldDefs restructureFieldDefs_{this};
  TRestructureIndexDefs restructureIndexDefs_;
};

// ---------------------------------------------------------------------------------------
// TTarnBlobStream: a BLOB field of the record in the cursor's current buffer, read and
// written as a byte stream. Writing changes only the BLOB's value in memory; the BLOB file
// changes when the record is posted, and cancelling throws the change away.
//
// Invariants: opened_ exactly when a record buffer was available at creation; then the
// field of record_ holds the open BLOB's negated handle until the stream or the post/cancel
// closes it; position_ >= 0.
class TTarnBlobStream : public platform::TStream {
 public:
  // Read mode opens the field's BLOB for reading; write and read-write refuse a read-only
  // field (SFieldReadOnly) and a cursor outside edit and insert (SNotEditing); write empties
  // the value. Engine errors of the opening pass on.
  TTarnBlobStream(platform::TField& field, platform::TBlobStreamMode mode);
  // Marks the field modified when the stream changed it (else closes the BLOB again) and
  // tells the cursor that the field changed.
  ~TTarnBlobStream() override;
  TTarnBlobStream(const TTarnBlobStream&) = delete;
  TTarnBlobStream& operator=(const TTarnBlobStream&) = delete;

  // Up to count bytes from the position (fewer at the end of the value, 0 when not opened).
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Writes at the position (beyond the end the value grows, zero-filled); returns count.
  // Ignored when not opened.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // soFromBeginning sets, soFromCurrent adds, soFromEnd sets to the length plus offset.
  std::int64_t Seek(std::int64_t offset, platform::TSeekOrigin origin) override;
  // Cuts the value at the position.
  void Truncate();

 private:
  std::int32_t Length() const;

  platform::TField& field_;
  TTarnDataSet& dataSet_;
  uint8_t* record_ = nullptr;
  int fieldNo_ = 0;
  bool opened_ = false;
  bool changed_ = false;
  std::int32_t position_ = 0;
};

}  // namespace tarn
