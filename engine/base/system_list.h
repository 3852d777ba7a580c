// TSystemList: the engine's list of untyped pointers, and the quicksort that every engine sort
// uses. The list does not own its items; destroying it only drops the references.
//
// Invariants:
//  - 0 <= Count() <= Capacity() <= kMaxListSize;
//  - slots Count() .. Capacity()-1 hold nothing; a slot added by SetCount starts null;
//  - Capacity() changes only through SetCapacity (directly, by Grow, or by SetCount).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The platform's list error: a programming error (bad index, count or capacity), not a data error.
class EListError : public std::out_of_range {
 public:
  explicit EListError(const std::string& message) : std::out_of_range(message) {}
};

}  // namespace platform

namespace tarn {

// The classic quicksort with the middle element as pivot, iterating on the right part. Its
// order among equal items is part of the stored data (collation tables are built with it),
// so it must not be replaced by another sort.
// REQUIRES: compare is a consistent ordering (negative, 0, positive) and 0 <= left, right < size.
template <typename T, typename Compare>
void QuickSortItems(T* items, int32_t left, int32_t right, Compare&& compare) {
  int32_t i;
  do {
    i = left;
    int32_t j = right;
    const T pivot = items[(left + right) >> 1];
    do {
      while (compare(items[i], pivot) < 0) ++i;
      while (compare(items[j], pivot) > 0) --j;
      if (i <= j) {
        std::swap(items[i], items[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) QuickSortItems(items, left, j, compare);
    left = i;
  } while (i < right);
}

// Sorts the whole range items[0 .. count-1]; nothing happens for fewer than two items.
template <typename T, typename Compare>
void QuickSortItems(T* items, int32_t count, Compare compare) {
  if (count > 1) QuickSortItems(items, 0, count - 1, compare);
}

class TSystemList {
 public:
  static constexpr int32_t kMaxListSize = 262140;

  TSystemList() = default;
  virtual ~TSystemList() = default;
  TSystemList(const TSystemList&) = delete;
  TSystemList& operator=(const TSystemList&) = delete;

  int32_t Add(void* item);
  void Insert(int32_t index, void* item);  // 0 .. Count()
  void Delete(int32_t index);
  void* Get(int32_t index) const;
  void Put(int32_t index, void* item);
  void* First() const { return Get(0); }
  void* Last() const { return Get(count_ - 1); }
  int32_t IndexOf(const void* item) const;  // -1 when absent
  void Move(int32_t curIndex, int32_t newIndex);
  void Clear();
  void SetCapacity(int32_t newCapacity);
  void SetCount(int32_t newCount);

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }

  // compare(a, b) returns negative, 0 or positive for two items.
  template <typename Compare>
  void Sort(Compare compare) {
    QuickSortItems(items_.data(), count_, compare);
  }

 protected:
  virtual void Grow();
  // Raises the platform's list error with `message` ("... (%d)") and the offending value.
  [[noreturn]] virtual void Error(const char* message, int32_t value) const;

 private:
  void CheckIndex(int32_t index) const;

  std::vector<void*> items_;  // size() == count_; reserved to capacity_
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

// The platform's list messages.
inline constexpr const char* kListCapacityError = "List capacity out of bounds (%d)";
inline constexpr const char* kListCountError = "List count out of bounds (%d)";
inline constexpr const char* kListIndexError = "List index out of bounds (%d)";

}  // namespace tarn
