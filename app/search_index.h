// TSearchIndex: the full-text index of one topic table, a Xapian database kept as a cache in
// the user's cache directory ($XDG_CACHE_HOME/Tarvalo/, else ~/.cache/Tarvalo/). It is derived
// from the table alone and never the only copy of anything: whenever it is missing, damaged,
// of an older layout or made for another table, it is thrown away and built again.
//
// One document per topic, its document ID the topic's ID (topics with an ID below 1 are not
// indexed). Terms:
//   S title, XT tutorial, XE example, XN notes: the words of each text, English stems with
//     Z before the prefix; title words count kTitleWeight times;
//   Q<id>: the topic itself; A<id>: the topic and each of its ancestors (boolean, for the
//     search in a branch).
// Value kFingerprintSlot holds the fingerprint of everything the document was made from (the
// topic's values and its ancestors' IDs and titles), so that an update indexes again only
// the topics whose fingerprint changed. The document data holds the texts (for snippets),
// the parent and the path of ancestor titles.
//
// Metadata: kFormatKey (the layout of the documents), kTableKey (the full path of the table
// the index was made for), kStampKey (the table's change counter when the index was last
// brought up to date with the whole table; absent while a full pass has never ended).
//
// Invariants:
//   - IndexPath() is a directory inside CacheDirectory(), named from TablePath();
//   - a database handed out by OpenForWriting or OpenForReading carries kFormatKey ==
//     kIndexFormat and kTableKey == TablePath().
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <xapian.h>

#include "app/topic_text.h"

namespace tarvalo {

inline constexpr const char* kTitlePrefix = "S";
inline constexpr const char* kTutorialPrefix = "XT";
inline constexpr const char* kExamplePrefix = "XE";
inline constexpr const char* kNotesPrefix = "XN";
inline constexpr const char* kTopicPrefix = "Q";
inline constexpr const char* kBranchPrefix = "A";
inline constexpr unsigned kTitleWeight = 5;
inline constexpr Xapian::valueno kFingerprintSlot = 0;

inline constexpr const char* kFormatKey = "tarvalo.format";
inline constexpr const char* kTableKey = "tarvalo.table";
inline constexpr const char* kStampKey = "tarvalo.stamp";
inline constexpr const char* kIndexFormat = "1";

const char* FieldPrefix(TTopicField field);

// The user's cache directory for Tarvalo.
std::string SearchCacheDirectory();
// The full path of the data file `fileName` in `directory` (matched without regard to case,
// symbolic links resolved); the path as given when the file does not exist.
std::string TopicTablePath(const std::string& directory, const std::string& fileName);
// The name of the index of `tablePath` inside the cache directory.
std::string SearchIndexName(const std::string& tablePath);
// The data file's change counter, which every committed change of a shared table increases;
// nullopt when the file cannot be read. Another program's change shows as a new value.
std::optional<int32_t> ReadTableChangeStamp(const std::string& tablePath);

// What a document keeps of its topic besides the terms.
struct TIndexedTopic {
  int id = 0;
  int parent = 0;
  TTopicText text;
  std::vector<int> ancestors;            // root first
  std::vector<std::string> path;         // the ancestors' titles (UTF-8), root first
};

std::string EncodeDocumentData(const TIndexedTopic& topic);
// Throws Xapian::DatabaseCorruptError for data that is not a document's.
TIndexedTopic DecodeDocumentData(int id, std::string_view data);
Xapian::Document MakeDocument(const TIndexedTopic& topic, uint64_t fingerprint);
std::string FingerprintValue(uint64_t fingerprint);

class TSearchIndex {
 public:
  // tablePath: the full path of the topic table's data file (TopicTablePath).
  explicit TSearchIndex(std::string tablePath, std::string cacheDirectory = SearchCacheDirectory());

  const std::string& TablePath() const { return tablePath_; }
  const std::string& CacheDirectory() const { return cacheDirectory_; }
  const std::string& IndexPath() const { return indexPath_; }

  // The database for changes, created when missing and made anew when it is unusable (damaged,
  // another layout, another table). Throws Xapian::DatabaseLockError while another program
  // holds it for writing.
  Xapian::WritableDatabase OpenForWriting() const;
  // The database for searching; nullopt when there is no usable index yet.
  std::optional<Xapian::Database> OpenForReading() const;
  // Removes the index from disk (the next OpenForWriting starts from nothing).
  void Discard() const;

 private:
  bool Usable(const Xapian::Database& database) const;
  Xapian::WritableDatabase CreateNew() const;

  std::string tablePath_;
  std::string cacheDirectory_;
  std::string indexPath_;
};

}  // namespace tarvalo
