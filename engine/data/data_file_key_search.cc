// Key searches and key ranges of TDataFile on the selected index: the search of a record by
// the values of its leading index fields (locate and lookup), and the range of keys that a
// master link sets on a detail table.
#include <algorithm>
#include <array>
#include <vector>

#include "engine/data/data_file.h"
#include "engine/index/index_cursor.h"

namespace tarn {

namespace {

// The bytes of a key that `fieldCount` whole fields of the index fill, plus the presence byte
// and the characters of a partially given string field after them.
int SignificantKeyLength(const TKeyLayout& keys, int fieldCount, int partialLength) {
  const std::vector<TKeyField>& fields = keys.Fields();
  const int whole = std::clamp(fieldCount, 0, static_cast<int>(fields.size()));
  int length = partialLength > 0 ? partialLength + 1 : 0;
  for (int i = 0; i < whole; ++i) length += fields[static_cast<size_t>(i)].PhysicalSize + 1;
  return std::min(length, keys.Length());
}

bool UniqueIndex(const TIndexFile& index) {
  return index.CurrentIndex() == kPrimaryIndex || index.CurrentKeys().Descriptor().Unique != 0;
}

// A non-unique secondary key ends in a record ID that a search never knows.
bool NonUniqueSecondary(const TIndexFile& index) { return !UniqueIndex(index); }

bool AllZero(const std::vector<uint8_t>& key) {
  return std::all_of(key.begin(), key.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

// The key is built before the search: `record` and `dest` may be one buffer.
bool TDataFile::FindRecordByKey(const uint8_t* record, int partialLength, bool nearest,
                                int fieldCount, uint8_t* dest) {
  if (!TableOpen()) RaiseError(errNotInitialized);
  if (NaturalOrder()) return false;
  const TKeyLayout& keys = indexFile_->CurrentKeys();
  const int indexFields = keys.Descriptor().FieldCount;
  std::array<uint8_t, kKeyBufferSize> built{};
  indexFile_->BuildKey(record, built.data());
  const bool wholeKey = (fieldCount < 1 || fieldCount >= indexFields) && UniqueIndex(*indexFile_) &&
                        (fieldCount > 0 || partialLength == 0);
  int significant = keys.Length();
  if (!wholeKey) {
    int whole = fieldCount;
    if (NonUniqueSecondary(*indexFile_) && fieldCount == 0 && partialLength == 0) {
      whole = indexFields;
    }
    significant = SignificantKeyLength(keys, whole, partialLength);
  }

  bool found = false;
  RunRead([&] {
    std::array<uint8_t, kKeyBufferSize> key = built;
    if (wholeKey) {
      found = cursor_->FindKey(key.data(), nearest, false);
    } else {
      found = cursor_->FindPartialKey(key.data(), significant);
    }
    if (cursor_->Eof() && cursor_->GetRecordCount() > 0) cursor_->Last();
    LoadCurrent(TReadDirection::kForward, false);
  });
  if (dest != nullptr) ReadCurrent(dest, false);
  return found;
}

void TDataFile::SetKeyRange(const uint8_t* low, int lowFieldCount, const uint8_t* high,
                            int highFieldCount) {
  if (!TableOpen()) RaiseError(errNotInitialized);
  if (NaturalOrder()) return;
  const TKeyLayout& keys = indexFile_->CurrentKeys();
  const int indexFields = keys.Descriptor().FieldCount;
  // A bound given by fewer fields than the index has (or on a non-unique secondary index,
  // whose keys end in the record ID) covers every key that begins with its fields.
  auto significant = [&](int fieldCount) {
    const bool partial = (fieldCount >= 1 && fieldCount <= indexFields - 1) ||
                         NonUniqueSecondary(*indexFile_);
    if (!partial) return keys.Length();
    int whole = fieldCount;
    if (NonUniqueSecondary(*indexFile_) && fieldCount == 0) whole = indexFields;
    return SignificantKeyLength(keys, whole, 0);
  };
  // An absent bound leaves that side of the range open.
  std::array<uint8_t, kKeyBufferSize> lowKey{};
  std::array<uint8_t, kKeyBufferSize> highKey{};
  if (low != nullptr) std::copy_n(low, keys.Length(), lowKey.begin());
  if (high != nullptr) std::copy_n(high, keys.Length(), highKey.begin());
  cursor_->PadKeyLow(lowKey.data(), low != nullptr ? significant(lowFieldCount) : 0);
  cursor_->PadKeyHigh(highKey.data(), high != nullptr ? significant(highFieldCount) : 0);

  bool applied = false;
  TSavedPosition position;
  RunRead([&] {
    if (!applied) {
      position = SavePosition();
      cursor_->SetRangeStart(lowKey.data());
      cursor_->SetRangeEnd(highKey.data());
      cursor_->ApplyRange();
      applied = true;
    }
    ReturnToPosition(position);
  });
}

void TDataFile::ClearKeyRange() {
  if (!TableOpen()) RaiseError(errNotInitialized);
  if (NaturalOrder()) return;
  bool cancelled = false;
  TSavedPosition position;
  RunRead([&] {
    if (!cancelled) {
      position = SavePosition();
      cursor_->CancelRange();
      cancelled = true;
    }
    ReturnToPosition(position);
  });
}

// Each change of the filter list gives a new view; the cursor stays on its record when that is
// still visible, else moves to its successor in the new view. The new view is made from the
// table as it is now: without strict change detection the records and pages in the caches may
// be older than another user's change, so the check comes first here as well.
uint16_t TDataFile::ChangeViewFilter(TIndexFilter* filter, TFilterChange change) {
  if (!TableOpen()) RaiseError(errNotInitialized);
  uint16_t result = 0;
  bool changed = false;
  TSavedPosition position;
  RunRead([&] {
    if (!changed) {
      if (!strictChangeDetection_) BeginRead();
      position = SavePosition();
      changed = true;
      switch (change) {
        case TFilterChange::kActivate:
          result = cursor_->ActivateFilter(filter);
          if (result != 0) break;
          if (filter != nullptr) {
            result = cursor_->RefreshFilter(filter);
          } else {
            cursor_->EvaluateFilters();
          }
          break;
        case TFilterChange::kDeactivate:
          result = cursor_->DeactivateFilter(filter);
          break;
        case TFilterChange::kRemove:
          result = cursor_->RemoveFilter(filter);
          break;
      }
    }
    if (result != 0) return;
    cursor_->CombineBitmaps();
    if (AllZero(position.Key)) {
      if (position.Eof && !position.Bof) {
        StandAfterLast();
      } else {
        StandBeforeFirst();
      }
    } else {
      GotoPositionKey(position.Key.data(), true);
    }
  });
  return result;
}

}  // namespace tarn
