/*
 * Turns a topic into a Xapian document and back, and finds, opens, creates and removes the on-disk
 * index holding such documents. TopicTablePath first reduces a table's path to one spelling, which
 * is then hashed into the index name, so one table leads to one index. Both open methods pass a
 * database through Usable before handing it out: the writing one replaces an index that fails the
 * check, the reading one reports that there is none.
 */
#include "app/search_index.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/base/byte_order.h"
#include "engine/base/file_handler.h"

namespace tarvalo {

namespace fs = std::filesystem;

namespace {

// The result becomes part of a directory name on disk, so it must be the same in each run;
// changing the hash would leave existing indexes unfound.
uint64_t Fnv1a(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Writes seven bits per byte, lowest first, with the high bit set on each byte but the last: 300
// becomes AC 02. A full 64-bit value takes ten bytes.
void PutNumber(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void PutText(std::string& out, std::string_view text) {
  PutNumber(out, text.size());
  out.append(text);
}

// Reads what PutNumber and PutText wrote; anything else is a damaged document.
class TDataReader {
 public:
  explicit TDataReader(std::string_view data) : data_(data) {}

  uint64_t Number() {
    uint64_t value = 0;
    // At most ten bytes are read (shifts 0 to 63); a tenth byte that still announces another ends
    // in Fail, as does running out of data.
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= data_.size()) Fail();
      const auto byte = static_cast<unsigned char>(data_[pos_++]);
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    Fail();
  }
  std::string Text() {
    const uint64_t length = Number();
    // Compared with what is left, not by adding to pos_, since a damaged length could make the sum
    // wrap round.
    if (length > data_.size() - pos_) Fail();
    std::string text(data_.substr(pos_, length));
    pos_ += length;
    return text;
  }
  int Integer() { return static_cast<int>(static_cast<int64_t>(Number())); }
  bool AtEnd() const { return pos_ == data_.size(); }

  [[noreturn]] static void Fail() {
    throw Xapian::DatabaseCorruptError("search index document data is damaged");
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

uint64_t Signed(int value) { return static_cast<uint64_t>(static_cast<int64_t>(value)); }

std::string HomeCache() {
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && *home != '\0' ? home : ".") + "/.cache";
}

}  // namespace

const char* FieldPrefix(TTopicField field) {
  switch (field) {
    case TTopicField::Title:
      return kTitlePrefix;
    case TTopicField::Tutorial:
      return kTutorialPrefix;
    case TTopicField::Example:
      return kExamplePrefix;
    case TTopicField::Notes:
      return kNotesPrefix;
  }
  return kTitlePrefix;
}

std::string SearchCacheDirectory() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is to be ignored.
  const std::string base = (xdg != nullptr && xdg[0] == '/') ? std::string(xdg) : HomeCache();
  return base + "/Tarvalo";
}

std::string TopicTablePath(const std::string& directory, const std::string& fileName) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path = tarn::ResolveFileNameCase(path + fileName);
  std::error_code error;
  // Links and relative paths to one file give one canonical path, and so one index name. This
  // fails for a file that does not exist, whose path is then tidied as text: /a/../b/t becomes
  // /b/t.
  const fs::path canonical = fs::canonical(fs::absolute(path, error), error);
  if (!error) return canonical.string();
  return fs::absolute(path, error).lexically_normal().string();
}

std::string SearchIndexName(const std::string& tablePath) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(Fnv1a(tablePath)));
  return fs::path(tablePath).filename().string() + "-" + hash;
}

std::optional<int32_t> ReadTableChangeStamp(const std::string& tablePath) {
  std::ifstream file(tablePath, std::ios::binary);
  uint8_t bytes[4];
  if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return std::nullopt;
  return tarn::GetI32(bytes);  // ChangeCount, at offset 0 of the data file header
}

// DecodeDocumentData reads in this same order, so the order of TTopicField must match the one used
// there. A change of layout needs a new kIndexFormat, by which Usable turns away older indexes.
std::string EncodeDocumentData(const TIndexedTopic& topic) {
  std::string data;
  PutNumber(data, Signed(topic.parent));
  for (int f = 0; f < kTopicFieldCount; ++f) {
    PutText(data, topic.text.Field(static_cast<TTopicField>(f)));
  }
  PutNumber(data, topic.ancestors.size());
  for (std::size_t i = 0; i < topic.ancestors.size(); ++i) {
    PutNumber(data, Signed(topic.ancestors[i]));
    PutText(data, i < topic.path.size() ? topic.path[i] : std::string());
  }
  return data;
}

TIndexedTopic DecodeDocumentData(int id, std::string_view data) {
  TDataReader reader(data);
  TIndexedTopic topic;
  topic.id = id;
  topic.parent = reader.Integer();
  topic.text.title = reader.Text();
  topic.text.tutorial = reader.Text();
  topic.text.example = reader.Text();
  topic.text.notes = reader.Text();
  const uint64_t count = reader.Number();
  // Each ancestor takes at least two bytes, so a count above the data size cannot be true and is
  // refused before the loop.
  if (count > data.size()) TDataReader::Fail();
  for (uint64_t i = 0; i < count; ++i) {
    topic.ancestors.push_back(reader.Integer());
    topic.path.push_back(reader.Text());
  }
  if (!reader.AtEnd()) TDataReader::Fail();
  return topic;
}

std::string FingerprintValue(uint64_t fingerprint) {
  uint8_t bytes[8];
  tarn::PutU64(bytes, fingerprint);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

Xapian::Document MakeDocument(const TIndexedTopic& topic, uint64_t fingerprint) {
  Xapian::Document document;
  Xapian::TermGenerator generator;
  generator.set_stemmer(Xapian::Stem("english"));
  generator.set_document(document);
  generator.index_text(topic.text.title, kTitleWeight, kTitlePrefix);
  for (TTopicField field : {TTopicField::Tutorial, TTopicField::Example, TTopicField::Notes}) {
    // The gap in positions keeps a phrase search from matching across the end of one text and the
    // start of the next.
    generator.increase_termpos();
    generator.index_text(topic.text.Field(field), 1, FieldPrefix(field));
  }
  document.add_boolean_term(kTopicPrefix + std::to_string(topic.id));
  // The topic carries its own branch term, so that a search in a branch includes its top. Topic 7
  // under 3 under 1 gets Q7, A7, A1 and A3.
  document.add_boolean_term(kBranchPrefix + std::to_string(topic.id));
  for (int ancestor : topic.ancestors) {
    document.add_boolean_term(kBranchPrefix + std::to_string(ancestor));
  }
  document.add_value(kFingerprintSlot, FingerprintValue(fingerprint));
  document.set_data(EncodeDocumentData(topic));
  return document;
}

TSearchIndex::TSearchIndex(std::string tablePath, std::string cacheDirectory)
    : tablePath_(std::move(tablePath)),
      cacheDirectory_(std::move(cacheDirectory)),
      indexPath_(cacheDirectory_ + "/" + SearchIndexName(tablePath_)) {}

bool TSearchIndex::Usable(const Xapian::Database& database) const {
  return database.get_metadata(kFormatKey) == kIndexFormat &&
         database.get_metadata(kTableKey) == tablePath_;
}

Xapian::WritableDatabase TSearchIndex::CreateNew() const {
  Discard();
  std::error_code error;
  fs::create_directories(cacheDirectory_, error);
  Xapian::WritableDatabase database(indexPath_, Xapian::DB_CREATE_OR_OVERWRITE);
  // Committed at once, so that the database passes Usable even if the indexing that follows is cut
  // short. kStampKey stays unset, which makes NeedsWholeUpdate ask for a full pass.
  database.set_metadata(kFormatKey, kIndexFormat);
  database.set_metadata(kTableKey, tablePath_);
  database.commit();
  return database;
}

Xapian::WritableDatabase TSearchIndex::OpenForWriting() const {
  if (fs::exists(indexPath_)) {
    try {
      Xapian::WritableDatabase database(indexPath_, Xapian::DB_OPEN);
      if (Usable(database)) return database;
    } catch (const Xapian::DatabaseLockError&) {
      // A lock error is also a Xapian::Error; without this clause the handler below would swallow
      // it, and CreateNew would delete an index that another program is writing.
      throw;
    } catch (const Xapian::Error&) {
      // Damaged or not a database at all: made anew below.
    }
  }
  return CreateNew();
}

std::optional<Xapian::Database> TSearchIndex::OpenForReading() const {
  if (!fs::exists(indexPath_)) return std::nullopt;
  try {
    Xapian::Database database(indexPath_);
    if (Usable(database)) return database;
  } catch (const Xapian::Error&) {
  }
  return std::nullopt;
}

void TSearchIndex::Discard() const {
  std::error_code error;
  fs::remove_all(indexPath_, error);
}

}  // namespace tarvalo
