// The hits of a query in a topic's texts: which words of a text the query matched (its
// words, their English stems and its `prefix*` words), how many there are, and a snippet
// of the text around the first hit with every hit marked.
#pragma once

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <xapian.h>

#include "app/topic_text.h"

namespace tarvalo {

inline constexpr const char* kHitStart = "<b>";
inline constexpr const char* kHitEnd = "</b>";
inline constexpr const char* kSnippetGap = "\xE2\x80\xA6";  // an ellipsis
inline constexpr std::size_t kSnippetLength = 200;

// What a query looks for in one field of a topic.
struct TFieldHits {
  std::set<std::string> words;        // lower-case words
  std::set<std::string> stems;        // English stems
  std::vector<std::string> prefixes;  // lower-case beginnings of `prefix*` words

  bool Empty() const { return words.empty() && stems.empty() && prefixes.empty(); }
};

struct THitWords {
  std::array<TFieldHits, kTopicFieldCount> fields;

  const TFieldHits& Of(TTopicField field) const { return fields[static_cast<int>(field)]; }
  TFieldHits& Of(TTopicField field) { return fields[static_cast<int>(field)]; }
};

// The words of a parsed query per field (its terms without their field prefixes; its boolean
// terms are left out) and the beginnings of the query text's `prefix*` words (in the field
// named before them, as in `title:sort*`, else in every field).
THitWords HitWordsOf(const Xapian::Query& query, std::string_view queryText);

// The byte ranges [first, second) of the hits in `text`, in order.
std::vector<std::pair<std::size_t, std::size_t>> FindHits(std::string_view text,
                                                          const TFieldHits& hits);

// About `length` bytes of `text` around its first hit (its start when there is none), as HTML:
// the text escaped, line ends as blanks, each hit between kHitStart and kHitEnd, and
// kSnippetGap where the text was cut.
std::string MakeSnippet(std::string_view text, const TFieldHits& hits,
                        std::size_t length = kSnippetLength);

}  // namespace tarvalo
