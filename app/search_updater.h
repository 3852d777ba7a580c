// TSearchUpdater: keeps the search index of the window's topic table up to date beside the
// window. The window tells it what happened (the table opened, a topic was posted, its timer
// came round, a search found the index damaged) and calls Tick on a short timer while Busy();
// the work TSearchWatch hands out runs on a worker thread, one piece at a time, so that the
// window never waits for it.
//
// Nothing here reaches the user as an error: the index is a cache. A piece that finds the
// index held by another program's writer is run again a little later; one that fails
// otherwise is replaced by a whole-table pass (over a discarded index when Xapian found it
// unusable), at most kMaxAttempts times, after which the work waits for the next change.
//
//   TSearchUpdater updater(TSearchIndex(TopicTablePath(directory, file)));
//   updater.Opened();
//   ... while (updater.Busy()) updater.Tick();   // from a timer of the window
//
// An enciphered topic table gets no index: the index keeps the topics' texts, and a cache
// in the clear would give away what the password guards. Its updater does nothing, and an
// index left from before the table was enciphered is removed.
//
// Threads: every member function runs on the window's thread (which makes and destroys the
// indexers, as they require); only TSearchIndexer::Step runs on the worker. The worker and
// the window share running_ (the worker steps it, the window reads it only after ended_),
// failure_ and problems_ (published by ended_, or under problemsLock_), done_ and total_.
//
// Invariants:
//   - worker_ is joinable exactly while running_ holds a piece;
//   - ended_ is set by the worker after its last use of running_ and failure_;
//   - queue_ holds pieces that have not begun; a whole-table pass in it is its last piece.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/search_indexer.h"
#include "app/search_watch.h"

namespace tarvalo {

// Whether the data file says that its table is enciphered; false when it cannot be read.
bool TableEnciphered(const std::string& tablePath);

class TSearchUpdater {
 public:
  static constexpr int kMaxAttempts = 3;
  // Topics per step of the worker: the worker stops between steps when the updater goes.
  static constexpr std::size_t kStepTopics = 100;
  // A pass with fewer topics than this shows no progress.
  static constexpr std::size_t kGaugeFrom = 200;
  // How long a piece waits after a failure before it runs again.
  static constexpr std::chrono::milliseconds kRetryDelay{500};

  explicit TSearchUpdater(TSearchIndex index);
  ~TSearchUpdater();
  TSearchUpdater(const TSearchUpdater&) = delete;
  TSearchUpdater& operator=(const TSearchUpdater&) = delete;

  const TSearchIndex& Index() const { return watch_.Index(); }
  // The table is enciphered: there is no index to search.
  bool Enciphered() const { return enciphered_; }

  // The topic table was opened: a whole-table pass when the index is not up to date.
  void Opened();
  // The window posted (or deleted) topic `id`.
  void Posted(int id);
  // The window's timer: a whole-table pass when another program changed the table.
  void Poll();
  // A search found the index damaged: it is discarded and built again.
  void Damaged();

  // Ends a piece the worker finished and starts the next one due; returns Busy().
  bool Tick();
  bool Busy() const { return running_.has_value() || !queue_.empty(); }
  // The percentage done of the long pass under way; nullopt while there is none.
  std::optional<int> Percent() const;

  // After a piece ended and its changes are committed: searches now see them.
  std::function<void()> OnUpdated;
  // Once for each topic whose text could not be read entirely (it is indexed all the same).
  std::function<void(int id, const std::string& problem)> OnProblem;

 private:
  struct TPiece {
    std::unique_ptr<TSearchIndexer> indexer;  // null: a whole-table pass still to be made
    bool whole = false;
    bool discard = false;  // the index is removed before the pass begins
    int attempts = 0;
    std::chrono::steady_clock::time_point notBefore{};
  };

  // Runs `make` (a call of the watch), its failures being the index's: none reach the caller.
  void Take(const std::function<std::unique_ptr<TSearchIndexer>()>& make, bool whole);
  void Queue(TPiece piece);
  void StartNext();
  void EndRunning();
  void Work(TSearchIndexer& indexer);

  TSearchWatch watch_;
  bool enciphered_ = false;
  std::deque<TPiece> queue_;
  std::optional<TPiece> running_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::exception_ptr failure_;
  std::atomic<std::size_t> done_{0};
  std::atomic<std::size_t> total_{0};
  std::mutex problemsLock_;
  std::vector<std::pair<int, std::string>> problems_;
};

}  // namespace tarvalo
