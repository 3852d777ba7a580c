// TSearchIndexer: brings the search index of a topic table up to date, in steps that a caller
// runs where it likes: in idle slices of the window, or on a worker thread (the indexer works
// on a session, a table cursor and a Xapian database of its own, and shares nothing with the
// window but the session list's lock, which serialises the engine calls).
//
// Make and destroy an indexer on the window's thread (it registers a session of its own);
// its steps may run on any thread, one step at a time.
//
// Two kinds of update:
//   - the whole table (opening a topic table, or after the change counter showed another
//     program's change): every topic's fingerprint is compared with the index, the changed
//     and new topics are indexed, the topics no longer in the table are removed;
//   - some topics (after a post of the window): those topics are read again; when one moved
//     or was renamed, or is gone, the documents of its descendants (whose paths changed) too.
//
//   TSearchIndexer indexer(index, TSearchIndexer::WholeTable());
//   while (indexer.Step(500)) {}      // or one Step per idle slice
//
// A topic whose tutorial cannot be read is indexed with its other texts and reported once
// through OnProblem; it never stops the update. Failures of the table (it cannot be opened or
// read) pass to the caller as the engine's errors.
//
// Invariants:
//   - between steps, every document changed so far is in writer_ (committed at least every
//     kCommitInterval documents and at the end), so an update cut short keeps its work;
//   - kStampKey is written only at the end of a whole-table pass, with the stamp read before
//     the pass began, so that a change made during the pass is seen by the next check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <xapian.h>

#include "app/search_index.h"
#include "app/topic_text.h"

namespace tarn {
class TTarnSession;
class TTarnTable;
}

namespace tarvalo {

struct TIndexProgress {
  std::size_t done = 0;   // topics looked at
  std::size_t total = 0;  // topics to look at (known once the table has been scanned)
  std::size_t indexed = 0;  // documents written or removed
};

class TSearchIndexer {
 public:
  struct WholeTable {};
  struct Topics {
    std::vector<int> ids;
  };

  static constexpr std::size_t kCommitInterval = 5000;

  TSearchIndexer(const TSearchIndex& index, WholeTable);
  TSearchIndexer(const TSearchIndex& index, Topics topics);
  ~TSearchIndexer();
  TSearchIndexer(const TSearchIndexer&) = delete;
  TSearchIndexer& operator=(const TSearchIndexer&) = delete;

  std::function<void(const TIndexProgress&)> OnProgress;
  // A whole-table pass that wrote more documents than this, and most of the index, ends by
  // compacting the database.
  std::size_t CompactAfter = kCommitInterval;
  // Once per topic whose text could not be read entirely (the topic is still indexed).
  std::function<void(int id, const std::string& problem)> OnProblem;

  // Does up to `topics` topics of work; false once the index is up to date (and committed).
  bool Step(std::size_t topics);
  // Runs the update to its end.
  void Run();
  bool Finished() const { return phase_ == TPhase::Done; }
  const TIndexProgress& Progress() const { return progress_; }

  // Whether the index needs a whole-table pass: there is no finished one, or the table's
  // change counter is no longer the one the last pass saw.
  static bool NeedsWholeUpdate(const TSearchIndex& index);
  // A whole-table pass when one is needed, run to its end; true when it ran.
  static bool UpdateIfNeeded(const TSearchIndex& index);

 private:
  enum class TPhase { Start, Scan, Index, Remove, Done };
  struct TRow {
    int parent = 0;
    std::string topic;
  };

  void Start();
  void StepScan(std::size_t topics);
  void StepIndex(std::size_t topics);
  void StepTopics(std::size_t topics);
  void Finish();
  // Replaces the database by a compacted copy of it (after a pass that wrote most of it).
  void Compact();

  void OpenTable();
  TTopicValues CurrentValues();
  // The topic's ancestors (root first), by the rows scanned or by looking each one up.
  void FillAncestors(TIndexedTopic& topic);
  std::optional<TRow> RowOf(int id);
  uint64_t Fingerprint(const TTopicValues& values, const TIndexedTopic& topic) const;
  // Indexes the current record when its fingerprint differs from `stored`; returns the
  // document made (nullopt when nothing changed).
  bool IndexCurrent(const std::optional<std::string>& stored, int& id, TIndexedTopic* made);
  void Written();
  void Report();

  const TSearchIndex index_;  // a copy: the indexer may outlive the caller's
  bool whole_;
  std::vector<int> pending_;  // Topics: the IDs still to read
  std::set<int> queued_;      // Topics: every ID ever put in pending_
  TPhase phase_ = TPhase::Start;
  std::optional<int32_t> stamp_;
  // A session of its own (declared before the table, which goes first): cursors of one session
  // share its databases, which must not be changed from two threads.
  std::unique_ptr<tarn::TTarnSession> session_;
  std::unique_ptr<tarn::TTarnTable> table_;
  Xapian::WritableDatabase writer_;
  std::map<int, std::string> stored_;  // whole table: fingerprints not yet matched by a row
  std::map<int, TRow> rows_;           // whole table: every row, for the ancestors
  std::size_t sinceCommit_ = 0;
  TIndexProgress progress_;
};

}  // namespace tarvalo
