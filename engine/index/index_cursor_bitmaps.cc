// TIndexCursor: ranges and their ordinals, key counts, record bitmaps and filters.
#include <algorithm>
#include <cstring>

#include "engine/data/data_file_format.h"
#include "engine/data/table_context.h"
#include "engine/index/index_cursor.h"

namespace tarn {

namespace {

// Sets a flag for the life of a scope (the re-entrancy guards).
class TGuardFlag {
 public:
  explicit TGuardFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~TGuardFlag() { flag_ = false; }
  TGuardFlag(const TGuardFlag&) = delete;
  TGuardFlag& operator=(const TGuardFlag&) = delete;

 private:
  bool& flag_;
};

// Selects an index for a scope and the previous one again afterwards.
class TIndexSelection {
 public:
  TIndexSelection(TIndexFile& index, int number) : index_(index), previous_(index.CurrentIndex()) {
    index_.SelectIndex(number);
  }
  ~TIndexSelection() { index_.SelectIndex(previous_); }
  TIndexSelection(const TIndexSelection&) = delete;
  TIndexSelection& operator=(const TIndexSelection&) = delete;

 private:
  TIndexFile& index_;
  int previous_;
};

// "Sys Deleted" keys: the deleted flag, then the record ID.
constexpr uint8_t kLiveFlag = 0;
constexpr uint8_t kDeletedFlag = 1;

void SysDeletedBounds(uint8_t flag, uint8_t* low, uint8_t* high) {
  low[0] = high[0] = flag;
  std::memset(low + 1, 0x00, kSysDeletedKeyLength - 1);
  std::memset(high + 1, 0xFF, kSysDeletedKeyLength - 1);
}

}  // namespace

// --- ranges -----------------------------------------------------------------------------------

void TIndexCursor::SetRangeStart(const uint8_t* key) {
  if (index_.NaturalOrder()) return;
  lowKey_.fill(0);
  std::memcpy(lowKey_.data(), key, static_cast<size_t>(index_.CurrentKeys().Length()));
}

void TIndexCursor::SetRangeEnd(const uint8_t* key) {
  if (index_.NaturalOrder()) return;
  highKey_.fill(0);
  std::memcpy(highKey_.data(), key, static_cast<size_t>(index_.CurrentKeys().Length()));
}

void TIndexCursor::ApplyRange() {
  if (!index_.NaturalOrder()) rangeActive_ = true;
}

void TIndexCursor::CancelRange() {
  if (index_.NaturalOrder()) return;
  lowKey_.fill(0x00);
  highKey_.fill(0xFF);
  rangeFirst_ = 1;
  rangeLast_ = index_.GetRecordCount();
  rangeActive_ = false;
}

// The ordinal of the first key >= low, 0 when there is none.
int64_t TIndexCursor::FirstOrdinalFrom(const uint8_t* low) {
  TSpot spot = DescendByKey(low, TLeafSearch::kLowerBound);
  if (!spot) return 0;
  if (Compare(KeyAt(spot), low) >= 0) return spot.Ordinal;
  if (!StepForward(spot) || Compare(KeyAt(spot), low) < 0) return 0;
  return spot.Ordinal;
}

// The ordinal of the last key <= high, 0 when there is none.
int64_t TIndexCursor::LastOrdinalUpTo(const uint8_t* high) {
  TSpot spot = DescendByKey(high, TLeafSearch::kUpperBound);
  if (!spot) return 0;
  if (Compare(KeyAt(spot), high) <= 0) return spot.Ordinal;
  if (!StepBackward(spot) || Compare(KeyAt(spot), high) > 0) return 0;
  return spot.Ordinal;
}

void TIndexCursor::ComputeRangeBounds() {
  if (computingBounds_) return;
  TGuardFlag guard(computingBounds_);
  if (!rangeActive_ || index_.NaturalOrder()) {
    rangeFirst_ = 1;
    rangeLast_ = index_.GetRecordCount();
    return;
  }
  if (Compare(lowKey_.data(), highKey_.data()) > 0) {
    rangeFirst_ = rangeLast_ = 0;
    return;
  }
  Restartable([this] {
    rangeFirst_ = static_cast<int32_t>(FirstOrdinalFrom(lowKey_.data()));
    rangeLast_ = static_cast<int32_t>(LastOrdinalUpTo(highKey_.data()));
  });
}

int32_t TIndexCursor::CountKeysBetween(const uint8_t* low, const uint8_t* high) {
  if (index_.NaturalOrder() || Compare(low, high) > 0) return 0;
  return Restartable([&]() -> int32_t {
    int64_t first = FirstOrdinalFrom(low);
    int64_t last = LastOrdinalUpTo(high);
    if (first <= 0 || last <= 0) return 0;
    return static_cast<int32_t>(std::max<int64_t>(last - first + 1, 0));
  });
}

// --- marking keys in bitmaps ---------------------------------------------------------------

void TIndexCursor::MarkKeys(const uint8_t* low, const uint8_t* high, TRecordBitmap& bitmap) {
  bitmap.Resize(LastRecordNumber());
  bitmap.ClearAll();
  if (Compare(low, high) > 0 || Root() == 0) return;
  TSpot spot = DescendByKey(low, TLeafSearch::kLowerBound);
  if (!spot) return;
  if (Compare(KeyAt(spot), low) < 0 && (!StepForward(spot) || Compare(KeyAt(spot), low) < 0))
    return;
  do {
    if (Compare(KeyAt(spot), high) > 0) return;
    bitmap.Set(RecordAt(spot));
  } while (StepForward(spot));
}

// The keys below low and above high. The walks compare keys rather than stepping the bounds by
// one byte value, so a bound of all zero bytes (a blank string key) or a table's collation
// cannot put a key on the wrong side.
void TIndexCursor::MarkKeysOutside(const uint8_t* low, const uint8_t* high, TRecordBitmap& bitmap) {
  bitmap.Resize(LastRecordNumber());
  bitmap.ClearAll();
  if (Root() == 0) return;
  for (TSpot spot = DescendFirst(); spot && Compare(KeyAt(spot), low) < 0;) {
    bitmap.Set(RecordAt(spot));
    if (!StepForward(spot)) break;
  }
  TSpot spot = DescendByKey(high, TLeafSearch::kUpperBound);
  if (!spot) return;
  bool more = true;
  while (more && Compare(KeyAt(spot), high) <= 0) more = StepForward(spot);
  for (; more; more = StepForward(spot)) bitmap.Set(RecordAt(spot));
}

void TIndexCursor::SetBitsBetween(const uint8_t* low, const uint8_t* high, TRecordBitmap& bitmap) {
  if (index_.NaturalOrder()) {
    bitmap.Resize(LastRecordNumber());
    bitmap.ClearAll();
    return;
  }
  Restartable([&] { MarkKeys(low, high, bitmap); });
}

void TIndexCursor::SetBitsOutside(const uint8_t* low, const uint8_t* high, TRecordBitmap& bitmap) {
  if (index_.NaturalOrder()) {
    bitmap.Resize(LastRecordNumber());
    bitmap.ClearAll();
    return;
  }
  Restartable([&] { MarkKeysOutside(low, high, bitmap); });
}

// Walks whichever side of the range holds fewer keys.
void TIndexCursor::BuildRangeBitmap() {
  if (!rangeActive_ || index_.NaturalOrder()) {
    range_.Free();
    return;
  }
  const int32_t inside =
      rangeFirst_ > 0 && rangeLast_ > 0 ? std::max(rangeLast_ - rangeFirst_ + 1, 0) : 0;
  const int32_t all = index_.GetRecordCount();
  if (all - inside < inside) {
    MarkKeysOutside(lowKey_.data(), highKey_.data(), range_);
    range_.Invert();
  } else {
    MarkKeys(lowKey_.data(), highKey_.data(), range_);
  }
}

// Live record slots from "Sys Deleted", walking the live or the deleted keys, whichever are
// fewer. A table without primary index keeps no "Sys Deleted" keys: its record statuses tell.
void TIndexCursor::BuildLiveBitmap() {
  if (index_.GetNoPrimaryIndex()) {
    BuildLiveBitmapFromStatuses();
    return;
  }
  TIndexSelection sysDeleted(index_, kSysDeletedIndex);
  uint8_t low[kKeyBufferSize] = {};
  uint8_t high[kKeyBufferSize] = {};
  SysDeletedBounds(kDeletedFlag, low, high);
  int64_t first = FirstOrdinalFrom(low);
  int64_t last = LastOrdinalUpTo(high);
  const int64_t deleted = first > 0 && last > 0 ? std::max<int64_t>(last - first + 1, 0) : 0;
  if (index_.GetRecordCount() < deleted) {
    SysDeletedBounds(kLiveFlag, low, high);
    MarkKeys(low, high, live_);
  } else {
    MarkKeys(low, high, live_);
    live_.Invert();
  }
}

void TIndexCursor::BuildLiveBitmapFromStatuses() {
  live_.Resize(LastRecordNumber());
  live_.SetAll();
  if (!read_) return;
  std::vector<uint8_t> image;
  for (int32_t r = 1; r <= live_.RecordLimit(); ++r) {
    if (!read_(r, image)) throw TRestart{};
    if (image.size() > static_cast<size_t>(kRecordStatusOffset) && image[kRecordStatusOffset] != 0)
      live_.Reset(r);
  }
}

TRecordBitmap TIndexCursor::BaseBitmap() const {
  TRecordBitmap base = live_;
  if (rangeActive_ && !index_.NaturalOrder()) base.And(range_);
  return base;
}

void TIndexCursor::EvaluateAllFilters() {
  view_.Resize(LastRecordNumber());
  view_.ClearAll();
  if (view_.Empty()) {
    range_.Free();
    live_.Free();
    return;
  }
  BuildRangeBitmap();
  BuildLiveBitmap();
  const TRecordBitmap base = BaseBitmap();
  for (const auto& filter : filters_.Filters())
    if (filter->Active && filter->EvaluateFilter(base, read_)) throw TRestart{};
}

// Outside bitmap mode nothing keeps the bitmaps up to date: they are freed, and the next
// activation builds them afresh.
void TIndexCursor::EvaluateFilters() {
  if (evaluatingFilters_) return;
  if (!BitmapMode()) return FollowBitmapMode();
  TGuardFlag guard(evaluatingFilters_);
  Restartable([this] { EvaluateAllFilters(); });
}

void TIndexCursor::CombineBitmaps() {
  if (evaluatingFilters_ || computingBounds_ || !BitmapMode()) return;
  if (view_.Empty()) {
    filteredCount_ = 0;
    return;
  }
  TRecordBitmap view = BaseBitmap();
  view.Resize(view_.RecordLimit());
  for (const auto& filter : filters_.Filters())
    if (filter->Active) view.And(filter->Bitmap);
  view_ = std::move(view);
  filteredCount_ = view_.CountSet();
}

void TIndexCursor::RecordWritten(int32_t recordNumber, const uint8_t* record) {
  if (!BitmapMode()) return FollowBitmapMode();
  const int32_t last = LastRecordNumber();
  view_.Resize(last);
  if (view_.Empty()) {
    range_.Free();
    live_.Free();
    return;
  }
  if (rangeActive_ && !index_.NaturalOrder()) {
    uint8_t key[kKeyBufferSize] = {};
    index_.BuildKey(record, key);
    range_.Resize(last);
    if (Compare(lowKey_.data(), key) <= 0 && Compare(key, highKey_.data()) <= 0) {
      range_.Set(recordNumber);
    } else {
      range_.Reset(recordNumber);
    }
  }
  live_.Resize(last);
  live_.Set(recordNumber);
  for (const auto& filter : filters_.Filters()) {
    if (!filter->Active) continue;
    filter->Bitmap.Resize(last);
    filter->TestRecordForFilter(recordNumber, record);
  }
}

// The count follows the view only when the record was visible in it.
void TIndexCursor::RecordDeleted(int32_t recordNumber) {
  if (!BitmapMode()) return FollowBitmapMode();
  range_.Reset(recordNumber);
  live_.Reset(recordNumber);
  for (const auto& filter : filters_.Filters())
    if (filter->Active) filter->Bitmap.Reset(recordNumber);
  if (view_.Test(recordNumber)) {
    view_.Reset(recordNumber);
    --filteredCount_;
  }
}

// --- filters -----------------------------------------------------------------------------------

TIndexFilter& TIndexCursor::AddFilter(TFilterCallback callback) {
  return AddFilter(std::make_unique<TCallbackFilter>(std::move(callback)));
}

TIndexFilter& TIndexCursor::AddFilter(std::unique_ptr<TIndexFilter> filter) {
  TIndexFilter& added = filters_.Add(std::move(filter), index_.Table().TableFileName());
  FollowBitmapMode();
  return added;
}

uint16_t TIndexCursor::RemoveFilter(TIndexFilter* filter) {
  uint16_t result = filters_.Remove(filter);
  FollowBitmapMode();
  return result;
}

uint16_t TIndexCursor::ActivateFilter(TIndexFilter* filter) {
  uint16_t result = filters_.Activate(filter);
  FollowBitmapMode();
  return result;
}

uint16_t TIndexCursor::DeactivateFilter(TIndexFilter* filter) {
  uint16_t result = filters_.Deactivate(filter);
  FollowBitmapMode();
  return result;
}

void TIndexCursor::FollowBitmapMode() {
  if (BitmapMode()) return;
  view_.Free();
  range_.Free();
  live_.Free();
  filteredCount_ = 0;
}

// The base bitmaps exist only in bitmap mode; the first active filter brings it about, and
// its evaluation needs them.
void TIndexCursor::EnsureBaseBitmaps() {
  const int32_t last = LastRecordNumber();
  if (live_.RecordLimit() == last && !live_.Empty() &&
      (!rangeActive_ || range_.RecordLimit() == last))
    return;
  view_.Resize(last);
  if (view_.Empty()) return;
  BuildRangeBitmap();
  BuildLiveBitmap();
}

uint16_t TIndexCursor::RefreshFilter(TIndexFilter* filter) {
  if (!filters_.Contains(filter)) return errInvalidFilterHandle;
  if (!filter->Active || evaluatingFilters_) return 0;
  TGuardFlag guard(evaluatingFilters_);
  bool first = true;
  Restartable([&] {
    // Another user's change makes every bitmap stale: after a restart all are rebuilt.
    if (!first) {
      EvaluateAllFilters();
      return;
    }
    first = false;
    EnsureBaseBitmaps();
    if (filter->EvaluateFilter(BaseBitmap(), read_)) throw TRestart{};
  });
  return 0;
}

}  // namespace tarn
