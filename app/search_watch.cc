/*
 * Compares the table's change stamp with the one remembered and hands out a one-topic update, a
 * whole-table pass or nothing.
 */
#include "app/search_watch.h"

#include <utility>

namespace tarvalo {

TSearchWatch::TSearchWatch(TSearchIndex index) : index_(std::move(index)) {}

std::unique_ptr<TSearchIndexer> TSearchWatch::Whole() {
  // Read before the pass is made, so a change committed while the pass runs still differs from
  // seen_ and the next Poll notices it.
  seen_ = ReadTableChangeStamp(index_.TablePath());
  return std::make_unique<TSearchIndexer>(index_, TSearchIndexer::WholeTable{});
}

std::unique_ptr<TSearchIndexer> TSearchWatch::Opened() {
  if (TSearchIndexer::NeedsWholeUpdate(index_)) return Whole();
  seen_ = ReadTableChangeStamp(index_.TablePath());
  return nullptr;
}

std::unique_ptr<TSearchIndexer> TSearchWatch::Posted(int id) {
  const std::optional<int32_t> now = ReadTableChangeStamp(index_.TablePath());
  // Adding as unsigned lets the counter wrap from 2147483647 to -2147483648 without signed
  // overflow.
  if (!seen_ || !now || *now != static_cast<int32_t>(static_cast<uint32_t>(*seen_) + 1)) {
    return Whole();
  }
  seen_ = now;
  return std::make_unique<TSearchIndexer>(index_, TSearchIndexer::Topics{{id}});
}

std::unique_ptr<TSearchIndexer> TSearchWatch::Poll() {
  const std::optional<int32_t> now = ReadTableChangeStamp(index_.TablePath());
  if (!now || (seen_ && *now == *seen_)) return nullptr;  // unchanged, or not to be read now
  return Whole();
}

}  // namespace tarvalo
