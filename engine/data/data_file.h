// TDataFile: the engine's handle of one open table, over its data file (".DAT").
//
// This file holds the opening with every check of the data file format, the header and the
// field descriptors, reading record images by number, new records with their defaults, field
// access by number, reading BLOB values through the table's BLOB file, appending, updating and
// deleting records with their keys in every index, record locks, and the creation of a new
// table's files from field and index definitions. Record operations in index order and the
// record cache build on these.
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
//    reach the disk when the table closes; record images are written at once.
// While closed the descriptors are empty, languageDriver_ is null, indexFile_ and blobFile_
// are closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/file_handler.h"
#include "engine/blob/blob_file.h"
#include "engine/data/data_file_format.h"
#include "engine/data/field_value.h"
#include "engine/data/table_context.h"
#include "engine/index/index_file.h"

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
  // error on; the file's bytes are never changed by opening.
  void OpenTable();
  // An exclusive, writable table writes its header when it changed.
  void CloseTable();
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
  // Writes an image into slot `recordNumber` (1 .. SlotCount + 1); the slot after the last one
  // extends the file and marks the header changed. Not for shared tables (10253).
  void WriteRecord(int32_t recordNumber, std::span<const uint8_t> image);
  // LastRecordID + 1 (after 2147483647 comes 1), kept in the header.
  int32_t HandOutRecordID();

  // Adds `image` as a new record: checks its values against the fields' validity checks
  // (9732, 9730, 9731 naming the field) and every unique index for its key (9729 naming the
  // index) before anything changes, takes the most recently freed slot (tables with a primary
  // index) or a new one, hands out its RecordID (set in `image` too), writes it with its keys
  // and stores the references of the BLOB values set with SetBlobValue. Returns the record
  // number. A shared table makes the change under the write lock, on the files' latest state,
  // and writes it through before the lock is released.
  int32_t AppendRecord(std::span<uint8_t> image);

  // Deletes live record `recordNumber` (else 8710): its keys leave every index (8708 when one
  // is missing, found before anything changes), "Sys Deleted" marks it deleted, its BLOB
  // values are freed, and the slot heads the chain of free records; the field values stay in
  // the file. Shared tables as with AppendRecord; the record is locked for the change as with
  // UpdateRecord (a lock the caller holds stays).
  void DeleteRecord(int32_t recordNumber);

  // Replaces live record `recordNumber` (else 8710) by `image`, keeping its slot and RecordID:
  // the values are checked as on appending, and every unique index whose key changes is
  // checked for the new key (9729) before anything changes; only changed keys are replaced,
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
  // The bytes of BLOB field `fieldNumber` of `image`, the stored image of record
  // `recordNumber`: empty for a field without BLOB data, and empty as well when the chain
  // belongs to another record (a reference left behind). 10753 for a field that is no BLOB
  // field; the BLOB file's errors (8963 for a damaged chain) pass on.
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

  // Record locks of a shared table: up to LockRetryCount retries, LockWaitTime ms apart.
  uint8_t LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(uint8_t value) { lockRetryCount_ = value; }
  uint16_t LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(uint16_t value) { lockWaitTime_ = value; }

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
  void CloseFiles();
  bool CheckForChanges();
  std::vector<uint8_t> LoadBlobValue(uint32_t firstBlock, int fieldNumber, int32_t recordNumber);
  void ReleaseReadAfterFailure() noexcept;
  void ComputeDescriptorFlags();
  void ValidateNewTable(std::vector<TFieldDescriptor>& fields,
                        const TTableCreateOptions& options) const;
  void ValidateNewField(TFieldDescriptor& field, std::span<const TFieldDescriptor> earlier) const;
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
  void UpdateDeletedKey(std::span<const uint8_t> record, int32_t recordNumber,
                        const uint8_t* freedImage);
  void StorePendingBlobs(int32_t recordNumber, std::span<uint8_t> record);
  void StartChange();
  // Holds a record's lock byte for one change unless the record is in the locked list.
  class TRecordLockScope;
  template <typename TChange>
  void RunChange(TChange change);
  void CommitChange(bool forceIndexHeader);
  void AbandonChange() noexcept;
  bool LockDataWriteByte();
  void ReleaseWriteLocks() noexcept;
  void LockRecordByte(int32_t recordNumber);
  void UnlockRecordByte(int32_t recordNumber);
  void WriteRecordImage(int32_t recordNumber, std::span<const uint8_t> image);
  void DeleteChecked(int32_t recordNumber);
  bool UpdateChecked(int32_t recordNumber, std::span<uint8_t> image);
  std::vector<int> ChangedKeyIndexes(std::span<const uint8_t> oldImage,
                                     std::span<const uint8_t> newImage);
  std::vector<uint32_t> ReplacedBlobChains(std::span<const uint8_t> oldImage,
                                           std::span<const uint8_t> newImage) const;
  bool TakesRecordLock(int32_t recordNumber) const;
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
};

// The password seed applied to the characters of a stored short string (its own inverse).
std::string ScrambleHeaderText(std::string_view text);

}  // namespace tarn
