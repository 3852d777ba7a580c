// The cursor's edge cases on real index files: empty views, the ends of the view, ranges on
// leaf boundaries and over padded keys, partial keys, read-ahead counts, keep-flags re-finds,
// natural order with deleted slots, and positions from subtree counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/index/index_key.h"
#include "tests/engine/index/cursor_test_table.h"

namespace tarntest {
namespace {

using Key = std::vector<uint8_t>;

void ExpectNotPositioned(const tarn::TIndexCursor& c) {
  EXPECT_TRUE(c.Bof());
  EXPECT_TRUE(c.Eof());
  EXPECT_EQ(c.GetSequenceNo(), 0);
  EXPECT_EQ(c.GetCurrentRecordNo(), 0);
}

// Loads values 0, 10, 20, ... (record r holds 10 * (r - 1)) and re-reads the bounds.
void LoadTens(TCursorTable& t, int count) {
  for (int i = 0; i < count; ++i) t.Load(10 * i);
  t.Cursor().ComputeRangeBounds();
}

TEST(IndexCursorTest, EmptyTableLeavesTheCursorNotPositionedInEveryOrder) {
  TCursorTable t;
  for (int order : {0, TCursorTable::kGroupIndex, tarn::kNaturalOrder}) {
    SCOPED_TRACE(order);
    t.SelectIndex(order);
    tarn::TIndexCursor& c = t.Cursor();
    c.First();
    ExpectNotPositioned(c);
    c.Last();
    ExpectNotPositioned(c);
    c.MoveBy(1);
    ExpectNotPositioned(c);
    EXPECT_EQ(c.GetRecordCount(), 0);
  }
}

TEST(IndexCursorTest, MovingPastEitherEndKeepsTheCursorOnTheEndRecord) {
  TCursorTable t;
  LoadTens(t, 500);
  tarn::TIndexCursor& c = t.Cursor();
  c.Last();
  EXPECT_EQ(c.GetSequenceNo(), 500);
  c.MoveBy(1);
  EXPECT_TRUE(c.Eof());
  EXPECT_FALSE(c.Bof());
  EXPECT_EQ(c.GetSequenceNo(), 500);
  EXPECT_EQ(c.GetCurrentRecordNo(), 500);
  c.First();
  c.MoveBy(-3);
  EXPECT_TRUE(c.Bof());
  EXPECT_FALSE(c.Eof());
  EXPECT_EQ(c.GetSequenceNo(), 1);
  EXPECT_EQ(c.GetCurrentRecordNo(), 1);
  c.MoveBy(250);
  EXPECT_FALSE(c.Bof());
  EXPECT_EQ(c.GetSequenceNo(), 251);
  EXPECT_EQ(c.GetCurrentRecordNo(), 251);
}

TEST(IndexCursorTest, RangeWithLowAboveHighIsEmpty) {
  TCursorTable t;
  LoadTens(t, 50);
  t.SetRange(t.KeyFor(300), t.KeyFor(100));
  tarn::TIndexCursor& c = t.Cursor();
  EXPECT_EQ(c.GetRecordCount(), 0);
  c.First();
  ExpectNotPositioned(c);
}

TEST(IndexCursorTest, RangeBetweenKeysWithNoKeyInsideIsEmpty) {
  TCursorTable t;
  LoadTens(t, 50);
  t.SetRange(t.KeyFor(101), t.KeyFor(109));
  EXPECT_EQ(t.Cursor().GetRecordCount(), 0);
  t.Cursor().Last();
  ExpectNotPositioned(t.Cursor());
}

// The second leaf's first key K; a high key between K's predecessor and K ends the range at
// the end of the first leaf.
TEST(IndexCursorTest, LastInARangeEndingJustBeforeALeafsFirstKey) {
  TCursorTable t;
  LoadTens(t, 400);
  tarn::TIndexFile& index = t.Index();
  const int length = index.CurrentKeys().Length();
  Key leafFirst;
  int32_t lastOfFirstLeaf = 0;
  {
    tarn::TPageRef page = index.GetPage(index.RootOf(0), false);
    while (!page->IsLeaf()) page = index.GetPage(page->Entry(1).Value, false);
    lastOfFirstLeaf = page->Count();
    tarn::TPageRef second = index.GetPage(page->Right, false);
    leafFirst.assign(second->Key(1), second->Key(1) + length);
    leafFirst.resize(tarn::kKeyBufferSize, 0);
  }
  Key high = leafFirst;
  tarn::DecrementKey(high.data(), length);
  t.SetRange(t.KeyFor(0), high);
  tarn::TIndexCursor& c = t.Cursor();
  EXPECT_EQ(c.RangeLast(), lastOfFirstLeaf);
  c.Last();
  EXPECT_FALSE(c.Eof());
  EXPECT_EQ(c.GetSequenceNo(), lastOfFirstLeaf);
  EXPECT_EQ(c.GetCurrentRecordNo(), lastOfFirstLeaf);
  c.MoveBy(1);
  EXPECT_TRUE(c.Eof());
  EXPECT_EQ(c.GetCurrentRecordNo(), lastOfFirstLeaf + 1);  // the entry just outside
  c.MoveBy(1);                                             // stays there
  EXPECT_EQ(c.GetCurrentRecordNo(), lastOfFirstLeaf + 1);
  c.MoveBy(-1);
  EXPECT_FALSE(c.Eof());
  EXPECT_EQ(c.GetCurrentRecordNo(), lastOfFirstLeaf);
}

// One group value given: the low key padded with 0xFF, the high key with 0x00 (the index is
// descending), so every record ID of the group lies inside.
TEST(IndexCursorTest, RangeOnANonUniqueIndexByOneValueCoversEveryRecordID) {
  TCursorTable t;
  for (int v : {70, 71, 72, 73, 76, 77, 5, 300}) t.Load(v);  // 70..76 are group 10, 77 is 11
  t.SelectIndex(TCursorTable::kGroupIndex);
  tarn::TIndexCursor& c = t.Cursor();
  Key low = t.GroupPrefix(70), high = t.GroupPrefix(70);
  c.PadKeyLow(low.data(), TCursorTable::GroupSignificantBytes());
  c.PadKeyHigh(high.data(), TCursorTable::GroupSignificantBytes());
  t.SetRange(low, high);
  EXPECT_EQ(c.GetRecordCount(), 5);
  c.First();
  std::vector<int32_t> values;
  for (int i = 0; i < 10 && !c.Eof(); ++i, c.MoveBy(1))
    if (!c.Eof()) values.push_back(t.ValueOf(c.GetCurrentRecordNo()));
  // Equal groups by record ID, descending like the index.
  EXPECT_EQ(values, (std::vector<int32_t>{76, 73, 72, 71, 70}));
}

// Inside the range's bounds but with no key left before the high key: the nearest entry lies
// outside, which is EOF as for a movement onto it; the partial search then takes the range's
// last record. Keys outside the bounds give the range's first or last record.
TEST(IndexCursorTest, FindKeyInARangeNeverStopsSilentlyOutsideIt) {
  TCursorTable t;
  LoadTens(t, 50);
  t.SetRange(t.KeyFor(100), t.KeyFor(205));  // records 11..21
  tarn::TIndexCursor& c = t.Cursor();
  EXPECT_FALSE(c.FindKey(t.KeyFor(203).data(), true, false));
  EXPECT_TRUE(c.Eof());
  EXPECT_EQ(c.GetCurrentRecordNo(), 22);
  Key partial = t.KeyFor(203);
  EXPECT_FALSE(c.FindPartialKey(partial.data(), t.Index().CurrentKeys().Length()));
  EXPECT_FALSE(c.Eof());
  EXPECT_EQ(c.GetCurrentRecordNo(), 21);
  EXPECT_FALSE(c.FindKey(t.KeyFor(5).data(), true, false));
  EXPECT_EQ(c.GetCurrentRecordNo(), 11);
  EXPECT_FALSE(c.FindKey(t.KeyFor(400).data(), false, false));
  EXPECT_EQ(c.GetCurrentRecordNo(), 21);
  EXPECT_EQ(c.GetSequenceNo(), 11);
}

TEST(IndexCursorTest, FindKeyBeyondEveryKeySetsEofAndPartialSearchTakesTheLast) {
  TCursorTable t;
  LoadTens(t, 100);
  tarn::TIndexCursor& c = t.Cursor();
  EXPECT_FALSE(c.FindKey(t.KeyFor(5000).data(), true, false));
  EXPECT_TRUE(c.Eof());
  EXPECT_EQ(c.GetCurrentRecordNo(), 100);
  EXPECT_FALSE(c.FindKey(t.KeyFor(5000).data(), false, false));  // nothing moves
  EXPECT_EQ(c.GetCurrentRecordNo(), 100);
  EXPECT_TRUE(c.FindKey(t.KeyFor(420).data(), false, false));
  EXPECT_EQ(c.GetSequenceNo(), 43);
  EXPECT_FALSE(c.FindKey(t.KeyFor(425).data(), true, false));
  EXPECT_EQ(c.GetSequenceNo(), 44);
  EXPECT_FALSE(c.Eof());
  Key partial = t.KeyFor(999999);
  EXPECT_FALSE(c.FindPartialKey(partial.data(), 1 + 6));
  EXPECT_FALSE(c.Eof());
  EXPECT_EQ(c.GetCurrentRecordNo(), 100);
}

TEST(IndexCursorTest, PartialKeyOnTheGroupIndexFindsTheGroupsFirstRecord) {
  TCursorTable t;
  for (int v : {5, 73, 70, 300, 76}) t.Load(v);  // 73, 70, 76 share group 10
  t.SelectIndex(TCursorTable::kGroupIndex);
  tarn::TIndexCursor& c = t.Cursor();
  Key key = t.GroupPrefix(70);
  EXPECT_TRUE(c.FindPartialKey(key.data(), TCursorTable::GroupSignificantBytes()));
  // The first of the group in index order: the largest record ID, as the index is descending.
  EXPECT_EQ(t.ValueOf(c.GetCurrentRecordNo()), 76);
  key = t.GroupPrefix(150);
  EXPECT_FALSE(c.FindPartialKey(key.data(), TCursorTable::GroupSignificantBytes()));
}

TEST(IndexCursorTest, FilterThatHidesEveryRecordEmptiesTheView) {
  TCursorTable t;
  LoadTens(t, 60);
  tarn::TIndexFilter& none = t.AddFilter([](const uint8_t*, int32_t) { return false; });
  t.Activate(&none);
  tarn::TIndexCursor& c = t.Cursor();
  EXPECT_EQ(c.GetRecordCount(), 0);
  c.First();
  ExpectNotPositioned(c);
  EXPECT_FALSE(c.FindKey(t.KeyFor(100).data(), true, false));
  ExpectNotPositioned(c);
  t.Deactivate(&none);
  EXPECT_EQ(c.GetRecordCount(), 60);
  EXPECT_TRUE(c.ViewBitmap().Empty());  // bitmap mode is off again
}

TEST(IndexCursorTest, DeletingTheCurrentRecordInNaturalOrderMovesToTheNextVisible) {
  TCursorTable t;
  LoadTens(t, 10);
  t.SelectIndex(tarn::kNaturalOrder);
  tarn::TIndexCursor& c = t.Cursor();
  c.GotoNaturalSequenceNo(4);
  ASSERT_EQ(c.GetCurrentRecordNo(), 4);
  t.Delete(4);
  EXPECT_EQ(c.GetCurrentRecordNo(), 5);
  EXPECT_EQ(c.GetSequenceNo(), 4);
  EXPECT_EQ(c.GetRecordCount(), 9);
  c.GotoNaturalSequenceNo(10);
  t.Delete(10);  // the last one: no next, so the previous
  EXPECT_EQ(c.GetCurrentRecordNo(), 9);
  EXPECT_EQ(c.GetSequenceNo(), 8);
}

TEST(IndexCursorTest, NaturalPositionsCountVisibleRecords) {
  TCursorTable t;
  LoadTens(t, 12);
  for (int32_t r : {2, 3, 7}) t.Delete(r);
  t.SelectIndex(tarn::kNaturalOrder);
  tarn::TIndexCursor& c = t.Cursor();
  c.GotoSequenceNo(4);
  EXPECT_EQ(c.GetCurrentRecordNo(), 6);  // 1, 4, 5, 6
  EXPECT_EQ(c.GetSequenceNo(), 4);
  c.MoveBy(1);
  EXPECT_EQ(c.GetCurrentRecordNo(), 8);
  EXPECT_EQ(c.GetSequenceNo(), 5);
  // With a filter the last record's position is the number of visible records.
  tarn::TIndexFilter& odd = t.AddFilter([](const uint8_t*, int32_t r) { return r % 2 == 1; });
  t.Activate(&odd);  // visible: 1, 5, 9, 11
  c.Last();
  EXPECT_EQ(c.GetCurrentRecordNo(), 11);
  EXPECT_EQ(c.GetSequenceNo(), 4);
  c.MoveBy(-1);
  EXPECT_EQ(c.GetCurrentRecordNo(), 9);
  EXPECT_EQ(c.GetSequenceNo(), 3);
}

// Record numbers 5, 6, 7, 9, 8, 1, ... in key order.
TEST(IndexCursorTest, CountContiguousRecordsFollowsRecordNumbersInTheLeaf) {
  TCursorTable t;
  for (int v : {100, 101, 102, 103, 10, 11, 12, 50, 13, 104}) t.Load(v);
  t.Cursor().ComputeRangeBounds();
  tarn::TIndexCursor& c = t.Cursor();
  struct TCase {
    int32_t Value;
    int32_t Max;
    bool Forward;
    int32_t Expected;
  };
  const TCase cases[] = {
      {10, 10, true, 3},  {10, 2, true, 2},   {12, 10, false, 3},
      {13, 10, true, 1},  {100, 10, true, 4},  // 1, 2, 3, 4, then 104 is record 10
      {10, 10, false, 1},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Value);
    ASSERT_TRUE(c.FindKey(t.KeyFor(k.Value).data(), false, false));
    EXPECT_EQ(c.CountContiguousRecords(k.Max, k.Forward), k.Expected);
  }
  ASSERT_TRUE(c.FindKey(t.KeyFor(10).data(), false, false));
  tarn::TIndexReadAhead& readAhead = c;
  EXPECT_EQ(readAhead.CountContiguousRecords(tarn::TReadDirection::kForward, 10), 3);
  c.ClearPosition();
  EXPECT_EQ(c.CountContiguousRecords(10, true), 1);
}

TEST(IndexCursorTest, CountContiguousRecordsInNaturalOrderStopsAtAHiddenRecord) {
  TCursorTable t;
  LoadTens(t, 10);
  t.Delete(4);
  t.SelectIndex(tarn::kNaturalOrder);
  tarn::TIndexCursor& c = t.Cursor();
  c.First();
  EXPECT_EQ(c.CountContiguousRecords(10, true), 3);
  c.GotoNaturalSequenceNo(9);
  EXPECT_EQ(c.CountContiguousRecords(10, true), 2);
  EXPECT_EQ(c.CountContiguousRecords(10, false), 5);  // 9, 8, 7, 6, 5
}

TEST(IndexCursorTest, KeepFlagsReFindKeepsEofOnlyWhileTheRecordIsStillLast) {
  TCursorTable t;
  LoadTens(t, 20);
  tarn::TIndexCursor& c = t.Cursor();
  c.Last();
  c.MoveBy(1);
  ASSERT_TRUE(c.Eof());
  Key last = t.KeyFor(190);
  EXPECT_TRUE(c.FindKey(last.data(), true, true));
  EXPECT_TRUE(c.Eof());
  EXPECT_EQ(c.GetCurrentRecordNo(), 20);
  t.Load(500);
  c.ComputeRangeBounds();
  EXPECT_TRUE(c.FindKey(last.data(), true, true));
  EXPECT_FALSE(c.Eof());
  EXPECT_EQ(c.GetCurrentRecordNo(), 20);
  c.First();
  c.MoveBy(-1);
  ASSERT_TRUE(c.Bof());
  EXPECT_TRUE(c.FindKey(t.KeyFor(0).data(), true, true));
  EXPECT_TRUE(c.Bof());
  EXPECT_EQ(c.GetCurrentRecordNo(), 1);
}

TEST(IndexCursorTest, GotoSequenceNoOutsideTheViewSetsTheFlagOfThatSide) {
  TCursorTable t;
  LoadTens(t, 700);
  t.SetRange(t.KeyFor(1000), t.KeyFor(2990));  // records 101..300
  tarn::TIndexCursor& c = t.Cursor();
  ASSERT_EQ(c.GetRecordCount(), 200);
  struct TCase {
    int32_t Number;
    bool Bof, Eof;
    int32_t Record;
  };
  const TCase cases[] = {{0, true, false, 101},
                         {1, false, false, 101},
                         {137, false, false, 237},
                         {200, false, false, 300},
                         {201, false, true, 300}};
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Number);
    c.GotoSequenceNo(k.Number);
    EXPECT_EQ(c.Bof(), k.Bof);
    EXPECT_EQ(c.Eof(), k.Eof);
    EXPECT_EQ(c.GetCurrentRecordNo(), k.Record);
  }
}

TEST(IndexCursorTest, PositioningVisitsOnePagePerLevel) {
  TCursorTable t;
  LoadTens(t, 3000);
  tarn::TIndexFile& index = t.Index();
  int depth = 0;
  for (tarn::TPageRef page = index.GetPage(index.RootOf(0), false);; ++depth) {
    if (page->IsLeaf()) break;
    page = index.GetPage(page->Entry(page->Count()).Value, false);
  }
  ++depth;
  ASSERT_GE(depth, 3);
  auto visits = [&index] {
    const tarn::TPageStatistics& s = index.Statistics();
    return s.CacheHits + s.CacheMisses;
  };
  tarn::TIndexCursor& c = t.Cursor();
  int64_t before = visits();
  c.GotoSequenceNo(2345);
  EXPECT_EQ(visits() - before, depth);
  EXPECT_EQ(c.GetCurrentRecordNo(), 2345);
  before = visits();
  EXPECT_EQ(c.CountKeysBetween(t.KeyFor(105).data(), t.KeyFor(25000).data()), 2490);
  EXPECT_LE(visits() - before, 2 * depth + 2);
}

// A range whose low key is the all-zero key of a blank value, with most keys inside: the
// bitmap is built from the keys outside, and the blank record stays inside.
TEST(IndexCursorTest, RangeBitmapFromTheOutsideKeepsABlankLowKeyInside) {
  TCursorTable t;
  t.Load(0, true);
  LoadTens(t, 30);
  Key low(tarn::kKeyBufferSize, 0);
  t.SetRange(low, t.KeyFor(250));
  tarn::TIndexFilter& all = t.AddFilter([](const uint8_t*, int32_t) { return true; });
  t.Activate(&all);
  tarn::TIndexCursor& c = t.Cursor();
  EXPECT_EQ(c.GetRecordCount(), 27);  // the blank one and 0..250
  c.First();
  EXPECT_EQ(c.GetCurrentRecordNo(), 1);
}

// A record read that reports another user's change starts the evaluation again from fresh
// bitmaps; the result is that of one whole evaluation.
TEST(IndexCursorTest, FilterEvaluationRestartsWhenARecordReadSeesAChange) {
  TCursorTable t;
  LoadTens(t, 30);
  t.Index().ClearPagePins();
  t.Index().FlushPages();  // what a shared table has on disk after each change
  t.Index().WriteHeader(false);
  int reads = 0;
  t.Cursor().SetRecordReader([&](int32_t r, std::vector<uint8_t>& image) {
    if (++reads == 10) {
      t.Index().DiscardPages();
      return false;
    }
    image = t.Image(r);
    return true;
  });
  tarn::TIndexFilter& small =
      t.AddFilter([&t](const uint8_t*, int32_t r) { return t.ValueOf(r) < 100; });
  t.Activate(&small);
  EXPECT_EQ(reads, 30 + 9 + 1);
  EXPECT_EQ(t.Cursor().GetRecordCount(), 10);
  t.Cursor().Last();
  EXPECT_EQ(t.Cursor().GetCurrentRecordNo(), 10);
}

TEST(IndexCursorTest, FilterListLimitsAndHandles) {
  TCursorTable t;
  LoadTens(t, 5);
  tarn::TIndexCursor& c = t.Cursor();
  std::vector<tarn::TIndexFilter*> filters;
  for (size_t i = 0; i < tarn::TFilterList::kMaxFilters; ++i)
    filters.push_back(&c.AddFilter([](const uint8_t*, int32_t) { return true; }));
  EXPECT_EQ(EngineErrorOf([&] { c.AddFilter([](const uint8_t*, int32_t) { return true; }); }),
            tarn::errTooManyFilters);
  EXPECT_EQ(c.Filters().Size(), tarn::TFilterList::kMaxFilters);
  tarn::TCallbackFilter stranger([](const uint8_t*, int32_t) { return true; });
  EXPECT_EQ(c.RemoveFilter(&stranger), tarn::errInvalidFilterHandle);
  EXPECT_EQ(c.ActivateFilter(&stranger), tarn::errInvalidFilterHandle);
  EXPECT_EQ(c.DeactivateFilter(&stranger), tarn::errInvalidFilterHandle);
  EXPECT_EQ(c.RefreshFilter(&stranger), tarn::errInvalidFilterHandle);
  EXPECT_EQ(c.RemoveFilter(filters[3]), 0);
  EXPECT_EQ(c.RemoveFilter(filters[3]), tarn::errInvalidFilterHandle);
  EXPECT_EQ(c.ActivateFilter(nullptr), 0);
  EXPECT_TRUE(c.BitmapMode());
  EXPECT_EQ(c.RemoveFilter(nullptr), 0);
  EXPECT_EQ(c.Filters().Size(), 0u);
  EXPECT_FALSE(c.BitmapMode());
}

TEST(IndexCursorTest, CallbackFilterIsAskedOncePerCandidateAndPerWrite) {
  TCursorTable t;
  LoadTens(t, 40);
  t.Delete(7);
  std::vector<int32_t> asked;
  tarn::TIndexFilter& even = t.AddFilter([&](const uint8_t*, int32_t r) {
    asked.push_back(r);
    return r % 2 == 0;
  });
  t.Activate(&even);
  EXPECT_EQ(asked.size(), 39u);  // every live record, the deleted one not
  EXPECT_EQ(t.Cursor().GetRecordCount(), 20);
  asked.clear();
  int32_t r = t.Append(1234);  // reuses slot 7: odd, hidden
  EXPECT_EQ(r, 7);
  EXPECT_EQ(asked, std::vector<int32_t>{7});
  EXPECT_EQ(t.Cursor().GetRecordCount(), 20);
  t.Delete(8);
  EXPECT_EQ(t.Cursor().GetRecordCount(), 19);
}

// Without a primary index there are no "Sys Deleted" keys: the record statuses tell which
// slots are deleted, or natural order would show deleted records again after reopening.
TEST(IndexCursorTest, NaturalOrderWithoutPrimaryIndexHidesDeletedSlots) {
  TTestTable table;
  table.AddField(tarn::kTypeInteger);
  TIndexFixture fixture(table);
  tarn::TIndexFile& index = fixture.Index();
  index.DefinePrimaryIndex(TTestTable::Definition("", {}, 0));
  std::vector<std::vector<uint8_t>> images;
  for (int32_t r = 1; r <= 6; ++r) {
    bool deleted = r == 3 || r == 5;
    images.push_back(table.NewRecord(r, deleted ? 1 : 0));
    if (!deleted) index.IncRecordCount();
  }
  table.SetSlotCount(6);
  tarn::TIndexCursor c(index);
  c.SetRecordReader([&images](int32_t r, std::vector<uint8_t>& image) {
    image = images[static_cast<size_t>(r - 1)];
    return true;
  });
  c.Open();
  ASSERT_TRUE(index.NaturalOrder());
  EXPECT_EQ(c.GetRecordCount(), 4);
  EXPECT_EQ(c.GetCurrentRecordNo(), 1);
  std::vector<int32_t> seen;
  for (; !c.Eof(); c.MoveBy(1)) seen.push_back(c.GetCurrentRecordNo());
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 4, 6}));
  EXPECT_EQ(c.GetSequenceNo(), 4);
}

// Damaged trees end in 8965: a cycle of leaf links, and subtree counts that lie.
TEST(IndexCursorTest, DamagedLeafLinksAndCountsRaiseInsteadOfHanging) {
  TCursorTable t;
  LoadTens(t, 200);
  tarn::TIndexFile& index = t.Index();
  t.Fixture().Reopen();
  const int32_t root = index.RootOf(0);
  auto leafAtEnd = [&index, root](bool right) {
    tarn::TPageRef page = index.GetPage(root, false);
    while (!page->IsLeaf())
      page = index.GetPage(page->Entry(right ? page->Count() : 1).Value, false);
    return page->Offset;
  };
  const int32_t first = leafAtEnd(false), last = leafAtEnd(true);
  ASSERT_NE(first, root);
  t.Cursor().ClearPosition();
  index.DiscardPages();
  std::vector<uint8_t> bytes = ReadFileBytes(t.Fixture().Path());
  tarn::PutI32(bytes.data() + last + tarn::kPageRight, first);  // last leaf -> first leaf
  for (int e = 0; e < 3; ++e)                                   // the root's counts: far too large
    tarn::PutI32(bytes.data() + root + tarn::kPageHeaderSize + e * (202 + 8) + 202 + 4, 1 << 30);
  WriteFileBytes(t.Fixture().Path(), bytes);
  tarn::TIndexCursor& c = t.Cursor();
  c.First();
  EXPECT_EQ(EngineErrorOf([&] { c.MoveBy(1 << 30); }), tarn::errIndexBuffersCorrupt);
  c.GotoSequenceNo(150);  // lands somewhere, without reading outside a page
  EXPECT_NE(c.GetCurrentRecordNo(), 0);
  EXPECT_EQ(c.CountKeysBetween(t.KeyFor(0).data(), t.KeyFor(5000).data()) >= 0, true);
}

}  // namespace
}  // namespace tarntest
