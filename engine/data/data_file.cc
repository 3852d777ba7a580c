#include "engine/data/data_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/base/rename_journal.h"
#include "engine/base/locale_formats.h"
#include "engine/base/scrambler.h"
#include "engine/base/text_conversions.h"
#include "engine/base/value_codec.h"
#include "engine/base/value_helpers.h"

namespace tarn {

namespace {

constexpr size_t kMaxPasswordLength = 15;
constexpr int32_t kDataWriteByte = 0x7FFFFFFF;
constexpr int32_t kMaxRecordNumber = 100000000;
constexpr size_t kMaxFieldNameLength = 30;
constexpr uint8_t kMaxFieldSize = 250;
constexpr uint8_t kMaxBCDDecimals = 9;  // the decimal count is the stored value's last digit
// The key stream repeats every 256 bytes, so pieces longer than one call can take are
// scrambled in chunks of a multiple of 256: the result is that of one continuous run.
constexpr size_t kScrambleChunk = 65280;

void ScrambleRun(uint8_t* bytes, size_t length, TScrambleSeed seed) {
  for (size_t done = 0; done < length; done += kScrambleChunk) {
    Scramble(bytes + done, static_cast<uint16_t>(std::min(kScrambleChunk, length - done)), seed);
  }
}

std::string TrimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return upper(x) == upper(y);
         });
}

// Index names begin with a letter of the table's character set.
bool IsIndexNameLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 129 && c <= 254);
}

// Strings by the table's comparison; dates, times, date-times and numbers by value.
bool HasOrderedValues(uint8_t fieldType) {
  switch (fieldType) {
    case kTypeString: case kTypeDate: case kTypeTime: case kTypeDateTime: case kTypeInteger:
    case kTypeSmallint: case kTypeWord: case kTypeFloat: case kTypeBCD: return true;
    default: return false;
  }
}

// -1, 0 or 1 as the value bytes `v` of the field's type lie below, at or above `l`: strings by
// the table's comparison, the others by value; 0 for types that have no order of values.
int CompareValueBytes(const TFieldDescriptor& field, const uint8_t* v, const uint8_t* l,
                      const TLanguageDriver& driver) {
  auto order = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
  switch (field.FieldType) {
    case kTypeString: {
      auto text = [&field](const uint8_t* bytes) {
        const char* chars = reinterpret_cast<const char*>(bytes);
        return std::string_view(chars, strnlen(chars, field.PhysicalSize));
      };
      return driver.Compare(text(v), text(l), false);
    }
    case kTypeDate:
    case kTypeTime:
    case kTypeInteger: return order(GetI32(v), GetI32(l));
    case kTypeSmallint: return order(GetI16(v), GetI16(l));
    case kTypeWord: return order(GetU16(v), GetU16(l));
    case kTypeFloat:
    case kTypeDateTime: return order(GetF64(v), GetF64(l));
    case kTypeBCD: return order(codec::BCDToDouble(GetI64(v)), codec::BCDToDouble(GetI64(l)));
    default: return 0;
  }
}

// The header's LastWriteTime: the local date and time as days since 30 December 1899, minus
// 693594.0, as the format has always stored it.
double LastWriteTimeNow() {
  double delphiNow = static_cast<double>(CurrentDay() - codec::kDelphiEpochDay) +
                     static_cast<double>(CurrentTimeOfDay()) / codec::kMsPerDay;
  return delphiNow - static_cast<double>(codec::kDelphiEpochDay);
}

// The first block of a BLOB field's stored value; 0 when the field holds none.
uint32_t StoredBlobChain(const TFieldDescriptor& field, std::span<const uint8_t> image) {
  TRawFieldValue value = GetFieldValue(field, image);
  return value.Blank ? 0 : GetU32(value.Bytes.data());
}

bool SameFieldBytes(const TFieldDescriptor& field, std::span<const uint8_t> a,
                    std::span<const uint8_t> b) {
  size_t begin = field.FieldOffset;
  size_t end = begin + 1 + field.PhysicalSize;
  return std::equal(a.begin() + begin, a.begin() + end, b.begin() + begin);
}

}  // namespace

std::string ScrambleHeaderText(std::string_view text) {
  std::string result(text);
  Scramble(result.data(), static_cast<uint16_t>(result.size()), PasswordSeed());
  return result;
}

std::string TDataFile::MapFileName(const std::string& name) const {
  return ForceExtension(name, ".DAT");
}

void TDataFile::OpenTable() {
  if (TableOpen()) return;
  CompleteSwitchOver();
  OpenFile();
  try {
    OpenChecked();
  } catch (...) {
    ResetTableState();
    CloseFiles();
    throw;
  }
}

void TDataFile::CompleteSwitchOver() {
  if (InMemory() || IsOpen()) return;
  TRenameJournal::Complete(TRenameJournal::JournalName(FileName()));
}

void TDataFile::OpenChecked() {
  journalPath_ = InMemory() ? std::string() : TRollbackJournal::JournalName(FileName());
  RecoverAtOpen();
  ReadHeader();
  CheckVersion();
  CheckLocale();
  if (header_.Encrypted != 0) CheckPassword();
  ReadFieldDescriptors();
  CheckLayout();
  languageDriver_ = std::make_unique<TLanguageDriver>(header_.LanguageID, header_.SortID, FileName());
  OpenIndexFile();
  OpenBlobFile();
  AttachJournal();
  // Another user may be appending: the file grows before its header is written, so the
  // length is compared with the header only under the read lock, on the header as it is then.
  BeginRead();
  try {
    CheckFileLength();
  } catch (...) {
    EndRead();
    throw;
  }
  EndRead();
  StartCursor();
}

void TDataFile::CloseTable() {
  if (!IsOpen()) return;
  bool flush = TableOpen() && Exclusive() && !ReadOnly() && !ReadOnlyByAttribute();
  try {
    if (flush) {
      FlushExclusive();
      journal_.Commit();
    }
    UnlockAllRecords();
    EndRead();
    EndWrite();
  } catch (...) {
    if (flush) RollBackChange();
    ResetTableState();
    CloseFiles();
    throw;
  }
  ResetTableState();
  CloseFiles();
}

// In the order of a shared table's commit: the data header, the index header and pages (one
// batch, in file order), the BLOB blocks and then their header; each header only when it
// changed.
void TDataFile::FlushExclusive() {
  InsertDeferredKeys();
  WriteExclusiveBuffers();
}

void TDataFile::WriteExclusiveBuffers() {
  recordCache_->WriteDirtyBuffers(true);
  unwrittenRecordBytes_ = 0;
  WriteHeader(false);
  indexFile_->ClearPagePins();
  indexFile_->WriteChange(false);
  if (blobFile_->IsOpen()) {
    blobFile_->UnpinAndWriteDirtyBlocks();
    blobFile_->WriteHeader(false);
  }
}

// A failed flush point or key step of an exclusive table: the files go back to the last flush
// point through the journal, and the caches forget what they held since.
void TDataFile::BackToLastFlushPoint() noexcept {
  RollBackChange();
  AbandonChange();
  changesSinceFlush_ = 0;
}

void TDataFile::FlushBuffers() {
  if (!TableOpen() || !Exclusive() || ReadOnly() || ReadOnlyByAttribute()) return;
  try {
    FlushExclusive();
    journal_.Commit();
  } catch (...) {
    BackToLastFlushPoint();
    throw;
  }
  changesSinceFlush_ = 0;
}

void TDataFile::SetFlushInterval(int32_t changes, int64_t journalBytes) {
  flushChanges_ = std::max<int32_t>(changes, 1);
  flushJournalBytes_ = std::max<int64_t>(journalBytes, 1);
}

void TDataFile::CountExclusiveChange() {
  ++changesSinceFlush_;
  // Records written behind count as the journal bytes their writing may bring.
  if (changesSinceFlush_ < flushChanges_ &&
      journal_.JournalBytes() + unwrittenRecordBytes_ < flushJournalBytes_)
    return;
  if (HoldsKeysForBuild()) {
    WriteBulkLoadBuffers();
  } else {
    FlushBuffers();
  }
}

// A table in memory, or one this user cannot change, needs no journal.
void TDataFile::AttachJournal() {
  if (journalPath_.empty() || ReadOnly() || ReadOnlyByAttribute()) return;
  journal_.SetPath(journalPath_);
  journal_.SetSync(WriteThrough());
  journal_.SetFile(0, this);
  journal_.SetFile(1, indexFile_.get());
  journal_.SetFile(2, blobFile_->IsOpen() ? blobFile_.get() : nullptr);
  SetJournal(&journal_, 0);
  indexFile_->SetJournal(&journal_, 1);
  blobFile_->SetJournal(&journal_, 2);
  changesSinceFlush_ = 0;
  // Nobody else writes an exclusive table: the files' lengths follow this user's writes. The
  // bytes it reads are not kept: keeping every record and block read costs the searches and
  // scans far more than the journal's reads of the originals at a flush point.
  if (Exclusive()) {
    SetCertain(false, true);
    indexFile_->SetCertain(false, true);
    if (blobFile_->IsOpen()) blobFile_->SetCertain(false, true);
  }
}

// A change still open stays on disk as it is: the next user rolls it back.
void TDataFile::DetachJournal() noexcept {
  journal_.Detach();
  SetJournal(nullptr, 0);
  indexFile_->SetJournal(nullptr, 1);
  blobFile_->SetJournal(nullptr, 2);
  for (int f = 0; f < TRollbackJournal::kFileCount; ++f) journal_.SetFile(f, nullptr);
  journal_.SetPath({});
}

std::array<std::string, TRollbackJournal::kFileCount> TDataFile::TableFileNames() const {
  return {FileName(), ForceExtension(FileName(), ".IDX"), ForceExtension(FileName(), ".BLB")};
}

// A writer looks through the journal file it keeps open; a reader by the name.
bool TDataFile::JournalLeftBehind() {
  if (journalPath_.empty()) return false;
  return journal_.Path().empty() ? TRollbackJournal::Pending(journalPath_) : journal_.LeftBehind();
}

// Before the header is read: an exclusive open keeps everybody else out, a shared one takes
// the write lock for the rollback. Nobody may read a table whose journal cannot be rolled
// back.
void TDataFile::RecoverAtOpen() {
  if (!JournalLeftBehind()) return;
  if (ReadOnlyByAttribute()) RaiseEngineError(errAccessDenied, journalPath_);
  if (Exclusive()) {
    TRollbackJournal::Restore(journalPath_, TableFileNames(), WriteThrough(), true);
  } else {
    TRollbackJournal::RestoreUnderWriteLock(journalPath_, TableFileNames(), WriteThrough());
  }
}

// Another user's rollback is about to write the files behind this user's back.
void TDataFile::ForgetKnownFileBytes() noexcept {
  ForgetKnownBytes();
  indexFile_->ForgetKnownBytes();
  blobFile_->ForgetKnownBytes();
}

bool TDataFile::KnownOriginal(int64_t offset, uint8_t* buffer, int32_t count) {
  if (TFileHandler::KnownOriginal(offset, buffer, count)) return true;
  return Exclusive() && recordCache_ != nullptr &&
         recordCache_->KnownFileBytes(offset, buffer, count, WriteEpoch());
}

// A rollback that fails leaves the journal on disk, for the next attempt.
void TDataFile::RollBackChange() noexcept {
  try {
    journal_.Rollback();
  } catch (const ETarnEngineError&) {
    journal_.Abandon();
  }
}

// The BLOB and index files are closed before the data file, whose name and header they were
// opened from.
void TDataFile::CloseFiles() {
  StopCursor();
  DetachJournal();
  readLockHeld_ = writeLockHeld_ = dataByteHeld_ = false;
  lockedRecords_.clear();  // closing the data file gives their bytes back
  blobFile_->CloseFile();
  if (indexFile_->IsOpen()) indexFile_->CloseFile();
  CloseFile();
}

// The index file takes the data file's name with ".IDX" and is used in the same way.
void TDataFile::PrepareIndexFile() {
  indexFile_->SetFileName(indexFile_->MapFileName(FileName()));
  indexFile_->SetInMemory(InMemory());
  indexFile_->SetExclusive(Exclusive());
  indexFile_->SetReadOnly(ReadOnly());
  indexFile_->SetWriteThrough(WriteThrough());
}

// Without strict change detection a shared table looks for other users' changes only when
// something must come from disk: an index page that is not cached begins the read (the
// operation that needed it ends it). Strict readers check at the start of every operation,
// and nobody else writes an exclusive table.
void TDataFile::OpenIndexFile() {
  PrepareIndexFile();
  indexFile_->OpenFile();
  // A change found there comes in the middle of a cursor movement, whose pages are gone: the
  // running operation returns to its position afterwards (positionPending_).
  bool checkPageReads = !Exclusive() && !ReadOnlyByAttribute() && !strictChangeDetection_;
  auto check = [this] {
    ++cursorBusy_;
    try {
      bool changed = BeginRead();
      --cursorBusy_;
      return changed;
    } catch (...) {
      --cursorBusy_;
      throw;
    }
  };
  indexFile_->SetPageReadCheck(checkPageReads ? std::function<bool()>(check) : std::function<bool()>());
}

// The BLOB file takes the data file's name with ".BLB" and is used in the same way.
void TDataFile::PrepareBlobFile() {
  blobFile_->SetFileName(blobFile_->MapFileName(FileName()));
  blobFile_->SetInMemory(InMemory());
  blobFile_->SetExclusive(Exclusive());
  blobFile_->SetReadOnly(ReadOnly());
  blobFile_->SetWriteThrough(WriteThrough());
}

void TDataFile::OpenBlobFile() {
  if (header_.BlobFieldCount == 0) return;
  PrepareBlobFile();
  blobFile_->OpenFile();
}

// A new BLOB file is its header alone, written at once like the data file's header, so that
// the table's files are complete even before the table is closed.
void TDataFile::CreateBlobFile() {
  if (header_.BlobFieldCount == 0) return;
  PrepareBlobFile();
  blobFile_->CreateFile();
  blobFile_->WriteHeader(false);
}

void TDataFile::SetStrictChangeDetection(bool value) {
  if (value == strictChangeDetection_) return;
  if (IsOpen()) RaiseError(errFileInUse);
  strictChangeDetection_ = value;
}

// A BLOB read lock that cannot be had gives the index read lock back at once, so that a
// failed BeginRead holds nothing.
bool TDataFile::BeginRead() {
  if (readLockHeld_ || writeLockHeld_ || Exclusive() || ReadOnlyByAttribute()) return false;
  // A file that is read-only on disk is never locked by anyone.
  bool lockIndex = !indexFile_->ReadOnlyByAttribute() && !indexFile_->HoldsReadLock();
  bool lockBlob = blobFile_->IsOpen() && !blobFile_->ReadOnlyByAttribute();
  if (lockIndex && !indexFile_->LockForRead()) RaiseError(errLockFailed);
  if (lockBlob && !blobFile_->LockForRead()) {
    if (lockIndex) indexFile_->UnlockForRead();
    RaiseError(errLockFailed);
  }
  // A writer that died left its journal: it is rolled back under the write lock, for which
  // this reader's bytes are given back for a moment.
  if (JournalLeftBehind()) {
    if (lockBlob) blobFile_->UnlockForRead();
    if (lockIndex) indexFile_->UnlockForRead();
    ForgetKnownFileBytes();
    TRollbackJournal::RestoreUnderWriteLock(journalPath_, TableFileNames(), WriteThrough());
    if (lockIndex && !indexFile_->LockForRead()) RaiseError(errLockFailed);
    if (lockBlob && !blobFile_->LockForRead()) {
      if (lockIndex) indexFile_->UnlockForRead();
      RaiseError(errLockFailed);
    }
  }
  readLockHeld_ = true;
  return CheckForChanges();
}

// The data write byte is waited for 3 ms at a time, 8192 times at most; the index and BLOB
// files' write locks retry by their own rule.
bool TDataFile::BeginWrite() {
  if (writeLockHeld_ || Exclusive() || ReadOnlyByAttribute()) return false;
  bool locked = LockDataWriteByte();
  dataByteHeld_ = locked;
  locked = locked && (indexFile_->ReadOnlyByAttribute() || indexFile_->LockForWrite());
  locked = locked && (!blobFile_->IsOpen() || blobFile_->ReadOnlyByAttribute() ||
                      blobFile_->LockForWrite());
  if (!locked) {
    ReleaseWriteLocks();
    RaiseError(errLockFailed);
  }
  writeLockHeld_ = true;
  try {
    if (JournalLeftBehind()) {
      ForgetKnownFileBytes();
      TRollbackJournal::Restore(journalPath_, TableFileNames(), WriteThrough());
    }
    // Nobody else writes the files now: what this user reads and writes of the data and BLOB
    // files is theirs until another user's change is found, and the lengths are known.
    SetCertain(true, true);
    indexFile_->SetCertain(false, true);
    if (blobFile_->IsOpen()) blobFile_->SetCertain(true, true);
    return CheckForChanges();
  } catch (...) {
    ReleaseWriteLocks();
    throw;
  }
}

void TDataFile::EndWrite() {
  if (!writeLockHeld_ && !dataByteHeld_) return;
  bool released = true;
  if (blobFile_->IsOpen() && blobFile_->HoldsWriteLock()) released = blobFile_->UnlockForWrite();
  if (indexFile_->IsOpen() && indexFile_->HoldsWriteLock())
    released = indexFile_->UnlockForWrite() && released;
  if (dataByteHeld_) released = LockRange(kDataWriteByte, 1, false) && released;
  writeLockHeld_ = dataByteHeld_ = false;
  SetCertain(false, false);
  if (indexFile_->IsOpen()) indexFile_->SetCertain(false, false);
  if (blobFile_->IsOpen()) blobFile_->SetCertain(false, false);
  if (!released) RaiseError(errLockFailed);
}

void TDataFile::ReleaseWriteLocks() noexcept {
  try {
    EndWrite();
  } catch (const ETarnEngineError&) {
    // EndWrite has already marked the locks as released; the file drops them when it closes.
  }
}

bool TDataFile::LockDataWriteByte() {
  for (int32_t attempt = 0;; ++attempt) {
    if (LockRange(kDataWriteByte, 1, true)) return true;
    if (attempt >= kLockRetries) return false;
    SpinWait(kLockRetrySleepMs);
  }
}

// Record N's lock byte lies below the data write byte, in the data file alone.
void TDataFile::LockRecordByte(int32_t recordNumber) {
  if (Exclusive() || ReadOnlyByAttribute()) return;
  for (int failures = 0; !LockRange(kDataWriteByte - 1 - recordNumber, 1, true);) {
    if (++failures > lockRetryCount_) RaiseError(errRecordLocked);
    SpinWait(lockWaitTime_);
  }
}

void TDataFile::UnlockRecordByte(int32_t recordNumber) {
  if (Exclusive() || ReadOnlyByAttribute()) return;
  if (!LockRange(kDataWriteByte - 1 - recordNumber, 1, false)) RaiseError(errCannotUnlock);
}

class TDataFile::TRecordLockScope {
 public:
  TRecordLockScope(TDataFile& file, int32_t recordNumber)
      : file_(file), recordNumber_(recordNumber), taken_(file.TakesRecordLock(recordNumber)) {
    if (taken_) file_.LockRecordByte(recordNumber_);
  }
  ~TRecordLockScope() {
    if (!taken_) return;
    try {
      file_.UnlockRecordByte(recordNumber_);
    } catch (const ETarnEngineError&) {
      // The byte goes with the file when it closes.
    }
  }
  TRecordLockScope(const TRecordLockScope&) = delete;
  TRecordLockScope& operator=(const TRecordLockScope&) = delete;

 private:
  TDataFile& file_;
  int32_t recordNumber_;
  bool taken_;
};

bool TDataFile::TakesRecordLock(int32_t recordNumber) const {
  return std::find(lockedRecords_.begin(), lockedRecords_.end(), recordNumber) ==
         lockedRecords_.end();
}

// Record 0 would be the cursor's current record, which this handle does not keep.
void TDataFile::LockRecord(int32_t recordNumber) {
  if (!TableOpen()) RaiseError(errNotInitialized);
  if (Exclusive() || ReadOnlyByAttribute()) return;
  if (recordNumber < 1) RaiseError(errRecordLocked);
  if (recordNumber >= kMaxRecordNumber) RaiseError(errRecordNotFound);
  if (!TakesRecordLock(recordNumber)) return;
  // The change check runs first, so that the record is current when it is locked.
  bool began = !strictChangeDetection_ && !readLockHeld_ && !writeLockHeld_;
  if (began) BeginRead();
  try {
    LockRecordByte(recordNumber);
  } catch (...) {
    if (began) ReleaseReadAfterFailure();
    throw;
  }
  lockedRecords_.push_back(recordNumber);
  if (began) EndRead();
}

void TDataFile::UnlockRecord(int32_t recordNumber) {
  if (!TableOpen()) RaiseError(errNotInitialized);
  if (Exclusive() || ReadOnlyByAttribute()) return;
  if (recordNumber < 1) RaiseError(errCannotUnlock);
  auto listed = std::find(lockedRecords_.begin(), lockedRecords_.end(), recordNumber);
  if (listed == lockedRecords_.end()) return;
  lockedRecords_.erase(listed);
  UnlockRecordByte(recordNumber);
}

// Every byte is given back even when one refuses; the first refusal is raised afterwards.
void TDataFile::UnlockAllRecords() {
  bool released = true;
  while (!lockedRecords_.empty()) {
    int32_t recordNumber = lockedRecords_.back();
    lockedRecords_.pop_back();
    released = LockRange(kDataWriteByte - 1 - recordNumber, 1, false) && released;
  }
  if (!released) RaiseError(errCannotUnlock);
}

void TDataFile::EndRead() {
  if (!readLockHeld_) return;
  readLockHeld_ = false;
  bool released = true;
  if (blobFile_->IsOpen() && blobFile_->HoldsReadLock()) released = blobFile_->UnlockForRead();
  if (indexFile_->IsOpen() && indexFile_->HoldsReadLock())
    released = indexFile_->UnlockForRead() && released;
  if (!released) RaiseError(errLockFailed);
}

// Compares the change counters on disk with the ones last read: the index file's first
// (every change of a key writes it), then the data file's. A change of memo values alone
// writes the data and BLOB headers and leaves the index header as it was, so the BLOB
// counter is compared whenever the check runs: stale blocks never outlive another user's
// change.
//
// After another user's change the cursor returns to the key of its record (or its successor),
// with range and filters computed again. In the middle of a cursor movement (a page read found
// the change) the movement's pages are gone: the running operation returns to the remembered
// position when the movement has unwound, and moves again from there.
bool TDataFile::CheckForChanges() {
  bool changed = indexFile_->HeaderChanged();
  if (!changed) {
    uint8_t counter[4];
    ReadAt(0, counter, sizeof counter, false);
    changed = GetI32(counter) != header_.ChangeCount;
  }
  if (changed) {
    TSavedPosition position;
    if (cursorOpen_) position = SavePosition();
    indexFile_->DiscardPages();
    if (blobFile_->IsOpen()) blobFile_->ForgetKnownBytes();
    ReadHeader();
    DropRecordBuffers();
    if (cursorOpen_ && cursorBusy_ > 0) {
      pendingPosition_ = std::move(position);
      positionPending_ = true;
    } else if (cursorOpen_) {
      ReturnToPosition(position);
    }
  }
  if (blobFile_->IsOpen() && blobFile_->HeaderChanged()) {
    blobFile_->InvalidateBlocks();
    changed = true;
  }
  return changed;
}

std::vector<uint8_t> TDataFile::ReadBlobValue(int32_t recordNumber, int fieldNumber,
                                              std::span<const uint8_t> image) {
  const TFieldDescriptor& field = FieldDescriptorOf(fieldNumber);
  if (!field.IsBlob()) RaiseEngineError(errInvalidBlobField, FileName(), field.FieldName);
  TRawFieldValue value = tarn::GetFieldValue(field, image);
  uint32_t firstBlock = GetU32(value.Bytes.data());
  if (value.Blank || firstBlock == 0) return {};
  // A header that counts no BLOB fields has no BLOB file to read from.
  if (!blobFile_->IsOpen()) RaiseEngineError(errInvalidBlobField, FileName(), field.FieldName);
  bool ownRead = !readLockHeld_;
  try {
    if (strictChangeDetection_) BeginRead();
    std::vector<uint8_t> bytes = LoadBlobValue(firstBlock, fieldNumber, recordNumber);
    if (ownRead) EndRead();
    return bytes;
  } catch (...) {
    if (ownRead) ReleaseReadAfterFailure();
    throw;
  }
}

// Loaded as an open BLOB would be, straight into the vector returned.
std::vector<uint8_t> TDataFile::LoadBlobValue(uint32_t firstBlock, int fieldNumber,
                                              int32_t recordNumber) {
  return blobFile_->LoadValue(firstBlock, static_cast<uint16_t>(fieldNumber),
                              static_cast<uint32_t>(recordNumber));
}

void TDataFile::WriteBlobValue(int32_t recordNumber, int fieldNumber, std::span<uint8_t> image,
                               std::span<const uint8_t> bytes) {
  if (!Exclusive()) RaiseError(errNeedExclusive);
  if (ReadOnly() || ReadOnlyByAttribute()) RaiseError(errAccessDenied);
  const TFieldDescriptor& field = FieldDescriptorOf(fieldNumber);
  if (!field.IsBlob() || !blobFile_->IsOpen())
    RaiseEngineError(errInvalidBlobField, FileName(), field.FieldName);
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) RaiseError(errInvalidBlobLength);
  auto check = [this](uint16_t code) {
    if (code != errNone) RaiseEngineError(code, blobFile_->FileName());
  };
  TRawFieldValue old = tarn::GetFieldValue(field, image);
  uint32_t oldFirst = old.Blank ? 0 : GetU32(old.Bytes.data());
  TBlobHandle handle = 0;
  check(blobFile_->OpenBlob(oldFirst, static_cast<uint16_t>(fieldNumber),
                            static_cast<uint32_t>(recordNumber), kBlobOpenWrite, handle));
  uint32_t firstBlock = 0;
  try {
    check(blobFile_->TruncateBlob(handle, 0));
    check(blobFile_->WriteBlob(handle, 0, static_cast<int32_t>(bytes.size()), bytes.data()));
    blobFile_->SaveBlobs();
  } catch (...) {
    blobFile_->CloseBlob(handle, firstBlock);
    throw;
  }
  check(blobFile_->CloseBlob(handle, firstBlock));
  uint8_t reference[4];
  PutU32(reference, firstBlock);
  tarn::SetFieldValue(field, image, reference);
}

// The failure that ended the read is the one the caller sees. A read lock that cannot be given
// back now goes with the file when the table closes.
void TDataFile::ReleaseReadAfterFailure() noexcept {
  try {
    EndRead();
  } catch (const ETarnEngineError&) {
    // EndRead has already marked the read as ended.
  }
}

void TDataFile::ResetTableState() {
  physicalFields_.clear();
  logicalFields_.clear();
  languageDriver_.reset();
  headerChanged_ = false;
  hasValidityChecks_ = hasDefaults_ = hasComputedFields_ = false;
  bulkLoad_ = false;
  bulkLastRecord_ = 0;
  ForgetDeferredKeys();
}

// The header is read whenever the file may have changed: nothing known of it before is kept.
void TDataFile::ReadHeader() {
  ForgetKnownBytes();
  uint8_t bytes[kDataHeaderSize];
  ReadAt(0, bytes, kDataHeaderSize, false);
  header_ = TDataHeader::Read(bytes);
  headerChanged_ = false;
}

void TDataFile::WriteHeader(bool force) {
  if (!headerChanged_ && !force) return;
  header_.HeaderDirty = headerChanged_ ? 1 : 0;
  ++header_.ChangeCount;
  header_.LastWriteTime = LastWriteTimeNow();
  uint8_t bytes[kDataHeaderSize];
  header_.Write(bytes);
  WriteAt(0, bytes, kDataHeaderSize);
  headerChanged_ = false;
}

void TDataFile::CheckVersion() const {
  if (header_.FormatVersion != kDataFormatVersion) RaiseError(errWrongVersion);
}

void TDataFile::CheckLocale() { CheckLocaleInstalled(header_.LanguageID, header_.SortID, FileName()); }

void TDataFile::CheckPassword() {
  std::string password = ScrambleHeaderText(header_.Password);
  while (!GetCurrentFileSession()->HasPassword(password)) {
    if (!passwordCallback_ || !passwordCallback_()) RaiseError(errPasswordRequired);
  }
}

void TDataFile::ReadFieldDescriptors() {
  if (header_.FieldCount > kMaxFieldCount) RaiseError(errHeaderCorrupt);
  size_t length = static_cast<size_t>(kFieldDescriptorSize) * header_.FieldCount;
  std::vector<uint8_t> bytes(length);
  ReadAt(kDataHeaderSize, bytes.data(), static_cast<int32_t>(length), false);
  if (header_.Encrypted != 0) ScrambleRun(bytes.data(), length, TableDataSeed());
  physicalFields_.clear();
  for (size_t i = 0; i < header_.FieldCount; ++i) {
    physicalFields_.push_back(TFieldDescriptor::Read(bytes.data() + i * kFieldDescriptorSize));
  }
  logicalFields_ = physicalFields_;
  ComputeDescriptorFlags();
}

void TDataFile::WriteFieldDescriptors() {
  size_t length = static_cast<size_t>(kFieldDescriptorSize) * physicalFields_.size();
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < physicalFields_.size(); ++i) {
    physicalFields_[i].Write(bytes.data() + i * kFieldDescriptorSize);
  }
  if (header_.Encrypted != 0) ScrambleRun(bytes.data(), length, TableDataSeed());
  WriteAt(kDataHeaderSize, bytes.data(), static_cast<int32_t>(length));
}

void TDataFile::ComputeDescriptorFlags() {
  hasValidityChecks_ = hasDefaults_ = hasComputedFields_ = false;
  for (const TFieldDescriptor& field : logicalFields_) {
    hasValidityChecks_ |= field.Required != 0 || !field.MinValue.empty() || !field.MaxValue.empty();
    hasDefaults_ |= !field.DefaultValue.empty();
    hasComputedFields_ |= field.Computed != 0;
  }
}

// PhysicalSize is recomputed from the type, never taken on trust; the stored offsets must be
// exactly those of the recomputed layout.
void TDataFile::CheckLayout() {
  std::vector<TFieldDescriptor> derived = physicalFields_;
  uint32_t recordSize = DeriveLayout(derived);
  for (size_t i = 0; i < derived.size(); ++i) {
    const TFieldDescriptor& stored = physicalFields_[i];
    if (stored.FieldNumber != i + 1 || stored.FieldOffset != derived[i].FieldOffset) {
      RaiseError(errHeaderCorrupt);
    }
  }
  if (recordSize != header_.RecordSize) RaiseError(errHeaderCorrupt);
  physicalFields_ = std::move(derived);
  logicalFields_ = physicalFields_;
}

void TDataFile::CheckFileLength() {
  int64_t dataStart = RecordPosition(1, header_.FieldCount, header_.RecordSize);
  int64_t dataLength = static_cast<int64_t>(GetFileSize()) - dataStart;
  if (header_.NextRecordNumber < 1 || dataLength < 0 || dataLength % header_.RecordSize != 0 ||
      dataLength / header_.RecordSize + 1 != header_.NextRecordNumber) {
    RaiseError(errHeaderCorrupt);
  }
}

void TDataFile::CreateTableFiles(std::vector<TFieldDescriptor> fields,
                                 std::vector<TIndexDescriptor> indexes,
                                 const TTableCreateOptions& options) {
  if (!Exclusive()) RaiseError(errNeedExclusive);
  ValidateNewTable(fields, options);
  ValidateNewIndexes(indexes, fields);
  // While the password is needed for the creation, the session knows it.
  TFileSession* session = GetCurrentFileSession();
  std::string password = options.Password.substr(0, kMaxPasswordLength);
  bool addedPassword = !password.empty() && !session->HasPassword(password);
  if (addedPassword) session->AddPassword(password);
  struct TPasswordGuard {
    TFileSession* session;
    const std::string& password;
    bool added;
    ~TPasswordGuard() {
      if (added) session->RemovePassword(password);
    }
  } passwordGuard{session, password, addedPassword};

  CloseTable();
  CreateFile();
  try {
    header_ = NewHeader(fields, options);
    physicalFields_ = std::move(fields);
    logicalFields_ = physicalFields_;
    ComputeDescriptorFlags();
    WriteHeader(true);
    WriteFieldDescriptors();
    languageDriver_ = std::make_unique<TLanguageDriver>(header_.LanguageID, header_.SortID, FileName());
    CreateIndexFile(indexes);
    CreateBlobFile();
    StartCursor();
  } catch (...) {
    bool indexMade = indexFile_->IsOpen();
    bool blobMade = blobFile_->IsOpen();
    ResetTableState();
    CloseFiles();
    DeleteNewFiles(indexMade, blobMade);
    throw;
  }
}

// Like the BLOB file, the new index file is written at once: its header with "Sys Deleted"
// and the table's indexes, none of which holds a key yet.
void TDataFile::CreateIndexFile(const std::vector<TIndexDescriptor>& indexes) {
  PrepareIndexFile();
  indexFile_->CreateFile();
  indexFile_->DefinePrimaryIndex(indexes.empty() ? TIndexDescriptor() : indexes.front());
  for (size_t i = 1; i < indexes.size(); ++i) indexFile_->AddSecondaryIndex(indexes[i]);
  indexFile_->WriteHeader(false);
  indexFile_->SetPageReadCheck({});
}

// After a failed creation no part of the new table stays behind. Only files this creation
// made are deleted: an index or BLOB file that could not be created may belong to someone.
void TDataFile::DeleteNewFiles(bool indexMade, bool blobMade) noexcept {
  auto remove = [](TFileHandler& file) {
    try {
      file.DeleteFile();
    } catch (const ETarnEngineError&) {
      // The error that ended the creation is the one the caller sees.
    }
  };
  if (blobMade) remove(*blobFile_);
  if (indexMade) remove(*indexFile_);
  remove(*this);
}

void TDataFile::ValidateNewTable(std::vector<TFieldDescriptor>& fields,
                                 const TTableCreateOptions& options) const {
  if (!options.Password.empty()) {
    // The header keeps the password as given: one longer than the header holds (blanks
    // counted) would be stored cut and could never open the table again.
    std::string trimmed = TrimBlanks(options.Password);
    if (trimmed.empty() || options.Password.size() > kMaxPasswordLength) RaiseError(errInvalidPassword);
  }
  CheckLocaleInstalled(options.LanguageID, options.SortID, FileName());
  // A table holds at least one field.
  if (fields.empty() || fields.size() > static_cast<size_t>(kMaxFieldCount)) RaiseError(errFieldLimits);
  if (!ValidBlobBlockSize(options.BlobBlockSize)) RaiseError(errBlobBlockSize);
  TFormatScope formats(GetTableFormats(options.LanguageID, options.SortID));
  TLanguageDriver driver(options.LanguageID, options.SortID, FileName());
  int blobFields = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& field = fields[i];
    field.FieldNumber = static_cast<uint16_t>(i + 1);
    field.Computed = 0;
    ValidateNewField(field, std::span(fields.data(), i), driver);
    blobFields += field.IsBlob() ? 1 : 0;
  }
  if (blobFields > kMaxBlobFieldCount) RaiseError(errTooManyBlobs);
  if (DeriveLayout(fields) > static_cast<uint32_t>(kMaxRecordSize)) RaiseError(errMaxRecordSize);
}

// REQUIRES: the table's formats are installed (the value texts are written in them).
void TDataFile::ValidateNewField(TFieldDescriptor& field, std::span<const TFieldDescriptor> earlier,
                                 const TLanguageDriver& driver) const {
  // A name is refused rather than cut: a cut name is not the one asked for.
  field.FieldName = TrimBlanks(field.FieldName);
  auto sameName = [&](const TFieldDescriptor& other) {
    return SameNameIgnoringCase(other.FieldName, field.FieldName);
  };
  char first = field.FieldName.empty() ? '\0' : field.FieldName[0];
  bool startsWithLetter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  if (!startsWithLetter || field.FieldName.size() > kMaxFieldNameLength ||
      std::any_of(earlier.begin(), earlier.end(), sameName)) {
    RaiseEngineError(errInvalidFieldName, FileName(), field.FieldName);
  }
  bool sized = field.FieldType == kTypeString || field.FieldType == kTypeBytes ||
               field.FieldType == kTypeVarBytes;
  // Types without an encoding here, a sized type without a size (its values could only be
  // blank) and decimals the BCD encoding's last digit cannot hold.
  bool knownType = field.FieldType >= kTypeString && field.FieldType <= kTypeVarBytes && field.FieldType != 14;
  if (!knownType || (sized && (field.FieldSize == 0 || field.FieldSize > kMaxFieldSize)) ||
      (field.FieldType == kTypeBCD && field.FieldDecimals > kMaxBCDDecimals)) {
    RaiseEngineError(errInvalidFieldDef, FileName(), field.FieldName);
  }
  if (!sized) field.FieldSize = 0;
  if (field.FieldType != kTypeBCD) field.FieldDecimals = 0;
  for (const std::string* text : {&field.DefaultValue, &field.MinValue, &field.MaxValue}) {
    if (!ValidateValueText(*text, field.FieldType)) {
      RaiseEngineError(errInvalidValidityCheck, FileName(), field.FieldName);
    }
  }
  CheckLimitOrder(field, driver);
}

// A minimum above the maximum, or a default outside them, would refuse every record (or every
// record that keeps its default). Defaults of dates and times may be words for the day or hour
// of the moment, which no fixed bound is compared with here.
void TDataFile::CheckLimitOrder(const TFieldDescriptor& field, const TLanguageDriver& driver) const {
  if (!HasOrderedValues(field.FieldType)) return;
  std::vector<TFieldDescriptor> layout{field};
  DeriveLayout(layout);
  const TFieldDescriptor& sized = layout.front();
  auto valueOf = [&](const std::string& text) {
    std::vector<uint8_t> bytes(static_cast<size_t>(sized.PhysicalSize) + 1, 0);
    FieldValueFromText(text, sized.FieldType, sized.FieldDecimals, sized.PhysicalSize, bytes.data());
    return bytes;
  };
  auto below = [&](const std::string& low, const std::string& high) {
    return !low.empty() && !high.empty() &&
           CompareValueBytes(sized, valueOf(high).data(), valueOf(low).data(), driver) < 0;
  };
  bool timed = field.FieldType == kTypeDate || field.FieldType == kTypeTime || field.FieldType == kTypeDateTime;
  if (below(field.MinValue, field.MaxValue) ||
      (!timed && (below(field.MinValue, field.DefaultValue) || below(field.DefaultValue, field.MaxValue)))) {
    RaiseEngineError(errInvalidValidityCheck, FileName(), field.FieldName);
  }
}

// Index definitions name their fields by position. A definition is refused as a whole before
// any file exists, so the index file's own checks when the indexes are added never fail.
void TDataFile::ValidateNewIndexes(std::vector<TIndexDescriptor>& indexes,
                                   const std::vector<TFieldDescriptor>& fields) const {
  constexpr size_t kMaxIndexes = kMaxSecondaryIndexes + 1;
  if (indexes.size() > kMaxIndexes) {
    RaiseEngineError(errIndexLimits, FileName(), {}, TrimBlanks(indexes[kMaxIndexes].Name));
  }
  for (size_t i = 0; i < indexes.size(); ++i) {
    ValidateNewIndex(indexes[i], static_cast<int>(i), fields);
    for (size_t j = 1; j < i; ++j) {
      if (SameNameIgnoringCase(indexes[j].Name, indexes[i].Name))
        RaiseEngineError(errIndexExists, FileName(), {}, indexes[i].Name);
    }
  }
}

void TDataFile::ValidateNewIndex(TIndexDescriptor& index, int number,
                                 const std::vector<TFieldDescriptor>& fields) const {
  if (number == kPrimaryIndex) {
    index.Name.clear();
  } else {
    index.Name = TrimBlanks(index.Name).substr(0, kIndexNameCapacity);
  }
  std::string errorName = number == kPrimaryIndex ? std::string("Primary") : index.Name;
  if (index.FieldCount > kMaxIndexFields) RaiseEngineError(errIndexLimits, FileName(), {}, errorName);
  int keyLength = 0;
  bool hasBlob = false;
  for (int i = 0; i < index.FieldCount; ++i) {
    uint16_t fieldNumber = index.FieldNumbers[static_cast<size_t>(i)];
    if (fieldNumber < 1 || fieldNumber > fields.size()) {
      RaiseEngineError(errInvalidIndexField, FileName(), std::to_string(fieldNumber), errorName);
    }
    const TFieldDescriptor& field = fields[fieldNumber - 1];
    hasBlob |= field.IsBlob();
    keyLength += field.PhysicalSize + 1;
  }
  if (number != kPrimaryIndex && index.Unique == 0) keyLength += kRecordIDSuffixSize;
  // An index without fields would hold keys that say nothing (or only a record's identity).
  if (index.FieldCount == 0 || keyLength > kMaxKeyLength) {
    RaiseEngineError(errInvalidKeySize, FileName(), {}, errorName);
  }
  if (number != kPrimaryIndex) {
    if (index.Name.empty()) RaiseEngineError(errIndexNameMissing, FileName());
    if (!IsIndexNameLetter(static_cast<uint8_t>(index.Name[0]))) {
      RaiseEngineError(errInvalidIndexName, FileName(), {}, index.Name);
    }
  }
  if (hasBlob) RaiseEngineError(errInvalidIndexFieldType, FileName(), {}, errorName);
  index.KeyLength = static_cast<uint16_t>(keyLength);
  index.Root = 0;
  index.FreeChainHead = 0;
}

TDataHeader TDataFile::NewHeader(const std::vector<TFieldDescriptor>& fields,
                                 const TTableCreateOptions& options) const {
  TDataHeader header;
  std::vector<TFieldDescriptor> layout = fields;
  header.RecordSize = static_cast<uint16_t>(DeriveLayout(layout));
  header.FieldCount = static_cast<uint16_t>(fields.size());
  header.BlobBlockSize = options.BlobBlockSize;
  for (const TFieldDescriptor& field : fields) header.BlobFieldCount += field.IsBlob() ? 1 : 0;
  bool encrypted = !options.Password.empty();
  header.Encrypted = encrypted ? 1 : 0;
  std::string description = options.Description.substr(0, 50);
  header.Description = encrypted ? ScrambleHeaderText(description) : description;
  header.Password = encrypted ? ScrambleHeaderText(options.Password.substr(0, kMaxPasswordLength)) : "";
  header.LanguageID = options.LanguageID;
  header.SortID = options.SortID;
  header.UserWord1 = options.UserWord1;
  header.UserWord2 = options.UserWord2;
  header.ChangeCount = -1;  // the first header write makes it 0
  return header;
}

TFieldDescriptor TDataFile::GetFieldDescriptor(int fieldNumber) const {
  return FieldDescriptorOf(fieldNumber);
}

const TFieldDescriptor& TDataFile::FieldDescriptorOf(int fieldNumber) const {
  if (fieldNumber < 1 || fieldNumber > FieldCount()) {
    RaiseEngineError(errInvalidField, FileName());
  }
  return logicalFields_[static_cast<size_t>(fieldNumber - 1)];
}

TFieldDescriptor TDataFile::FindFieldDescriptor(std::string_view name) const {
  for (const TFieldDescriptor& field : logicalFields_) {
    if (SameNameIgnoringCase(field.FieldName, name)) return field;
  }
  RaiseEngineError(errInvalidField, FileName(), name);
}

std::string TDataFile::TableDescription() const {
  return header_.Encrypted != 0 ? ScrambleHeaderText(header_.Description) : header_.Description;
}

std::string TDataFile::TablePassword() const {
  return IsOpen() && header_.Encrypted != 0 ? ScrambleHeaderText(header_.Password) : "";
}

size_t TDataFile::RecordImageSize() const {
  return static_cast<size_t>(header_.RecordSize) + header_.ComputedAreaSize;
}

void TDataFile::EncipherRecord(std::span<uint8_t> image) const {
  if (header_.Encrypted != 0) Scramble(image.data(), header_.RecordSize, TableDataSeed());
}

void TDataFile::ReadRecord(int32_t recordNumber, std::span<uint8_t> image) {
  if (recordNumber < 1 || recordNumber > SlotCount()) RaiseError(errRecordNotFound);
  if (image.size() < header_.RecordSize) RaiseError(errRecordBuffersCorrupt);
  if (CopyUnwrittenRecord(recordNumber, image)) return;
  int64_t position = RecordPosition(recordNumber, header_.FieldCount, header_.RecordSize);
  ReadMapped(static_cast<int32_t>(position), image.data(), header_.RecordSize, false);
  EncipherRecord(image);
  if (image[kRecordStatusOffset] == 0) PutI32(image.data() + kRecordLinkOffset, recordNumber);
}

std::vector<uint8_t> TDataFile::ReadRecord(int32_t recordNumber) {
  std::vector<uint8_t> image(RecordImageSize(), 0);
  ReadRecord(recordNumber, image);
  return image;
}

// No other user writes an exclusive table, so there every buffer of the record cache holds
// its record as the file does (a clean one) or as the next flush point writes it (a dirty
// one). A shared table's clean buffer may predate another user's write: it reads the file.
std::vector<uint8_t> TDataFile::ReadRecordForChange(int32_t recordNumber) {
  std::vector<uint8_t> image(RecordImageSize(), 0);
  if (Exclusive() && recordNumber >= 1 && recordNumber <= SlotCount()) {
    if (const TRecord* cached = recordCache_->CachedRecord(recordNumber)) {
      std::copy_n(cached->Image.begin(), header_.RecordSize, image.begin());
      return image;
    }
  }
  ReadRecord(recordNumber, image);
  return image;
}

void TDataFile::WriteRecord(int32_t recordNumber, std::span<const uint8_t> image) {
  if (!Exclusive()) RaiseError(errNeedExclusive);
  if (ReadOnly() || ReadOnlyByAttribute()) RaiseError(errAccessDenied);
  WriteRecordImage(recordNumber, image);
}

// A record written behind lives only in its dirty buffer until the next flush point: the
// buffer is the record.
bool TDataFile::CopyUnwrittenRecord(int32_t recordNumber, std::span<uint8_t> image) {
  const TRecord* cached = recordCache_->CachedRecord(recordNumber);
  if (cached == nullptr || !cached->Dirty) return false;
  std::copy_n(cached->Image.begin(), header_.RecordSize, image.begin());
  return true;
}

void TDataFile::WriteRecordImage(int32_t recordNumber, std::span<const uint8_t> image,
                                 bool writeBehind) {
  if (recordNumber < 1 || recordNumber > header_.NextRecordNumber) RaiseError(errRecordNotFound);
  if (image.size() < header_.RecordSize) RaiseError(errRecordBuffersCorrupt);
  if (writeBehind && Exclusive()) {
    int64_t position = RecordPosition(recordNumber, header_.FieldCount, header_.RecordSize);
    if (position + header_.RecordSize > std::numeric_limits<int32_t>::max()) RaiseError(errFileFull);
    if (recordNumber == header_.NextRecordNumber) {
      ++header_.NextRecordNumber;
      headerChanged_ = true;
    }
    SaveRecordForUndo(recordNumber);
    recordCache_->StoreRecord(recordNumber, image.data());
    unwrittenRecordBytes_ += header_.RecordSize;
    return;
  }
  if (undoOpen_) undoBeyondMemory_ = true;
  std::vector<uint8_t> bytes(image.begin(), image.begin() + header_.RecordSize);
  EncipherRecord(bytes);
  int64_t position = RecordPosition(recordNumber, header_.FieldCount, header_.RecordSize);
  if (position + header_.RecordSize > std::numeric_limits<int32_t>::max()) RaiseError(errFileFull);
  WriteAt(static_cast<int32_t>(position), bytes.data(), header_.RecordSize);
  if (recordNumber == header_.NextRecordNumber) {
    ++header_.NextRecordNumber;
    headerChanged_ = true;
  }
  ForgetChangedRecord(recordNumber, image);
}

int32_t TDataFile::HandOutRecordID() {
  header_.LastRecordID =
      header_.LastRecordID == std::numeric_limits<int32_t>::max() ? 1 : header_.LastRecordID + 1;
  headerChanged_ = true;
  return header_.LastRecordID;
}

void TDataFile::InitRecord(std::vector<uint8_t>& image) const {
  image.assign(RecordImageSize(), 0);
  if (hasDefaults_) SetDefaultValues(image);
}

// Default texts are written in the formats of the table's locale (the fixed formats for a
// table without one), so they are converted with those formats installed.
void TDataFile::SetDefaultValues(std::vector<uint8_t>& image) const {
  TFormatScope formats(languageDriver_->Formats());
  std::vector<uint8_t> value;
  for (const TFieldDescriptor& field : logicalFields_) {
    if (field.DefaultValue.empty() || !field.IsStored()) continue;
    value.assign(static_cast<size_t>(field.PhysicalSize) + 1, 0);
    if (FieldValueFromText(field.DefaultValue, field.FieldType, field.FieldDecimals,
                           field.PhysicalSize, value.data())) {
      tarn::SetFieldValue(field, image, value.data());
    }
  }
}

TRawFieldValue TDataFile::GetFieldValue(int fieldNumber, std::span<const uint8_t> image) const {
  return tarn::GetFieldValue(FieldDescriptorOf(fieldNumber), image);
}

void TDataFile::SetFieldValue(int fieldNumber, std::span<uint8_t> image, const uint8_t* value) const {
  tarn::SetFieldValue(FieldDescriptorOf(fieldNumber), image, value);
}

// --- appending ---------------------------------------------------------------------------

int32_t TDataFile::AppendRecord(std::span<uint8_t> image) { return AppendAndSync(image, true); }

int32_t TDataFile::AppendUnsynced(std::span<uint8_t> image,
                                  const std::function<void(int32_t)>& afterCommit) {
  StartChange();
  if (image.size() < RecordImageSize()) RaiseError(errRecordBuffersCorrupt);
  int32_t recordNumber = 0;
  RunChange(
      [&] {
        recordNumber = AppendChecked(image);
        return true;
      },
      afterCommit ? std::function<void()>([&] { afterCommit(recordNumber); }) : std::function<void()>());
  return recordNumber;
}

// All three files must take the change before any of them is touched.
void TDataFile::StartChange() {
  if (!TableOpen()) RaiseError(errNotInitialized);
  if (ReadOnly() || ReadOnlyByAttribute()) RaiseError(errAccessDenied);
  if (indexFile_->ReadOnlyByAttribute()) RaiseEngineError(errAccessDenied, indexFile_->FileName());
  if (blobFile_->IsOpen() && blobFile_->ReadOnlyByAttribute())
    RaiseEngineError(errAccessDenied, blobFile_->FileName());
}

// The headers a change writes by are checked before it, cheaply: the index descriptors'
// pages and the BLOB file's end. Their ends are compared with the files' lengths whenever the
// files hold everything the caches knew: under a shared table's write lock, and on an
// exclusive one before its first change after opening or a flush.
void TDataFile::CheckHeadersForChange() {
  const bool onDisk = !Exclusive() || changesSinceFlush_ == 0;
  indexFile_->CheckDescriptorPages(onDisk ? indexFile_->GetFileSize() : -1);
  if (blobFile_->IsOpen() && onDisk) blobFile_->CheckEndWithinFile();
}

// One change: under the write lock on a shared table, which then writes the change through;
// the index that was current is current again afterwards, however the change ends. The change
// returns whether it changed keys, that is whether the index header must be written.
template <typename TChange>
void TDataFile::RunChange(TChange change, const std::function<void()>& afterCommit) {
  int previousIndex = indexFile_->CurrentIndex();
  EndRead();
  BeginWrite();
  changeStarted_ = false;
  try {
    BeginChangeUndo();
    CheckHeadersForChange();
    bool keysChanged = change();
    EndChangeUndo();
    if (writeLockHeld_) {
      CommitChange(keysChanged);
      journal_.Commit();
    } else if (Exclusive()) {
      CountExclusiveChange();
    }
    indexFile_->SelectIndex(previousIndex);
  } catch (...) {
    // A change that failed before any of it reached a file is undone in memory, and the
    // changes before it stay; any other failure is undone on disk and forgotten by the caches
    // (on an exclusive table, back to the last flush point).
    if (UndoChangeInMemory()) {
      // Nothing of a shared change was written: its journal ends without a byte to restore.
      // Its pending BLOB values go, as with every failed change of a shared table.
      if (writeLockHeld_) {
        RollBackChange();
        CloseBlobsAfterFailure();
      }
    } else if (writeLockHeld_ || (Exclusive() && changeStarted_)) {
      RollBackChange();
      AbandonChange();
      changesSinceFlush_ = 0;
    }
    indexFile_->SelectIndex(previousIndex);
    ReleaseWriteLocks();
    throw;
  }
  try {
    if (afterCommit) afterCommit();
  } catch (...) {
    ReleaseWriteLocks();
    throw;
  }
  EndWrite();
}

void TDataFile::BeginChangeUndo() {
  undoRecordCount_ = 0;
  undoBeyondMemory_ = false;
  undoHeader_ = header_;
  undoHeaderChanged_ = headerChanged_;
  undoUnwrittenBytes_ = unwrittenRecordBytes_;
  for (size_t slot = 0; slot < deferredKeys_.size(); ++slot)
    undoDeferredSizes_[slot] = deferredKeys_[slot].size();
  indexFile_->BeginChangeUndo();
  undoOpen_ = true;
}

void TDataFile::EndChangeUndo() noexcept {
  undoOpen_ = false;
  undoRecordCount_ = 0;
  indexFile_->EndChangeUndo();
}

// The record buffers go back latest first. A buffer the change wrote behind is dirty unless
// it was written to the file since (or left the cache for it): then the undo gives up. A
// buffer put back stays dirty, since the file may hold its changed image.
bool TDataFile::UndoChangeInMemory() noexcept {
  if (!undoOpen_) return false;
  undoOpen_ = false;
  bool undone = indexFile_->UndoChange() && !undoBeyondMemory_;
  for (size_t i = undoRecordCount_; undone && i-- > 0;) {
    TSavedRecord& saved = undoRecords_[i];
    TRecord* buffer = recordCache_->CachedRecord(saved.RecordNumber);
    if (buffer == nullptr || !buffer->Dirty) {
      undone = false;
    } else if (!saved.Cached) {
      undone = recordCache_->ForgetRecord(saved.RecordNumber);
    } else {
      std::swap(buffer->Image, saved.Image);
    }
  }
  undoRecordCount_ = 0;
  if (!undone) return false;
  std::swap(header_, undoHeader_);
  headerChanged_ = undoHeaderChanged_;
  unwrittenRecordBytes_ = undoUnwrittenBytes_;
  for (size_t slot = 0; slot < deferredKeys_.size(); ++slot) {
    std::vector<uint8_t>& waiting = deferredKeys_[slot];
    if (waiting.size() > undoDeferredSizes_[slot]) waiting.resize(undoDeferredSizes_[slot]);
  }
  return true;
}

void TDataFile::SaveRecordForUndo(int32_t recordNumber) {
  if (!undoOpen_) return;
  for (size_t i = 0; i < undoRecordCount_; ++i)
    if (undoRecords_[i].RecordNumber == recordNumber) return;
  if (undoRecordCount_ == undoRecords_.size()) undoRecords_.emplace_back();
  TSavedRecord& saved = undoRecords_[undoRecordCount_];
  TRecord* buffer = recordCache_->CachedRecord(recordNumber);
  saved.Cached = buffer != nullptr;
  if (buffer != nullptr) saved.Image = buffer->Image;
  saved.RecordNumber = recordNumber;
  ++undoRecordCount_;
}

// A shared table's change reaches the disk at once, its headers forced, so that other users'
// counters move: the data file, the index header and pages in one batch, the BLOB blocks and
// header. The
// index header is left alone by a change that touched no key, so that other users keep their
// index pages.
void TDataFile::CommitChange(bool forceIndexHeader) {
  // Both headers are overwritten below: their originals go to the journal in one write.
  if (!journal_.Path().empty()) {
    const std::array<TRollbackJournal::TRegion, 2> headers{
        {{0, 0, kDataHeaderSize}, {2, 0, kBlobHeaderSize}}};
    journal_.BeforeWrites(std::span(headers.data(), blobFile_->IsOpen() ? 2 : 1));
  }
  WriteHeader(true);
  indexFile_->ClearPagePins();
  indexFile_->WriteChange(forceIndexHeader);
  if (blobFile_->IsOpen()) {
    blobFile_->UnpinAndWriteDirtyBlocks();
    blobFile_->WriteHeader(true);
  }
}

void TDataFile::CloseBlobsAfterFailure() noexcept {
  try {
    if (blobFile_->IsOpen()) blobFile_->CloseAllBlobs();
  } catch (const ETarnEngineError&) {
    // The failure of the change is the one the caller sees.
  }
}

// A change that failed half-way must not be written by the next one: the caches forget it
// and the headers are read again from the files, which still hold the state before it.
void TDataFile::AbandonChange() noexcept {
  unwrittenRecordBytes_ = 0;
  ForgetDeferredKeys();
  try {
    DropRecordBuffers();
    indexFile_->DiscardPages();
    indexFile_->ReadHeader();
    ReadHeader();
    if (blobFile_->IsOpen()) {
      blobFile_->CloseAllBlobs();
      blobFile_->InvalidateBlocks();
      blobFile_->ReadHeader();
    }
  } catch (const ETarnEngineError&) {
    // The failure of the change is the one the caller sees; the next change checks again.
  }
}

// The slot and the values are checked before the first change; a unique index that holds the
// key already refuses it in the descent that would insert it, and the change is undone.
int32_t TDataFile::AppendChecked(std::span<uint8_t> image) {
  bool hasPrimary = !indexFile_->GetNoPrimaryIndex();
  bool reuse = hasPrimary && header_.FirstFreeRecord != 0;
  int32_t recordNumber = reuse ? header_.FirstFreeRecord : header_.NextRecordNumber;
  std::vector<uint8_t> freed;
  if (reuse) {
    freed = ReadRecord(recordNumber);
    // A chain that leads to a live record would have it overwritten.
    if (freed[kRecordStatusOffset] != 1) RaiseError(errHeaderCorrupt);
  } else {
    CheckRoomForRecord();
  }
  TRecordLockScope recordLock(*this, recordNumber);
  if (hasValidityChecks_) ValidateRecord(image);
  // A copied record keeps its identifier; LastRecordID is left as it is.
  if (!copyMode_) {
    int32_t recordID =
        header_.LastRecordID == std::numeric_limits<int32_t>::max() ? 1 : header_.LastRecordID + 1;
    PutI32(image.data() + kRecordIDOffset, recordID);
  }
  // The keys go in in slot order, so the first unique index in slot order names a refusal.
  std::vector<int> indexes = TableIndexes();
  changeStarted_ = true;

  std::vector<uint8_t> record(image.begin(), image.end());
  record[kRecordStatusOffset] = 0;
  PutI32(record.data() + kRecordLinkOffset, recordNumber);
  InsertKeys(record, recordNumber, indexes);
  if (hasPrimary) UpdateDeletedKey(record, recordNumber, reuse ? freed.data() : nullptr);
  header_.FirstFreeRecord = reuse ? GetI32(freed.data() + kRecordLinkOffset) : 0;
  if (copyMode_) {
    headerChanged_ = true;
  } else {
    HandOutRecordID();
  }
  StorePendingBlobs(recordNumber, record);
  WriteRecordImage(recordNumber, record, true);
  indexFile_->IncRecordCount();
  std::copy(record.begin(), record.end(), image.begin());
  return recordNumber;
}

// Record numbers stay below 100,000,000 (the record-lock bytes must stay below the data write
// byte) and the data file below 2,000,000,000 bytes.
void TDataFile::CheckRoomForRecord() const {
  constexpr int64_t kMaxDataBytes = 2000000000;
  if (header_.NextRecordNumber >= kMaxRecordNumber ||
      static_cast<int64_t>(header_.NextRecordNumber) * header_.RecordSize > kMaxDataBytes) {
    RaiseError(errFileFull);
  }
}

// The primary index (when the table has one), then the secondary indexes in slot order.
std::vector<int> TDataFile::TableIndexes() const {
  std::vector<int> indexes;
  if (!indexFile_->GetNoPrimaryIndex()) indexes.push_back(kPrimaryIndex);
  int count = std::min<int>(indexFile_->GetSecondaryIndexCount(), kMaxSecondaryIndexes);
  for (int slot = 1; slot <= count; ++slot) indexes.push_back(slot);
  return indexes;
}

void TDataFile::CheckDuplicateKeys(std::span<const uint8_t> image, const std::vector<int>& indexes) {
  std::vector<uint8_t> key(kKeyBufferSize);
  for (int slot : indexes) {
    indexFile_->SelectIndex(slot);
    indexFile_->BuildKey(image.data(), key.data());
    indexFile_->CheckDuplicateKey(key.data());
  }
}

// A key a unique index already holds refuses the record (9729), found by the descent that
// would insert it.
void TDataFile::InsertKeys(std::span<const uint8_t> record, int32_t recordNumber,
                           const std::vector<int>& indexes) {
  std::vector<uint8_t> key(kKeyBufferSize);
  for (size_t n = 0; n < indexes.size(); ++n) {
    indexFile_->SelectIndex(indexes[n]);
    indexFile_->BuildKey(record.data(), key.data());
    if (DefersKeysOf(indexes[n])) {
      std::vector<uint8_t>& waiting = deferredKeys_[static_cast<size_t>(indexes[n])];
      const size_t length = indexFile_->CurrentKeys().Length();
      waiting.insert(waiting.end(), key.begin(), key.begin() + static_cast<std::ptrdiff_t>(length));
      uint8_t number[4];
      PutI32(number, recordNumber);
      waiting.insert(waiting.end(), number, number + 4);
    } else {
      indexFile_->InsertKey(key.data(), recordNumber);
    }
  }
}

// "Sys Deleted" holds one key per slot: a reused slot's key changes from its deleted form
// (old RecordID) to the live one, a new slot gets its first key.
void TDataFile::UpdateDeletedKey(std::span<const uint8_t> record, int32_t recordNumber,
                                 const uint8_t* freedImage) {
  indexFile_->SelectIndex(kSysDeletedIndex);
  std::vector<uint8_t> key(kKeyBufferSize);
  BuildDeletedKey(record.data(), key.data());
  if (freedImage == nullptr) {
    indexFile_->InsertKey(key.data(), recordNumber);
    return;
  }
  std::vector<uint8_t> oldKey(kKeyBufferSize);
  BuildDeletedKey(freedImage, oldKey.data());
  indexFile_->ReplaceKey(oldKey.data(), key.data(), recordNumber);
}

// The pending BLOB values belong to the record being appended: they are written with it as
// their owner, and the record takes their references.
void TDataFile::StorePendingBlobs(int32_t recordNumber, std::span<uint8_t> record) {
  if (!blobFile_->IsOpen() || blobFile_->OpenBlobCount() == 0) return;
  // BLOB blocks are beyond the undo in memory.
  if (undoOpen_) undoBeyondMemory_ = true;
  blobFile_->SetBlobOwner(static_cast<uint32_t>(recordNumber));
  blobFile_->SaveBlobs();
  blobFile_->StoreBlobRefs(false, record);
  blobFile_->CloseAllBlobs();
}

void TDataFile::SetBlobValue(int fieldNumber, std::span<uint8_t> image,
                             std::span<const uint8_t> bytes) {
  if (ReadOnly() || ReadOnlyByAttribute()) RaiseError(errAccessDenied);
  const TFieldDescriptor& field = FieldDescriptorOf(fieldNumber);
  if (!field.IsBlob() || !blobFile_->IsOpen())
    RaiseEngineError(errInvalidBlobField, FileName(), field.FieldName);
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) RaiseError(errInvalidBlobLength);
  if (image.size() < static_cast<size_t>(field.FieldOffset) + 5) RaiseError(errRecordBuffersCorrupt);
  auto check = [this](uint16_t code) {
    if (code != errNone) RaiseEngineError(code, blobFile_->FileName());
  };
  uint8_t* reference = image.data() + field.FieldOffset;
  // A field already holding a pending value takes the new bytes in its open BLOB.
  TBlobHandle handle = -GetI32(reference + 1);
  bool opened = handle <= 0 || blobFile_->FindBlob(handle) == nullptr;
  if (opened) {
    check(blobFile_->OpenBlob(0, static_cast<uint16_t>(fieldNumber), 0, kBlobOpenWrite, handle));
  }
  try {
    check(blobFile_->TruncateBlob(handle, 0));
    check(blobFile_->WriteBlob(handle, 0, static_cast<int32_t>(bytes.size()), bytes.data()));
  } catch (...) {
    uint32_t ignored = 0;
    if (opened) blobFile_->CloseBlob(handle, ignored);
    throw;
  }
  reference[0] = 1;
  PutI32(reference + 1, -handle);
}

// --- deleting ----------------------------------------------------------------------------

void TDataFile::DeleteRecord(int32_t recordNumber) { DeleteAndSync(recordNumber, false); }

void TDataFile::DeleteUnsynced(int32_t recordNumber, const std::function<void()>& afterCommit) {
  StartChange();
  InsertDeferredKeys();
  RunChange(
      [&] {
        DeleteChecked(recordNumber);
        return true;
      },
      afterCommit);
}

// The record must be live and its BLOB chains its own before anything changes; a key missing
// from an index is found by the descent that would remove it, and the change is undone.
void TDataFile::DeleteChecked(int32_t recordNumber) {
  std::vector<uint8_t> image = ReadRecordForChange(recordNumber);
  if (image[kRecordStatusOffset] != 0) RaiseError(errRecordNotFound);
  TRecordLockScope recordLock(*this, recordNumber);
  std::vector<int> indexes = TableIndexes();
  std::vector<uint8_t> key(kKeyBufferSize);
  CheckOwnBlobChains(recordNumber, image);
  changeStarted_ = true;
  for (int slot : indexes) {
    indexFile_->SelectIndex(slot);
    indexFile_->BuildKey(image.data(), key.data());
    if (!indexFile_->TryRemoveKey(key.data()))
      RaiseEngineError(errKeyNotFound, FileName(), {}, indexFile_->CurrentIndexErrorName());
  }
  std::vector<uint8_t> deleted = image;
  deleted[kRecordStatusOffset] = 1;
  if (!indexFile_->GetNoPrimaryIndex()) {
    indexFile_->SelectIndex(kSysDeletedIndex);
    std::vector<uint8_t> newKey(kKeyBufferSize);
    BuildDeletedKey(image.data(), key.data());
    BuildDeletedKey(deleted.data(), newKey.data());
    indexFile_->ReplaceKey(key.data(), newKey.data(), recordNumber);
  }
  indexFile_->DecRecordCount();
  FreeBlobValues(recordNumber, image);
  // The field values stay in the file; the slot heads the chain of free records.
  PutI32(deleted.data() + kRecordLinkOffset, header_.FirstFreeRecord);
  header_.FirstFreeRecord = recordNumber;
  headerChanged_ = true;
  WriteRecordImage(recordNumber, deleted, true);
}

// A BLOB value that a change would free must be the record's own chain: one that is damaged
// or belongs to another record refuses the change before any key moves (8963).
void TDataFile::CheckOwnBlobChains(int32_t recordNumber, std::span<const uint8_t> image) {
  if (!blobFile_->IsOpen()) return;
  for (const TFieldDescriptor& field : logicalFields_) {
    if (field.IsBlob())
      blobFile_->CheckOwnChain(StoredBlobChain(field, image), static_cast<uint32_t>(recordNumber));
  }
}

void TDataFile::FreeBlobValues(int32_t recordNumber, std::span<const uint8_t> image) {
  if (!blobFile_->IsOpen()) return;
  for (const TFieldDescriptor& field : logicalFields_) {
    if (field.IsBlob()) FreeBlobValue(recordNumber, field, StoredBlobChain(field, image));
  }
}

void TDataFile::FreeBlobValue(int32_t recordNumber, const TFieldDescriptor& field,
                              uint32_t firstBlock) {
  if (firstBlock == 0) return;
  if (undoOpen_) undoBeyondMemory_ = true;
  blobFile_->FreeValue(firstBlock, field.FieldNumber, static_cast<uint32_t>(recordNumber));
}

// --- updating ----------------------------------------------------------------------------

void TDataFile::UpdateRecord(int32_t recordNumber, std::span<uint8_t> image, bool unlock) {
  UpdateAndSync(recordNumber, image, unlock, true);
}

void TDataFile::UpdateUnsynced(int32_t recordNumber, std::span<uint8_t> image, bool unlock,
                               const std::function<void()>& afterCommit) {
  StartChange();
  InsertDeferredKeys();
  if (image.size() < RecordImageSize()) RaiseError(errRecordBuffersCorrupt);
  RunChange([&] { return UpdateChecked(recordNumber, image); }, [&] {
    if (unlock) UnlockRecord(recordNumber);
    if (afterCommit) afterCommit();
  });
}

// The record, its lock, the values and the BLOB references are checked before the first
// change; an old key missing from its index, or a new one a unique index holds already, is
// found by the descent that would change it, and the change is undone. Returns whether a key
// changed.
bool TDataFile::UpdateChecked(int32_t recordNumber, std::span<uint8_t> image) {
  std::vector<uint8_t> old = ReadRecordForChange(recordNumber);
  if (old[kRecordStatusOffset] != 0) RaiseError(errRecordNotFound);
  TRecordLockScope recordLock(*this, recordNumber);
  if (hasValidityChecks_) ValidateRecord(image);
  std::copy_n(old.begin(), kRecordHeaderSize, image.begin());
  std::vector<uint32_t> replacedChains = ReplacedBlobChains(old, image);
  std::vector<uint8_t> keys;
  std::vector<int> changed = ChangedKeyIndexes(old, image, keys);
  for (size_t n = 0; n < replacedChains.size(); ++n) {
    if (replacedChains[n] != 0) blobFile_->CheckOwnChain(replacedChains[n], static_cast<uint32_t>(recordNumber));
  }
  changeStarted_ = true;

  for (size_t n = 0; n < changed.size(); ++n) {
    indexFile_->SelectIndex(changed[n]);
    const uint8_t* oldKey = keys.data() + 2 * n * kKeyBufferSize;
    if (!indexFile_->TryRemoveKey(oldKey))
      RaiseEngineError(errKeyNotFound, FileName(), {}, indexFile_->CurrentIndexErrorName());
    indexFile_->InsertKey(oldKey + kKeyBufferSize, recordNumber);
  }
  std::vector<uint8_t> record(image.begin(), image.end());
  StorePendingBlobs(recordNumber, record);
  for (size_t n = 0; n < replacedChains.size(); ++n) {
    if (replacedChains[n] != 0) FreeBlobValue(recordNumber, logicalFields_[n], replacedChains[n]);
  }
  WriteRecordImage(recordNumber, record, true);
  headerChanged_ = true;
  std::copy(record.begin(), record.end(), image.begin());
  return !changed.empty();
}

// The indexes whose key differs between the images, in slot order; `keys` gets the old and
// the new key of each (kKeyBufferSize bytes apiece). An index whose fields hold the same bytes
// in both is passed over without building its keys.
std::vector<int> TDataFile::ChangedKeyIndexes(std::span<const uint8_t> oldImage,
                                              std::span<const uint8_t> newImage,
                                              std::vector<uint8_t>& keys) {
  std::vector<int> changed;
  keys.clear();
  const bool sameHeader = std::equal(oldImage.begin(), oldImage.begin() + kRecordHeaderSize,
                                     newImage.begin());
  for (int slot : TableIndexes()) {
    if (sameHeader && SameKeyFields(slot, oldImage, newImage)) continue;
    indexFile_->SelectIndex(slot);
    const size_t at = keys.size();
    keys.resize(at + 2 * kKeyBufferSize);
    uint8_t* oldKey = keys.data() + at;
    uint8_t* newKey = oldKey + kKeyBufferSize;
    indexFile_->BuildKey(oldImage.data(), oldKey);
    indexFile_->BuildKey(newImage.data(), newKey);
    TIndexDescriptor descriptor = indexFile_->GetIndexDescriptor(slot);
    if (indexFile_->CompareKeys(oldKey, newKey, descriptor.Descending != 0,
                                descriptor.KeyLength) == 0) {
      keys.resize(at);
      continue;
    }
    changed.push_back(slot);
  }
  return changed;
}

// A key is built from the record header (its RecordID) and the bytes of the index's fields
// (each field's null flag and value), so two images alike in those have one key. False
// wherever the descriptor does not plainly name fields of the images.
bool TDataFile::SameKeyFields(int slot, std::span<const uint8_t> a,
                              std::span<const uint8_t> b) const {
  const int count = indexFile_->GetIndexFieldCount(slot);
  if (count < 1 || count > kMaxIndexFields) return false;
  const std::array<uint8_t, 32> list = indexFile_->GetIndexFieldList(slot);
  for (int i = 0; i < count; ++i) {
    const int number = GetU16(list.data() + 2 * i);
    if (number < 1 || number > FieldCount()) return false;
    const TFieldDescriptor& field = logicalFields_[static_cast<size_t>(number - 1)];
    const size_t begin = field.FieldOffset;
    const size_t end = begin + 1 + field.PhysicalSize;
    if (end > a.size() || end > b.size()) return false;
    if (!std::equal(a.begin() + static_cast<std::ptrdiff_t>(begin),
                    a.begin() + static_cast<std::ptrdiff_t>(end),
                    b.begin() + static_cast<std::ptrdiff_t>(begin)))
      return false;
  }
  return true;
}

// Per field (0-based), the old chain that the new image gives up: the field was cleared or
// holds a value set with SetBlobValue. A BLOB field of the new image holds its old reference,
// a blank value or a pending one; anything else would point at another record's chain (8963).
std::vector<uint32_t> TDataFile::ReplacedBlobChains(std::span<const uint8_t> oldImage,
                                                    std::span<const uint8_t> newImage) const {
  std::vector<uint32_t> chains(logicalFields_.size(), 0);
  if (!blobFile_->IsOpen()) return chains;
  for (size_t n = 0; n < logicalFields_.size(); ++n) {
    const TFieldDescriptor& field = logicalFields_[n];
    if (!field.IsBlob() || SameFieldBytes(field, oldImage, newImage)) continue;
    TRawFieldValue value = tarn::GetFieldValue(field, newImage);
    int32_t reference = value.Blank ? 0 : GetI32(value.Bytes.data());
    bool pending = reference < 0 && blobFile_->FindBlob(-reference) != nullptr;
    if (reference != 0 && !pending) RaiseEngineError(errBlobBuffersCorrupt, FileName(), field.FieldName);
    chains[n] = StoredBlobChain(field, oldImage);
  }
  return chains;
}

// --- validity checks ---------------------------------------------------------------------

// The limit texts are written in the table's formats.
void TDataFile::ValidateRecord(std::span<const uint8_t> image) const {
  TFormatScope formats(languageDriver_->Formats());
  for (const TFieldDescriptor& field : logicalFields_) {
    if (field.Required != 0 && tarn::GetFieldValue(field, image).Blank) {
      RaiseEngineError(errValueRequired, FileName(), field.FieldName);
    }
    if (!field.MinValue.empty() && CompareWithLimit(field, image, field.MinValue) < 0) {
      RaiseEngineError(errBelowMinimum, FileName(), field.FieldName);
    }
    if (!field.MaxValue.empty() && CompareWithLimit(field, image, field.MaxValue) > 0) {
      RaiseEngineError(errAboveMaximum, FileName(), field.FieldName);
    }
  }
}

// -1, 0 or 1 as the field's value lies below, at or above the limit; 0 for types that have no
// order of values. A blank field compares as its zero bytes.
// REQUIRES: the table's formats are installed.
int TDataFile::CompareWithLimit(const TFieldDescriptor& field, std::span<const uint8_t> image,
                                const std::string& limitText) const {
  if (!HasOrderedValues(field.FieldType) || !field.IsStored()) return 0;
  std::vector<uint8_t> limit(static_cast<size_t>(field.PhysicalSize) + 1, 0);
  FieldValueFromText(limitText, field.FieldType, field.FieldDecimals, field.PhysicalSize, limit.data());
  const std::vector<uint8_t> value = tarn::GetFieldValue(field, image).Bytes;
  return CompareValueBytes(field, value.data(), limit.data(), *languageDriver_);
}

const uint8_t* TDataFile::CollationTable() const {
  if (!languageDriver_) RaiseError(errNotInitialized);
  return languageDriver_->CollationTable().data();
}

uint32_t TDataFile::TableBlobBlockSize() const {
  return header_.BlobBlockSize == 0 ? kDefaultBlobBlockSize : header_.BlobBlockSize;
}

}  // namespace tarn
