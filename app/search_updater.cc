#include "app/search_updater.h"

#include <xapian.h>

#include <fstream>

#include "engine/data/data_file_format.h"

namespace tarvalo {

bool TableEnciphered(const std::string& tablePath) {
  std::ifstream file(tablePath, std::ios::binary);
  uint8_t bytes[tarn::kDataHeaderSize];
  if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
  return tarn::TDataHeader::Read(bytes).Encrypted != 0;
}

TSearchUpdater::TSearchUpdater(TSearchIndex index)
    : watch_(std::move(index)), enciphered_(TableEnciphered(watch_.Index().TablePath())) {
  if (!enciphered_) return;
  try {
    watch_.Index().Discard();
  } catch (...) {
    // Removed the next time, when it cannot be now.
  }
}

TSearchUpdater::~TSearchUpdater() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

void TSearchUpdater::Take(const std::function<std::unique_ptr<TSearchIndexer>()>& make,
                          bool whole) {
  if (enciphered_) return;
  try {
    std::unique_ptr<TSearchIndexer> work = make();
    if (work) Queue(TPiece{std::move(work), whole});
  } catch (...) {
    // The index could not even be looked at (or the table's counter read): a whole pass
    // builds it again.
    Queue(TPiece{nullptr, true, true});
  }
}

void TSearchUpdater::Queue(TPiece piece) {
  // A whole pass that has not begun covers everything that comes after it.
  if (!queue_.empty() && queue_.back().whole) {
    queue_.back().discard = queue_.back().discard || piece.discard;
    return;
  }
  queue_.push_back(std::move(piece));
}

void TSearchUpdater::Opened() {
  Take([this] { return watch_.Opened(); }, true);
}

void TSearchUpdater::Posted(int id) {
  Take([this, id] { return watch_.Posted(id); }, false);
}

void TSearchUpdater::Poll() {
  Take([this] { return watch_.Poll(); }, true);
}

void TSearchUpdater::Damaged() {
  if (!enciphered_) Queue(TPiece{nullptr, true, true});
}

std::optional<int> TSearchUpdater::Percent() const {
  if (!running_) return std::nullopt;
  const std::size_t total = total_.load();
  if (total < kGaugeFrom) return std::nullopt;
  return static_cast<int>(std::min<std::size_t>(done_.load(), total) * 100 / total);
}

void TSearchUpdater::Work(TSearchIndexer& indexer) {
  try {
    while (!stop_ && indexer.Step(kStepTopics)) {
      done_ = indexer.Progress().done;
      total_ = indexer.Progress().total;
    }
  } catch (...) {
    failure_ = std::current_exception();
  }
  ended_.store(true, std::memory_order_release);
}

void TSearchUpdater::StartNext() {
  if (queue_.empty() || queue_.front().notBefore > std::chrono::steady_clock::now()) return;
  TPiece piece = std::move(queue_.front());
  queue_.pop_front();
  try {
    if (piece.discard) watch_.Index().Discard();
    if (!piece.indexer) {
      piece.indexer =
          std::make_unique<TSearchIndexer>(watch_.Index(), TSearchIndexer::WholeTable{});
    }
  } catch (...) {
    // The index directory cannot be removed or the table not be opened: the next change
    // tries again.
    return;
  }
  piece.indexer->OnProblem = [this](int id, const std::string& problem) {
    std::lock_guard<std::mutex> lock(problemsLock_);
    problems_.emplace_back(id, problem);
  };
  failure_ = nullptr;
  done_ = 0;
  total_ = 0;
  ended_ = false;
  running_ = std::move(piece);
  worker_ = std::thread([this, indexer = running_->indexer.get()] { Work(*indexer); });
}

void TSearchUpdater::EndRunning() {
  worker_.join();
  TPiece piece = std::move(*running_);
  running_.reset();
  std::exception_ptr failure = std::exchange(failure_, nullptr);
  if (!failure) {
    piece.indexer.reset();
    if (OnUpdated) OnUpdated();
    return;
  }
  TPiece retry;
  retry.notBefore = std::chrono::steady_clock::now() + kRetryDelay;
  try {
    std::rethrow_exception(failure);
  } catch (const Xapian::DatabaseLockError&) {
    // Another program writes the index now: the same piece, later, does not count as a
    // failure of its own.
    retry.indexer = std::move(piece.indexer);
    retry.whole = piece.whole;
    retry.discard = piece.discard;
    retry.attempts = piece.attempts;
  } catch (const Xapian::Error&) {
    retry.whole = true;
    retry.discard = true;
    retry.attempts = piece.attempts + 1;
  } catch (...) {
    // The table could not be read (locked, or changed under the pass): read it all again.
    retry.whole = true;
    retry.attempts = piece.attempts + 1;
  }
  piece.indexer.reset();
  if (retry.attempts >= kMaxAttempts) return;
  queue_.push_front(std::move(retry));
}

bool TSearchUpdater::Tick() {
  if (running_ && ended_.load(std::memory_order_acquire)) EndRunning();
  std::vector<std::pair<int, std::string>> problems;
  {
    std::lock_guard<std::mutex> lock(problemsLock_);
    problems.swap(problems_);
  }
  if (OnProblem) {
    for (const auto& [id, problem] : problems) OnProblem(id, problem);
  }
  if (!running_) StartNext();
  return Busy();
}

}  // namespace tarvalo
