// TDataFile: the engine's handle of one open table, over its data file (".DAT").
//
// This file holds the opening with every check of the data file format, the header and the
// field descriptors, reading record images by number, new records with their defaults, field
// access by number, reading BLOB values through the table's BLOB file, appending, updating and
// deleting records with their keys in every index, record locks, and the creation of a new
// table's files from field and index definitions; reading in the order of the selected index
// through the record cache (data_file_cursor.cc), and the key searches, ranges and filters of
// the view (data_file_key_search.cc).
//
// Invariants (while open):
//  - header_ is the header as stored (Description and Password still enciphered when the
//    table is encrypted); headerChanged_ says that it differs from the file's;
//  - physicalFields_ and logicalFields_ hold exactly header_.FieldCount descriptors whose layout
//    passed the opening checks: FieldNumber is the position, offsets follow DeriveLayout, and
//    the running offset equals header_.RecordSize;
//  - the file length is RecordPosition(NextRecordNumber) when the table was opened or created;
//  - languageDriver_ exists and belongs to the header's LanguageID and SortID;
//  - indexFile_ is open exactly while the table is, with the data file's name (extension
//    ".IDX"), modes and in-memory flag; it holds one key per live record in the primary index
//    (when there is one) and every secondary index, and, with a primary index, one
//    "Sys Deleted" key per record slot; its record count is the number of live records;
//  - blobFile_ is open exactly when header_.BlobFieldCount > 0, with the data file's name
//    (extension ".BLB"), modes and in-memory flag;
//  - readLockHeld_ only while a read that began with BeginRead has not ended; the index read
//    lock (and the BLOB read lock when there is a BLOB file) is held exactly then;
//  - writeLockHeld_ only inside one change of a shared table, with the data write byte
//    (dataByteHeld_), the index write lock and the BLOB write lock held; a shared table's
//    caches hold no change once the write lock is released;
//  - lockedRecords_ is empty unless the table is shared and writable on disk; each number in it
//    has its record-lock byte (2147483646 - N) held by this user, and no number twice; the
//    change operations hold a record's byte only during the change unless it is in the list;
//  - an exclusive table's changes (header, index pages and header, BLOB blocks and header)
//    reach the disk at its flush points: FlushBuffers, closing, and after every
//    FlushChanges() changes or once the journal holds FlushJournalBytes(); the record images
//    its changes write wait in the record cache as dirty buffers until then (or until the
//    cache needs their room), and every read of a record looks there first;
//  - every write of a writable disk table goes through journal_ (all three files are attached
//    to it while open): a shared table's change is one journaled commit, ended before the
//    write lock is released; an exclusive table's journal runs from the first write after one
//    flush point to the next, so a crash loses what came after the last flush point and never
//    the table. A change that fails after it began to write is rolled back (on an exclusive
//    table, to the last flush point) and the caches forget it; a change that fails before any
//    of it reached a file (a refused key, a damaged index found in the descent) is undone in
//    memory instead (see the undo block below), so that earlier changes still waiting for their
//    flush point stay;
//  - a journal left behind by a writer that died is rolled back before the header is trusted:
//    at opening, and whenever the read or write lock is taken; a rename journal left by a full
//    restructure that died is completed before the data file is opened;
//  - after every change, by number or through the cursor, the cursor stands on its record
//    again (see the cursor block below).
// While closed the descriptors are empty, languageDriver_ is null, indexFile_ and blobFile_
// are closed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/file_handler.h"
#include "engine/base/rollback_journal.h"
#include "engine/blob/blob_file.h"
#include "engine/data/data_file_format.h"
#include "engine/data/field_value.h"
#include "engine/data/record_cache.h"
#include "engine/data/sorted_key_runs.h"
#include "engine/data/table_context.h"
#include "engine/index/index_file.h"

namespace tarn {
class TIndexCursor;
class TIndexFilter;
}  // namespace tarn

namespace tarn {

class TLanguageDriver;

// What a new table gets besides its fields.
struct TTableCreateOptions {
  std::string Description;    // at most 50 characters are kept
  std::string Password;       // empty: not encrypted; else 1 to 15 characters after trimming
  uint16_t LanguageID = 0;
  uint16_t SortID = 0;
  uint32_t BlobBlockSize = 512;  // at least 64
  uint16_t UserWord1 = 1;
  uint16_t UserWord2 = 0;
};

class TDataFile : public TFileHandler, public TTableContext, public TBlobReadGate {
 public:
  // Asked while an encrypted table's password is unknown to the current engine session;
  // returns whether to try again (after adding passwords to the session).
  using TPasswordCallback = std::function<bool()>;

  TDataFile();
  ~TDataFile() override;

  std::string MapFileName(const std::string& name) const override;  // ".DAT"

  void SetPasswordCallback(TPasswordCallback callback) { passwordCallback_ = std::move(callback); }

  // REQUIRES: file name and modes set. Any failure closes the file again and passes the
  // error on; the file's bytes are never changed by opening (but for what a writer that died
  // left: its rollback journal, or the switch-over of a full restructure).
  void OpenTable();
  // A full restructure that died in the middle of its switch-over left a rename journal: the
  // switch-over is completed, so that the table is the new one. OpenTable does this first;
  // nothing for a table in memory.
  void CompleteSwitchOver();
  // An exclusive, writable table writes its header when it changed.
  void CloseTable();
  // A flush point of an exclusive table: every change so far reaches the files as one atomic
  // commit. Nothing to do for a shared table, whose changes are written as they are made.
  void FlushBuffers();
  // The automatic flush points of an exclusive table: after this many changes, or once the
  // journal holds this many bytes. At least 1 each.
  void SetFlushInterval(int32_t changes, int64_t journalBytes);
  int32_t FlushChanges() const { return flushChanges_; }
  int64_t FlushJournalBytes() const { return flushJournalBytes_; }
  // A bulk load on an exclusive, writable table (10253 when shared, 11013 when read-only):
  // until EndBulkLoad, appended records leave the cursor where it stood, and their keys of
  // the secondary indexes that admit duplicates wait in memory and go into the trees sorted,
  // at the next flush point or before any other operation (reading, changing, the cursor).
  // An index that holds no key when its keys go in is built bottom-up from all of them, so a
  // load into an empty table keeps its keys waiting up to its end: its automatic flush points
  // write what the caches hold but commit nothing (the records written have no keys yet in
  // those indexes), and the load stays one change up to EndBulkLoad, FlushBuffers, or the
  // first operation that needs the keys; a crash or a failed change before that leaves the
  // table as it was at the start of the load. Once the waiting keys pass kBulkKeyBudgetBytes
  // (or the journal its flush size) the next flush point is a full one, and later keys go into
  // their trees sorted at each flush point: a crash keeps the table as of the last one. Every
  // check of an appended record (values, unique keys) runs as without a bulk load.
  // EndBulkLoad puts the waiting keys in, ends with a flush point and sets the cursor on the
  // last record appended.
  // Past kBulkKeyMemoryBytes of kept keys (or what SetBulkKeyMemoryBytes set), a flush point
  // writes the keys of the indexes built at the end as sorted runs to an unnamed temporary
  // file beside the table, merged at the build.
  static constexpr size_t kBulkKeyBudgetBytes = size_t{256} << 20;
  static constexpr size_t kBulkKeyMemoryBytes = size_t{16} << 20;
  void SetBulkKeyMemoryBytes(size_t bytes) { bulkKeyMemoryBytes_ = bytes; }
  void BeginBulkLoad();
  void EndBulkLoad();
  bool BulkLoading() const { return bulkLoad_; }
  static constexpr int32_t kDefaultFlushChanges = 1000;
  static constexpr int64_t kDefaultFlushJournalBytes = 8 << 20;
  bool TableOpen() const { return IsOpen() && languageDriver_ != nullptr; }

  // Creates the data file from `fields` (their layout is derived here), the index file with
  // `indexes` (element 0 the primary index; none: the table has no primary index) and the
  // BLOB file when there are BLOB fields, and leaves them open exclusively, with no records.
  // Every check of the definition runs before a file is touched; a later failure deletes the
  // new files again. Index definitions name fields by position (1-based); their key length
  // is computed here.
  // REQUIRES: Exclusive set, the file name set.
  void CreateTableFiles(std::vector<TFieldDescriptor> fields,
                        std::vector<TIndexDescriptor> indexes, const TTableCreateOptions& options);
  void CreateTableFiles(std::vector<TFieldDescriptor> fields, const TTableCreateOptions& options) {
    CreateTableFiles(std::move(fields), {}, options);
  }

  const TDataHeader& Header() const { return header_; }
  void ReadHeader();
  // Increments ChangeCount and sets LastWriteTime, and writes; only when the header changed
  // unless `force`.
  void WriteHeader(bool force);
  void MarkHeaderChanged() { headerChanged_ = true; }

  // All descriptors in one read or write, deciphered or enciphered as a whole.
  void ReadFieldDescriptors();
  void WriteFieldDescriptors();

  int FieldCount() const { return static_cast<int>(logicalFields_.size()); }
  // Copies; 9985 for an unknown number or name (names compared without regard to case).
  TFieldDescriptor GetFieldDescriptor(int fieldNumber) const;
  TFieldDescriptor FindFieldDescriptor(std::string_view name) const;
  const std::vector<TFieldDescriptor>& FieldDescriptors() const { return logicalFields_; }

  bool HasValidityChecks() const { return hasValidityChecks_; }
  bool HasDefaults() const { return hasDefaults_; }
  bool HasComputedFields() const { return hasComputedFields_; }

  // The deciphered description, and the deciphered password ("" when not encrypted).
  std::string TableDescription() const;
  std::string TablePassword() const;

  // Record images are RecordSize + ComputedAreaSize bytes.
  size_t RecordImageSize() const;
  int32_t SlotCount() const { return header_.NextRecordNumber - 1; }
  // Record `recordNumber` (1 .. SlotCount, else 8710) deciphered; an active record's RecordLink
  // is set to its own number, whatever the file holds.
  void ReadRecord(int32_t recordNumber, std::span<uint8_t> image);
  std::vector<uint8_t> ReadRecord(int32_t recordNumber);
  // As ReadRecord, but with the RecordLink the file holds (for checks of the stored bytes).
  void ReadStoredRecord(int32_t recordNumber, std::span<uint8_t> image);
  // Writes an image into slot `recordNumber` (1 .. SlotCount + 1); the slot after the last one
  // extends the file and marks the header changed. Not for shared tables (10253).
  void WriteRecord(int32_t recordNumber, std::span<const uint8_t> image);
  // LastRecordID + 1 (after 2147483647 comes 1), kept in the header.
  int32_t HandOutRecordID();

  // Adds `image` as a new record: checks its values against the fields' validity checks
  // (9732, 9730, 9731 naming the field) before anything changes, and every unique index for
  // its key as the key goes in, in slot order (9729 naming the index; what the record changed
  // so far is undone), takes the most recently freed slot (tables with a primary
  // index) or a new one, hands out its RecordID (set in `image` too), writes it with its keys
  // and stores the references of the BLOB values set with SetBlobValue. Returns the record
  // number; the new record becomes the cursor's current record. A shared table makes the
  // change under the write lock, on the files' latest state, and writes it through before the
  // lock is released. In copy mode the image's RecordID is kept and LastRecordID stays.
  int32_t AppendRecord(std::span<uint8_t> image);

  // Deletes live record `recordNumber` (else 8710): its keys leave every index (8708 when one
  // is missing; what the delete changed so far is undone), "Sys Deleted" marks it deleted, its BLOB
  // values are freed, and the slot heads the chain of free records; the field values stay in
  // the file. Shared tables as with AppendRecord; the record is locked for the change as with
  // UpdateRecord (a lock the caller holds stays).
  void DeleteRecord(int32_t recordNumber);

  // Replaces live record `recordNumber` (else 8710) by `image`, keeping its slot and RecordID:
  // the values are checked as on appending, an old key missing from its index (8708) or a new
  // one a unique index holds (9729) refuses the update as the keys move, and what it changed
  // so far is undone; only changed keys are replaced,
  // so an update that changes no key leaves the index file alone. BLOB values set with
  // SetBlobValue are stored, and a BLOB field cleared in `image` (blank) has its old value
  // freed; any other reference must be the record's own (else 8963). A shared table locks
  // the record for the change (10258 when another user holds it) and gives that lock back
  // afterwards, unless the caller held it already and `unlock` is false.
  void UpdateRecord(int32_t recordNumber, std::span<uint8_t> image, bool unlock);

  // Record locks of a shared table, for record numbers from 1 (else 10258): a record already
  // in the locked list is not locked again; a refusal is retried LockRetryCount times,
  // LockWaitTime ms apart, and then raises 10258. Unlocking a record not in the list does
  // nothing; a failed unlock raises 10242. Nothing is locked or unlocked for a table open
  // exclusively or read-only on disk. CloseTable gives every record lock back.
  void LockRecord(int32_t recordNumber);
  void UnlockRecord(int32_t recordNumber);
  void UnlockAllRecords();  // last locked first
  const std::vector<int32_t>& LockedRecords() const { return lockedRecords_; }

  // Makes `bytes` the pending value of BLOB field `fieldNumber` of `image`, a record image
  // that AppendRecord stores next (the field holds the open BLOB until then).
  void SetBlobValue(int fieldNumber, std::span<uint8_t> image, std::span<const uint8_t> bytes);

  // The image of a new record: zeros, then the default values of the fields.
  void InitRecord(std::vector<uint8_t>& image) const;

  // The index file (open while the table is).
  TIndexFile& IndexFile() { return *indexFile_; }
  const TIndexFile& IndexFile() const { return *indexFile_; }

  // The BLOB file, or null when the table has none (BlobFieldCount 0) or is closed.
  const TBlobFile* BlobFile() const { return blobFile_->IsOpen() ? blobFile_.get() : nullptr; }
  TBlobFile* BlobFile() { return blobFile_->IsOpen() ? blobFile_.get() : nullptr; }
  // The bytes of BLOB field `fieldNumber` of `image`, the stored image of record
  // `recordNumber`: empty for a field without BLOB data. 10753 for a field that is no BLOB
  // field; the BLOB file's errors pass on (8963 for a damaged chain or one that belongs to
  // another record).
  std::vector<uint8_t> ReadBlobValue(int32_t recordNumber, int fieldNumber,
                                     std::span<const uint8_t> image);

  // Makes `bytes` the value of BLOB field `fieldNumber` of record `recordNumber` and puts the
  // chain's reference into `image`, which the caller then writes with WriteRecord. The blocks
  // stay in the BLOB file's cache until the table closes. Not for shared tables (10253).
  void WriteBlobValue(int32_t recordNumber, int fieldNumber, std::span<uint8_t> image,
                      std::span<const uint8_t> bytes);

  // With strict change detection every read runs under the read lock and sees other users'
  // latest changes; without, the check runs only when something must be read from disk.
  // Changed only while closed (10031).
  void SetStrictChangeDetection(bool value);
  bool StrictChangeDetection() const override { return strictChangeDetection_; }

  TRawFieldValue GetFieldValue(int fieldNumber, std::span<const uint8_t> image) const;
  void SetFieldValue(int fieldNumber, std::span<uint8_t> image, const uint8_t* value) const;

  // TTableContext
  const std::string& TableFileName() const override { return FileName(); }
  bool TableEncrypted() const override { return header_.Encrypted != 0; }
  uint16_t TableLanguageID() const override { return header_.LanguageID; }
  uint16_t TableSortID() const override { return header_.SortID; }
  const uint8_t* CollationTable() const override;
  uint16_t TableRecordSize() const override { return header_.RecordSize; }
  int TableFieldCount() const override { return FieldCount(); }
  const TFieldDescriptor& FieldDescriptorOf(int fieldNumber) const override;
  uint32_t TableBlobBlockSize() const override;
  int32_t TableSlotCount() const override { return SlotCount(); }

  // TBlobReadGate
  bool BeginTableRead() override { return BeginRead(); }
  bool RecordHoldsBlob(uint32_t recordNo, uint32_t firstBlock) override;

  // The read lock of a shared table (the index file's and then the BLOB file's shared lock)
  // and the change check; true when another user changed the table, whose caches were then
  // dropped. Nothing is locked or checked when the read or write lock is already held or the
  // table is exclusive or read-only on disk.
  bool BeginRead();
  void EndRead();

  // The write lock of a shared table (the data write byte, then the index and BLOB files'
  // exclusive locks; 10249 when one cannot be had, and those taken are given back) and the
  // change check. Nothing is locked when the lock is held or the table is exclusive or
  // read-only on disk.
  bool BeginWrite();
  void EndWrite();

  // ---- Reading in the order of the selected index (data_file_cursor.cc) ----
  // The cursor stands before the first record, on a record, or after the last one. Record
  // images handed to or filled by these operations are RecordImageSize() bytes.

  // The table's index cursor (open while the table is): ranges and filters are set on it.
  TIndexCursor& Cursor();
  // 0 the primary index, 1..30 the secondary ones; a name ("" for the primary index) is
  // compared without regard to case. 10022 for an index that does not exist. The cursor then
  // stands on the same record in the new order (or before the first record when none).
  void SelectIndex(int indexNumber);
  void SelectIndex(std::string_view indexName);
  int SelectedIndex() const;
  std::string SelectedIndexName() const;  // "" for the primary index
  // Record-number order: the primary index selected on a table without primary index.
  bool NaturalOrder() const;

  void GotoFirst();  // before the first record of the view
  void GotoLast();   // after the last record of the view
  // 0, or 8705 before the first / 8706 after the last record (then `image`, unless null,
  // holds a new record with the default values). With `lock` the record is locked first
  // (10258 when another user holds it; with no current record too).
  int ReadCurrent(uint8_t* image, bool lock);
  int ReadNext(uint8_t* image);   // 0 or 8706
  int ReadPrior(uint8_t* image);  // 0 or 8705
  // The n-th record of the view (1-based); in natural order the n-th visible record.
  void GotoSequence(int32_t sequence);
  // The current record's 1-based position in the view; 0 when there is none.
  int32_t SequenceNumber();
  // True while a filter is active on an index: the position in the view is then counted by
  // walking the visible records before it, so that hidden records take no number.
  bool SequenceCountsByWalk() const;
  // The record number of the current record; 0 when the cursor stands on none.
  int32_t CurrentRecordNumber() const;
  bool AtBeginning() const;  // before the first record
  bool AtEnd() const;        // after the last record

  // Position keys (bookmarks): 4 bytes (the record number) in natural order, else the
  // selected index's key length; all zeros when there is no current record.
  size_t PositionKeySize() const;
  void GetPosition(uint8_t* key);
  std::vector<uint8_t> GetPosition();
  // The record of `key`, or its successor when it no longer exists; with `keepFlags` an
  // empty key keeps the beginning or end state.
  void GotoPosition(const uint8_t* key, bool keepFlags);
  // Drops the caches when another user changed the table and returns to the current
  // record's key; range and filters are computed again.
  void Refresh();
  // Records in the view (range and filters applied).
  int32_t RecordCount();

  // Changes through the cursor: append makes the new record current; update and delete work
  // on the current record (8710 when there is none). `notify` tells the active filters.
  void AppendRecord(std::span<uint8_t> image, bool notify);
  void UpdateRecord(std::span<uint8_t> image, bool unlock, bool notify);
  void DeleteRecord(bool notify);

  // Copy mode (restructuring): appended records keep the RecordID of the image given.
  void SetCopyMode(bool on) { copyMode_ = on; }
  bool CopyMode() const { return copyMode_; }

  // Record locks of a shared table: up to LockRetryCount retries, LockWaitTime ms apart.
  uint8_t LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(uint8_t value) { lockRetryCount_ = value; }
  uint16_t LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(uint16_t value) { lockWaitTime_ = value; }

  // ---- Key search and key ranges (data_file_key_search.cc) ----
  // On the selected index; under the read lock with strict change detection.

  // Finds the record whose key begins with the key built from `record`: the first
  // `fieldCount` index fields (0: all of them) and, when `partialLength` > 0, the first
  // `partialLength` characters of the string field after them. A whole key of a unique index
  // is searched as it is (`nearest`: a missing key leaves the cursor on its successor); any
  // other search goes to the first key that begins with the given bytes. Afterwards the cursor
  // stands on a record (the last one when the search passed the end) and `dest` (unless null)
  // holds it. False in natural order.
  bool FindRecordByKey(const uint8_t* record, int partialLength, bool nearest, int fieldCount,
                       uint8_t* dest);
  // Restricts the view to the keys from `low` to `high` (full keys of the selected index built
  // from records; null: that side open). A bound given by fewer fields than the index has, or
  // on a non-unique secondary index, takes in every key that begins with those fields. The
  // cursor stays on its record when it lies inside, else moves into the new view. Nothing in
  // natural order.
  void SetKeyRange(const uint8_t* low, int lowFieldCount, const uint8_t* high, int highFieldCount);
  void ClearKeyRange();
  // Filters of the view, once added to Cursor(): activating evaluates the filter. Each gives
  // a new view in which the cursor stays on its record, or its successor when that is hidden.
  // Result 0, or 10050 for a filter that is not in the list (null: all filters).
  enum class TFilterChange : uint8_t { kActivate, kDeactivate, kRemove };
  uint16_t ChangeViewFilter(TIndexFilter* filter, TFilterChange change);
  uint16_t ActivateFilter(TIndexFilter* filter) {
    return ChangeViewFilter(filter, TFilterChange::kActivate);
  }
  uint16_t DeactivateFilter(TIndexFilter* filter) {
    return ChangeViewFilter(filter, TFilterChange::kDeactivate);
  }
  uint16_t RemoveFilter(TIndexFilter* filter) {
    return ChangeViewFilter(filter, TFilterChange::kRemove);
  }

  // ---- BLOB fields of the current record (data_file_blob_fields.cc) ----
  // A record buffer's BLOB field holds the negated handle of its BLOB while the BLOB is open.
  // Each returns an engine code, 0 for success: 10753 for a field that is no BLOB field (or a
  // table without BLOB file), 10030 when the field's BLOB is not open.

  // Opens the BLOB of field `fieldNumber` of `record` (RecordImageSize bytes) with kBlobOpenRead
  // or kBlobOpenWrite and stores the negated handle in the field; 0 when it is open already,
  // 9998 for another negative value. Loading a stored value may raise the BLOB file's errors.
  int OpenBlobField(int fieldNumber, uint8_t mode, uint8_t* record);
  // Closes it without saving and stores its first-block reference in the field again (the
  // stored value's reference while the BLOB was not changed, else none).
  int CloseBlobField(int fieldNumber, uint8_t* record);
  // On the BLOB open in `record`: reading sets `read` to the bytes copied (8711 when the value
  // ended first), writing grows the value as needed (zero-filled), truncating cuts it. The first
  // change moves the value into a BLOB of its own (a new handle in the field): the stored chain
  // stays as it is until the record is posted, which frees it.
  int ReadBlobField(int fieldNumber, const uint8_t* record, int32_t position, int32_t count,
                    void* dest, int32_t& read);
  int WriteBlobField(int fieldNumber, uint8_t* record, int32_t position, int32_t count,
                     const void* source);
  int TruncateBlobField(int fieldNumber, uint8_t* record, int32_t length);
  int GetBlobFieldLength(int fieldNumber, const uint8_t* record, int32_t& length);
  bool IsBlobFieldOpen(int fieldNumber, const uint8_t* record) const;

  // ---- Restructuring (data_file_restructure.cc) ----
  // The definition and result types are defined in engine/data/table_definition.h.
  struct TTableDefinition;
  struct TRestructureResult;
  // After every record slot a copy or an index rebuild visits: the slot and the share of the
  // slots done (0 .. 100, truncated).
  using TProgressEvent = std::function<void(int32_t recordNumber, int percent)>;
  // When a value or a record cannot be carried over (causes in table_definition.h) with the
  // index or field name concerned. `continueRestructure` comes in true (false stops the
  // restructure), `stopAsking` false (true: no further calls, and the restructure goes on).
  using TDataLostEvent = std::function<void(int cause, const std::string& context,
                                            bool& continueRestructure, bool& stopAsking)>;

  // Checks a definition and raises the first error found, before any file is touched: names
  // are trimmed, sizes, decimals, physical sizes and offsets set, key lengths computed. Fields
  // keep their FieldNumber; indexes name fields by those numbers.
  void ValidateDefinition(TTableDefinition& definition) const;
  // Gives the closed table (Exclusive, not read-only) the new definition: a full rebuild
  // through a temporary table, an index rebuild, or a rewrite of names in place; leaves the
  // table closed. A stopped restructure leaves the table as it was.
  TRestructureResult RestructureTable(const TTableDefinition& definition,
                                      const TProgressEvent& progress,
                                      const TDataLostEvent& dataLost);
  friend class TTableRestructure;

  // ---- Repair (data_file_repair.cc) ----
  // The report type is defined in engine/data/data_file_repair.h.
  struct TRepairReport;
  // Rebuilds the closed table from its data file's record slots into new files: headers, the
  // free chain, every index and every BLOB chain, keeping every record whose slot is whole
  // (see the report's header for what is dropped or changed). The table need not open: the
  // data file needs only a sound version byte and field descriptors, the index file its
  // header page. The old files stay as ".DBK", ".IBK" and ".BBK" backups (an older backup of
  // that name goes). With `dryRun` the table's files are only read: the rebuild runs in a
  // temporary directory of its own (in memory for an in-memory table) and is removed. Every
  // failure leaves the table's files as they were. REQUIRES: the table is closed and
  // Exclusive (others are kept out while it runs); not ReadOnly unless `dryRun`.
  TRepairReport RepairTable(bool dryRun, const TProgressEvent& progress = {});
  friend class TTableRepair;

 private:
  void OpenChecked();
  void CheckVersion() const;
  void CheckLocale();
  void CheckPassword();
  void CheckLayout();
  void CheckFileLength();
  void OpenIndexFile();
  void PrepareIndexFile();
  void OpenBlobFile();
  void CreateBlobFile();
  void PrepareBlobFile();
  void CreateIndexFile(const std::vector<TIndexDescriptor>& indexes);
  void DeleteNewFiles(bool indexMade, bool blobMade) noexcept;
  void FlushExclusive();
  void BackToLastFlushPoint() noexcept;
  // FlushExclusive without the waiting keys of a bulk load: every dirty buffer to the files.
  void WriteExclusiveBuffers();
  void CloseFiles();
  bool CheckForChanges();
  std::vector<uint8_t> LoadBlobValue(uint32_t firstBlock, int fieldNumber, int32_t recordNumber);
  void ReleaseReadAfterFailure() noexcept;
  // Ends, when it goes, a read that began after it was made (the BLOB file begins the table's
  // read when it must fetch blocks): a BLOB field operation holds no lock past its return,
  // else a reader showing a memo would keep every writer out.
  class TOwnRead {
   public:
    explicit TOwnRead(TDataFile& file) : file_(file), heldBefore_(file.readLockHeld_) {}
    ~TOwnRead() {
      if (!heldBefore_ && file_.readLockHeld_) file_.ReleaseReadAfterFailure();
    }
    TOwnRead(const TOwnRead&) = delete;
    TOwnRead& operator=(const TOwnRead&) = delete;

   private:
    TDataFile& file_;
    bool heldBefore_;
  };
  void ComputeDescriptorFlags();
  void ValidateNewTable(std::vector<TFieldDescriptor>& fields,
                        const TTableCreateOptions& options) const;
  void ValidateNewField(TFieldDescriptor& field, std::span<const TFieldDescriptor> earlier,
                        const TLanguageDriver& driver) const;
  void CheckLimitOrder(const TFieldDescriptor& field, const TLanguageDriver& driver) const;
  void ValidateNewIndexes(std::vector<TIndexDescriptor>& indexes,
                          const std::vector<TFieldDescriptor>& fields) const;
  void ValidateNewIndex(TIndexDescriptor& index, int number,
                        const std::vector<TFieldDescriptor>& fields) const;
  void ValidateRecord(std::span<const uint8_t> image) const;
  int CompareWithLimit(const TFieldDescriptor& field, std::span<const uint8_t> image,
                       const std::string& limitText) const;
  int32_t AppendChecked(std::span<uint8_t> image);
  void CheckRoomForRecord() const;
  std::vector<int> TableIndexes() const;
  void CheckDuplicateKeys(std::span<const uint8_t> image, const std::vector<int>& indexes);
  void InsertKeys(std::span<const uint8_t> record, int32_t recordNumber,
                  const std::vector<int>& indexes);
  // Whether a bulk load keeps the keys of index `slot` for later (DeferredKeys).
  bool DefersKeysOf(int slot) const;
  void InsertDeferredKeys();
  void InsertDeferredKeysOf(int previousIndex);
  // Keys wait for an index that holds none yet: the automatic flush points only write.
  bool HoldsKeysForBuild() const;
  void WriteBulkLoadBuffers();
  void WriteKeyRuns();
  void ForgetDeferredKeys() noexcept;
  void UpdateDeletedKey(std::span<const uint8_t> record, int32_t recordNumber,
                        const uint8_t* freedImage);
  void StorePendingBlobs(int32_t recordNumber, std::span<uint8_t> record);
  void StartChange();
  void CheckHeadersForChange();
  // Holds a record's lock byte for one change unless the record is in the locked list.
  class TRecordLockScope;
  // `afterCommit` runs once the change is committed, still under a shared table's write lock,
  // so that the cursor finds its record again without a read lock of its own; a failure there
  // reports the failure of a change that is whole.
  template <typename TChange>
  void RunChange(TChange change, const std::function<void()>& afterCommit = {});
  void CommitChange(bool forceIndexHeader);
  // The undo of one change in memory: from BeginChangeUndo (the start of the change) to
  // EndChangeUndo (its operation done, before its commit or flush point) the data header, the
  // record buffers it writes behind, the waiting keys of a bulk load and (in the index file)
  // the index header and pages keep their images as before the change. UndoChangeInMemory
  // puts them back; false when part of the change reached a file meanwhile (a record written
  // through, a buffer or a page it changed written to make room) or touched BLOB blocks: then
  // only the journal's rollback and forgetting the caches undo it.
  //
  // Invariants: undoOpen_ only inside RunChange; undoRecords_[0 .. undoRecordCount_) holds,
  // once per record, its buffer as before the change (or that it was not cached);
  // undoBeyondMemory_ says that the change wrote to a file or touched BLOB blocks.
  void BeginChangeUndo();
  void EndChangeUndo() noexcept;
  bool UndoChangeInMemory() noexcept;
  void SaveRecordForUndo(int32_t recordNumber);
  struct TSavedRecord {
    int32_t RecordNumber = 0;
    bool Cached = false;
    std::vector<uint8_t> Image;
  };
  void AbandonChange() noexcept;
  void CloseBlobsAfterFailure() noexcept;
  void AttachJournal();
  void DetachJournal() noexcept;
  std::array<std::string, TRollbackJournal::kFileCount> TableFileNames() const;
  bool JournalLeftBehind();
  void RecoverAtOpen();
  void ForgetKnownFileBytes() noexcept;
  // The journal's originals of an exclusive table's records come from the record buffers that
  // read or wrote them (see TRecord::FileBytes); anything else as any file's.
  bool KnownOriginal(int64_t offset, uint8_t* buffer, int32_t count) override;
  void RollBackChange() noexcept;
  void CountExclusiveChange();
  bool LockDataWriteByte();
  void ReleaseWriteLocks() noexcept;
  void LockRecordByte(int32_t recordNumber);
  void UnlockRecordByte(int32_t recordNumber);
  // With `writeBehind` on an exclusive table the image waits in the record cache for the
  // next flush point (the change paths); otherwise it is written at once.
  void WriteRecordImage(int32_t recordNumber, std::span<const uint8_t> image,
                        bool writeBehind = false);
  bool CopyUnwrittenRecord(int32_t recordNumber, std::span<uint8_t> image);
  // The record as ReadRecord gives it, taken from the record cache where that is certain to
  // hold it (an exclusive table), for the change paths.
  std::vector<uint8_t> ReadRecordForChange(int32_t recordNumber);
  void DeleteChecked(int32_t recordNumber);
  bool UpdateChecked(int32_t recordNumber, std::span<uint8_t> image);
  std::vector<int> ChangedKeyIndexes(std::span<const uint8_t> oldImage,
                                     std::span<const uint8_t> newImage,
                                     std::vector<uint8_t>& keys);
  bool SameKeyFields(int slot, std::span<const uint8_t> a, std::span<const uint8_t> b) const;
  std::vector<uint32_t> ReplacedBlobChains(std::span<const uint8_t> oldImage,
                                           std::span<const uint8_t> newImage) const;
  bool TakesRecordLock(int32_t recordNumber) const;
  void CheckOwnBlobChains(int32_t recordNumber, std::span<const uint8_t> image);
  void FreeBlobValues(int32_t recordNumber, std::span<const uint8_t> image);
  void FreeBlobValue(int32_t recordNumber, const TFieldDescriptor& field, uint32_t firstBlock);
  TDataHeader NewHeader(const std::vector<TFieldDescriptor>& fields,
                        const TTableCreateOptions& options) const;
  void SetDefaultValues(std::vector<uint8_t>& image) const;
  void ResetTableState();
  void EncipherRecord(std::span<uint8_t> image) const;

  TDataHeader header_;
  bool headerChanged_ = false;
  std::vector<TFieldDescriptor> physicalFields_;
  std::vector<TFieldDescriptor> logicalFields_;
  bool hasValidityChecks_ = false;
  bool hasDefaults_ = false;
  bool hasComputedFields_ = false;
  std::unique_ptr<TLanguageDriver> languageDriver_;
  TPasswordCallback passwordCallback_;
  bool strictChangeDetection_ = false;
  bool readLockHeld_ = false;
  bool writeLockHeld_ = false;
  uint8_t lockRetryCount_ = 15;
  uint16_t lockWaitTime_ = 100;
  bool dataByteHeld_ = false;
  std::vector<int32_t> lockedRecords_;  // in locking order; their bytes are held
  std::unique_ptr<TIndexFile> indexFile_;
  std::unique_ptr<TBlobFile> blobFile_;
  bool copyMode_ = false;
  TRollbackJournal journal_;
  std::string journalPath_;   // "" for tables in memory
  bool changeStarted_ = false;  // the running change has begun to change caches or files
  int32_t changesSinceFlush_ = 0;
  int64_t unwrittenRecordBytes_ = 0;  // record images written behind since the flush point
  // A bulk load's keys not yet in their trees: per secondary slot, each key followed by its
  // record number (4 bytes), in the order of appending; empty outside a bulk load.
  bool bulkLoad_ = false;
  int32_t bulkLastRecord_ = 0;
  std::array<std::vector<uint8_t>, kMaxSecondaryIndexes + 1> deferredKeys_;
  // Kept keys of the indexes built at the end beyond kBulkKeyMemoryBytes, written out at flush
  // points; empty outside a bulk load.
  std::array<TSortedKeyRuns, kMaxSecondaryIndexes + 1> keyRuns_;
  size_t bulkKeyMemoryBytes_ = kBulkKeyMemoryBytes;
  bool undoOpen_ = false;
  bool undoBeyondMemory_ = false;
  TDataHeader undoHeader_;
  bool undoHeaderChanged_ = false;
  int64_t undoUnwrittenBytes_ = 0;
  std::array<size_t, kMaxSecondaryIndexes + 1> undoDeferredSizes_{};
  std::vector<TSavedRecord> undoRecords_;  // kept between changes, so that their room is reused
  size_t undoRecordCount_ = 0;
  int32_t flushChanges_ = kDefaultFlushChanges;
  int64_t flushJournalBytes_ = kDefaultFlushJournalBytes;

  // ---- The cursor and the record cache (data_file_cursor.cc) ----
  // Invariants (while open): cursor_ is open on indexFile_ and its current index is the
  // selected one between operations; the record cache's current buffer, when there is one,
  // holds the record at the cursor as of the last load (pinned); a shared table's cache never
  // holds a change that the file does not (its record images are written through at once),
  // so a buffer is refreshed with every record this user writes; an exclusive table's changed
  // records are its dirty buffers until the next flush point. positionPending_ is
  // set only between another user's change found in the middle of a cursor movement and the
  // return of the running operation to pendingPosition_.
  struct TSavedPosition {
    std::vector<uint8_t> Key;  // PositionKeySize bytes; all zeros: no current record
    bool Bof = false;
    bool Eof = false;
  };
  // The record the cursor is re-synchronised on after a change.
  struct TSyncRecord {
    int32_t RecordNumber = 0;  // 0: none, the cursor goes to the first record
    std::vector<uint8_t> Image;
  };
  class TCacheStore;
  void StartCursor();
  void StopCursor();
  void RunRead(const std::function<void()>& operation);
  // Reads ahead in `direction` only when the cursor travels; a jump to a key or position
  // fetches the one record.
  void LoadCurrent(TReadDirection direction, bool readAhead = true);
  int CopyCurrentRecord(uint8_t* image, int endCode);
  void LockCurrentRecord();
  bool CurrentBufferIsCursorRecord() const;
  bool PositionKeyFromRecord(uint8_t* key) const;
  TSavedPosition SavePosition();
  void ReturnToPosition(const TSavedPosition& position);
  void RecomputeView();
  void GotoPositionKey(const uint8_t* key, bool keepFlags);
  void StandBeforeFirst();
  int32_t VisiblePosition();
  void StandAfterLast();
  void DropRecordBuffers();
  void ForgetChangedRecord(int32_t recordNumber, std::span<const uint8_t> image);
  TSyncRecord CursorRecord();
  std::vector<uint8_t> LiveImage(const TSyncRecord& record);
  void SyncCursor(const TSyncRecord& record);
  void SyncCursorAfterFailure(const TSyncRecord& record) noexcept;
  void TellFiltersWritten(int32_t recordNumber, const uint8_t* image, bool notify);
  void TellFiltersDeleted(int32_t recordNumber);
  int32_t AppendAndSync(std::span<uint8_t> image, bool notify);
  void UpdateAndSync(int32_t recordNumber, std::span<uint8_t> image, bool unlock, bool notify);
  void DeleteAndSync(int32_t recordNumber, bool unlock);
  int32_t AppendUnsynced(std::span<uint8_t> image, const std::function<void(int32_t)>& afterCommit = {});
  void UpdateUnsynced(int32_t recordNumber, std::span<uint8_t> image, bool unlock,
                      const std::function<void()>& afterCommit = {});
  void DeleteUnsynced(int32_t recordNumber, const std::function<void()>& afterCommit = {});

  std::unique_ptr<TCacheStore> cacheStore_;
  std::unique_ptr<TRecordCache> recordCache_;
  std::unique_ptr<TIndexCursor> cursor_;  // after indexFile_: destroyed before it
  bool cursorOpen_ = false;
  int selectedIndex_ = kPrimaryIndex;  // the cursor's index; others are selected only briefly
  int cursorBusy_ = 0;  // > 0 while a cursor movement runs (its pages may go at any read)
  bool positionPending_ = false;
  TSavedPosition pendingPosition_;
};

// The password seed applied to the characters of a stored short string (its own inverse).
std::string ScrambleHeaderText(std::string_view text);

}  // namespace tarn
