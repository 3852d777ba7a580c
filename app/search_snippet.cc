/*
 * Finds which words of a text a query matched and builds an HTML snippet around the first of them.
 * HitWordsOf sorts a parsed query into words, stems and prefixes per field; FindHits cuts a text
 * into words and tests them against one field's sets; MakeSnippet chooses a window from the ranges
 * found. Ranges are byte offsets into the original text, in order and without overlap, which the
 * snippet code relies on.
 */
#include "app/search_snippet.h"

#include <algorithm>
#include <optional>

#include <xapian/unicode.h>

#include "app/search_index.h"

namespace tarvalo {

namespace {

// The offsets refer to the original text. Lower-casing can change a character's encoded length, so
// they must not be worked out from lower.
struct TWord {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string lower;
};

// The words of `text` as the term generator sees them: runs of word characters.
std::vector<TWord> WordsOf(std::string_view text) {
  std::vector<TWord> words;
  const auto* base = text.data();
  Xapian::Utf8Iterator it(base, text.size());
  const Xapian::Utf8Iterator end;
  while (it != end) {
    if (!Xapian::Unicode::is_wordchar(*it)) {
      ++it;
      continue;
    }
    TWord word;
    word.begin = static_cast<std::size_t>(it.raw() - base);
    while (it != end && Xapian::Unicode::is_wordchar(*it)) {
      Xapian::Unicode::append_utf8(word.lower, Xapian::Unicode::tolower(*it));
      ++it;
    }
    word.end = it == end ? text.size() : static_cast<std::size_t>(it.raw() - base);
    words.push_back(std::move(word));
  }
  return words;
}

bool IsHit(const std::string& lower, const TFieldHits& hits, const Xapian::Stem& stemmer) {
  if (hits.words.contains(lower)) return true;
  for (const std::string& prefix : hits.prefixes) {
    if (lower.starts_with(prefix)) return true;
  }
  if (hits.stems.empty()) return false;
  // A stem keeps the first letters of its word; stemming only the words that could match
  // keeps long texts cheap.
  const std::string head = lower.substr(0, 2);
  // The set is sorted, so lower_bound lands on the first stem starting with head, if there is one.
  // With the stems run and sort, the word sorting gives so, finds sort and goes on to be stemmed;
  // table gives ta, reaches the end and is rejected unstemmed.
  auto candidate = hits.stems.lower_bound(head);
  if (candidate == hits.stems.end() || !candidate->starts_with(head)) return false;
  return hits.stems.contains(stemmer(lower));
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
      case '\n':
      case '\t':
        out += ' ';
        break;
      default:
        out += c;
    }
  }
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The field of a term's prefix (after the stem mark); nullopt for the boolean terms.
std::optional<TTopicField> FieldOfPrefix(std::string_view prefix) {
  for (int f = 0; f < kTopicFieldCount; ++f) {
    const auto field = static_cast<TTopicField>(f);
    if (prefix == FieldPrefix(field)) return field;
  }
  return std::nullopt;
}

// The field named right before `pos` in a query text ("title:"), if any.
std::optional<TTopicField> FieldNamedBefore(std::string_view text, std::size_t pos) {
  if (pos == 0 || text[pos - 1] != ':') return std::nullopt;
  for (int f = 0; f < kTopicFieldCount; ++f) {
    const auto field = static_cast<TTopicField>(f);
    const std::string_view name = TopicFieldName(field);
    // For title:sort* the word starts at 6 and the colon is at 5, so the five bytes before the
    // colon are compared. The size check keeps the subtraction from wrapping.
    if (pos - 1 >= name.size() && text.substr(pos - 1 - name.size(), name.size()) == name) {
      return field;
    }
  }
  return std::nullopt;
}

}  // namespace

THitWords HitWordsOf(const Xapian::Query& query, std::string_view queryText) {
  THitWords hits;
  for (auto it = query.get_unique_terms_begin(); it != query.get_unique_terms_end(); ++it) {
    const std::string term = *it;
    // Xapian marks a stemmed term with a leading Z, placed before the field prefix. The capitals
    // that follow are the prefix, and the rest is the word.
    const bool stem = !term.empty() && term[0] == 'Z';
    const std::size_t prefixStart = stem ? 1 : 0;
    std::size_t start = prefixStart;
    while (start < term.size() && IsUpper(term[start])) ++start;
    if (start >= term.size()) continue;
    const std::optional<TTopicField> field =
        FieldOfPrefix(std::string_view(term).substr(prefixStart, start - prefixStart));
    if (!field) continue;
    TFieldHits& fieldHits = hits.Of(*field);
    (stem ? fieldHits.stems : fieldHits.words).insert(term.substr(start));
  }
  // `word*`: the word characters before each star.
  for (const TWord& word : WordsOf(queryText)) {
    // Stars are read from the query text, so prefixes are found even when the query was parsed
    // without a database and its wildcards were off.
    if (word.end >= queryText.size() || queryText[word.end] != '*') continue;
    const std::optional<TTopicField> named = FieldNamedBefore(queryText, word.begin);
    for (int f = 0; f < kTopicFieldCount; ++f) {
      if (!named || static_cast<int>(*named) == f) hits.fields[f].prefixes.push_back(word.lower);
    }
  }
  return hits;
}

std::vector<std::pair<std::size_t, std::size_t>> FindHits(std::string_view text,
                                                          const TFieldHits& hits) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  if (hits.Empty()) return found;
  const Xapian::Stem stemmer("english");
  for (const TWord& word : WordsOf(text)) {
    if (IsHit(word.lower, hits, stemmer)) found.emplace_back(word.begin, word.end);
  }
  return found;
}

std::string MakeSnippet(std::string_view text, const TFieldHits& hits, std::size_t length) {
  const auto found = FindHits(text, hits);
  std::size_t begin = 0;
  if (!found.empty() && found.front().first > length / 3) {
    // A third of the length is kept as context before the hit. With length 200 and a hit at 300,
    // begin is 234, then moves on to the next word but not past the hit.
    begin = found.front().first - length / 3;
    // Start at the beginning of a word, never inside a UTF-8 sequence.
    while (begin < found.front().first && text[begin] != ' ' && text[begin] != '\n') ++begin;
    while (begin < found.front().first && (text[begin] == ' ' || text[begin] == '\n')) ++begin;
  }
  std::size_t end = std::min(text.size(), begin + length);
  if (end < text.size()) {
    std::size_t cut = end;
    while (cut > begin && text[cut] != ' ' && text[cut] != '\n') --cut;
    // A hit that straddles the cut stays whole.
    for (const auto& hit : found) {
      if (hit.first < end && hit.second > end) cut = hit.second;
    }
    // When the window has no blank to cut at, cut has fallen back to begin and the raw end is
    // kept; the loop below then steps over continuation bytes to finish the character.
    end = cut > begin ? cut : end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  std::string snippet;
  if (begin > 0) snippet += kSnippetGap;
  std::size_t pos = begin;
  for (const auto& [first, last] : found) {
    if (last <= begin || first < pos) continue;
    if (first >= end) break;
    AppendEscaped(snippet, text.substr(pos, first - pos));
    snippet += kHitStart;
    AppendEscaped(snippet, text.substr(first, last - first));
    snippet += kHitEnd;
    pos = last;
  }
  // A hit that straddled the end has moved it to the hit's own end, so pos is not beyond end here
  // and the subtraction cannot wrap.
  AppendEscaped(snippet, text.substr(pos, end - pos));
  while (!snippet.empty() && snippet.back() == ' ') snippet.pop_back();
  if (end < text.size()) snippet += kSnippetGap;
  return snippet;
}

}  // namespace tarvalo
