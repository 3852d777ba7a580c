// TDataFile: bulk loads on an exclusive table. The keys of the secondary indexes that admit
// duplicates (their keys end in the record's ID, so no two are equal) wait in memory and go
// into their trees in key order, so that the pages on the way are met one after the other
// instead of at random; an index that holds no key yet is built bottom-up from them.
#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

#include "engine/base/byte_order.h"
#include "engine/data/data_file.h"
#include "engine/index/index_cursor.h"

namespace tarn {

namespace {

// The places of the `count` entries (a key, then 4 bytes) in ascending key order. Keys that
// compare as plain bytes are sorted by their first 8 bytes first, as one number, and only
// equal ones by the whole key.
std::vector<uint32_t> SortedOrder(const uint8_t* entries, size_t count, size_t entry,
                                  const TKeyLayout& layout) {
  std::vector<uint32_t> order(count);
  if (!layout.PlainBytes()) {
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return layout.Compare(entries + a * entry, entries + b * entry) < 0;
    });
    return order;
  }
  const size_t length = static_cast<size_t>(layout.Length());
  std::vector<std::pair<uint64_t, uint32_t>> prefixed(count);
  for (size_t n = 0; n < count; ++n) {
    const uint8_t* key = entries + n * entry;
    uint64_t prefix = 0;
    for (size_t i = 0; i < 8; ++i) prefix = (prefix << 8) | (i < length ? key[i] : 0);
    prefixed[n] = {layout.Descending() ? ~prefix : prefix, static_cast<uint32_t>(n)};
  }
  std::sort(prefixed.begin(), prefixed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return layout.Compare(entries + a.second * entry, entries + b.second * entry) < 0;
  });
  for (size_t n = 0; n < count; ++n) order[n] = prefixed[n].second;
  return order;
}

}  // namespace

void TDataFile::BeginBulkLoad() {
  StartChange();
  if (!Exclusive()) RaiseError(errNeedExclusive);
  bulkLoad_ = true;
  bulkLastRecord_ = 0;
}

void TDataFile::EndBulkLoad() {
  if (!bulkLoad_) return;
  FlushBuffers();
  bulkLoad_ = false;
  const int32_t last = bulkLastRecord_;
  bulkLastRecord_ = 0;
  if (last == 0 || last > SlotCount()) return;
  TSyncRecord record;
  record.RecordNumber = last;
  record.Image = ReadRecord(last);
  RunRead([&] { SyncCursor(record); });
}

// A copied record keeps its ID, which another record may share: its keys go in at once, where
// a clash is refused with the record.
bool TDataFile::DefersKeysOf(int slot) const {
  return bulkLoad_ && !copyMode_ && slot > kPrimaryIndex && slot <= kMaxSecondaryIndexes &&
         indexFile_->GetIndexUnique(slot) == 0;
}

// Runs inside a change (an append's flush point, or before another operation); a failure is
// a failure of the flush point, which then rolls back.
void TDataFile::InsertDeferredKeys() {
  const int previousIndex = indexFile_->CurrentIndex();
  bool kept = false;
  for (size_t slot = 0; slot < deferredKeys_.size(); ++slot)
    kept = kept || !deferredKeys_[slot].empty() || !keyRuns_[slot].Empty();
  if (!kept) return;
  try {
    InsertDeferredKeysOf(previousIndex);
    // The trees' pages are in the caches only (after a flush point that only wrote, too): the
    // next change must not take the files for up to date.
    changesSinceFlush_ = std::max(changesSinceFlush_, 1);
  } catch (...) {
    // The trees hold part of the keys: back to the last flush point, as any failed change.
    indexFile_->SelectIndex(previousIndex);
    BackToLastFlushPoint();
    throw;
  }
}

void TDataFile::InsertDeferredKeysOf(int previousIndex) {
  for (int slot = 1; slot <= kMaxSecondaryIndexes; ++slot) {
    std::vector<uint8_t>& waiting = deferredKeys_[static_cast<size_t>(slot)];
    TSortedKeyRuns& runs = keyRuns_[static_cast<size_t>(slot)];
    if (waiting.empty() && runs.Empty()) continue;
    std::vector<uint8_t> keys;
    keys.swap(waiting);
    indexFile_->SelectIndex(slot);
    const size_t length = static_cast<size_t>(indexFile_->CurrentKeys().Length());
    const size_t entry = length + 4;
    const TKeyLayout& layout = indexFile_->CurrentKeys();
    const std::vector<uint32_t> order = SortedOrder(keys.data(), keys.size() / entry, entry, layout);
    if (indexFile_->RootOf(slot) == 0) {
      TKeyMerge merge(runs, FileName(), keys.data(), order, entry,
                      [&](const uint8_t* a, const uint8_t* b) { return layout.Compare(a, b); });
      indexFile_->BuildFromSortedKeys(merge.Count(), [&](size_t, int32_t& recordNumber) {
        const uint8_t* key = merge.Next();
        recordNumber = GetI32(key + length);
        return key;
      });
      runs.Clear();
      continue;
    }
    // Runs are only written for an index that holds no key, and only its build ends them.
    if (!runs.Empty()) RaiseError(errHeaderCorrupt);
    for (uint32_t n : order) {
      const uint8_t* key = keys.data() + n * entry;
      indexFile_->InsertKey(key, GetI32(key + length));
    }
  }
  indexFile_->SelectIndex(previousIndex);
}

bool TDataFile::HoldsKeysForBuild() const {
  if (!bulkLoad_ || journal_.JournalBytes() >= flushJournalBytes_) return false;
  size_t bytes = 0;
  bool forBuild = false;
  for (int slot = 1; slot <= kMaxSecondaryIndexes; ++slot) {
    const std::vector<uint8_t>& waiting = deferredKeys_[static_cast<size_t>(slot)];
    bytes += waiting.size();
    const bool kept = !waiting.empty() || !keyRuns_[static_cast<size_t>(slot)].Empty();
    forBuild = forBuild || (kept && indexFile_->RootOf(slot) == 0);
  }
  return forBuild && bytes < kBulkKeyBudgetBytes;
}

// A flush point of a load that keeps keys for a build: the caches' dirty records, pages and
// blocks go to the files under the open change's journal (the bytes past the files' lengths at
// its start need none), as at any flush point, and the change stays open.
void TDataFile::WriteBulkLoadBuffers() {
  try {
    WriteKeyRuns();
    WriteExclusiveBuffers();
  } catch (...) {
    BackToLastFlushPoint();
    throw;
  }
  changesSinceFlush_ = 0;
}

// Past the memory for kept keys, those of the indexes that hold no key yet go to their runs,
// each slot's as one sorted run.
void TDataFile::WriteKeyRuns() {
  if (InMemory()) return;
  size_t bytes = 0;
  for (const std::vector<uint8_t>& waiting : deferredKeys_) bytes += waiting.size();
  if (bytes < bulkKeyMemoryBytes_) return;
  const std::string& name = FileName();
  const std::string directory = name.substr(0, name.find_last_of('/') + 1);
  for (int slot = 1; slot <= kMaxSecondaryIndexes; ++slot) {
    std::vector<uint8_t>& waiting = deferredKeys_[static_cast<size_t>(slot)];
    if (waiting.empty() || indexFile_->RootOf(slot) != 0) continue;
    const TKeyLayout layout = indexFile_->KeysOf(slot);
    const size_t entry = static_cast<size_t>(layout.Length()) + 4;
    const std::vector<uint32_t> order = SortedOrder(waiting.data(), waiting.size() / entry, entry, layout);
    keyRuns_[static_cast<size_t>(slot)].AddRun(directory, name, waiting.data(), order, entry);
    waiting.clear();
  }
}

void TDataFile::ForgetDeferredKeys() noexcept {
  for (std::vector<uint8_t>& waiting : deferredKeys_) waiting.clear();
  for (TSortedKeyRuns& runs : keyRuns_) runs.Clear();
}

}  // namespace tarn
