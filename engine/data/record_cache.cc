/*
 * Caches record images between a TRecordStore and its users. The list buffers_ is ordered by use,
 * most recent first, and byNumber_ maps a record number to its place in that list; the two must
 * change together. GetRecordBuffer finds, reads or appends a record and returns it pinned, and
 * pinned, dirty or batch-marked buffers are not recycled. Changed images stay in memory until
 * WriteDirtyBuffers writes them in one batch. Setup has to run before the first fetch, since it
 * derives the image size, the capacity and the read-ahead limit.
 */
#include "engine/data/record_cache.h"

#include <algorithm>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/scrambler.h"
#include "engine/data/data_file_format.h"

namespace tarn {

namespace {

constexpr int32_t kMaxRecordNumber = 100000000;
constexpr int64_t kMaxRecordBytes = 2000000000;

// A status of 0 marks an active record. Its link field holds its own record number, which Clear,
// Load and SetNumber maintain; for other states the link is left as found.
bool IsActive(const std::vector<uint8_t>& image) { return image[kRecordStatusOffset] == 0; }

}  // namespace

// RecordNumber and Pins are not reset here, and the link is filled from RecordNumber, so a caller
// retiring a buffer sets the number to 0 first.
void TRecord::Clear() {
  std::fill(Image.begin(), Image.end(), 0);
  PutI32(Image.data() + kRecordLinkOffset, RecordNumber);
  Dirty = false;
  FileEpoch = 0;
}

void TRecord::Load(const uint8_t* fileBytes, uint16_t recordSize, bool encrypted) {
  // Zero means that no file bytes are known. Load invalidates the kept copy, so KeepFileBytes has
  // to be called after it, not before.
  FileEpoch = 0;
  std::memcpy(Image.data(), fileBytes, recordSize);
  // Must come before the status test below, which needs the readable byte.
  if (encrypted) Scramble(Image.data(), recordSize, TableDataSeed());
  if (IsActive(Image)) PutI32(Image.data() + kRecordLinkOffset, RecordNumber);
  Dirty = false;
}

// Keeps the bytes exactly as they are on the file, still scrambled for an encrypted table, because
// KnownFileBytes hands them out in place of a file read.
void TRecord::KeepFileBytes(const uint8_t* fileBytes, uint16_t recordSize, uint64_t epoch) {
  FileBytes.assign(fileBytes, fileBytes + recordSize);
  FileEpoch = epoch;
}

void TRecord::Store(uint8_t* fileBytes, uint16_t recordSize, bool encrypted) {
  std::memcpy(fileBytes, Image.data(), recordSize);
  // Only the outgoing copy is scrambled; Image stays readable for its users.
  if (encrypted) Scramble(fileBytes, recordSize, TableDataSeed());
  Dirty = false;
}

void TRecord::SetNumber(int32_t number) {
  RecordNumber = number;
  if (IsActive(Image)) PutI32(Image.data() + kRecordLinkOffset, number);
}

TRecordCache::TRecordCache(TRecordStore& store) : store_(store) {}

// About 128 KB of images, and read-ahead of at most 32 KB. A read-ahead never needs more than
// half the buffers (large computed areas make the cache small), and always reads the record
// itself.
void TRecordCache::Setup() {
  // Existing images have the old size, so they all go. Pointers to records obtained earlier are
  // invalid afterwards.
  FreeAllBuffers();
  imageSize_ = static_cast<size_t>(store_.RecordSize()) + store_.ComputedAreaSize();
  // With 500-byte records and no computed area this gives 262 buffers and a read-ahead of 65. A
  // computed area of 30000 bytes makes the image 30500 bytes, leaving 4 buffers and a read-ahead
  // of 2.
  capacity_ = static_cast<uint32_t>(std::min<size_t>(131070 / imageSize_, 65535));
  int32_t bySize = 32767 / static_cast<int32_t>(store_.RecordSize());
  maxReadAhead_ = std::max(1, std::min(bySize, static_cast<int32_t>(capacity_ / 2)));
}

void TRecordCache::RaiseCorrupt() const {
  RaiseEngineError(errRecordBuffersCorrupt, store_.RecordFile().FileName());
}

TRecord* TRecordCache::Cached(int32_t recordNumber) {
  auto it = byNumber_.find(recordNumber);
  return it == byNumber_.end() ? nullptr : it->second->get();
}

// Splicing relinks the list node without moving the record, so the iterators in byNumber_ and
// pointers held by callers stay valid. The record must already have a number in the map.
void TRecordCache::MoveToFront(TRecord* record) {
  auto it = byNumber_.at(record->RecordNumber);
  buffers_.splice(buffers_.begin(), buffers_, it);
}

void TRecordCache::Number(TRecord* record, int32_t recordNumber) {
  // The buffer is at the front (GetFreeBuffer put it there) and free.
  record->SetNumber(recordNumber);
  // Maps whichever buffer is first in the list, so no other buffer may be moved to the front
  // between obtaining this one and numbering it.
  byNumber_[recordNumber] = buffers_.begin();
}

void TRecordCache::PinRecord(TRecord* record) {
  if (record->Pins >= TRecord::kMaxPins) RaiseCorrupt();
  ++record->Pins;
}

TRecord* TRecordCache::NewBuffer() {
  WithEngineMemory([&] { buffers_.push_front(std::make_unique<TRecord>(imageSize_)); });
  return buffers_.front().get();
}

// The least recently used clean, free buffer. A dirty one passed on the way waits for its
// write at the front, so that the searches after this one do not walk past it again: an
// exclusive table's changes keep up to a flush point's worth of dirty buffers.
TRecord* TRecordCache::FindRecyclable() {
  auto it = buffers_.end();
  // Counting the buffers ends the search after one round; dirty ones moved to the front would
  // otherwise be met again.
  for (size_t left = buffers_.size(); left > 0; --left) {
    --it;
    TRecord* record = it->get();
    if (record->Dirty && record->Pins == 0 && !record->BatchMark) {
      // The iterator steps back towards the end before the splice, so the next decrement lands on
      // the neighbour of the moved buffer. With A, B and dirty C the list becomes C, A, B and the
      // search goes on at B.
      auto dirty = it++;
      buffers_.splice(buffers_.begin(), buffers_, dirty);
      continue;
    }
    if (record->Dirty || record->Pins > 0 || record->BatchMark) continue;
    // The old number leaves the map before the buffer is reused; otherwise a lookup would return
    // another record's image.
    if (record->RecordNumber != 0) byNumber_.erase(record->RecordNumber);
    record->Pins = 0;
    record->RecordNumber = 0;
    record->Clear();
    buffers_.splice(buffers_.begin(), buffers_, it);
    return record;
  }
  return nullptr;
}

TRecord* TRecordCache::GetFreeBuffer() {
  // Grows up to the capacity first, then reuses a clean buffer, and only then writes dirty ones to
  // make some clean. It raises when nothing could be written or the second search still finds no
  // buffer.
  if (buffers_.size() < capacity_) return NewBuffer();
  if (TRecord* record = FindRecyclable()) return record;
  if (WriteDirtyBuffers())
    if (TRecord* record = FindRecyclable()) return record;
  RaiseCorrupt();
}

TRecordFetch TRecordCache::GetRecordBuffer(int32_t recordNumber, bool readAhead,
                                           TReadDirection direction, TIndexReadAhead* indexOrder) {
  TRecordFetch result;
  if (recordNumber == 0) return result;
  int32_t next = store_.NextRecordNumber();
  // The number equal to next is valid and means appending a record; anything beyond it would leave
  // a gap.
  if (recordNumber < 0 || recordNumber > next)
    RaiseEngineError(errRecordNotFound, store_.RecordFile().FileName());
  if (recordNumber == next) {
    // The highest number accepted is 99999999, or less when the byte limit is reached first:
    // records of 400 bytes stop after number 5000000.
    if (static_cast<int64_t>(recordNumber) + 1 > kMaxRecordNumber ||
        static_cast<int64_t>(recordNumber) * store_.RecordSize() > kMaxRecordBytes)
      RaiseEngineError(errFileFull, store_.RecordFile().FileName());
    TRecord* record = GetFreeBuffer();
    PinRecord(record);
    Number(record, recordNumber);
    // The slot is added only once a buffer is held, so a failure in GetFreeBuffer leaves the
    // table's record count as it was.
    store_.AddRecordSlot();
    result.Record = record;
    return result;
  }
  if (TRecord* record = Cached(recordNumber)) {
    PinRecord(record);
    MoveToFront(record);
    result.Record = record;
    return result;
  }
  // A cached record never gets this far. When Retry is set, no record is returned and nothing has
  // been pinned.
  if (!store_.StrictChangeDetection() && store_.BeginRead()) {
    result.Retry = true;
    return result;
  }
  int32_t count = readAhead ? ReadAheadCount(recordNumber, direction, indexOrder) : 1;
  TRecord* record = ReadRecords(recordNumber, count, direction);
  // ReadRecords returns null when the file ended before the wanted record.
  if (!record) RaiseCorrupt();
  PinRecord(record);
  result.Record = record;
  return result;
}

// Forward in record order up to the last slot; backward down to record 1 (a range starting
// below 1 would read the field descriptors as records).
int32_t TRecordCache::ReadAheadCount(int32_t recordNumber, TReadDirection direction,
                                     TIndexReadAhead* indexOrder) {
  int32_t count;
  if (indexOrder) {
    count = indexOrder->CountContiguousRecords(direction, maxReadAhead_);
  } else if (direction == TReadDirection::kForward) {
    // With next at 101 and record 98 wanted, at most 3 records remain: 98, 99 and 100.
    count = std::min(maxReadAhead_, store_.NextRecordNumber() - recordNumber);
  } else {
    count = std::min(maxReadAhead_, recordNumber);
  }
  int32_t room = direction == TReadDirection::kForward ? store_.NextRecordNumber() - recordNumber
                                                       : recordNumber;
  // The count from indexOrder is not bounded by the record slots, so it is clamped here too. A
  // count of 0 becomes 1, and the inner max keeps the upper bound from falling below the lower
  // one.
  return std::clamp(count, 1, std::max(1, room));
}

TRecord* TRecordCache::ReadRecords(int32_t recordNumber, int32_t count, TReadDirection direction) {
  const bool forward = direction == TReadDirection::kForward;
  // Backward, the wanted record is the last of the range: record 10 with a count of 4 reads 7 to
  // 10.
  const int32_t first = forward ? recordNumber : recordNumber - count + 1;
  // A range outside the record slots would read the header or descriptors as records.
  if (count < 1 || first < 1 || static_cast<int64_t>(first) + count > store_.NextRecordNumber())
    RaiseEngineError(errRecordNotFound, store_.RecordFile().FileName());
  const uint16_t recordSize = store_.RecordSize();
  std::vector<TRecord*> marked;
  // Marks the buffers already cached in this range so that GetFreeBuffer neither writes nor
  // recycles them below. Otherwise a dirty one could be written and dropped after the file was
  // read, then loaded again from the older bytes in readBuffer_.
  for (int32_t n = first; n < first + count; ++n) {
    if (TRecord* record = Cached(n)) {
      record->BatchMark = true;
      marked.push_back(record);
    }
  }
  // A destructor clears the marks, so they also go when a read or GetFreeBuffer raises; a mark
  // left behind would keep its buffer from being recycled or written.
  struct TClearMarks {
    std::vector<TRecord*>& marked;
    ~TClearMarks() {
      for (TRecord* record : marked) record->BatchMark = false;
    }
  } clearMarks{marked};

  size_t bytes = static_cast<size_t>(count) * recordSize;
  if (readBuffer_.size() < bytes) WithEngineMemory([&] { readBuffer_.resize(bytes); });
  TFileHandler& file = store_.RecordFile();
  // Records at the end of an exclusive table may so far live only in buffers.
  int32_t got = file.ReadMapped(store_.RecordFilePosition(first), readBuffer_.data(),
                            static_cast<int32_t>(bytes), file.Exclusive());
  // A record cut off by the end of the file is not loaded.
  int32_t whole = got / recordSize;
  const bool encrypted = store_.RecordsEncrypted();
  // Nobody else writes an exclusive table: the bytes just read are the file's until this
  // handler writes (the epoch moves on) or the record cache writes the record itself.
  const bool exclusive = file.Exclusive();
  const uint64_t epoch = file.WriteEpoch();
  // Farthest from recordNumber first, so that the buffers end up ordered by distance.
  for (int32_t k = 0; k < whole; ++k) {
    // Forward from 98 with 3 records this loads 100, 99, 98; backward from 10 with 4 it loads 7,
    // 8, 9, 10. Either way the wanted record ends at the front.
    int32_t index = forward ? whole - 1 - k : k;
    int32_t n = first + index;
    const uint8_t* bytesOfN = readBuffer_.data() + static_cast<size_t>(index) * recordSize;
    TRecord* record = Cached(n);
    if (record) {
      MoveToFront(record);
      // A pinned image may be in use and a dirty one is newer than the file, so neither is
      // overwritten.
      if (record->Pins == 0 && !record->Dirty) {
        record->Load(bytesOfN, recordSize, encrypted);
        if (exclusive) record->KeepFileBytes(bytesOfN, recordSize, epoch);
      }
    } else {
      record = GetFreeBuffer();
      Number(record, n);
      // Marked as well, so that a later turn of this loop cannot recycle a record that was just
      // loaded.
      record->BatchMark = true;
      marked.push_back(record);
      record->Load(bytesOfN, recordSize, encrypted);
      if (exclusive) record->KeepFileBytes(bytesOfN, recordSize, epoch);
    }
  }
  return Cached(recordNumber);
}

bool TRecordCache::WriteDirtyBuffers(bool pinnedToo) {
  std::vector<TRecord*> dirty;
  for (const auto& record : buffers_)
    if (record->Dirty && (pinnedToo || record->Pins == 0) && !record->BatchMark &&
        record->RecordNumber != 0)
      dirty.push_back(record.get());
  if (dirty.empty()) return false;
  // Sorting brings neighbouring record numbers together, so that they can leave as one run.
  std::sort(dirty.begin(), dirty.end(),
            [](const TRecord* a, const TRecord* b) { return a->RecordNumber < b->RecordNumber; });
  const uint16_t recordSize = store_.RecordSize();
  const bool encrypted = store_.RecordsEncrypted();
  const size_t bytes = dirty.size() * recordSize;
  // Sized for the whole batch up front, because the runs below hold spans into this buffer and a
  // later resize could leave them dangling.
  if (writeBuffer_.size() < bytes) WithEngineMemory([&] { writeBuffer_.resize(bytes); });
  // All runs go out in one batch, so that the journal saves their originals in one write.
  std::vector<TFileHandler::TWriteRun> runs;
  size_t runStart = 0;
  // Dirty records 4, 5, 6 and 9 make two runs, 4 to 6 and 9. Record i of the sorted list always
  // occupies slot i of writeBuffer_, which the loop after the write relies on.
  while (runStart < dirty.size()) {
    size_t runEnd = runStart + 1;
    while (runEnd < dirty.size() && dirty[runEnd]->RecordNumber == dirty[runEnd - 1]->RecordNumber + 1) ++runEnd;
    uint8_t* run = writeBuffer_.data() + runStart * recordSize;
    for (size_t i = runStart; i < runEnd; ++i) {
      dirty[i]->Store(run + (i - runStart) * recordSize, recordSize, encrypted);
      dirty[i]->Dirty = true;  // until the whole batch is on the file
    }
    runs.push_back({store_.RecordFilePosition(dirty[runStart]->RecordNumber),
                    {std::span<const uint8_t>(run, (runEnd - runStart) * recordSize)}});
    runStart = runEnd;
  }
  TFileHandler& file = store_.RecordFile();
  file.WriteRuns(runs);
  for (size_t i = 0; i < dirty.size(); ++i) {
    // Reached only when WriteRuns returned; if it raises, the whole batch stays dirty and can be
    // written again.
    dirty[i]->Dirty = false;
    // The epoch is taken after the write, so the kept bytes carry the value that is current once
    // they are on the file.
    if (file.Exclusive()) dirty[i]->KeepFileBytes(writeBuffer_.data() + i * recordSize, recordSize, file.WriteEpoch());
  }
  return true;
}

// Answers a file read from kept bytes, for whole records only. With 100-byte records starting at
// 1000, offset 1200 and count 300 mean records 3 to 5. One record missing or kept under another
// epoch makes the result false, and buffer may then already be partly filled.
bool TRecordCache::KnownFileBytes(int64_t offset, uint8_t* buffer, int32_t count,
                                  uint64_t epoch) const {
  const int64_t size = store_.RecordSize();
  const int64_t first = store_.RecordFilePosition(1);
  if (size <= 0 || count <= 0 || offset < first || (offset - first) % size != 0 || count % size != 0)
    return false;
  const auto firstNumber = static_cast<int32_t>((offset - first) / size + 1);
  for (int32_t k = 0; k < count / size; ++k) {
    auto it = byNumber_.find(firstNumber + k);
    if (it == byNumber_.end()) return false;
    const TRecord& record = **it->second;
    if (record.FileEpoch == 0 || record.FileEpoch != epoch || record.FileBytes.size() != static_cast<size_t>(size))
      return false;
    std::memcpy(buffer + k * size, record.FileBytes.data(), static_cast<size_t>(size));
  }
  return true;
}

// Replaces the stored part of the image and leaves the writing to WriteDirtyBuffers. FileBytes is
// kept, since the file still has the old content. The record is not pinned, and image must not
// point into a buffer that GetFreeBuffer could recycle before the copy.
void TRecordCache::StoreRecord(int32_t recordNumber, const uint8_t* image) {
  if (recordNumber < 1 || recordNumber >= store_.NextRecordNumber())
    RaiseEngineError(errRecordNotFound, store_.RecordFile().FileName());
  TRecord* record = Cached(recordNumber);
  if (record) {
    MoveToFront(record);
  } else {
    record = GetFreeBuffer();
    Number(record, recordNumber);
  }
  std::copy_n(image, store_.RecordSize(), record->Image.begin());
  record->Dirty = true;
}

void TRecordCache::KeepWritten(int32_t recordNumber, const uint8_t* image) {
  TRecord* record = Cached(recordNumber);
  if (record == nullptr) {
    if (recordNumber < 1 || recordNumber >= store_.NextRecordNumber()) return;
    // Does not go through GetFreeBuffer, so keeping a record here never causes a write; without a
    // clean buffer the image is simply not cached.
    record = buffers_.size() < capacity_ ? NewBuffer() : FindRecyclable();
    if (record == nullptr) return;
    Number(record, recordNumber);
  }
  // The image is taken as readable bytes, and the buffer ends up clean even if it was dirty
  // before.
  record->Load(image, store_.RecordSize(), false);
}

// Refuses the current record, because current_ would still point to it. For others, pins and
// unwritten changes are dropped, and the buffer stays in the list under number 0, ready for
// FindRecyclable.
bool TRecordCache::ForgetRecord(int32_t recordNumber) {
  TRecord* record = Cached(recordNumber);
  if (record == nullptr) return true;
  if (record == current_) return false;
  byNumber_.erase(recordNumber);
  record->Pins = 0;
  record->RecordNumber = 0;
  record->BatchMark = false;
  record->Clear();
  return true;
}

void TRecordCache::ClearAllPins() {
  for (auto& record : buffers_) record->Pins = 0;
}

// Discards unwritten changes too, so a caller that needs them writes them first. The buffers
// themselves stay allocated for reuse, unlike in FreeAllBuffers.
void TRecordCache::DropAllBuffers() {
  current_ = nullptr;
  byNumber_.clear();
  for (auto& record : buffers_) {
    record->Pins = 0;
    record->RecordNumber = 0;
    record->BatchMark = false;
    record->Clear();
  }
}

void TRecordCache::FreeAllBuffers() {
  current_ = nullptr;
  byNumber_.clear();
  buffers_.clear();
}

void TRecordCache::TrimToCapacity() {
  // Drops the least recently used buffers first. Dirty, pinned and current ones are passed over,
  // so the list can remain above the capacity.
  for (auto it = buffers_.end(); buffers_.size() > capacity_ && it != buffers_.begin();) {
    --it;
    TRecord* record = it->get();
    if (record->Dirty || record->Pins > 0 || record == current_) continue;
    if (record->RecordNumber != 0) byNumber_.erase(record->RecordNumber);
    it = buffers_.erase(it);
  }
}

// The new buffer came pinned from GetRecordBuffer; the old current one gives up its pin (the
// same buffer fetched again so keeps exactly one).
void TRecordCache::SetCurrentRecord(TRecord* record) {
  // A null record is allowed and merely releases the current one.
  if (current_) current_->Unpin();
  current_ = record;
}

// This extra pin outlives a change of the current record, since SetCurrentRecord gives back just
// one; whoever asked for it has to release it.
void TRecordCache::PinCurrentRecord() {
  if (current_) PinRecord(current_);
}

}  // namespace tarn
