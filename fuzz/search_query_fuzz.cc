// Arbitrary bytes as the text of a search: parsed with `prefix*` expansion against a small
// index, run, and turned into hit words and snippets. A text the parser refuses is an
// ESearchQueryError; anything else thrown, or a snippet that is not valid UTF-8 where the
// text was, is a fault.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <xapian.h>

#include "app/search_index.h"
#include "app/search_query.h"
#include "app/search_snippet.h"

namespace {

const char* const kTexts[] = {
    "Sorting puts elements in order; the sorted array allows binary search.",
    "Merge sort splits the array in halves, then merges them: \"quick\" & <fast>.",
    "Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9 na\xC3\xAFve \xE2\x80\x94 contiguous containers",
};

Xapian::Database& SmallIndex() {
  static Xapian::WritableDatabase database = [] {
    Xapian::WritableDatabase made(std::string(), Xapian::DB_BACKEND_INMEMORY);
    int id = 1;
    for (const char* text : kTexts) {
      tarvalo::TIndexedTopic topic;
      topic.id = id;
      topic.text.title = std::string(text).substr(0, 12);
      topic.text.tutorial = text;
      topic.text.notes = text;
      topic.ancestors = {100};
      topic.path = {"Root"};
      made.replace_document(static_cast<Xapian::docid>(id++), tarvalo::MakeDocument(topic, 1));
    }
    made.commit();
    return made;
  }();
  return database;
}

bool ValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Xapian::Database& database = SmallIndex();
  Xapian::Query query;
  try {
    query = tarvalo::ParseSearchQuery(text, &database);
  } catch (const tarvalo::ESearchQueryError&) {
    return 0;
  }
  Xapian::Enquire enquire(database);
  enquire.set_query(Xapian::Query(Xapian::Query::OP_FILTER, query, Xapian::Query("A100")));
  enquire.get_mset(0, 10);
  const tarvalo::THitWords hits = tarvalo::HitWordsOf(query, text);
  for (const char* sample : kTexts) {
    for (const tarvalo::TFieldHits& field : hits.fields) {
      for (std::size_t length : {std::size_t{5}, tarvalo::kSnippetLength}) {
        if (!ValidUtf8(tarvalo::MakeSnippet(sample, field, length))) std::abort();
      }
    }
  }
  return 0;
}
