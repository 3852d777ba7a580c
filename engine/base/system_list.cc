/*
 * Keeps untyped pointers in a vector, with count_ and capacity_ mirroring its size and the room
 * asked for. Add and Insert call Grow first when the list is full, and Grow goes through
 * SetCapacity, where the upper limit is enforced. Bad arguments end in Error, which throws before
 * the list has changed.
 */
#include "engine/base/system_list.h"

#include <cstdio>

#include "engine/base/engine_error.h"

namespace tarn {

int32_t TSystemList::Add(void* item) {
  int32_t index = count_;
  if (count_ == capacity_) Grow();
  items_.push_back(item);
  ++count_;
  return index;
}

void TSystemList::Insert(int32_t index, void* item) {
  if (index < 0 || index > count_) Error(kListIndexError, index);
  if (count_ == capacity_) Grow();
  items_.insert(items_.begin() + index, item);
  ++count_;
}

void TSystemList::Delete(int32_t index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
  --count_;
}

void* TSystemList::Get(int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)];
}

void TSystemList::Put(int32_t index, void* item) {
  CheckIndex(index);
  items_[static_cast<size_t>(index)] = item;
}

int32_t TSystemList::IndexOf(const void* item) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (items_[static_cast<size_t>(i)] == item) return i;
  }
  return -1;
}

void TSystemList::Move(int32_t curIndex, int32_t newIndex) {
  if (curIndex == newIndex) return;
  // Checked before Delete, so a bad target leaves the list whole. The target is a position after
  // the removal: Move(0, 2) turns a, b, c into b, c, a.
  if (newIndex < 0 || newIndex >= count_) Error(kListIndexError, newIndex);
  void* item = Get(curIndex);
  Delete(curIndex);
  Insert(newIndex, item);
}

void TSystemList::Clear() {
  SetCount(0);
  SetCapacity(0);
}

void TSystemList::SetCapacity(int32_t newCapacity) {
  if (newCapacity < count_ || newCapacity > kMaxListSize) Error(kListCapacityError, newCapacity);
  if (newCapacity == capacity_) return;
  if (newCapacity == 0) {
    // Swapping with an empty vector releases the memory, which clear() would not do.
    std::vector<void*>().swap(items_);
  } else {
    WithEngineMemory([&] { items_.reserve(static_cast<size_t>(newCapacity)); });
  }
  capacity_ = newCapacity;
}

void TSystemList::SetCount(int32_t newCount) {
  if (newCount < 0 || newCount > kMaxListSize) Error(kListCountError, newCount);
  if (newCount > capacity_) SetCapacity(newCount);
  items_.resize(static_cast<size_t>(newCount), nullptr);
  count_ = newCount;
}

void TSystemList::Grow() {
  // From empty, the capacity goes 4, 8, 12, 28, 44, 60, 76, 95: above 64 it grows by a quarter.
  int32_t delta = capacity_ > 64 ? capacity_ / 4 : (capacity_ > 8 ? 16 : 4);
  SetCapacity(capacity_ + delta);
}

void TSystemList::Error(const char* message, int32_t value) const {
  char text[64];
  std::snprintf(text, sizeof text, message, static_cast<int>(value));
  throw platform::EListError(text);
}

void TSystemList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= count_) Error(kListIndexError, index);
}

}  // namespace tarn
