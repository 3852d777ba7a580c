// TIndexCursor: descents, steps along the leaves, and the movements built on them.
#include "engine/index/index_cursor.h"

#include <algorithm>
#include <limits>

#include "engine/data/table_context.h"

namespace tarn {

namespace {

int32_t ClampOrdinal(int64_t ordinal) {
  return static_cast<int32_t>(std::clamp<int64_t>(ordinal, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

TIndexCursor::TIndexCursor(TIndexFile& index) : index_(index) {
  highKey_.fill(0xFF);
  index_.SetPageDropHook([this] { LetGoOfLeaf(); });
}

TIndexCursor::~TIndexCursor() {
  index_.SetPageDropHook(nullptr);
  leaf_.Release();
}

void TIndexCursor::LetGoOfLeaf() {
  leaf_.Release();
  leafIndex_ = -1;
}

void TIndexCursor::RaiseCorrupt() const {
  RaiseEngineError(errIndexBuffersCorrupt, index_.Table().TableFileName());
}

int32_t TIndexCursor::LastRecordNumber() const { return index_.Table().TableSlotCount(); }

TPageRef TIndexCursor::Fetch(int32_t offset) {
  TPageRef page = index_.GetPage(offset, false);
  if (!page) throw TRestart{};
  return page;
}

// Not positioned, no range, no bitmaps.
void TIndexCursor::ResetState() {
  ClearPosition();
  rangeActive_ = false;
  lowKey_.fill(0x00);
  highKey_.fill(0xFF);
  rangeFirst_ = 1;
  rangeLast_ = index_.GetRecordCount();
  view_.Free();
  range_.Free();
  live_.Free();
  filteredCount_ = 0;
}

void TIndexCursor::Open() {
  ResetState();
  if (index_.NaturalOrder()) {
    ComputeRangeBounds();
    EvaluateFilters();
    CombineBitmaps();
  }
  First();
}

void TIndexCursor::Close() {
  filters_.Remove(nullptr);
  ResetState();
}

// --- descents and steps ------------------------------------------------------------------

TIndexCursor::TSpot TIndexCursor::DescendFirst() { return DescendToOrdinal(1); }

TIndexCursor::TSpot TIndexCursor::DescendLast() {
  return DescendToOrdinal(std::numeric_limits<int64_t>::max());
}

// At each inner page the entry whose subtree holds `ordinal` (the last one when the counts
// run out before it); in the leaf the entry at that ordinal, or the nearest one.
TIndexCursor::TSpot TIndexCursor::DescendToOrdinal(int64_t ordinal) {
  TSpot spot;
  spot.Ordinal = 1;
  int32_t offset = Root();
  for (int depth = 0; offset != 0; ++depth) {
    if (depth >= kMaxTreeDepth) RaiseCorrupt();
    TPageRef page = Fetch(offset);
    const int count = page->Count();
    if (count == 0) RaiseCorrupt();
    if (page->IsLeaf()) {
      int64_t position = std::clamp<int64_t>(ordinal - spot.Ordinal + 1, 1, count);
      spot.Position = static_cast<int>(position);
      spot.Ordinal += position - 1;
      spot.Leaf = std::move(page);
      return spot;
    }
    int chosen = count;
    for (int i = 1; i < count; ++i) {
      int64_t below = std::max<int32_t>(page->SubtreeCount(i), 0);
      if (ordinal < spot.Ordinal + below) {
        chosen = i;
        break;
      }
      spot.Ordinal += below;
    }
    offset = page->Value(chosen);
    if (offset == 0) RaiseCorrupt();  // an inner entry always has a child
  }
  return spot;
}

// Inner pages: the last entry whose key is <= key (entry 1 when all are greater). Leaves: by
// `search`; `equal` tells whether the leaf holds the key itself.
TIndexCursor::TSpot TIndexCursor::DescendByKey(const uint8_t* key, TLeafSearch search,
                                               bool* equal) {
  const TKeyLayout& keys = index_.CurrentKeys();
  TSpot spot;
  spot.Ordinal = 1;
  int32_t offset = Root();
  for (int depth = 0; offset != 0; ++depth) {
    if (depth >= kMaxTreeDepth) RaiseCorrupt();
    TPageRef page = Fetch(offset);
    const int count = page->Count();
    if (count == 0) RaiseCorrupt();
    bool same = false;
    const int smaller = page->LowerBound(key, keys, same);
    const int notAbove = smaller + (same ? 1 : 0);  // entries whose key is <= key
    if (page->IsLeaf()) {
      int position = 0;
      switch (search) {
        case TLeafSearch::kLowerBound:
          position = smaller + 1;
          break;
        case TLeafSearch::kUpperBound:
          position = notAbove;
          break;
        case TLeafSearch::kNearest:
          position = smaller + 1;
          break;
        case TLeafSearch::kBefore:
          position = same ? smaller + 1 : smaller;
          break;
      }
      spot.Position = std::clamp(position, 1, count);
      spot.Ordinal += spot.Position - 1;
      if (equal != nullptr) *equal = same;
      spot.Leaf = std::move(page);
      return spot;
    }
    const int chosen = std::max(notAbove, 1);
    spot.Ordinal += page->CountBefore(chosen);
    offset = page->Value(chosen);
    if (offset == 0) RaiseCorrupt();  // an inner entry always has a child
  }
  return spot;
}

bool TIndexCursor::StepForward(TSpot& spot) {
  if (spot.Position < spot.Leaf->Count()) {
    ++spot.Position;
    ++spot.Ordinal;
    return true;
  }
  for (int32_t right = spot.Leaf->Right; right != 0;) {
    if (--hopsLeft_ < 0) RaiseCorrupt();
    TPageRef next = Fetch(right);
    if (!next->IsLeaf()) RaiseCorrupt();
    if (next->Count() > 0) {
      spot.Leaf = std::move(next);
      spot.Position = 1;
      ++spot.Ordinal;
      return true;
    }
    right = next->Right;
  }
  return false;
}

bool TIndexCursor::StepBackward(TSpot& spot) {
  if (spot.Position > 1) {
    --spot.Position;
    --spot.Ordinal;
    return true;
  }
  for (int32_t left = spot.Leaf->Left; left != 0;) {
    if (--hopsLeft_ < 0) RaiseCorrupt();
    TPageRef previous = Fetch(left);
    if (!previous->IsLeaf()) RaiseCorrupt();
    if (previous->Count() > 0) {
      spot.Position = previous->Count();
      spot.Leaf = std::move(previous);
      --spot.Ordinal;
      return true;
    }
    left = previous->Left;
  }
  return false;
}

bool TIndexCursor::SkipForwardToVisible(TSpot& spot) {
  while (!Visible(spot))
    if (!StepForward(spot)) return false;
  return true;
}

bool TIndexCursor::SkipBackwardToVisible(TSpot& spot) {
  while (!Visible(spot))
    if (!StepBackward(spot)) return false;
  return true;
}

// The entry a bound search reached, moved onto the neighbouring entry when it lies just
// outside the range; false when no key of the range is there.
bool TIndexCursor::FitIntoRange(TSpot& spot) {
  if (Compare(KeyAt(spot), lowKey_.data()) < 0) {
    if (!StepForward(spot)) return false;
    return Compare(KeyAt(spot), lowKey_.data()) >= 0 && Compare(KeyAt(spot), highKey_.data()) <= 0;
  }
  if (Compare(KeyAt(spot), highKey_.data()) <= 0) return true;
  if (!StepBackward(spot)) return false;
  return Compare(KeyAt(spot), highKey_.data()) <= 0 && Compare(KeyAt(spot), lowKey_.data()) >= 0;
}

// A second pin on the current leaf (a cache hit: the leaf is pinned); empty when there is no
// current leaf of the current index.
TIndexCursor::TSpot TIndexCursor::CurrentSpot() {
  TSpot spot;
  if (!leaf_ || leafIndex_ != index_.CurrentIndex() || leaf_->Count() == 0 || leaf_->Released)
    return spot;
  spot.Leaf = index_.PinAgain(*leaf_);
  spot.Position = std::clamp(position_, 1, spot.Leaf->Count());
  spot.Ordinal = sequence_;
  return spot;
}

void TIndexCursor::MakeCurrent(TSpot& spot) {
  leaf_ = std::move(spot.Leaf);
  leafIndex_ = index_.CurrentIndex();
  position_ = spot.Position;
  sequence_ = ClampOrdinal(spot.Ordinal);
}

// --- position -----------------------------------------------------------------------------

void TIndexCursor::ClearPosition() {
  LetGoOfLeaf();
  position_ = 0;
  sequence_ = 0;
  natural_ = 0;
  bof_ = eof_ = true;
}

bool TIndexCursor::BitmapMode() const { return index_.NaturalOrder() || filters_.AnyActive(); }

int32_t TIndexCursor::GetRecordCount() const {
  if (BitmapMode()) return filteredCount_;  // natural order is always in bitmap mode
  if (rangeFirst_ <= 0 || rangeLast_ <= 0) return 0;
  return std::max(rangeLast_ - rangeFirst_ + 1, 0);
}

int32_t TIndexCursor::GetSequenceNo() const {
  if (index_.NaturalOrder()) return sequence_;
  if (sequence_ <= 0) return 0;
  return ClampOrdinal(int64_t{sequence_} - rangeFirst_ + 1);
}

const uint8_t* TIndexCursor::GetCurrentKey() const {
  if (index_.NaturalOrder() || !leaf_ || position_ < 1 || position_ > leaf_->Count())
    return nullptr;
  return leaf_->Key(position_);
}

int32_t TIndexCursor::GetCurrentRecordNo() const {
  if (GetRecordCount() == 0) return 0;
  if (index_.NaturalOrder()) return natural_;
  if (!leaf_ || position_ < 1 || position_ > leaf_->Count()) return 0;
  return leaf_->Value(position_);
}

int32_t TIndexCursor::CountContiguousRecords(int32_t max, bool forward) {
  max = std::max(max, 1);
  const int32_t step = forward ? 1 : -1;
  int32_t count = 1;
  if (index_.NaturalOrder()) {
    if (natural_ == 0) return 1;
    while (count < max && view_.Test(natural_ + step * count)) ++count;
    return count;
  }
  if (!leaf_ || position_ < 1 || position_ > leaf_->Count()) return 1;
  for (int p = position_; count < max; p += step, ++count) {
    int next = p + step;
    if (next < 1 || next > leaf_->Count()) break;
    if (int64_t{leaf_->Value(next)} != int64_t{leaf_->Value(p)} + step) break;
  }
  return count;
}

// --- First, Last ---------------------------------------------------------------------------

void TIndexCursor::First() {
  if (!index_.NaturalOrder()) {
    Restartable([this] { FirstInIndex(); });
    return;
  }
  natural_ = GetRecordCount() == 0 ? 0 : view_.NextSet(1);
  if (natural_ == 0) {
    ClearPosition();
    return;
  }
  sequence_ = 1;
  bof_ = eof_ = false;
}

// The ordinal of the last visible record is the number of visible records: the header's
// record count would misnumber the records whenever a filter hides some of them.
void TIndexCursor::Last() {
  if (!index_.NaturalOrder()) {
    Restartable([this] { LastInIndex(); });
    return;
  }
  natural_ = GetRecordCount() == 0 ? 0 : view_.PreviousSet(LastRecordNumber());
  if (natural_ == 0) {
    ClearPosition();
    return;
  }
  sequence_ = GetRecordCount();
  bof_ = eof_ = false;
}

// The first (or last) entry of the view: in bitmap mode the first visible one from that end,
// with a range the first (or last) key inside it.
void TIndexCursor::EndOfIndex(bool last) {
  if (GetRecordCount() == 0 || Root() == 0) {
    ClearPosition();
    return;
  }
  TSpot spot;
  bool fits = true;
  if (BitmapMode()) {
    spot = last ? DescendLast() : DescendFirst();
    fits = spot && (last ? SkipBackwardToVisible(spot) : SkipForwardToVisible(spot));
  } else if (rangeActive_) {
    spot = last ? DescendByKey(highKey_.data(), TLeafSearch::kUpperBound)
                : DescendByKey(lowKey_.data(), TLeafSearch::kLowerBound);
    fits = spot && FitIntoRange(spot);
  } else {
    spot = last ? DescendLast() : DescendFirst();
    fits = static_cast<bool>(spot);
  }
  if (!fits) {
    ClearPosition();
    return;
  }
  MakeCurrent(spot);
  bof_ = eof_ = false;
}

// --- MoveBy ----------------------------------------------------------------------------------

void TIndexCursor::MoveBy(int32_t count) {
  if (index_.NaturalOrder()) {
    MoveNatural(count);
    return;
  }
  Restartable([this, count] { MoveInIndex(count); });
}

void TIndexCursor::MoveNatural(int32_t count) {
  if (count == 0) return;
  if (GetRecordCount() == 0) {
    ClearPosition();
    return;
  }
  const bool forward = count > 0;
  int64_t steps = count > 0 ? int64_t{count} : -int64_t{count};
  bool passedEnd = false;
  for (; steps > 0; --steps) {
    int32_t next = forward ? view_.NextSet(natural_ + 1) : view_.PreviousSet(natural_ - 1);
    if (next == 0) {
      passedEnd = true;
      break;
    }
    natural_ = next;
    sequence_ += forward ? 1 : -1;
  }
  bof_ = !forward && passedEnd;
  eof_ = forward && passedEnd;
}

void TIndexCursor::MoveInIndex(int32_t count) {
  TSpot spot = GetRecordCount() == 0 ? TSpot() : CurrentSpot();
  if (!spot) {
    ClearPosition();
    return;
  }
  if (count == 0) return;
  if (BitmapMode()) {
    MoveInBitmap(spot, count);
  } else {
    MoveInRange(spot, count);
  }
}

// Plain order and range order: the range ends a movement on the first entry outside it; a
// cursor already standing outside (at EOF or BOF) does not wander further out.
void TIndexCursor::MoveInRange(TSpot& spot, int32_t count) {
  const bool forward = count > 0;
  int64_t steps = forward ? int64_t{count} : -int64_t{count};
  bool passedEnd = false;
  auto outside = [this, forward](const TSpot& s) {
    return forward ? Compare(KeyAt(s), highKey_.data()) > 0 : Compare(KeyAt(s), lowKey_.data()) < 0;
  };
  for (; steps > 0; --steps) {
    if (rangeActive_ && outside(spot)) {
      passedEnd = true;
      break;
    }
    if (!(forward ? StepForward(spot) : StepBackward(spot))) {
      passedEnd = true;
      break;
    }
    if (rangeActive_ && outside(spot)) {
      passedEnd = true;
      break;
    }
  }
  MakeCurrent(spot);
  bof_ = !forward && passedEnd;
  eof_ = forward && passedEnd;
}

// Bitmap mode: only visible entries count; at the end of the leaves the cursor returns to the
// last (first) visible entry.
void TIndexCursor::MoveInBitmap(TSpot& spot, int32_t count) {
  const bool forward = count > 0;
  int64_t steps = forward ? int64_t{count} : -int64_t{count};
  while (steps > 0) {
    if (!(forward ? StepForward(spot) : StepBackward(spot))) {
      bool found = forward ? SkipBackwardToVisible(spot) : SkipForwardToVisible(spot);
      if (!found) {
        ClearPosition();
        return;
      }
      MakeCurrent(spot);
      bof_ = !forward;
      eof_ = forward;
      return;
    }
    if (Visible(spot)) --steps;
  }
  MakeCurrent(spot);
  bof_ = eof_ = false;
}

// --- FindKey ---------------------------------------------------------------------------------

bool TIndexCursor::FindKey(const uint8_t* key, bool nearest, bool keepFlags) {
  if (index_.NaturalOrder()) return false;
  if (GetRecordCount() == 0) {
    ClearPosition();
    return false;
  }
  const bool bofBefore = bof_;
  const bool eofBefore = eof_;
  bool found = Restartable([&] {
    if (Root() == 0) {
      ClearPosition();
      return false;
    }
    return BitmapMode() ? FindInBitmap(key, nearest) : FindInIndex(key, nearest);
  });
  if (keepFlags) RestoreFlags(bofBefore, eofBefore);
  return found;
}

bool TIndexCursor::FindInBitmap(const uint8_t* key, bool nearest) {
  bool equal = false;
  TSpot spot = DescendByKey(key, nearest ? TLeafSearch::kNearest : TLeafSearch::kBefore, &equal);
  if (equal && Visible(spot)) {
    MakeCurrent(spot);
    bof_ = eof_ = false;
    return true;
  }
  if (!nearest) return false;
  // The reached entry can be the last of its leaf and still below the key.
  bool ahead = Compare(KeyAt(spot), key) >= 0 || StepForward(spot);
  if (ahead && SkipForwardToVisible(spot)) {
    MakeCurrent(spot);
    bof_ = eof_ = false;
    return false;
  }
  if (!SkipBackwardToVisible(spot)) {
    ClearPosition();
    return false;
  }
  MakeCurrent(spot);
  bof_ = false;
  eof_ = true;
  return false;
}

// Plain and range order. A nearest entry beyond the range's high key is EOF, as a movement
// onto it would be: the data file then takes the range's last record.
bool TIndexCursor::FindInIndex(const uint8_t* key, bool nearest) {
  if (rangeActive_ && Compare(key, lowKey_.data()) < 0) {
    FirstInIndex();
    return false;
  }
  if (rangeActive_ && Compare(key, highKey_.data()) > 0) {
    LastInIndex();
    return false;
  }
  bool equal = false;
  TSpot spot = DescendByKey(key, nearest ? TLeafSearch::kNearest : TLeafSearch::kBefore, &equal);
  if (equal) {
    MakeCurrent(spot);
    bof_ = eof_ = false;
    return true;
  }
  if (!nearest) return false;
  bool atEnd = Compare(KeyAt(spot), key) < 0 && !StepForward(spot);
  if (rangeActive_ && Compare(KeyAt(spot), highKey_.data()) > 0) atEnd = true;
  MakeCurrent(spot);
  bof_ = false;
  eof_ = atEnd;
  return false;
}

// After re-finding a record the cursor keeps standing before the first or after the last one
// when it stood there and the record is still the first or last.
void TIndexCursor::RestoreFlags(bool bofBefore, bool eofBefore) {
  if (bofBefore) {
    MoveBy(-1);
    if (!bof_) MoveBy(1);
  } else {
    bof_ = false;
  }
  if (eofBefore) {
    MoveBy(1);
    if (!eof_) MoveBy(-1);
  } else {
    eof_ = false;
  }
}

bool TIndexCursor::FindPartialKey(uint8_t* key, int significant) {
  if (index_.NaturalOrder()) return false;
  significant = std::clamp(significant, 0, index_.CurrentKeys().Length());
  PadKeyLow(key, significant);
  FindKey(key, true, false);
  if (eof_ && GetRecordCount() > 0) Last();
  const uint8_t* current = GetCurrentKey();
  if (current == nullptr) return false;
  const TKeyLayout& keys = index_.CurrentKeys();
  return keys.Compare(current, key, significant, keys.Descending()) == 0;
}

void TIndexCursor::PadKeyLow(uint8_t* key, int significant) const {
  if (index_.CurrentKeys().Descending()) {
    index_.FillKeyHigh(key, significant);
  } else {
    index_.FillKeyLow(key, significant);
  }
}

void TIndexCursor::PadKeyHigh(uint8_t* key, int significant) const {
  if (index_.CurrentKeys().Descending()) {
    index_.FillKeyLow(key, significant);
  } else {
    index_.FillKeyHigh(key, significant);
  }
}

// --- positions by number -----------------------------------------------------------------------

void TIndexCursor::GotoSequenceNo(int32_t number) {
  if (index_.NaturalOrder()) {
    GotoNaturalOrdinal(number);
    return;
  }
  Restartable([this, number] { GotoIndexOrdinal(number); });
}

// Natural order counts the visible records, as GetSequenceNo does.
void TIndexCursor::GotoNaturalOrdinal(int32_t number) {
  const int32_t count = GetRecordCount();
  if (count == 0) {
    ClearPosition();
    return;
  }
  if (number < 1 || number > count) {
    if (number < 1)
      First();
    else
      Last();
    bof_ = number < 1;
    eof_ = number > count;
    return;
  }
  int32_t record = view_.NthSet(number);
  if (record == 0) {
    ClearPosition();
    return;
  }
  natural_ = record;
  sequence_ = number;
  bof_ = eof_ = false;
}

void TIndexCursor::GotoIndexOrdinal(int32_t number) {
  if (GetRecordCount() == 0) {
    ClearPosition();
    return;
  }
  // Without bitmap mode the view is the range: its positions are 1 .. record count.
  int32_t firstPosition = 1;
  int32_t lastPosition = GetRecordCount();
  if (BitmapMode()) {
    FirstInIndex();
    firstPosition = GetSequenceNo();
    if (number >= firstPosition) {
      LastInIndex();
      lastPosition = GetSequenceNo();
    }
  }
  if (number < firstPosition) {
    if (!BitmapMode()) FirstInIndex();
    bof_ = true;
    eof_ = false;
    return;
  }
  if (number > lastPosition) {
    if (!BitmapMode()) LastInIndex();
    bof_ = false;
    eof_ = true;
    return;
  }
  TSpot spot = DescendToOrdinal(int64_t{number} + rangeFirst_ - 1);
  if (!spot) {
    ClearPosition();
    return;
  }
  bool atEnd = false;
  if (BitmapMode() && !SkipForwardToVisible(spot)) {
    atEnd = true;
    if (!SkipBackwardToVisible(spot)) {
      ClearPosition();
      return;
    }
  }
  MakeCurrent(spot);
  bof_ = false;
  eof_ = atEnd;
}

void TIndexCursor::GotoNaturalSequenceNo(int32_t recordNumber) {
  if (!index_.NaturalOrder()) return;
  bof_ = eof_ = false;
  natural_ = recordNumber;
  SyncNaturalPosition();
  if (natural_ != 0) sequence_ = view_.CountSet(natural_);
}

void TIndexCursor::SyncNaturalPosition() {
  if (GetRecordCount() == 0) {
    ClearPosition();
    return;
  }
  int32_t record = view_.NextSet(natural_);
  if (record == 0) record = view_.PreviousSet(natural_);
  if (record == 0) {
    ClearPosition();
    return;
  }
  natural_ = record;
}

}  // namespace tarn
