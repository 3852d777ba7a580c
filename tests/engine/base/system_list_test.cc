/*
 * Checks TSystemList, a growable list of untyped pointers, and the generic quicksort
 * QuickSortItems, whose order the list's own Sort must match. Small integers are stored as
 * pointers, so the helpers can fill a list and read its order back without dereferencing anything.
 * Refused calls throw EListError, and ListErrorOf turns that into its message for comparison. The
 * sort tests fix the exact order of ties as well as the sorted result.
 */
#include "engine/base/system_list.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarn {
namespace {

// Items are indexes into a table of values, so the tests can read the order back.
void* Item(intptr_t n) { return reinterpret_cast<void*>(n); }
intptr_t Value(void* item) { return reinterpret_cast<intptr_t>(item); }

std::vector<intptr_t> Values(const TSystemList& list) {
  std::vector<intptr_t> values;
  for (int32_t i = 0; i < list.Count(); ++i) values.push_back(Value(list.Get(i)));
  return values;
}

void Fill(TSystemList& list, const std::vector<intptr_t>& values) {
  for (intptr_t v : values) list.Add(Item(v));
}

// Catches list errors alone; an exception of another type passes on and fails the test.
std::string ListErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::EListError& e) {
    return e.what();
  }
  return "no error";
}

TEST(SystemListTest, GrowsInTheClassicSteps) {
  TSystemList list;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 200; ++i) {
    list.Add(Item(i));
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  // Room grows by 4 up to 12, by 16 up to 76, then by a quarter rounded down: 76 + 19 is 95, 95 +
  // 23 is 118.
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147, 183, 228}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(SystemListTest, ReportsBadIndexesCountsAndCapacities) {
  TSystemList list;
  Fill(list, {1, 2, 3});
  struct TCase {
    std::function<void()> action;
    const char* message;
  };
  // The list has three items, so an insert at 3 would append and 4 is the first bad place; a
  // capacity of 2 could not hold them. 262141 is one above the list's limit.
  const TCase cases[] = {
      {[&] { list.Get(3); }, "List index out of bounds (3)"},
      {[&] { list.Get(-1); }, "List index out of bounds (-1)"},
      {[&] { list.Insert(4, nullptr); }, "List index out of bounds (4)"},
      {[&] { list.Delete(3); }, "List index out of bounds (3)"},
      {[&] { list.Move(0, 3); }, "List index out of bounds (3)"},
      {[&] { list.Move(5, 1); }, "List index out of bounds (5)"},
      {[&] { list.SetCapacity(2); }, "List capacity out of bounds (2)"},
      {[&] { list.SetCapacity(262141); }, "List capacity out of bounds (262141)"},
      {[&] { list.SetCount(-1); }, "List count out of bounds (-1)"},
      {[&] { list.SetCount(262141); }, "List count out of bounds (262141)"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ListErrorOf(c.action), c.message);
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{1, 2, 3})) << "a refused call changes nothing";

  TSystemList empty;
  EXPECT_EQ(ListErrorOf([&] { empty.First(); }), "List index out of bounds (0)");
  EXPECT_EQ(ListErrorOf([&] { empty.Last(); }), "List index out of bounds (-1)");
}

TEST(SystemListTest, StopsAtTheLimit) {
  TSystemList list;
  list.SetCount(TSystemList::kMaxListSize);
  EXPECT_EQ(list.Capacity(), TSystemList::kMaxListSize);
  // Growing asks for a quarter more: 262140 + 65535 is 327675, the number in the message. The
  // count stays as it was.
  EXPECT_EQ(ListErrorOf([&] { list.Add(nullptr); }), "List capacity out of bounds (327675)");
  EXPECT_EQ(list.Count(), TSystemList::kMaxListSize);
}

TEST(SystemListTest, InsertDeleteMoveAndSetCount) {
  TSystemList list;
  Fill(list, {10, 20, 30});
  list.Insert(0, Item(5));
  list.Insert(4, Item(40));
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{5, 10, 20, 30, 40}));
  list.Delete(2);
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{5, 10, 30, 40}));
  EXPECT_EQ(Value(list.First()), 5);
  EXPECT_EQ(Value(list.Last()), 40);
  EXPECT_EQ(list.IndexOf(Item(30)), 2);
  EXPECT_EQ(list.IndexOf(Item(99)), -1);

  struct TMove {
    int32_t from;
    int32_t to;
    std::vector<intptr_t> result;
  };
  // Each move starts from the result of the one before. The target is the item's final index:
  // moving 0 to 3 puts 5 last.
  const TMove moves[] = {
      {0, 3, {10, 30, 40, 5}}, {3, 0, {5, 10, 30, 40}}, {1, 2, {5, 30, 10, 40}}, {2, 2, {5, 30, 10, 40}}};
  for (const TMove& m : moves) {
    list.Move(m.from, m.to);
    EXPECT_EQ(Values(list), m.result) << m.from << " -> " << m.to;
  }

  list.SetCount(6);
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{5, 30, 10, 40, 0, 0}));
  list.SetCount(2);
  EXPECT_EQ(Values(list), (std::vector<intptr_t>{5, 30}));
  // Slot 2 held 10 before the list was cut to two items; that old pointer must not come back.
  list.SetCount(3);
  EXPECT_EQ(list.Get(2), nullptr) << "a slot added again starts null";
  list.Put(2, Item(7));
  EXPECT_EQ(Value(list.Get(2)), 7);
}

// Records are (key, tag); the sort compares keys only, so the tags show how ties end up.
struct TRecord {
  int key;
  char tag;
  bool operator==(const TRecord&) const = default;
};

// Subtraction serves as the comparison because the keys here are small; large keys of opposite
// sign would overflow.
int CompareKeys(const TRecord& a, const TRecord& b) { return a.key - b.key; }

TEST(QuickSortTest, PlacesTiesAsTheMiddlePivotQuicksortDoes) {
  struct TCase {
    std::vector<TRecord> input;
    std::vector<TRecord> sorted;
  };
  // In the fourth case the pivot is 1b. Swapping 2a with 1d gives 1d 1b 2c 2a; then the right
  // part, with pivot 2c, swaps its two ties to 2a 2c. Items equal to the pivot are swapped as
  // well, so the sort is not stable.
  const TCase cases[] = {
      {{}, {}},
      {{{1, 'a'}}, {{1, 'a'}}},
      {{{1, 'a'}, {1, 'b'}, {0, 'c'}}, {{0, 'c'}, {1, 'b'}, {1, 'a'}}},
      {{{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}}, {{1, 'd'}, {1, 'b'}, {2, 'a'}, {2, 'c'}}},
      {{{3, 'a'}, {1, 'b'}, {2, 'c'}}, {{1, 'b'}, {2, 'c'}, {3, 'a'}}},
  };
  for (const TCase& c : cases) {
    std::vector<TRecord> records = c.input;
    QuickSortItems(records.data(), static_cast<int32_t>(records.size()), CompareKeys);
    EXPECT_EQ(records, c.sorted);

    records = c.input;
    TSystemList list;
    // The list holds addresses into records, so its sort reorders the pointers and leaves the
    // records in place.
    for (TRecord& r : records) list.Add(&r);
    list.Sort([](void* a, void* b) { return CompareKeys(*static_cast<TRecord*>(a), *static_cast<TRecord*>(b)); });
    std::vector<TRecord> viaList;
    for (int32_t i = 0; i < list.Count(); ++i) viaList.push_back(*static_cast<TRecord*>(list.Get(i)));
    EXPECT_EQ(viaList, c.sorted) << "the list sorts as the generic sort";
  }
}

TEST(QuickSortTest, SortsAnyInputIntoOrder) {
  // A fixed seed gives the same inputs in each run. Odd rounds draw from four values to force many
  // ties, even rounds from all 256.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> bytes(static_cast<size_t>(random() % 300));
    for (auto& b : bytes) b = static_cast<uint8_t>(random() % (round % 2 ? 4 : 256));
    std::vector<uint8_t> expected = bytes;
    std::sort(expected.begin(), expected.end());
    // The uint8_t operands are promoted to int, so the difference can be negative.
    QuickSortItems(bytes.data(), static_cast<int32_t>(bytes.size()), [](uint8_t a, uint8_t b) { return a - b; });
    EXPECT_EQ(bytes, expected);
  }
}

}  // namespace
}  // namespace tarn
