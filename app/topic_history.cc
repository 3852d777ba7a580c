/*
 * Moves a position back and forth over a bounded deque of topic IDs; stepping leaves the entries
 * as they are.
 */
#include "app/topic_history.h"

#include <stdexcept>

namespace tarvalo {

void TTopicHistory::Add(std::int32_t id) {
  // Dropping the front shifts every index down by one, which does no harm because position_ is set
  // afresh below.
  if (entries_.size() >= kCapacity) entries_.pop_front();
  entries_.push_back(id);
  position_ = entries_.size() - 1;
}

std::int32_t TTopicHistory::Prior() {
  if (!CanPrior()) throw std::logic_error("no earlier topic in the history");
  return entries_[--position_];
}

std::int32_t TTopicHistory::Next() {
  if (!CanNext()) throw std::logic_error("no later topic in the history");
  return entries_[++position_];
}

void TTopicHistory::Clear() {
  entries_.clear();
  position_ = 0;
}

}  // namespace tarvalo
