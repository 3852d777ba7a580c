// Searching a topic table's index: the query text goes through Xapian's query parser (words
// in any order, all of them required; "quoted phrases"; `prefix*`; `title:`, `tutorial:`,
// `example:` and `notes:` for one field; AND, OR, NOT and brackets), optionally limited to a
// branch (a topic and its descendants), and the best matches come first, each with its
// title, the path of its ancestors, the field that matched best and a snippet of it with the
// hits marked.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <xapian.h>

#include "app/search_index.h"
#include "app/search_snippet.h"
#include "app/topic_text.h"

namespace tarvalo {

// A query text the parser cannot read; what() says why.
class ESearchQueryError : public std::runtime_error {
 public:
  explicit ESearchQueryError(const std::string& message) : std::runtime_error(message) {}
};

// Words of a `prefix*` expand to at most this many of the index's most frequent words.
inline constexpr Xapian::termcount kMaxWildcardExpansion = 200;

struct TSearchRequest {
  std::string text;           // UTF-8
  std::optional<int> branch;  // only this topic and its descendants
  std::size_t limit = 20;
};

struct TSearchResult {
  int id = 0;
  std::string topic;              // the title, UTF-8
  std::vector<std::string> path;  // the ancestors' titles, root first
  TTopicField field = TTopicField::Title;
  double score = 0;
  std::string snippet;  // HTML, hits between kHitStart and kHitEnd
};

// The parsed query; `database` (may be null) expands `prefix*` words. Throws
// ESearchQueryError for a text the parser refuses.
Xapian::Query ParseSearchQuery(std::string_view text, const Xapian::Database* database);

// What the query text looks for in each field, for marking the hits in an opened page
// (FindHits over the page's plain text). Throws ESearchQueryError.
THitWords QueryHitWords(std::string_view text);

// Runs the request on the index as it was last committed. An empty query, or an index that
// was never built, finds nothing. Throws ESearchQueryError, and Xapian::DatabaseCorruptError
// when the index turns out damaged (the caller discards and rebuilds it).
std::vector<TSearchResult> SearchTopics(const TSearchIndex& index, const TSearchRequest& request);

// Brings the index up to date when the table changed (or it is missing, damaged or foreign)
// and searches it; a damaged index is rebuilt once. Throws the table's errors and
// ESearchQueryError.
std::vector<TSearchResult> UpdateAndSearch(const TSearchIndex& index,
                                           const TSearchRequest& request);

}  // namespace tarvalo
