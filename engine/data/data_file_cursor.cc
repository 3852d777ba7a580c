// TDataFile's cursor: reading in the order of the selected index through the record cache,
// positions and bookmarks, the return to the cursor's record after another user's change,
// and the changes made through the cursor, after which it stands on its record again.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/language_driver.h"
#include "engine/data/data_file.h"
#include "engine/index/index_cursor.h"

namespace tarn {

namespace {

constexpr size_t kNaturalKeySize = 4;
// Another user's change is found at most once per operation (the read lock is held from
// then on), so an operation runs at most twice; the bound only guards against a fault.
constexpr int kMaxOperationRuns = 3;

bool AllZero(const uint8_t* key, size_t size) {
  return std::all_of(key, key + size, [](uint8_t b) { return b == 0; });
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

// Counts a cursor movement (or a record read on its behalf) for its duration.
class TBusyScope {
 public:
  explicit TBusyScope(int& count) : count_(count) { ++count_; }
  ~TBusyScope() { --count_; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  int& count_;
};

}  // namespace

// What the record cache needs of its data file.
class TDataFile::TCacheStore : public TRecordStore {
 public:
  explicit TCacheStore(TDataFile& data) : data_(data) {}
  TFileHandler& RecordFile() override { return data_; }
  uint16_t RecordSize() const override { return data_.header_.RecordSize; }
  uint16_t ComputedAreaSize() const override { return data_.header_.ComputedAreaSize; }
  bool RecordsEncrypted() const override { return data_.header_.Encrypted != 0; }
  int32_t RecordFilePosition(int32_t recordNumber) const override {
    return static_cast<int32_t>(
        RecordPosition(recordNumber, data_.header_.FieldCount, data_.header_.RecordSize));
  }
  int32_t NextRecordNumber() const override { return data_.header_.NextRecordNumber; }
  void AddRecordSlot() override {
    ++data_.header_.NextRecordNumber;
    data_.headerChanged_ = true;
  }
  bool StrictChangeDetection() const override { return data_.strictChangeDetection_; }
  bool BeginRead() override { return data_.BeginRead(); }

 private:
  TDataFile& data_;
};

TDataFile::TDataFile()
    : indexFile_(std::make_unique<TIndexFile>(*this)),
      blobFile_(std::make_unique<TBlobFile>(*this, *this)),
      cacheStore_(std::make_unique<TCacheStore>(*this)),
      recordCache_(std::make_unique<TRecordCache>(*cacheStore_)),
      cursor_(std::make_unique<TIndexCursor>(*indexFile_)) {
  // Filters and the record statuses of a table without primary index read through the cache;
  // these reads happen inside cursor movements.
  cursor_->SetRecordReader([this](int32_t recordNumber, std::vector<uint8_t>& image) {
    TBusyScope busy(cursorBusy_);
    if (recordNumber < 1 || recordNumber > SlotCount()) {
      image.clear();
      return true;
    }
    TRecordFetch fetch =
        recordCache_->GetRecordBuffer(recordNumber, true, TReadDirection::kForward, nullptr);
    if (fetch.Retry) return false;
    image.assign(fetch.Record->Image.begin(), fetch.Record->Image.end());
    fetch.Record->Unpin();
    return true;
  });
}

TDataFile::~TDataFile() {
  try {
    CloseTable();
  } catch (const ETarnEngineError&) {
    // A destructor cannot report; CloseTable's callers see its errors.
  }
}

// --- opening and closing -------------------------------------------------------------------

// The cursor stands before the first record of the primary index (record-number order on a
// table without one). Its first page reads may have begun a read, which ends here.
void TDataFile::StartCursor() {
  recordCache_->Setup();
  positionPending_ = false;
  selectedIndex_ = indexFile_->CurrentIndex();
  cursor_->Open();
  cursorOpen_ = true;
  StandBeforeFirst();
  EndRead();
}

void TDataFile::StopCursor() {
  cursorOpen_ = false;
  positionPending_ = false;
  if (indexFile_->IsOpen()) cursor_->Close();
  recordCache_->FreeAllBuffers();
}

TIndexCursor& TDataFile::Cursor() {
  if (bulkLoad_) InsertDeferredKeys();
  return *cursor_;
}

// --- the frame of a reading operation ---------------------------------------------------------

// With strict change detection the operation runs under the read lock from its start; without,
// a page or record that must come from disk begins the read. Either way the read ends with the
// operation. A change found in the middle of a cursor movement sends the cursor back to where
// it stood, and the operation runs again from there.
void TDataFile::RunRead(const std::function<void()>& operation) {
  if (!TableOpen()) RaiseError(errNotInitialized);
  const bool ownRead = !readLockHeld_ && !writeLockHeld_;
  if (bulkLoad_) InsertDeferredKeys();
  try {
    if (strictChangeDetection_) BeginRead();
    // Left by a movement of the cursor made directly: the cursor's result stands, the view
    // around it is computed again.
    if (positionPending_) {
      positionPending_ = false;
      ReturnToPosition(SavePosition());
    }
    for (int run = 1;; ++run) {
      operation();
      if (!positionPending_) break;
      positionPending_ = false;
      ReturnToPosition(pendingPosition_);
      if (run == kMaxOperationRuns) break;
    }
    if (ownRead) EndRead();
  } catch (...) {
    if (ownRead) ReleaseReadAfterFailure();
    throw;
  }
}

// --- the current record --------------------------------------------------------------------------

// The record at the cursor becomes the pinned current buffer (also when the cursor stands just
// before the first or after the last record on it, which is then read ahead). Read-ahead
// follows the index while its record numbers run on, and the record order in natural order.
// When the cache miss finds another user's change, the cursor has returned to its record's
// key in the new state, and that record is fetched.
void TDataFile::LoadCurrent(TReadDirection direction, bool readAhead) {
  for (int run = 0; run < kMaxOperationRuns; ++run) {
    const int32_t recordNumber = cursor_->GetCurrentRecordNo();
    if (recordNumber == 0) {
      recordCache_->SetCurrentRecord(nullptr);
      return;
    }
    if (recordNumber < 0 || recordNumber > SlotCount()) RaiseError(errIndexBuffersCorrupt);
    TIndexReadAhead* indexOrder = NaturalOrder() ? nullptr : cursor_.get();
    TRecordFetch fetch = recordCache_->GetRecordBuffer(recordNumber, readAhead, direction, indexOrder);
    if (fetch.Retry) continue;
    recordCache_->SetCurrentRecord(fetch.Record);
    return;
  }
  RaiseError(errRecordBuffersCorrupt);
}

bool TDataFile::CurrentBufferIsCursorRecord() const {
  const TRecord* current = recordCache_->CurrentRecord();
  return current != nullptr && current->RecordNumber == cursor_->GetCurrentRecordNo();
}

int32_t TDataFile::CurrentRecordNumber() const {
  if (!cursorOpen_ || cursor_->Bof() || cursor_->Eof()) return 0;
  return cursor_->GetCurrentRecordNo();
}

bool TDataFile::AtBeginning() const { return !cursorOpen_ || cursor_->Bof(); }
bool TDataFile::AtEnd() const { return !cursorOpen_ || cursor_->Eof(); }

// 8705 / 8706 leave a new record in `image`.
int TDataFile::CopyCurrentRecord(uint8_t* image, int endCode) {
  // The cursor was moved directly (a key search on it): one record, no read-ahead.
  if (endCode == 0 && !CurrentBufferIsCursorRecord()) LoadCurrent(TReadDirection::kForward, false);
  const TRecord* current = recordCache_->CurrentRecord();
  if (endCode == 0 && current == nullptr) endCode = errEndOfFile;
  if (image == nullptr) return endCode;
  if (endCode != 0) {
    std::vector<uint8_t> fresh;
    InitRecord(fresh);
    std::copy(fresh.begin(), fresh.end(), image);
  } else {
    std::copy_n(current->Image.begin(), RecordImageSize(), image);
  }
  return endCode;
}

// The change check first (without strict change detection), so that the record locked is the
// current one in the table as it is now.
void TDataFile::LockCurrentRecord() {
  if (Exclusive() || ReadOnlyByAttribute()) return;
  if (!strictChangeDetection_) BeginRead();
  const int32_t recordNumber = CurrentRecordNumber();
  if (recordNumber == 0) RaiseError(errRecordLocked);
  LockRecord(recordNumber);
}

// --- movements -----------------------------------------------------------------------------------

void TDataFile::StandBeforeFirst() {
  cursor_->First();
  cursor_->MoveBy(-1);
  LoadCurrent(TReadDirection::kForward);
}

void TDataFile::StandAfterLast() {
  cursor_->Last();
  cursor_->MoveBy(1);
  LoadCurrent(TReadDirection::kBackward);
}

void TDataFile::GotoFirst() {
  RunRead([this] { StandBeforeFirst(); });
}

void TDataFile::GotoLast() {
  RunRead([this] { StandAfterLast(); });
}

int TDataFile::ReadCurrent(uint8_t* image, bool lock) {
  int result = 0;
  RunRead([&] {
    if (lock) LockCurrentRecord();
    const int endCode = cursor_->Bof() ? errBeginningOfFile : cursor_->Eof() ? errEndOfFile : 0;
    result = CopyCurrentRecord(image, endCode);
  });
  return result;
}

int TDataFile::ReadNext(uint8_t* image) {
  int result = 0;
  RunRead([&] {
    if (cursor_->Bof()) {
      cursor_->First();
    } else {
      cursor_->MoveBy(1);
    }
    if (!cursor_->Eof()) LoadCurrent(TReadDirection::kForward);
    result = CopyCurrentRecord(image, cursor_->Eof() ? errEndOfFile : 0);
  });
  return result;
}

int TDataFile::ReadPrior(uint8_t* image) {
  int result = 0;
  RunRead([&] {
    if (cursor_->Eof()) {
      cursor_->Last();
    } else {
      cursor_->MoveBy(-1);
    }
    if (!cursor_->Bof()) LoadCurrent(TReadDirection::kBackward);
    result = CopyCurrentRecord(image, cursor_->Bof() ? errBeginningOfFile : 0);
  });
  return result;
}

// The index's ordinals count every key, also those a filter hides, so a filtered view on an
// index is numbered by its visible records: the n-th one is reached from the first.
void TDataFile::GotoSequence(int32_t sequence) {
  RunRead([&] {
    if (!SequenceCountsByWalk()) {
      cursor_->GotoSequenceNo(sequence);
      LoadCurrent(TReadDirection::kForward, false);
      return;
    }
    const int32_t count = cursor_->GetRecordCount();
    if (count == 0 || sequence < 1) {
      StandBeforeFirst();
    } else if (sequence > count) {
      StandAfterLast();
    } else {
      cursor_->First();
      cursor_->MoveBy(sequence - 1);
      LoadCurrent(TReadDirection::kForward, false);
    }
  });
}

int32_t TDataFile::SequenceNumber() {
  int32_t result = 0;
  RunRead([&] {
    if (cursor_->Bof() || cursor_->Eof()) {
      result = 0;
    } else if (SequenceCountsByWalk()) {
      result = VisiblePosition();
    } else {
      result = cursor_->GetSequenceNo();
    }
  });
  return result;
}

bool TDataFile::SequenceCountsByWalk() const {
  return cursorOpen_ && !NaturalOrder() && cursor_->BitmapMode();
}

// Counts the visible records from the current one back to the first, then returns to it by its
// key (unique in every index). The current record buffer stays as it is.
int32_t TDataFile::VisiblePosition() {
  const uint8_t* current = cursor_->GetCurrentKey();
  if (current == nullptr) return 0;
  std::array<uint8_t, kKeyBufferSize> key{};
  std::copy_n(current, indexFile_->CurrentKeys().Length(), key.begin());
  int32_t position = 1;
  const int32_t count = cursor_->GetRecordCount();
  while (position < count) {
    cursor_->MoveBy(-1);
    if (cursor_->Bof() || cursor_->GetCurrentKey() == nullptr) break;
    ++position;
  }
  cursor_->FindKey(key.data(), false, false);
  return position;
}

int32_t TDataFile::RecordCount() {
  int32_t result = 0;
  RunRead([&] { result = cursor_->GetRecordCount(); });
  return result;
}

// --- indexes ---------------------------------------------------------------------------------------

bool TDataFile::NaturalOrder() const { return indexFile_->NaturalOrder(); }

int TDataFile::SelectedIndex() const { return indexFile_->CurrentIndex(); }

std::string TDataFile::SelectedIndexName() const {
  return indexFile_->CurrentIndex() == kPrimaryIndex ? std::string() : indexFile_->CurrentIndexName();
}

// A secondary slot exists when it is counted in the header and defines fields.
void TDataFile::SelectIndex(int indexNumber) {
  if (!TableOpen()) RaiseError(errNotInitialized);
  const int secondaries = std::min<int>(indexFile_->GetSecondaryIndexCount(), kMaxSecondaryIndexes);
  const bool exists = indexNumber == kPrimaryIndex ||
                      (indexNumber >= 1 && indexNumber <= secondaries &&
                       indexFile_->GetIndexFieldCount(indexNumber) > 0);
  if (!exists) RaiseEngineError(errInvalidIndexName, FileName(), {}, std::to_string(indexNumber));
  if (indexNumber == indexFile_->CurrentIndex()) return;
  bool switched = false;
  TSyncRecord record;
  bool afterLast = false;
  RunRead([&] {
    if (!switched) {
      record = CursorRecord();
      afterLast = record.RecordNumber == 0 && cursor_->Eof() && !cursor_->Bof();
      // The old index's leaf and range mean nothing in the new order.
      cursor_->CancelRange();
      cursor_->ClearPosition();
      indexFile_->SelectIndex(indexNumber);
      selectedIndex_ = indexNumber;
      cursor_->CancelRange();
      switched = true;
    }
    RecomputeView();
    if (record.RecordNumber != 0) {
      SyncCursor(record);
    } else if (afterLast) {
      StandAfterLast();
    } else {
      StandBeforeFirst();
    }
  });
}

void TDataFile::SelectIndex(std::string_view indexName) {
  if (!TableOpen()) RaiseError(errNotInitialized);
  const size_t first = indexName.find_first_not_of(' ');
  if (first == std::string_view::npos) return SelectIndex(kPrimaryIndex);
  const std::string_view name = indexName.substr(first, indexName.find_last_not_of(' ') - first + 1);
  const int secondaries = std::min<int>(indexFile_->GetSecondaryIndexCount(), kMaxSecondaryIndexes);
  for (int slot = 1; slot <= secondaries; ++slot) {
    if (indexFile_->GetIndexFieldCount(slot) > 0 &&
        SameNameIgnoringCase(indexFile_->GetIndexDescriptor(slot).Name, name))
      return SelectIndex(slot);
  }
  RaiseEngineError(errInvalidIndexName, FileName(), {}, std::string(name));
}

// --- positions -------------------------------------------------------------------------------------

size_t TDataFile::PositionKeySize() const {
  return NaturalOrder() ? kNaturalKeySize : static_cast<size_t>(indexFile_->CurrentKeys().Length());
}

// The key of the record in the current buffer, when that is the cursor's record. A
// non-unique secondary key ends in the RecordID, so the key names exactly one record.
bool TDataFile::PositionKeyFromRecord(uint8_t* key) const {
  if (!CurrentBufferIsCursorRecord()) return false;
  std::array<uint8_t, kKeyBufferSize> built{};
  indexFile_->BuildKey(recordCache_->CurrentRecord()->Image.data(), built.data());
  std::copy_n(built.begin(), PositionKeySize(), key);
  return true;
}

void TDataFile::GetPosition(uint8_t* key) {
  if (!TableOpen()) RaiseError(errNotInitialized);
  const size_t size = PositionKeySize();
  std::fill_n(key, size, 0);
  const int32_t recordNumber = CurrentRecordNumber();
  if (recordNumber == 0) return;
  if (NaturalOrder()) {
    PutI32(key, recordNumber);
    return;
  }
  if (const uint8_t* current = cursor_->GetCurrentKey()) {
    std::copy_n(current, size, key);
    return;
  }
  PositionKeyFromRecord(key);
}

std::vector<uint8_t> TDataFile::GetPosition() {
  if (!TableOpen()) RaiseError(errNotInitialized);
  std::vector<uint8_t> key(PositionKeySize(), 0);
  GetPosition(key.data());
  return key;
}

void TDataFile::GotoPosition(const uint8_t* key, bool keepFlags) {
  RunRead([&] { GotoPositionKey(key, keepFlags); });
}

// A key that no longer exists gives its successor (in natural order the next record, else the
// one before). With `keepFlags` an empty key keeps the cursor before the first or after the
// last record.
void TDataFile::GotoPositionKey(const uint8_t* key, bool keepFlags) {
  const size_t size = PositionKeySize();
  if (keepFlags && AllZero(key, size) && (cursor_->Bof() || cursor_->Eof())) {
    if (cursor_->Eof() && !cursor_->Bof()) {
      StandAfterLast();
    } else {
      StandBeforeFirst();
    }
    return;
  }
  if (NaturalOrder()) {
    cursor_->GotoNaturalSequenceNo(GetI32(key));
  } else {
    std::array<uint8_t, kKeyBufferSize> full{};
    std::copy_n(key, size, full.begin());
    cursor_->FindKey(full.data(), true, keepFlags);
  }
  LoadCurrent(TReadDirection::kForward, false);
}

// Where the cursor stands: the key of its record (taken from the record buffer, which in the
// middle of a movement still holds the record the movement started from), and whether it
// stood before the first or after the last record.
TDataFile::TSavedPosition TDataFile::SavePosition() {
  // A movement may have selected another index for a moment ("Sys Deleted" for the live
  // records); the position belongs to the cursor's own.
  struct TSelectedIndex {
    TIndexFile& index;
    int transient;
    TSelectedIndex(TIndexFile& file, int selected) : index(file), transient(file.CurrentIndex()) {
      index.SelectIndex(selected);
    }
    ~TSelectedIndex() { index.SelectIndex(transient); }
  } selected(*indexFile_, selectedIndex_);
  TSavedPosition position;
  position.Key.assign(PositionKeySize(), 0);
  position.Bof = cursor_->Bof();
  position.Eof = cursor_->Eof();
  if (CurrentRecordNumber() == 0) return position;
  if (NaturalOrder()) {
    PutI32(position.Key.data(), cursor_->GetCurrentRecordNo());
  } else if (!PositionKeyFromRecord(position.Key.data())) {
    GetPosition(position.Key.data());
  }
  return position;
}

// Range bounds and filters follow the table as it is now; the cursor returns to the position,
// keeping its place before the first or after the last record.
void TDataFile::ReturnToPosition(const TSavedPosition& position) {
  RecomputeView();
  if (AllZero(position.Key.data(), position.Key.size())) {
    if (position.Eof && !position.Bof) {
      StandAfterLast();
    } else {
      StandBeforeFirst();
    }
    return;
  }
  GotoPositionKey(position.Key.data(), true);
}

void TDataFile::RecomputeView() {
  cursor_->ComputeRangeBounds();
  cursor_->EvaluateFilters();
  cursor_->CombineBitmaps();
}

void TDataFile::Refresh() {
  if (!TableOpen()) RaiseError(errNotInitialized);
  const bool ownRead = !readLockHeld_ && !writeLockHeld_;
  if (bulkLoad_) InsertDeferredKeys();
  try {
    // A read already running has checked at its start; Refresh looks again.
    const bool changed = readLockHeld_ && !writeLockHeld_ ? CheckForChanges() : BeginRead();
    positionPending_ = false;
    if (!changed) ReturnToPosition(SavePosition());
    if (ownRead) EndRead();
  } catch (...) {
    if (ownRead) ReleaseReadAfterFailure();
    throw;
  }
}

// --- the record cache and this user's changes ------------------------------------------------

void TDataFile::DropRecordBuffers() { recordCache_->DropAllBuffers(); }

// Record images are written through, so the buffer of a written record simply takes the new
// image (and one not cached is kept when a buffer is free).
void TDataFile::ForgetChangedRecord(int32_t recordNumber, std::span<const uint8_t> image) {
  recordCache_->KeepWritten(recordNumber, image.data());
}

// The record the cursor stands on, with its image; none before the first or after the last.
TDataFile::TSyncRecord TDataFile::CursorRecord() {
  TSyncRecord record;
  if (!cursorOpen_) return record;
  record.RecordNumber = CurrentRecordNumber();
  if (record.RecordNumber == 0) return record;
  if (!CurrentBufferIsCursorRecord()) LoadCurrent(TReadDirection::kForward, false);
  if (CurrentBufferIsCursorRecord()) {
    record.Image = recordCache_->CurrentRecord()->Image;
  } else {
    record.RecordNumber = 0;
  }
  return record;
}

// The record's image as the table holds it now (another user may have changed it since it was
// read); the image given when the slot no longer holds a live record.
std::vector<uint8_t> TDataFile::LiveImage(const TSyncRecord& record) {
  if (record.RecordNumber < 1 || record.RecordNumber > SlotCount()) return record.Image;
  TRecordFetch fetch;
  for (int run = 0; run < kMaxOperationRuns && !fetch.Record; ++run)
    fetch = recordCache_->GetRecordBuffer(record.RecordNumber, false, TReadDirection::kForward, nullptr);
  if (!fetch.Record) RaiseError(errRecordBuffersCorrupt);
  std::vector<uint8_t> image = fetch.Record->Image;
  fetch.Record->Unpin();
  return image[kRecordStatusOffset] == 0 ? image : record.Image;
}

// After a change the cursor stands on `record` again: by its number in natural order, else by
// its key (a deleted record's key leads to its successor); without a record on the first one.
void TDataFile::SyncCursor(const TSyncRecord& record) {
  cursor_->ComputeRangeBounds();
  if (record.RecordNumber == 0) {
    cursor_->First();
  } else if (NaturalOrder()) {
    cursor_->GotoNaturalSequenceNo(record.RecordNumber);
  } else {
    const std::vector<uint8_t> image = LiveImage(record);
    std::array<uint8_t, kKeyBufferSize> key{};
    indexFile_->BuildKey(image.data(), key.data());
    cursor_->FindKey(key.data(), true, false);
  }
  LoadCurrent(TReadDirection::kForward, false);
}

// The error of the failed change is the one the caller sees; a cursor that cannot be set on
// its record again is left not positioned.
void TDataFile::SyncCursorAfterFailure(const TSyncRecord& record) noexcept {
  if (!cursorOpen_) return;
  try {
    RunRead([&] { SyncCursor(record); });
  } catch (const ETarnEngineError&) {
    cursor_->ClearPosition();
    recordCache_->SetCurrentRecord(nullptr);
  }
}

// Without `notify` active filters are not asked about the record; the bitmaps of natural order
// follow every written record, since they decide which records exist.
void TDataFile::TellFiltersWritten(int32_t recordNumber, const uint8_t* image, bool notify) {
  if (!cursor_->BitmapMode()) return;
  if (!notify && cursor_->Filters().AnyActive()) return;
  cursor_->RecordWritten(recordNumber, image);
  cursor_->CombineBitmaps();
}

// A deleted record leaves the view whatever the notify flag says: no filter can show it.
void TDataFile::TellFiltersDeleted(int32_t recordNumber) {
  if (cursor_->BitmapMode()) cursor_->RecordDeleted(recordNumber);
}

// The cursor finds its record again right after the commit, under the change's write lock; a
// failure from then on is that of a change that is whole, and leaves the cursor as it is.
int32_t TDataFile::AppendAndSync(std::span<uint8_t> image, bool notify) {
  StartChange();
  // A bulk load leaves the cursor where it is until its end.
  if (bulkLoad_) {
    int32_t recordNumber = AppendUnsynced(image);
    bulkLastRecord_ = recordNumber;
    TellFiltersWritten(recordNumber, image.data(), notify);
    return recordNumber;
  }
  const TSyncRecord before = CursorRecord();
  bool committed = false;
  try {
    return AppendUnsynced(image, [&](int32_t recordNumber) {
      committed = true;
      RunRead([&] {
        TellFiltersWritten(recordNumber, image.data(), notify);
        TSyncRecord added;
        added.RecordNumber = recordNumber;
        added.Image.assign(image.begin(), image.end());
        SyncCursor(added);
      });
    });
  } catch (...) {
    if (!committed) SyncCursorAfterFailure(before);
    throw;
  }
}

void TDataFile::UpdateAndSync(int32_t recordNumber, std::span<uint8_t> image, bool unlock,
                              bool notify) {
  StartChange();
  TSyncRecord record = CursorRecord();
  bool committed = false;
  try {
    UpdateUnsynced(recordNumber, image, unlock, [&] {
      committed = true;
      if (record.RecordNumber == recordNumber) record.Image.assign(image.begin(), image.end());
      RunRead([&] {
        TellFiltersWritten(recordNumber, image.data(), notify);
        SyncCursor(record);
      });
    });
  } catch (...) {
    if (!committed) SyncCursorAfterFailure(record);
    throw;
  }
}

// `unlock`: the record's lock is given back however the delete ends.
void TDataFile::DeleteAndSync(int32_t recordNumber, bool unlock) {
  StartChange();
  const TSyncRecord record = CursorRecord();
  auto giveBackLock = [&] {
    if (unlock) UnlockRecord(recordNumber);
  };
  bool committed = false;
  try {
    DeleteUnsynced(recordNumber, [&] {
      committed = true;
      giveBackLock();
      RunRead([&] {
        TellFiltersDeleted(recordNumber);
        SyncCursor(record);
      });
    });
  } catch (...) {
    if (committed) throw;
    try {
      giveBackLock();
    } catch (const ETarnEngineError&) {
      // The failed delete is what the caller sees; the byte goes with the file at close.
    }
    SyncCursorAfterFailure(record);
    throw;
  }
}

void TDataFile::AppendRecord(std::span<uint8_t> image, bool notify) { AppendAndSync(image, notify); }

void TDataFile::UpdateRecord(std::span<uint8_t> image, bool unlock, bool notify) {
  if (!TableOpen()) RaiseError(errNotInitialized);
  const int32_t recordNumber = CurrentRecordNumber();
  if (recordNumber == 0) RaiseError(errRecordNotFound);
  UpdateAndSync(recordNumber, image, unlock, notify);
}

// A deleted record leaves the view whether or not `notify` is set: no filter may show it.
void TDataFile::DeleteRecord(bool /*notify*/) {
  if (!TableOpen()) RaiseError(errNotInitialized);
  const int32_t recordNumber = CurrentRecordNumber();
  if (recordNumber == 0) RaiseError(errRecordNotFound);
  DeleteAndSync(recordNumber, true);
}

}  // namespace tarn
