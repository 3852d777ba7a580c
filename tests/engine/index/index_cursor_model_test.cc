// Long seeded runs of cursor operations against a model that keeps the same records as one
// sorted array: positions, sequence numbers, BOF and EOF, record counts and key counts must
// agree after every step, over ranges, a filter that hides records, deletes of the current
// record, a descending compressed secondary index and natural order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/index/cursor_test_table.h"

namespace tarntest {
namespace {

using Key = std::vector<uint8_t>;

// The model calls this directly and the run's filter callback calls it too, so both sides hide the
// same records: a value of 9 is hidden, 10 is visible.
bool Passes(TCursorTable& t, int32_t r) { return t.ValueOf(r) % 3 != 0; }

// The cursor's behaviour over a flat sorted array of (key, record number).
class TCursorModel {
 public:
  // Collects entries only. The bounds stay at 1..0 and the cursor stays unpositioned until
  // ComputeBounds() and First() run, so a caller that loads records afterwards must call Rebuild()
  // again first.
  explicit TCursorModel(TCursorTable& t) : t_(t) { Rebuild(); }

  // --- what the table does ----------------------------------------------------------------
  void Rebuild() {
    entries_.clear();
    // Natural order needs no sorted array, because NaturalVisible() reads the live slots from the
    // table on each call.
    if (Natural()) return;
    for (int32_t r = 1; r <= t_.Slots(); ++r)
      if (t_.Live(r)) entries_.push_back({t_.KeyOf(r), r});
    std::sort(entries_.begin(), entries_.end(),
              [this](const TEntry& a, const TEntry& b) { return Cmp(a.K, b.K) < 0; });
  }
  // Reads the key from the table, so the record must already be stored there. Bounds and position
  // are left stale until Resync() runs.
  void Inserted(int32_t r) {
    if (Natural()) return;
    Key k = t_.KeyOf(r);
    entries_.insert(entries_.begin() + LowerBound(k), {k, r});
  }
  // Matches by record number, so it needs no key from the table. The record must be in the array,
  // since erasing at end() is undefined.
  void Erased(int32_t r) {
    if (Natural()) return;
    entries_.erase(
        std::find_if(entries_.begin(), entries_.end(), [r](const TEntry& e) { return e.R == r; }));
  }
  void SetRange(const Key& low, const Key& high) {
    range_ = true;
    low_ = low;
    high_ = high;
  }
  // In natural order the range is kept but has no effect; it is dropped by the next call made
  // under an index order.
  void CancelRange() {
    if (Natural()) return;
    range_ = false;
    first_ = 1;
    last_ = static_cast<int32_t>(entries_.size());
  }
  void SetFilter(bool active) { filter_ = active; }
  // Bounds are 1-based positions in the whole array, and 0 means that no key qualifies. A range
  // that falls between two neighbouring keys gives first_ = last_ + 1: with keys 0, 10, 20, ...
  // and a range of 101..109, first_ is 12 and last_ is 11, which Count() turns into 0.
  void ComputeBounds() {
    if (!range_ || Natural()) {
      first_ = 1;
      last_ = LiveCount();
    } else if (Cmp(low_, high_) > 0) {
      first_ = last_ = 0;
    } else {
      first_ = FirstFrom(low_);
      last_ = LastUpTo(high_);
    }
  }
  // Must follow every change to entries, range, filter or order. The bounds come first because the
  // search below depends on them.
  void Resync(int32_t current) {
    ComputeBounds();
    if (current == 0) {
      First();
    } else if (Natural()) {
      GotoNatural(current);
    } else {
      // After a delete the key is no longer in the array, so the nearest search lands on the entry
      // that followed the deleted one.
      FindKey(t_.KeyOf(current), true, false);
    }
  }

  // --- the cursor ------------------------------------------------------------------------------
  int32_t Count() const {
    if (Natural()) return static_cast<int32_t>(NaturalVisible().size());
    if (filter_) {
      int32_t n = 0;
      for (size_t i = 0; i < entries_.size(); ++i) n += Visible(i) ? 1 : 0;
      return n;
    }
    if (first_ <= 0 || last_ <= 0) return 0;
    return std::max(last_ - first_ + 1, 0);
  }
  // Under an index order the number is relative to the start of the range and also counts entries
  // the filter hides. In natural order seq_ already counts visible records only.
  int32_t SequenceNo() const {
    if (Natural()) return seq_;
    return seq_ <= 0 ? 0 : seq_ - first_ + 1;
  }
  int32_t RecordNo() const {
    if (Count() == 0) return 0;
    if (Natural()) return natural_;
    return pos_ < 0 ? 0 : entries_[static_cast<size_t>(pos_)].R;
  }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }

  // Both flags set together mean "not positioned"; an empty view ends up here too.
  void Clear() {
    pos_ = -1;
    seq_ = 0;
    natural_ = 0;
    bof_ = eof_ = true;
  }

  void First() {
    if (Count() == 0) return Clear();
    if (Natural()) return SetNatural(NaturalVisible().front(), 1);
    int i = 0;
    if (Bitmap()) {
      i = NextVisible(0);
    } else if (range_) {
      // FirstFrom() returns 0 when no key qualifies, so subtracting 1 gives both the array index
      // and the -1 that leads to Clear().
      i = FirstFrom(low_) - 1;
      if (i < 0 || Cmp(Entry(i), high_) > 0) i = -1;
    }
    if (i < 0) return Clear();
    Place(i, false, false);
  }

  void Last() {
    if (Count() == 0) return Clear();
    if (Natural()) return SetNatural(NaturalVisible().back(), Count());
    int i = Size() - 1;
    if (Bitmap()) {
      i = PreviousVisible(Size() - 1);
    } else if (range_) {
      i = LastUpTo(high_) - 1;
      if (i < 0 || Cmp(Entry(i), low_) < 0) i = -1;
    }
    if (i < 0) return Clear();
    Place(i, false, false);
  }

  // Steps one entry at a time from pos_. A move by 0 returns before Place(), so BOF and EOF keep
  // their values.
  void MoveBy(int32_t n) {
    if (Natural()) return MoveNatural(n);
    if (Count() == 0 || pos_ < 0) return Clear();
    if (n == 0) return;
    const bool forward = n > 0;
    int steps = std::abs(n);
    int i = pos_;
    const int d = forward ? 1 : -1;
    if (Bitmap()) {
      while (steps > 0) {
        if (i + d < 0 || i + d >= Size()) {
          // The walk may have run over hidden entries before reaching the end of the array, so it
          // turns back to the closest visible one. With six entries of which only 1 and 4 are
          // visible, a step forward from 4 reaches 5, finds nothing beyond it and returns to 4
          // with EOF.
          int j = forward ? PreviousVisible(i) : NextVisible(i);
          if (j < 0) return Clear();
          return Place(j, !forward, forward);
        }
        i += d;
        if (Visible(static_cast<size_t>(i))) --steps;
      }
      return Place(i, false, false);
    }
    bool passed = false;
    // Only the bound in the direction of travel is tested, so a cursor resting just past the high
    // key can still step back into the range.
    auto outside = [&](int k) {
      return range_ && (forward ? Cmp(Entry(k), high_) > 0 : Cmp(Entry(k), low_) < 0);
    };
    for (; steps > 0; --steps) {
      if (outside(i) || i + d < 0 || i + d >= Size()) {
        passed = true;
        break;
      }
      i += d;
      // The first entry outside the range is kept as the position, with the flag set. If the range
      // covers indexes 10..20, moving by 5 from 20 stops at 21 with EOF, and a further forward
      // move stays there because of the test at the top of the loop.
      if (outside(i)) {
        passed = true;
        break;
      }
    }
    Place(i, !forward && passed, forward && passed);
  }

  bool FindKey(const Key& key, bool nearest, bool keepFlags) {
    if (Natural()) return false;
    if (Count() == 0) {
      Clear();
      return false;
    }
    // Saved before the search, because Place() overwrites both flags.
    const bool bofBefore = bof_, eofBefore = eof_;
    bool found = Find(key, nearest);
    if (keepFlags) {
      // A flag survives only if it is still true of the new position. The step back either sets
      // BOF again, or succeeds and is undone by the step forward.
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
    return found;
  }

  void GotoSequenceNo(int32_t n) {
    const int32_t count = Count();
    if (count == 0) return Clear();
    if (Natural()) {
      if (n < 1 || n > count) {
        // First() and Last() clear both flags, so the flag for the side that was overshot has to
        // be set after them.
        n < 1 ? First() : Last();
        bof_ = n < 1;
        eof_ = n > count;
        return;
      }
      return SetNatural(NaturalVisible()[static_cast<size_t>(n - 1)], n);
    }
    int32_t firstPosition = 1, lastPosition = count;
    // With a filter the sequence numbers still count hidden entries, so the valid limits are the
    // numbers of the first and last visible entries, not 1 and Count(). Last() is skipped when n
    // is too low, which leaves the cursor on the first visible entry as the BOF branch below
    // expects.
    if (Bitmap()) {
      First();
      firstPosition = SequenceNo();
      if (n >= firstPosition) {
        Last();
        lastPosition = SequenceNo();
      }
    }
    if (n < firstPosition) {
      if (!Bitmap()) First();
      bof_ = true;
      eof_ = false;
      return;
    }
    if (n > lastPosition) {
      if (!Bitmap()) Last();
      bof_ = false;
      eof_ = true;
      return;
    }
    // Inverts SequenceNo() and converts to a 0-based index: with first_ = 101, n = 137 gives index
    // 236, whose seq_ of 237 maps back to 137.
    int i = n + first_ - 2;
    bool atEnd = false;
    if (Bitmap()) {
      int j = NextVisible(i);
      if (j < 0) {
        atEnd = true;
        j = PreviousVisible(Size() - 1);
      }
      if (j < 0) return Clear();
      i = j;
    }
    Place(i, false, atEnd);
  }

  // A hidden or deleted slot moves on to the next visible one. With records 1, 4, 5 and 6 visible,
  // going to 2 lands on 4, and two visible numbers up to 4 make the sequence number 2.
  void GotoNatural(int32_t r) {
    bof_ = eof_ = false;
    natural_ = r;
    SyncNatural();
    if (natural_ != 0) {
      std::vector<int32_t> v = NaturalVisible();
      seq_ = static_cast<int32_t>(std::upper_bound(v.begin(), v.end(), natural_) - v.begin());
    }
  }

  void SyncNatural() {
    std::vector<int32_t> v = NaturalVisible();
    if (v.empty()) return Clear();
    auto next = std::lower_bound(v.begin(), v.end(), natural_);
    if (next != v.end()) {
      natural_ = *next;
    } else {
      natural_ = v.back();
    }
  }

  // Ignores the active range, the filter and the position; only the keys passed in count.
  int32_t CountKeysBetween(const Key& low, const Key& high) const {
    if (Cmp(low, high) > 0) return 0;
    int32_t first = FirstFrom(low), last = LastUpTo(high);
    if (first <= 0 || last <= 0) return 0;
    return std::max(last - first + 1, 0);
  }

 private:
  struct TEntry {
    Key K;
    int32_t R;
  };

  bool Natural() const { return t_.Index().NaturalOrder(); }
  bool Bitmap() const { return Natural() || filter_; }
  // Uses the index's own comparison, so the array follows descending order without special
  // handling. It also means the model cannot detect an error in that comparison itself.
  int Cmp(const Key& a, const Key& b) const {
    return t_.Index().CurrentKeys().Compare(a.data(), b.data());
  }
  int Size() const { return static_cast<int>(entries_.size()); }
  const Key& Entry(int i) const { return entries_[static_cast<size_t>(i)].K; }
  int32_t LiveCount() const { return t_.Index().GetRecordCount(); }
  int LowerBound(const Key& k) const {
    int i = 0;
    while (i < Size() && Cmp(Entry(i), k) < 0) ++i;
    return i;
  }
  // FirstFrom() and LastUpTo() return 1-based positions, with 0 for none. For keys 10, 20 and 30,
  // a low key of 15 and a high key of 25 both give position 2.
  int32_t FirstFrom(const Key& low) const {
    int i = LowerBound(low);
    return i < Size() ? i + 1 : 0;
  }
  int32_t LastUpTo(const Key& high) const {
    int i = Size() - 1;
    while (i >= 0 && Cmp(Entry(i), high) > 0) --i;
    return i + 1;
  }
  bool InRange(size_t i) const {
    return !range_ || (Cmp(entries_[i].K, low_) >= 0 && Cmp(entries_[i].K, high_) <= 0);
  }
  bool Visible(size_t i) const { return (!filter_ || Passes(t_, entries_[i].R)) && InRange(i); }
  int NextVisible(int from) const {
    for (int i = std::max(from, 0); i < Size(); ++i)
      if (Visible(static_cast<size_t>(i))) return i;
    return -1;
  }
  int PreviousVisible(int from) const {
    for (int i = std::min(from, Size() - 1); i >= 0; --i)
      if (Visible(static_cast<size_t>(i))) return i;
    return -1;
  }
  // Record numbers come out ascending, which the binary searches in MoveNatural(), GotoNatural()
  // and SyncNatural() rely on. The range plays no part here.
  std::vector<int32_t> NaturalVisible() const {
    std::vector<int32_t> v;
    for (int32_t r = 1; r <= t_.Slots(); ++r)
      if (t_.Live(r) && (!filter_ || Passes(t_, r))) v.push_back(r);
    return v;
  }
  // seq_ is the 1-based position in the whole array; SequenceNo() subtracts the start of the range
  // later.
  void Place(int i, bool bof, bool eof) {
    pos_ = i;
    seq_ = i + 1;
    bof_ = bof;
    eof_ = eof;
  }
  void SetNatural(int32_t r, int32_t seq) {
    natural_ = r;
    seq_ = seq;
    bof_ = eof_ = false;
  }
  void MoveNatural(int32_t n) {
    if (n == 0) return;
    std::vector<int32_t> v = NaturalVisible();
    if (v.empty()) return Clear();
    const bool forward = n > 0;
    bool passed = false;
    for (int steps = std::abs(n); steps > 0; --steps) {
      // Searches by record number rather than by a stored index, so a step lands on the proper
      // neighbour even if natural_ itself is no longer visible.
      auto it = forward ? std::upper_bound(v.begin(), v.end(), natural_)
                        : std::lower_bound(v.begin(), v.end(), natural_);
      if (forward ? it == v.end() : it == v.begin()) {
        passed = true;
        break;
      }
      natural_ = forward ? *it : *(it - 1);
      seq_ += forward ? 1 : -1;
    }
    bof_ = !forward && passed;
    eof_ = forward && passed;
  }
  // Returns true only for an exact hit that the view shows. Without nearest, a miss leaves the
  // position alone, except that a key outside an unfiltered range goes to the range's first or
  // last record.
  bool Find(const Key& key, bool nearest) {
    int j = LowerBound(key);
    const bool equal = j < Size() && Cmp(Entry(j), key) == 0;
    if (Bitmap()) {
      if (equal && Visible(static_cast<size_t>(j))) {
        Place(j, false, false);
        return true;
      }
      if (!nearest) return false;
      int i = j < Size() ? NextVisible(j) : -1;
      if (i >= 0) {
        Place(i, false, false);
        return false;
      }
      i = PreviousVisible(Size() - 1);
      if (i < 0) {
        Clear();
        return false;
      }
      // No visible entry at or after the key: the last visible one is taken, and EOF marks that
      // the key lies beyond it.
      Place(i, false, true);
      return false;
    }
    if (range_ && Cmp(key, low_) < 0) {
      First();
      return false;
    }
    if (range_ && Cmp(key, high_) > 0) {
      Last();
      return false;
    }
    if (equal) {
      Place(j, false, false);
      return true;
    }
    if (!nearest) return false;
    bool atEnd = j >= Size();
    int i = atEnd ? Size() - 1 : j;
    // The nearest entry may lie past the high key, and then the cursor rests on it with EOF. With
    // keys in steps of 10 and a range of 100..205, searching for 203 stops on 210.
    if (range_ && Cmp(Entry(i), high_) > 0) atEnd = true;
    Place(i, false, atEnd);
    return false;
  }

  TCursorTable& t_;
  std::vector<TEntry> entries_;
  bool range_ = false;
  Key low_, high_;
  int32_t first_ = 1, last_ = 0;
  bool filter_ = false;
  int pos_ = -1;
  int32_t seq_ = 0;
  int32_t natural_ = 0;
  bool bof_ = true, eof_ = true;
};

// Gathers all differences into one message, cursor value first and model value second.
testing::AssertionResult Same(const tarn::TIndexCursor& c, const TCursorModel& m) {
  std::ostringstream diff;
  if (c.Bof() != m.Bof()) diff << " bof " << c.Bof() << "/" << m.Bof();
  if (c.Eof() != m.Eof()) diff << " eof " << c.Eof() << "/" << m.Eof();
  if (c.GetSequenceNo() != m.SequenceNo())
    diff << " seq " << c.GetSequenceNo() << "/" << m.SequenceNo();
  if (c.GetRecordCount() != m.Count()) diff << " count " << c.GetRecordCount() << "/" << m.Count();
  if (c.GetCurrentRecordNo() != m.RecordNo())
    diff << " record " << c.GetCurrentRecordNo() << "/" << m.RecordNo();
  if (diff.str().empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "cursor/model:" << diff.str();
}

class TModelRun {
 public:
  // The records are loaded before either side has a position, so bounds and first record are then
  // set explicitly on both. The filter is registered here but only switched on by a later step.
  TModelRun(uint32_t seed, TCursorTableOptions options) : random_(seed), t_(options), m_(t_) {
    for (int i = 0; i < 900; ++i) t_.Load(NewValue());
    filter_ = &t_.AddFilter([this](const uint8_t*, int32_t r) { return Passes(t_, r); });
    t_.Cursor().ComputeRangeBounds();
    t_.Cursor().First();
    m_.Rebuild();
    m_.ComputeBounds();
    m_.First();
  }

  // The assertion leaves Run() at the first mismatch, as later steps would only repeat it. The
  // agreed record number is kept because the next step may need the position from before its
  // change.
  void Run(int steps) {
    for (int step = 0; step < steps; ++step) {
      std::string op = Step();
      ASSERT_TRUE(Same(t_.Cursor(), m_)) << "step " << step << ": " << op;
      current_ = t_.Cursor().GetCurrentRecordNo();
      t_.SetCurrent(current_);
    }
  }

 private:
  int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
  // Values are not reused even after a delete, so no two records ever share one. The loop ends
  // only while unused values remain.
  int32_t NewValue() {
    int32_t v = 0;
    do v = Pick(kValues);
    while (used_.count(v) != 0);
    used_.insert(v);
    return v;
  }
  // Gives up after 1000 draws and returns 0, so callers must handle a table with few or no live
  // records.
  int32_t LiveRecord() {
    for (int tries = 0; tries < 1000; ++tries) {
      int32_t r = 1 + Pick(t_.Slots());
      if (t_.Live(r)) return r;
    }
    return 0;
  }
  bool Natural() { return t_.Index().NaturalOrder(); }

  // Applies one weighted random operation to both cursor and model and returns its text for the
  // failure message. Table changes must reach the model as well, followed by Resync().
  std::string Step() {
    tarn::TIndexCursor& c = t_.Cursor();
    const int roll = Pick(100);
    if (roll < 6) {
      c.First();
      m_.First();
      return "First";
    }
    if (roll < 12) {
      c.Last();
      m_.Last();
      return "Last";
    }
    if (roll < 40) {
      // Mostly short moves of -4..4; one in ten is a long one of -200..199.
      int32_t n = Pick(10) == 0 ? Pick(400) - 200 : Pick(9) - 4;
      c.MoveBy(n);
      m_.MoveBy(n);
      return "MoveBy " + std::to_string(n);
    }
    if (roll < 54) return Find();
    if (roll < 64) {
      // Draws from -1 to Count() + 2, so numbers on both sides of the view are tried.
      int32_t n = Pick(m_.Count() + 4) - 1;
      c.GotoSequenceNo(n);
      m_.GotoSequenceNo(n);
      return "GotoSequenceNo " + std::to_string(n);
    }
    if (roll < 68) {
      if (!Natural()) return CountKeys();
      int32_t r = 1 + Pick(t_.Slots() + 2);
      c.GotoNaturalSequenceNo(r);
      m_.GotoNatural(r);
      return "GotoNaturalSequenceNo " + std::to_string(r);
    }
    if (roll < 76) {
      int32_t r = t_.Append(NewValue());
      m_.Inserted(r);
      m_.Resync(r);
      return "Append " + std::to_string(r);
    }
    if (roll < 84) {
      // Half the time the current record is chosen, which forces the cursor to find a new place.
      int32_t r = current_ != 0 && t_.Live(current_) && Pick(2) == 0 ? current_ : LiveRecord();
      if (r == 0) return "nothing to delete";
      m_.Erased(r);
      t_.Delete(r);
      m_.Resync(r);
      return "Delete " + std::to_string(r);
    }
    if (roll < 91) return ChangeRange();
    if (roll < 95) {
      bool active = !filter_->Active;
      active ? t_.Activate(filter_) : t_.Deactivate(filter_);
      m_.SetFilter(active);
      m_.Resync(current_);
      return active ? "filter on" : "filter off";
    }
    static const int kOrders[] = {0, TCursorTable::kGroupIndex, tarn::kNaturalOrder};
    int order = kOrders[Pick(3)];
    t_.SelectIndex(order);
    // Keys and comparison depend on the selected index, so the array is rebuilt first. The range
    // is cancelled before Resync() because its keys were built for the previous index.
    m_.Rebuild();
    m_.CancelRange();
    m_.Resync(current_);
    return "SelectIndex " + std::to_string(order);
  }

  std::string Find() {
    if (Natural()) return "no find in natural order";
    int32_t v = Pick(kValues);
    Key key = t_.KeyFor(v);
    bool nearest = Pick(3) != 0;
    bool keep = Pick(4) == 0;
    std::string op =
        "FindKey " + std::to_string(v) + (nearest ? " nearest" : "") + (keep ? " keep" : "");
    if (t_.Index().CurrentIndex() == TCursorTable::kGroupIndex) {
      // A full key of the group index names one record by its record ID.
      int32_t r = LiveRecord();
      // A group key built from a random value rarely matches an entry exactly, so half the
      // searches use the key of a live record.
      if (r != 0 && Pick(2) == 0) key = t_.KeyOf(r);
    }
    bool found = t_.Cursor().FindKey(key.data(), nearest, keep);
    bool expected = m_.FindKey(key, nearest, keep);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(found, expected) << op;
    return op;
  }

  std::string CountKeys() {
    auto [low, high] = RangeKeys();
    int32_t count = t_.Cursor().CountKeysBetween(low.data(), high.data());
    EXPECT_EQ(count, m_.CountKeysBetween(low, high)) << "CountKeysBetween";
    return "CountKeysBetween";
  }

  // Bounds in index order: whole keys on the primary index, group prefixes padded on the group
  // index; one range in ten is reversed (empty).
  std::pair<Key, Key> RangeKeys() {
    int32_t a = Pick(kValues), b = Pick(kValues);
    if (a > b) std::swap(a, b);
    if (Pick(10) == 0) std::swap(a, b);
    if (t_.Index().CurrentIndex() != TCursorTable::kGroupIndex) return {t_.KeyFor(a), t_.KeyFor(b)};
    // Descending: the larger group comes first.
    Key low = t_.GroupPrefix(b), high = t_.GroupPrefix(a);
    // Padding after the group bytes makes the bounds take in the boundary groups with all their
    // record IDs.
    t_.Cursor().PadKeyLow(low.data(), TCursorTable::GroupSignificantBytes());
    t_.Cursor().PadKeyHigh(high.data(), TCursorTable::GroupSignificantBytes());
    return {low, high};
  }

  std::string ChangeRange() {
    if (Natural()) return "no range in natural order";
    if (Pick(3) == 0) {
      t_.CancelRange();
      m_.CancelRange();
      m_.Resync(current_);
      return "CancelRange";
    }
    auto [low, high] = RangeKeys();
    t_.SetRange(low, high);
    m_.SetRange(low, high);
    m_.Resync(current_);
    return "SetRange";
  }

  // 900 loaded records and at most 1500 appends use 2400 values at the most, so NewValue() always
  // finds a free one.
  static constexpr int32_t kValues = 5000;
  // Declared before the table and the model, and t_ before m_, because members are built in this
  // order and the model's constructor already reads the table.
  std::mt19937 random_;
  TCursorTable t_;
  TCursorModel m_;
  std::set<int32_t> used_;
  tarn::TIndexFilter* filter_ = nullptr;
  int32_t current_ = 0;
};

struct TRunCase {
  uint32_t Seed;
  TCursorTableOptions Options;
};

class IndexCursorModelTest : public testing::TestWithParam<TRunCase> {};

TEST_P(IndexCursorModelTest, CursorAgreesWithTheModelOverLongRandomRuns) {
  TModelRun run(GetParam().Seed, GetParam().Options);
  run.Run(1500);
}

INSTANTIATE_TEST_SUITE_P(Seeds, IndexCursorModelTest,
                         testing::Values(TRunCase{1, {0, 1, 3, false}},
                                         TRunCase{2, {1, 1, 0, false}},
                                         TRunCase{3, {3, 0, 3, false}},
                                         TRunCase{4, {0, 1, 2, false}}));

}  // namespace
}  // namespace tarntest
