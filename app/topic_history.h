// TTopicHistory: the IDs of the topics visited, oldest first, at most kCapacity of them, and
// the position of the current entry. Prior and Next move the position; an add appends after
// the newest entry (entries after the position are kept) and moves the position to it.
//
// Invariants: Count() <= kCapacity; Position() < Count(), or Position() == 0 when empty;
// CanPrior() == (Position() > 0); CanNext() == (Position() + 1 < Count()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace tarvalo {

class TTopicHistory {
 public:
  static constexpr std::size_t kCapacity = 100;

  // Drops the oldest entry when the history is full.
  void Add(std::int32_t id);
  // REQUIRES: CanPrior() (resp. CanNext()), else std::logic_error. Returns the ID at the new
  // position.
  std::int32_t Prior();
  std::int32_t Next();
  void Clear();

  std::size_t Count() const { return entries_.size(); }
  std::size_t Position() const { return position_; }
  std::int32_t Entry(std::size_t index) const { return entries_.at(index); }
  bool CanPrior() const { return position_ > 0; }
  bool CanNext() const { return position_ + 1 < entries_.size(); }

 private:
  std::deque<std::int32_t> entries_;
  std::size_t position_ = 0;
};

}  // namespace tarvalo
