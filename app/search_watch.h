// TSearchWatch: what the window keeps to know when its topic table's search index needs work.
// It remembers the table's change counter as last accounted for, so that the window's own
// posts (indexed topic by topic) are told apart from another program's changes (which call
// for a whole-table pass, since nobody says which topics they touched).
//
// Every committed change of a shared table adds one to the data file's counter. After the
// window's own post the counter must therefore be one past the value last accounted for;
// any other value means that another program changed the table as well.
//
//   TSearchWatch watch(TSearchIndex(TopicTablePath(directory, file)));
//   auto work = watch.Opened();          // on opening the table: a pass when one is needed
//   ... after a post of topic id:       work = watch.Posted(id);
//   ... on the window's timer:          work = watch.Poll();
//   while (work && work->Step(500)) {}  // in idle slices or on a worker thread
//
// Run the work handed out one piece at a time, in the order it was handed out: each holds the
// index for writing while it runs (a second writer meanwhile gets Xapian::DatabaseLockError
// from its first Step, and may simply be run again later).
//
// Invariant: seen_ is the counter value whose changes are all indexed or handed out as work.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/search_index.h"
#include "app/search_indexer.h"

namespace tarvalo {

class TSearchWatch {
 public:
  explicit TSearchWatch(TSearchIndex index);

  const TSearchIndex& Index() const { return index_; }

  // The table was opened: a whole-table pass when the index is missing, unusable or older
  // than the table; else none.
  std::unique_ptr<TSearchIndexer> Opened();
  // The window posted topic `id` (or deleted it): the update of that topic, or a whole-table
  // pass when another program's change came in between.
  std::unique_ptr<TSearchIndexer> Posted(int id);
  // A whole-table pass when the counter moved since it was last accounted for; else none
  // (also while the data file cannot be read: the window reports that itself).
  std::unique_ptr<TSearchIndexer> Poll();

 private:
  std::unique_ptr<TSearchIndexer> Whole();

  TSearchIndex index_;
  std::optional<int32_t> seen_;
};

}  // namespace tarvalo
