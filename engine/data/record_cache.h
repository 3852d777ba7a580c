// The record buffer cache of a data file: TRecord buffers holding record images, kept in a
// most-recently-used list of about 128 KB of images. It turns sequential reading into few
// large reads, gathers writes of neighbouring records into single writes and lets a table
// opened exclusively keep its changes until their buffers are needed.
//
// The cache reaches its data file only through TRecordStore, and the index cursor (for
// read-ahead in index order) only through TIndexReadAhead.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/base/file_handler.h"

namespace tarn {

enum class TReadDirection { kForward, kBackward };

// What the record cache needs of its data file.
class TRecordStore {
 public:
  virtual ~TRecordStore() = default;
  virtual TFileHandler& RecordFile() = 0;  // the ".DAT" file the records live in
  virtual uint16_t RecordSize() const = 0;
  virtual uint16_t ComputedAreaSize() const = 0;
  virtual bool RecordsEncrypted() const = 0;
  virtual int32_t RecordFilePosition(int32_t recordNumber) const = 0;
  virtual int32_t NextRecordNumber() const = 0;
  // NextRecordNumber + 1, and the header marked changed (a record slot was added at the end).
  virtual void AddRecordSlot() = 0;
  virtual bool StrictChangeDetection() const = 0;
  // The table's read (read locks, change check); true when another user changed the table,
  // in which case the data file has dropped the buffers and restored the index cursor.
  virtual bool BeginRead() = 0;
};

// The index cursor, for reading ahead in the order of the current index.
class TIndexReadAhead {
 public:
  virtual ~TIndexReadAhead() = default;
  // How many records to read from the cursor's record on in `direction`: 1 for the cursor's
  // own, plus each entry after it whose record number follows the previous one by one (one
  // more forward, one less backward); at most `limit`.
  virtual int32_t CountContiguousRecords(TReadDirection direction, int32_t limit) = 0;
};

// One cached record.
//
// Invariants: RecordNumber is 0 exactly for a free buffer, and a free buffer is clean and
// unpinned; Pins never exceeds kMaxPins; Image holds RecordSize + ComputedAreaSize bytes.
class TRecord {
 public:
  static constexpr uint16_t kMaxPins = 64;

  explicit TRecord(size_t imageSize) : Image(imageSize, 0) {}
  TRecord(const TRecord&) = delete;
  TRecord& operator=(const TRecord&) = delete;

  bool Dirty = false;
  uint16_t Pins = 0;
  int32_t RecordNumber = 0;
  bool BatchMark = false;
  std::vector<uint8_t> Image;
  // On an exclusive table, the record's bytes exactly as the file holds them, taken from the
  // read that loaded the buffer or the write that stored it, while the data file's write
  // epoch is FileEpoch; 0: not known (the journal reads the file).
  std::vector<uint8_t> FileBytes;
  uint64_t FileEpoch = 0;

  // Image zeroed, RecordLink set to the number, clean.
  void Clear();
  // From the file's `recordSize` bytes (deciphered when `encrypted`); an active record gets
  // its own number as RecordLink, whatever the file said. Clean afterwards.
  void Load(const uint8_t* fileBytes, uint16_t recordSize, bool encrypted);
  // The first `recordSize` bytes of the image, enciphered when `encrypted`. Clean afterwards.
  void Store(uint8_t* fileBytes, uint16_t recordSize, bool encrypted);
  void KeepFileBytes(const uint8_t* fileBytes, uint16_t recordSize, uint64_t epoch);
  // Sets the number; an active record's RecordLink follows it.
  void SetNumber(int32_t number);
  void Unpin() {
    if (Pins > 0) --Pins;
  }
};

// The result of GetRecordBuffer: the pinned buffer, or none (record 0), or Retry: the table
// was changed by another user; start again from the index cursor, which has been restored.
struct TRecordFetch {
  TRecord* Record = nullptr;
  bool Retry = false;
};

// Invariants:
//  - buffers_ never holds more than Capacity() buffers, most recently used first;
//  - a dirty buffer holds the latest content of its record, newer than the file's; it is
//    never recycled or trimmed before it has been written (only DropAllBuffers forgets it);
//  - byNumber_ maps exactly the buffers whose RecordNumber is not 0, and no number twice;
//  - BatchMark is set only inside ReadRecords;
//  - current_ is null or one of buffers_.
class TRecordCache {
 public:
  explicit TRecordCache(TRecordStore& store);
  TRecordCache(const TRecordCache&) = delete;
  TRecordCache& operator=(const TRecordCache&) = delete;

  // Sizes the cache from the record size; called when the table opens. Frees all buffers.
  void Setup();
  uint32_t Capacity() const { return capacity_; }
  int32_t MaxReadAhead() const { return maxReadAhead_; }
  size_t BufferCount() const { return buffers_.size(); }
  // The record of the most recently used buffer (0 when empty or free).
  int32_t FrontRecordNumber() const { return buffers_.empty() ? 0 : buffers_.front()->RecordNumber; }

  // REQUIRES: 0 <= recordNumber <= NextRecordNumber (else 8710).
  TRecordFetch GetRecordBuffer(int32_t recordNumber, bool readAhead, TReadDirection direction,
                               TIndexReadAhead* indexOrder);
  // One read filling the buffers of `count` records from (forward) or up to (backward)
  // `recordNumber`; returns that record's buffer, unpinned, or null when it was not read.
  // REQUIRES: the range lies within 1 .. NextRecordNumber - 1 (else 8710).
  TRecord* ReadRecords(int32_t recordNumber, int32_t count, TReadDirection direction);
  // A clean buffer with number 0 at the front: new below capacity, else recycled (8962 when
  // none can be).
  TRecord* GetFreeBuffer();
  // Writes the dirty buffers that are not pinned (with `pinnedToo` every one: a flush point),
  // neighbouring records in one write each.
  bool WriteDirtyBuffers(bool pinnedToo = false);
  // Write-behind of an exclusive table: `image` becomes the content of record `recordNumber`
  // (REQUIRES: 1 .. NextRecordNumber - 1), held in a dirty buffer until WriteDirtyBuffers.
  void StoreRecord(int32_t recordNumber, const uint8_t* image);

  // A record written through with `image` (plain, not enciphered): its buffer takes the image,
  // and a record not cached gets a buffer when one is free without writing anything, so that
  // reading it back needs no read. A pinned or dirty buffer of another record is never taken.
  void KeepWritten(int32_t recordNumber, const uint8_t* image);

  // For the journal of an exclusive table: fills `buffer` with the file's `count` bytes at
  // `offset` when they are whole records whose buffers know them in the file's write epoch
  // `epoch`; false when any is not known.
  bool KnownFileBytes(int64_t offset, uint8_t* buffer, int32_t count, uint64_t epoch) const;
  // The buffer holding `recordNumber`, or null when it is not cached.
  TRecord* CachedRecord(int32_t recordNumber) { return Cached(recordNumber); }
  // Frees the buffer of `recordNumber` (dirty or not); false when it is the current record's,
  // which stays.
  bool ForgetRecord(int32_t recordNumber);

  void PinRecord(TRecord* record);  // 8962 above kMaxPins
  void ClearAllPins();
  void DropAllBuffers();
  void FreeAllBuffers();
  void TrimToCapacity();

  // The current record's buffer stays pinned while it is current.
  TRecord* CurrentRecord() const { return current_; }
  // Makes an already pinned buffer current and unpins the one before.
  void SetCurrentRecord(TRecord* record);
  void PinCurrentRecord();

 private:
  using TBufferList = std::list<std::unique_ptr<TRecord>>;

  TRecord* Cached(int32_t recordNumber);
  void MoveToFront(TRecord* record);
  TRecord* NewBuffer();
  TRecord* FindRecyclable();
  void Number(TRecord* record, int32_t recordNumber);
  int32_t ReadAheadCount(int32_t recordNumber, TReadDirection direction, TIndexReadAhead* indexOrder);
  [[noreturn]] void RaiseCorrupt() const;

  TRecordStore& store_;
  uint32_t capacity_ = 0;
  int32_t maxReadAhead_ = 1;
  size_t imageSize_ = 0;
  TBufferList buffers_;
  std::unordered_map<int32_t, TBufferList::iterator> byNumber_;
  TRecord* current_ = nullptr;
  std::vector<uint8_t> readBuffer_;
  std::vector<uint8_t> writeBuffer_;
};

}  // namespace tarn
