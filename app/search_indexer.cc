/*
 * Brings a topic index up to date with its table in small steps, so that a caller can do other
 * work in between. A whole pass opens index and table, scans the rows for parents and titles,
 * indexes the topics whose fingerprint changed, then removes leftovers and records the stamp. An
 * update of given topics skips the scan and looks ancestors up as needed; it also queues the
 * descendants of a topic that moved, was renamed or vanished.
 */
#include "app/search_indexer.h"

#include <filesystem>
#include <utility>

#include "engine/dataset/tarn_table.h"

namespace tarvalo {

namespace {

// Ancestor chains deeper than this are cut (a damaged table may hold a chain of any length).
constexpr std::size_t kMaxDepth = 1000;

class TFingerprint {
 public:
  // The length goes in first, so that the texts "ab", "c" and "a", "bc" give different input.
  void Text(std::string_view bytes) {
    Number(bytes.size());
    for (unsigned char c : bytes) Byte(c);
  }
  // Null and empty text differ: null adds a single 0, empty text a 1 followed by a length of zero.
  void Value(const std::optional<std::string>& value) {
    Byte(value ? 1 : 0);
    if (value) Text(*value);
  }
  void Number(uint64_t value) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<unsigned char>(value >> (8 * i)));
  }
  uint64_t Hash() const { return hash_; }

 private:
  void Byte(unsigned char c) {
    hash_ ^= c;
    hash_ *= 0x100000001b3ULL;
  }
  uint64_t hash_ = 0xcbf29ce484222325ULL;
};

uint64_t Signed(int value) { return static_cast<uint64_t>(static_cast<int64_t>(value)); }

std::unique_ptr<tarn::TTarnSession> NewSession() {
  auto session = std::make_unique<tarn::TTarnSession>();
  session->SetAutoSessionName(true);
  return session;
}

std::optional<std::string> MemoValue(tarn::TTarnTable& table, const char* name) {
  platform::TField& field = table.FieldByName(name);
  if (field.IsNull()) return std::nullopt;
  return field.AsString();
}

std::optional<int> IntegerValue(tarn::TTarnTable& table, const char* name) {
  platform::TField& field = table.FieldByName(name);
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

}  // namespace

TSearchIndexer::TSearchIndexer(const TSearchIndex& index, WholeTable)
    : index_(index), whole_(true), session_(NewSession()) {}

TSearchIndexer::TSearchIndexer(const TSearchIndex& index, Topics topics)
    : index_(index), whole_(false), session_(NewSession()) {
  for (int id : topics.ids) {
    if (queued_.insert(id).second) pending_.push_back(id);
  }
}

TSearchIndexer::~TSearchIndexer() = default;

// An update of given topics leaves the stamp alone, so a changed table still asks for a whole pass
// after it; matching fingerprints then save writing those topics again.
bool TSearchIndexer::NeedsWholeUpdate(const TSearchIndex& index) {
  std::optional<Xapian::Database> database = index.OpenForReading();
  if (!database) return true;
  const std::string stamp = database->get_metadata(kStampKey);
  const std::optional<int32_t> now = ReadTableChangeStamp(index.TablePath());
  return stamp.empty() || !now || stamp != std::to_string(*now);
}

bool TSearchIndexer::UpdateIfNeeded(const TSearchIndex& index) {
  if (!NeedsWholeUpdate(index)) return false;
  TSearchIndexer indexer(index, WholeTable{});
  indexer.Run();
  return true;
}

void TSearchIndexer::Run() {
  while (Step(kCommitInterval)) {
  }
}

bool TSearchIndexer::Step(std::size_t topics) {
  if (topics == 0) topics = 1;
  for (int attempt = 0;; ++attempt) {
    try {
      switch (phase_) {
        case TPhase::Start:
          Start();
          break;
        case TPhase::Scan:
          StepScan(topics);
          break;
        case TPhase::Index:
          if (whole_) {
            StepIndex(topics);
          } else {
            StepTopics(topics);
          }
          break;
        case TPhase::Remove:
          Finish();
          break;
        case TPhase::Done:
          break;
      }
      return phase_ != TPhase::Done;
    } catch (const Xapian::DatabaseCorruptError&) {
      // The index turned out damaged while it was being changed: start again from nothing,
      // over the whole table.
      if (attempt > 0) throw;
      writer_ = Xapian::WritableDatabase();
      index_.Discard();
      table_.reset();
      stored_.clear();
      rows_.clear();
      // The rebuilt index starts empty, so even an update of given topics must now cover the whole
      // table.
      whole_ = true;
      phase_ = TPhase::Start;
      progress_ = {};
    }
  }
}

void TSearchIndexer::OpenTable() {
  const std::filesystem::path path(index_.TablePath());
  table_ = std::make_unique<tarn::TTarnTable>();
  table_->SetSessionName(session_->SessionName());
  table_->SetLockRetryCount(15);
  table_->SetLockWaitTime(100);
  table_->SetDatabaseName(path.parent_path().string());
  table_->SetTableName(path.filename().string());
  table_->SetReadOnly(true);
  table_->Open();
}

void TSearchIndexer::Start() {
  // Read before the table is opened: a change committed during the pass then makes the counter
  // differ from this stamp, and NeedsWholeUpdate asks for another pass. A later reading could hide
  // rows that were missed.
  if (whole_) stamp_ = ReadTableChangeStamp(index_.TablePath());
  writer_ = index_.OpenForWriting();
  OpenTable();
  if (whole_) {
    // Collects the stored fingerprints by topic. StepIndex takes out those whose rows it meets, so
    // what is left at the end has no row any more.
    for (auto it = writer_.valuestream_begin(kFingerprintSlot);
         it != writer_.valuestream_end(kFingerprintSlot); ++it) {
      stored_.emplace(static_cast<int>(it.get_docid()), *it);
    }
    table_->First();
    phase_ = TPhase::Scan;
  } else {
    progress_.total = pending_.size();
    phase_ = TPhase::Index;
  }
  Report();
}

void TSearchIndexer::StepScan(std::size_t topics) {
  tarn::TTarnTable& table = *table_;
  for (std::size_t n = 0; n < topics && !table.Eof(); ++n, table.Next()) {
    const std::optional<int> id = IntegerValue(table, "ID");
    if (!id) continue;
    rows_[*id] = TRow{IntegerValue(table, "Parent").value_or(0),
                      table.FieldByName("Topic").AsString()};
  }
  if (table.Eof()) {
    progress_.total = rows_.size();
    table.First();
    phase_ = TPhase::Index;
  }
  Report();
}

// Copies the row out of the table, because RowOf may move the cursor while the ancestors are
// looked up.
TTopicValues TSearchIndexer::CurrentValues() {
  tarn::TTarnTable& table = *table_;
  TTopicValues values;
  values.id = IntegerValue(table, "ID").value_or(0);
  values.parent = IntegerValue(table, "Parent").value_or(0);
  values.topic = table.FieldByName("Topic").AsString();
  values.content = MemoValue(table, "Content");
  values.example = MemoValue(table, "Example");
  values.notes = MemoValue(table, "Notes");
  return values;
}

std::optional<TSearchIndexer::TRow> TSearchIndexer::RowOf(int id) {
  // StepScan has read the whole table, so an ID missing from rows_ is taken as having no row.
  // Searching the table here would move the cursor that StepIndex is walking with.
  if (whole_) {
    auto it = rows_.find(id);
    if (it == rows_.end()) return std::nullopt;
    return it->second;
  }
  auto it = rows_.find(id);
  if (it != rows_.end()) return it->second;
  if (!table_->Locate("ID", {platform::Variant(static_cast<int32_t>(id))}, 0)) {
    return std::nullopt;
  }
  TRow row{IntegerValue(*table_, "Parent").value_or(0), table_->FieldByName("Topic").AsString()};
  rows_.emplace(id, row);
  return row;
}

// Walks up from the parent, then reverses: topic 9 under 4 under 1 gets the ancestors 1, 4. The
// walk ends at parent 0, a missing row, kMaxDepth or an ID seen before. The topic itself counts as
// seen, so if 5 and 3 are each other's parent, topic 5 gets the single ancestor 3.
void TSearchIndexer::FillAncestors(TIndexedTopic& topic) {
  std::set<int> visited{topic.id};
  std::vector<int> ids;
  std::vector<std::string> titles;
  for (int p = topic.parent; p != 0 && ids.size() < kMaxDepth && visited.insert(p).second;) {
    std::optional<TRow> row = RowOf(p);
    if (!row) break;
    ids.push_back(p);
    titles.push_back(TitleToUtf8(row->topic));
    p = row->parent;
  }
  topic.ancestors.assign(ids.rbegin(), ids.rend());
  topic.path.assign(titles.rbegin(), titles.rend());
}

// Ancestor IDs and titles are included, so a rename or move higher up changes the fingerprints
// below it.
uint64_t TSearchIndexer::Fingerprint(const TTopicValues& values,
                                     const TIndexedTopic& topic) const {
  TFingerprint print;
  print.Text(kIndexFormat);
  print.Number(Signed(values.id));
  print.Number(Signed(values.parent));
  print.Text(values.topic);
  print.Value(values.content);
  print.Value(values.example);
  print.Value(values.notes);
  print.Number(topic.ancestors.size());
  for (std::size_t i = 0; i < topic.ancestors.size(); ++i) {
    print.Number(Signed(topic.ancestors[i]));
    print.Text(topic.path[i]);
  }
  return print.Hash();
}

bool TSearchIndexer::IndexCurrent(const std::optional<std::string>& stored, int& id,
                                  TIndexedTopic* made) {
  const TTopicValues values = CurrentValues();
  id = values.id;
  TIndexedTopic topic;
  topic.id = values.id;
  topic.parent = values.parent;
  FillAncestors(topic);
  const uint64_t fingerprint = Fingerprint(values, topic);
  // Compared before ReadTopicText, so an unchanged topic costs neither the reading of its texts
  // nor a write; made is then left untouched.
  if (stored && *stored == FingerprintValue(fingerprint)) return false;
  topic.text = ReadTopicText(values);
  if (!topic.text.problem.empty() && OnProblem) OnProblem(values.id, topic.text.problem);
  writer_.replace_document(static_cast<Xapian::docid>(values.id),
                           MakeDocument(topic, fingerprint));
  if (made != nullptr) *made = std::move(topic);
  Written();
  return true;
}

void TSearchIndexer::StepIndex(std::size_t topics) {
  tarn::TTarnTable& table = *table_;
  for (std::size_t n = 0; n < topics && !table.Eof(); ++n, table.Next()) {
    ++progress_.done;
    const std::optional<int> id = IntegerValue(table, "ID");
    if (!id || *id < 1) continue;  // no document ID for it
    std::optional<std::string> stored;
    if (auto it = stored_.find(*id); it != stored_.end()) {
      stored = std::move(it->second);
      stored_.erase(it);
    }
    int indexedID = 0;
    IndexCurrent(stored, indexedID, nullptr);
  }
  if (table.Eof()) phase_ = TPhase::Remove;
  Report();
}

void TSearchIndexer::StepTopics(std::size_t topics) {
  for (std::size_t n = 0; n < topics && !pending_.empty(); ++n) {
    const int id = pending_.back();
    pending_.pop_back();
    ++progress_.done;
    if (id < 1) continue;
    std::optional<Xapian::Document> old;
    try {
      old = writer_.get_document(static_cast<Xapian::docid>(id));
    } catch (const Xapian::DocNotFoundError&) {
    }
    bool descendantsChanged = false;
    if (!table_->Locate("ID", {platform::Variant(static_cast<int32_t>(id))}, 0)) {
      if (old) {
        writer_.delete_document(static_cast<Xapian::docid>(id));
        Written();
        descendantsChanged = true;
      }
    } else {
      std::optional<std::string> stored;
      std::optional<TIndexedTopic> before;
      if (old) {
        stored = old->get_value(kFingerprintSlot);
        // Damaged data throws here, and Step then rebuilds the whole index.
        before = DecodeDocumentData(id, old->get_data());
      }
      int indexedID = 0;
      TIndexedTopic made;
      if (IndexCurrent(stored, indexedID, &made)) {
        // The row may have been cached while this topic served as an ancestor; the next lookup
        // reads it again.
        rows_.erase(id);
        // Documents below hold this topic's title and the IDs above it, so they are affected when
        // its title or parent changes. A change in the notes alone stays with this topic.
        descendantsChanged = !before || before->parent != made.parent ||
                             before->text.title != made.text.title;
      }
    }
    if (descendantsChanged) {
      const std::string term = kBranchPrefix + std::to_string(id);
      // The branch term finds descendants at any depth, as last indexed. If topic 4 is renamed and
      // 8 and 9 carry A4, both are queued and the total grows by two; 4 itself was queued before
      // and is skipped.
      for (auto it = writer_.postlist_begin(term); it != writer_.postlist_end(term); ++it) {
        const int descendant = static_cast<int>(*it);
        if (queued_.insert(descendant).second) {
          pending_.push_back(descendant);
          ++progress_.total;
        }
      }
    }
  }
  if (pending_.empty()) phase_ = TPhase::Remove;
  Report();
}

void TSearchIndexer::Finish() {
  // An update of given topics has not read the whole table, so it can neither tell which documents
  // are leftovers nor vouch for the stamp.
  if (whole_) {
    for (const auto& [id, fingerprint] : stored_) {
      writer_.delete_document(static_cast<Xapian::docid>(id));
      ++progress_.indexed;
    }
    stored_.clear();
    // Takes effect with the commit below. Earlier commits leave the old stamp in place, so a pass
    // cut short is asked for again and recognises its finished topics by their fingerprints.
    if (stamp_) writer_.set_metadata(kStampKey, std::to_string(*stamp_));
  }
  writer_.commit();
  table_.reset();
  rows_.clear();
  // Besides passing CompactAfter, the changes must exceed half the total: of 1000 topics, 501
  // qualify and 500 do not.
  if (whole_ && progress_.indexed > CompactAfter && progress_.indexed * 2 > progress_.total) {
    Compact();
  }
  writer_.close();
  phase_ = TPhase::Done;
  Report();
}

void TSearchIndexer::Compact() {
  // A database built by many commits keeps its blocks part empty; a compacted copy of it
  // takes its place (a failure leaves the database as it was, still whole). The copy is made
  // while the writer still holds the database, so that no other program changes it meanwhile.
  namespace fs = std::filesystem;
  const std::string compacted = index_.IndexPath() + ".compact";
  const std::string old = index_.IndexPath() + ".old";
  std::error_code error;
  fs::remove_all(compacted, error);
  fs::remove_all(old, error);
  try {
    writer_.compact(compacted);
  } catch (const Xapian::Error&) {
    fs::remove_all(compacted, error);
    return;
  }
  writer_.close();
  // The old directory is moved aside first, because a rename cannot replace a directory that has
  // files in it. If the second rename fails, the old one is moved back.
  fs::rename(index_.IndexPath(), old, error);
  if (error) {
    fs::remove_all(compacted, error);
    return;
  }
  fs::rename(compacted, index_.IndexPath(), error);
  if (error) {
    fs::rename(old, index_.IndexPath(), error);
    return;
  }
  fs::remove_all(old, error);
}

void TSearchIndexer::Written() {
  ++progress_.indexed;
  // Regular commits limit how much an interrupted pass has to do again.
  if (++sinceCommit_ >= kCommitInterval) {
    writer_.commit();
    sinceCommit_ = 0;
  }
}

void TSearchIndexer::Report() {
  if (OnProgress) OnProgress(progress_);
}

}  // namespace tarvalo
