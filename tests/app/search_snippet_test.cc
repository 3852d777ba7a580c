// Hits of a query in a text and the snippet around them: words, stems and prefixes per field,
// the cut at word boundaries, HTML escaping.
#include "app/search_snippet.h"

#include <gtest/gtest.h>

#include <string>

#include "app/search_query.h"

namespace tarvalo {
namespace {

// Fills the three sets by hand, so the snippet cases don't depend on how a query is parsed. Stems
// must be given already stemmed and prefixes without their star.
TFieldHits Hits(std::set<std::string> words, std::set<std::string> stems = {},
                std::vector<std::string> prefixes = {}) {
  TFieldHits hits;
  hits.words = std::move(words);
  hits.stems = std::move(stems);
  hits.prefixes = std::move(prefixes);
  return hits;
}

TEST(SearchSnippetTest, HitWordsComeFromTheQueryPerField) {
  const std::string text = "title:merge sorting \"quick sort\" contig* notes:zoo*";
  // A term without a field name counts for each field checked here, while title: and notes: keep
  // theirs to one.
  const THitWords hits = QueryHitWords(text);
  const TFieldHits& title = hits.Of(TTopicField::Title);
  const TFieldHits& tutorial = hits.Of(TTopicField::Tutorial);
  const TFieldHits& notes = hits.Of(TTopicField::Notes);
  // "merge" is stored as its stem "merg", so a lookup of the typed form among the stems would
  // miss.
  EXPECT_TRUE(title.stems.contains("merg"));
  EXPECT_FALSE(tutorial.stems.contains("merg"));
  EXPECT_TRUE(tutorial.stems.contains("sort"));
  // Words of a quoted phrase are kept as typed, among the words.
  EXPECT_TRUE(tutorial.words.contains("quick"));
  EXPECT_EQ(tutorial.prefixes, (std::vector<std::string>{"contig"}));
  // The vectors compare in order: the prefix for all fields stands before the one for notes alone.
  EXPECT_EQ(notes.prefixes, (std::vector<std::string>{"contig", "zoo"}));
  EXPECT_EQ(title.prefixes, (std::vector<std::string>{"contig"}));
}

TEST(SearchSnippetTest, SnippetsMarkTheHitsAndCutAtWords) {
  const std::string longText =
      "Opening words that run on for a while before anything of interest is said at all, "
      "then the sorted list appears, and after it many more words follow that nobody needs "
      "to read in a snippet of a search result.";
  struct Case {
    const char* what;
    std::string text;
    TFieldHits hits;
    // Counted in characters of the text; the marks and the ellipses come on top. The cut around
    // "sorted" keeps exactly 60.
    std::size_t length;
    std::string snippet;
  };
  // With 12, "alpha beta gamma" would break inside "gamma", so the snippet goes back to "alpha
  // beta". With 4, a count in bytes would end inside the second é, yet all five bytes of "été"
  // stay.
  const Case cases[] = {
      {"words, any case", "Sort the List, then list it", Hits({"list"}), 200,
       "Sort the <b>List</b>, then <b>list</b> it"},
      {"stems", "sorted sorting sorts sore", Hits({}, {"sort"}), 200,
       "<b>sorted</b> <b>sorting</b> <b>sorts</b> sore"},
      {"prefixes", "contiguous continue", Hits({}, {}, {"contig"}), 200,
       "<b>contiguous</b> continue"},
      {"no hits: the start", "alpha beta gamma delta", Hits({"zeta"}), 12, "alpha beta\xE2\x80\xA6"},
      {"escaped, line ends as blanks", "a<b> & \"c\"\nnext", Hits({"next"}), 200,
       "a&lt;b&gt; &amp; &quot;c&quot; <b>next</b>"},
      {"cut around the first hit", longText, Hits({"sorted"}), 60,
       "\xE2\x80\xA6" "at all, then the <b>sorted</b> list appears, and after it many more"
       "\xE2\x80\xA6"},
      {"no character cut in two", "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9", Hits({"zz"}), 4,
       "\xC3\xA9t\xC3\xA9\xE2\x80\xA6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeSnippet(c.text, c.hits, c.length), c.snippet) << c.what;
  }
}

}  // namespace
}  // namespace tarvalo
