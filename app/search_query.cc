/*
 * Turns the user's text into a Xapian query over the topic fields, runs it and shapes each match
 * into a result with its best field and a marked snippet. The words to mark are drawn from the
 * same parsed query, so matching and marking follow one reading of the text. SearchTopics reads
 * the last committed revision; UpdateAndSearch first brings the index up to date and rebuilds it
 * once when Xapian reports it corrupt.
 */
#include "app/search_query.h"

#include <array>

#include "app/search_indexer.h"
#include "app/search_snippet.h"

namespace tarvalo {

namespace {

constexpr std::array<TTopicField, kTopicFieldCount> kFields = {
    TTopicField::Title, TTopicField::Tutorial, TTopicField::Example, TTopicField::Notes};

// The field with the most hits; ties go to the earlier field (the title first).
TTopicField BestField(const TTopicText& text, const THitWords& hits) {
  // Title also stands when no field has a hit. Only a strictly larger count replaces it: counts of
  // 1, 3, 3 and 0 give Tutorial, not Example.
  TTopicField best = TTopicField::Title;
  std::size_t bestCount = 0;
  for (TTopicField field : kFields) {
    const std::size_t count = FindHits(text.Field(field), hits.Of(field)).size();
    if (count > bestCount) {
      best = field;
      bestCount = count;
    }
  }
  return best;
}

std::vector<TSearchResult> RunQuery(const Xapian::Database& database,
                                    const TSearchRequest& request) {
  std::vector<TSearchResult> results;
  Xapian::Query query = ParseSearchQuery(request.text, &database);
  if (query.empty() || request.limit == 0) return results;
  // Collected before the branch filter joins the query, so the words to mark come from the user's
  // text alone.
  const THitWords hits = HitWordsOf(query, request.text);
  if (request.branch) {
    // OP_FILTER takes its weights from the left side only, so limiting to a branch drops matches
    // without changing scores.
    query = Xapian::Query(Xapian::Query::OP_FILTER, query,
                          Xapian::Query(kBranchPrefix + std::to_string(*request.branch)));
  }
  Xapian::Enquire enquire(database);
  enquire.set_query(query);
  const Xapian::MSet matches =
      enquire.get_mset(0, static_cast<Xapian::doccount>(request.limit));
  for (auto it = matches.begin(); it != matches.end(); ++it) {
    const int id = static_cast<int>(*it);
    TIndexedTopic topic = DecodeDocumentData(id, it.get_document().get_data());
    TSearchResult result;
    result.id = id;
    result.field = BestField(topic.text, hits);
    result.snippet = MakeSnippet(topic.text.Field(result.field), hits.Of(result.field));
    // Moved only after the field choice and the snippet have read the texts.
    result.topic = std::move(topic.text.title);
    result.path = std::move(topic.path);
    result.score = it.get_weight();
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace

Xapian::Query ParseSearchQuery(std::string_view text, const Xapian::Database* database) {
  Xapian::QueryParser parser;
  parser.set_stemmer(Xapian::Stem("english"));
  parser.set_stemming_strategy(Xapian::QueryParser::STEM_SOME);
  parser.set_default_op(Xapian::Query::OP_AND);
  for (TTopicField field : kFields) {
    // Several prefixes under the empty name make a word without a field search all of them.
    parser.add_prefix("", FieldPrefix(field));
    parser.add_prefix(TopicFieldName(field), FieldPrefix(field));
  }
  unsigned flags = Xapian::QueryParser::FLAG_PHRASE | Xapian::QueryParser::FLAG_BOOLEAN |
                   Xapian::QueryParser::FLAG_LOVEHATE;
  if (database != nullptr) {
    parser.set_database(*database);
    parser.set_max_expansion(kMaxWildcardExpansion, Xapian::Query::WILDCARD_LIMIT_MOST_FREQUENT);
    flags |= Xapian::QueryParser::FLAG_WILDCARD;
  }
  try {
    return parser.parse_query(std::string(text), flags);
  } catch (const Xapian::QueryParserError& error) {
    throw ESearchQueryError("Cannot read the search text: " + error.get_msg());
  }
}

THitWords QueryHitWords(std::string_view text) {
  return HitWordsOf(ParseSearchQuery(text, nullptr), text);
}

std::vector<TSearchResult> SearchTopics(const TSearchIndex& index,
                                        const TSearchRequest& request) {
  // Attempts 0 to 2 are repeated on a newly opened database; the fourth failure passes to the
  // caller.
  for (int attempt = 0;; ++attempt) {
    std::optional<Xapian::Database> database = index.OpenForReading();
    if (!database) return {};
    try {
      return RunQuery(*database, request);
    } catch (const Xapian::DatabaseModifiedError&) {
      // An update committed while the results were read: read the new revision.
      if (attempt >= 3) throw;
    }
  }
}

std::vector<TSearchResult> UpdateAndSearch(const TSearchIndex& index,
                                           const TSearchRequest& request) {
  try {
    TSearchIndexer::UpdateIfNeeded(index);
    return SearchTopics(index, request);
  } catch (const Xapian::DatabaseCorruptError&) {
    // This runs outside the try block, so a second corruption error reaches the caller instead of
    // looping.
    index.Discard();
    TSearchIndexer::UpdateIfNeeded(index);
    return SearchTopics(index, request);
  }
}

}  // namespace tarvalo
