// TIndexCursor: the table's cursor over its index file: the current record in the order of the
// current index, or in natural order (record-number order), with a range on the current index,
// the record bitmaps of bitmap mode and the filter list.
//
// Positions in index order are ordinals (1 = first key of the whole index) computed from the
// subtree counts of the inner pages, so a position, a jump to a position and the record count
// of a range cost one descent each, never a walk over leaves. The data file moves the cursor
// and then reads the record that GetCurrentRecordNo names.
//
// Every operation that reads pages restarts from its beginning when a page read reports that
// another user changed the files (the data file has then dropped the caches and reread the
// headers); the current leaf is gone at that point, so a movement ends not positioned and the
// data file finds its record again by key.
//
// Invariants:
//  1. Not positioned: no current leaf, sequence number 0, natural record number 0, BOF and EOF
//     set. Positioned in index order: leaf_ is a pinned leaf of index leafIndex_, 1 <=
//     position_ <= its count, and sequence_ is that entry's ordinal in the whole index.
//  2. Positioned in natural order: natural_ is a record number whose view bit was set when the
//     cursor moved there, sequence_ its ordinal among the visible records.
//  3. The current leaf is let go before the page caches forget pages or pins (the index file's
//     page drop hook), so the cursor never holds a page that no longer exists.
//  4. Without a range: rangeFirst_ = 1 and rangeLast_ = the header's record count as of the
//     last CancelRange or ComputeRangeBounds.
//  5. Bitmap mode is on exactly when the order is natural or a filter is active; outside it the
//     view, range and live bitmaps are freed. filteredCount_ is the number of set view bits.
//  6. Every walk along leaves is bounded by the pages in the file and every descent by
//     kMaxTreeDepth; damaged files end in 8965.
//
// REQUIRES: the cursor is destroyed before its index file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/data/record_cache.h"
#include "engine/data/table_context.h"
#include "engine/index/index_file.h"
#include "engine/index/index_filter_list.h"
#include "engine/index/record_bitmap.h"

namespace tarn {

class TIndexCursor : public TIndexReadAhead {
 public:
  explicit TIndexCursor(TIndexFile& index);
  ~TIndexCursor() override;
  TIndexCursor(const TIndexCursor&) = delete;
  TIndexCursor& operator=(const TIndexCursor&) = delete;

  // The data file's record images, for callback filters and for the record statuses of a table
  // without primary index. Returns false when another user changed the files meanwhile.
  void SetRecordReader(TRecordImageReader read) { read_ = std::move(read); }

  // After the index file was opened: state reset, natural order's bitmaps built, first record.
  void Open();
  // Before the index file closes: filters, bitmaps and range keys freed, not positioned.
  void Close();

  // --- movement ---------------------------------------------------------------------------
  void First();
  void Last();
  void MoveBy(int32_t count);
  // `key` is a full key of the current index (L bytes). Found only for an equal visible key.
  bool FindKey(const uint8_t* key, bool nearest, bool keepFlags);
  // The data file's search by the first `significant` bytes of `key` (a kKeyBufferSize buffer,
  // padded in place); at EOF the cursor moves to the last record.
  bool FindPartialKey(uint8_t* key, int significant);
  void GotoSequenceNo(int32_t number);
  void GotoNaturalSequenceNo(int32_t recordNumber);
  void SyncNaturalPosition();
  void ClearPosition();

  // --- where the cursor stands -------------------------------------------------------------
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  int32_t GetRecordCount() const;
  int32_t GetSequenceNo() const;
  // The current entry's key (L bytes), or null in natural order or without a current leaf.
  const uint8_t* GetCurrentKey() const;
  int32_t GetCurrentRecordNo() const;
  int32_t CountContiguousRecords(int32_t max, bool forward);
  int32_t CountContiguousRecords(TReadDirection direction, int32_t limit) override {
    return CountContiguousRecords(limit, direction == TReadDirection::kForward);
  }

  // --- ranges -------------------------------------------------------------------------------
  void SetRangeStart(const uint8_t* key);
  void SetRangeEnd(const uint8_t* key);
  // Pads a key whose first `significant` bytes are given so that every key beginning with them
  // lies at or after it (low) or at or before it (high) in index order.
  void PadKeyLow(uint8_t* key, int significant) const;
  void PadKeyHigh(uint8_t* key, int significant) const;
  void ApplyRange();
  void CancelRange();
  void ComputeRangeBounds();
  bool RangeActive() const { return rangeActive_; }
  int32_t RangeFirst() const { return rangeFirst_; }
  int32_t RangeLast() const { return rangeLast_; }
  int32_t CountKeysBetween(const uint8_t* low, const uint8_t* high);
  // `bitmap` resized to the data file's records and cleared, then the bits of the records
  // whose keys lie in [low, high] set.
  void SetBitsBetween(const uint8_t* low, const uint8_t* high, TRecordBitmap& bitmap);
  // The same for the records whose keys lie below low or above high: the complement of
  // SetBitsBetween among the keys, for a range that holds most of them.
  void SetBitsOutside(const uint8_t* low, const uint8_t* high, TRecordBitmap& bitmap);

  // --- bitmaps and filters --------------------------------------------------------------
  bool BitmapMode() const;
  void EvaluateFilters();
  void CombineBitmaps();
  void RecordWritten(int32_t recordNumber, const uint8_t* record);
  void RecordDeleted(int32_t recordNumber);
  const TRecordBitmap& ViewBitmap() const { return view_; }

  // Filters: AddFilter raises 9482 for a 129th; the others give 10050 for a filter that is not
  // in the list. A null filter means all of them.
  TIndexFilter& AddFilter(TFilterCallback callback);
  TIndexFilter& AddFilter(std::unique_ptr<TIndexFilter> filter);
  uint16_t RemoveFilter(TIndexFilter* filter);
  uint16_t ActivateFilter(TIndexFilter* filter);
  uint16_t DeactivateFilter(TIndexFilter* filter);
  uint16_t RefreshFilter(TIndexFilter* filter);
  const TFilterList& Filters() const { return filters_; }

 private:
  // A place in the leaves: a pinned leaf, a 1-based position and its ordinal in the index.
  struct TSpot {
    TPageRef Leaf;
    int Position = 0;
    int64_t Ordinal = 0;
    explicit operator bool() const { return static_cast<bool>(Leaf); }
  };
  enum class TLeafSearch { kLowerBound, kUpperBound, kNearest, kBefore };
  using TKeyBuffer = std::array<uint8_t, kKeyBufferSize>;

  // A page read that found another user's change unwinds the running operation to its
  // restart loop; the pins it held are released on the way.
  struct TRestart {};
  static constexpr int kMaxRestarts = 64;
  template <typename F>
  auto Restartable(F&& body) -> decltype(body());
  [[noreturn]] void RaiseCorrupt() const;
  TPageRef Fetch(int32_t offset);
  // REQUIRES: index order.
  int32_t Root() const { return index_.RootOf(index_.CurrentIndex()); }
  int Compare(const uint8_t* a, const uint8_t* b) const {
    return index_.CurrentKeys().Compare(a, b);
  }
  const uint8_t* KeyAt(const TSpot& spot) const { return spot.Leaf->Key(spot.Position); }
  int32_t RecordAt(const TSpot& spot) const { return spot.Leaf->Entry(spot.Position).Value; }
  bool Visible(const TSpot& spot) const { return view_.Test(RecordAt(spot)); }
  int32_t LastRecordNumber() const;

  // Descents from the root (an empty spot when the index has no root).
  TSpot DescendFirst();
  TSpot DescendLast();
  TSpot DescendByKey(const uint8_t* key, TLeafSearch search, bool* equal = nullptr);
  TSpot DescendToOrdinal(int64_t ordinal);
  bool StepForward(TSpot& spot);
  bool StepBackward(TSpot& spot);
  bool SkipForwardToVisible(TSpot& spot);
  bool SkipBackwardToVisible(TSpot& spot);
  bool FitIntoRange(TSpot& spot);
  TSpot CurrentSpot();
  void MakeCurrent(TSpot& spot);
  void LetGoOfLeaf();

  void ResetState();
  void EndOfIndex(bool last);
  void FirstInIndex() { EndOfIndex(false); }
  void LastInIndex() { EndOfIndex(true); }
  void MoveInIndex(int32_t count);
  void MoveInBitmap(TSpot& spot, int32_t count);
  void MoveInRange(TSpot& spot, int32_t count);
  bool FindInIndex(const uint8_t* key, bool nearest);
  bool FindInBitmap(const uint8_t* key, bool nearest);
  void MoveNatural(int32_t count);
  void GotoNaturalOrdinal(int32_t number);
  void GotoIndexOrdinal(int32_t number);
  void RestoreFlags(bool bofBefore, bool eofBefore);

  int64_t FirstOrdinalFrom(const uint8_t* low);
  int64_t LastOrdinalUpTo(const uint8_t* high);
  void MarkKeys(const uint8_t* low, const uint8_t* high, TRecordBitmap& bitmap);
  void MarkKeysOutside(const uint8_t* low, const uint8_t* high, TRecordBitmap& bitmap);
  void BuildRangeBitmap();
  void BuildLiveBitmap();
  void BuildLiveBitmapFromStatuses();
  void EvaluateAllFilters();
  TRecordBitmap BaseBitmap() const;
  void EnsureBaseBitmaps();
  void FollowBitmapMode();

  TIndexFile& index_;
  TRecordImageReader read_;
  int32_t hopsLeft_ = 0;  // leaf hops the running operation may still make
  int restartDepth_ = 0;  // restart loops entered and not yet left

  TPageRef leaf_;
  int position_ = 0;
  int leafIndex_ = -1;
  int32_t sequence_ = 0;
  int32_t natural_ = 0;
  bool bof_ = true;
  bool eof_ = true;

  bool rangeActive_ = false;
  TKeyBuffer lowKey_{};
  TKeyBuffer highKey_{};
  int32_t rangeFirst_ = 1;
  int32_t rangeLast_ = 0;

  TRecordBitmap view_;
  TRecordBitmap range_;
  TRecordBitmap live_;
  int32_t filteredCount_ = 0;
  TFilterList filters_;
  bool evaluatingFilters_ = false;
  bool computingBounds_ = false;
};

// An operation called inside another one (a filter's key range while the filters are
// evaluated) lets the restart reach the outer loop: what the outer one computed so far is as
// stale as its own pages.
template <typename F>
auto TIndexCursor::Restartable(F&& body) -> decltype(body()) {
  // One operation passes each leaf at most twice (forward, then back).
  const int32_t hops = 2 * (index_.EndOffset() / kIndexPageSize) + 4;
  if (restartDepth_ > 0) {
    hopsLeft_ = hops;
    return body();
  }
  struct TDepth {
    int& depth;
    explicit TDepth(int& d) : depth(d) { ++depth; }
    ~TDepth() { --depth; }
  } entered(restartDepth_);
  for (int attempt = 0; attempt < kMaxRestarts; ++attempt) {
    hopsLeft_ = hops;
    try {
      return body();
    } catch (const TRestart&) {
    }
  }
  RaiseCorrupt();
}

}  // namespace tarn
