// Find in page and the marking of a search's hits: places in code points of the view's text,
// their UTF-16 form for a Qt document, and where F3 and Shift+F3 go.
#include "app/page_find.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/search_query.h"
#include "app/search_snippet.h"

namespace tarvalo {
namespace {

std::string Starts(const std::vector<TTextRange>& ranges) {
  std::string text;
  for (const TTextRange& range : ranges) {
    if (!text.empty()) text += ' ';
    text += std::to_string(range.start) + "+" + std::to_string(range.length);
  }
  return text;
}

TEST(PageFindTest, FindsEveryPlaceOfTheTypedText) {
  struct Case {
    const char* text;
    const char* typed;
    bool matchCase;
    const char* places;
  };
  const Case cases[] = {
      {"Sort, sort and SORT", "sort", false, "0+4 6+4 15+4"},
      {"Sort, sort and SORT", "sort", true, "6+4"},
      {"Sort, sort and SORT", "", false, ""},
      {"aaaa", "aa", false, "0+2 2+2"},                       // no overlaps
      {"caf\xC3\xA9 CAF\xC3\x89", "caf\xC3\xA9", false, "0+4 5+4"},  // é counts once
      {"caf\xC3\xA9 CAF\xC3\x89", "caf\xC3\xA9", true, "0+4"},
      {"line one\nline two", "e\nl", false, "7+3"},          // a paragraph end is one place
      {"\xF0\x9F\x98\x80 x", "x", false, "2+1"},              // a code point above U+FFFF
      {"nothing here", "absent", false, ""},
      {"broken \xFF byte x", "x", false, "14+1"},             // a bad byte is one place
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Starts(FindInPage(c.text, c.typed, c.matchCase)), c.places)
        << c.text << " / " << c.typed;
  }
}

TEST(PageFindTest, UnitsOfAQtDocumentCountTwiceAboveTheBasicPlane) {
  const std::string text = "\xF0\x9F\x98\x80 x\xC3\xA9 x";
  const std::vector<TTextRange> hits = FindInPage(text, "x", false);
  EXPECT_EQ(Starts(hits), "2+1 5+1");
  EXPECT_EQ(Starts(Utf16Ranges(text, hits)), "3+1 6+1");
}

TEST(PageFindTest, MarksASearchsHitsInThePageText) {
  // The page as the view gives it: accents, a paragraph end, words in other forms.
  const std::string page = "Tri: sorting\nSorted lists are sort\xC3\xA9" "es.";
  const THitWords words = QueryHitWords("sorting");
  const auto bytes = FindHits(page, words.Of(TTopicField::Tutorial));
  EXPECT_EQ(Starts(CodePointRanges(page, bytes)), "5+7 13+6");
}

TEST(PageFindTest, NextAndPreviousGoRoundThePage) {
  const std::vector<TTextRange> hits{{2, 3}, {10, 3}, {20, 3}};
  struct Case {
    std::size_t selStart, selLength;
    bool backwards;
    std::size_t hit;
  };
  const Case cases[] = {
      {0, 0, false, 0},   {2, 0, false, 0},  // the caret at a hit finds that hit
      {2, 3, false, 1},                      // a hit selected goes on to the next
      {15, 0, false, 2},  {20, 3, false, 0},  // round the end
      {20, 3, true, 1},   {10, 0, true, 0},  {2, 3, true, 2},  // round the start
      {25, 0, true, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextHit(hits, c.selStart, c.selLength, c.backwards), c.hit)
        << c.selStart << "+" << c.selLength << (c.backwards ? " back" : "");
  }
  EXPECT_EQ(NextHit({}, 0, 0, false), std::nullopt);
}

TEST(PageFindTest, AMatchedFieldOpensItsPage) {
  EXPECT_EQ(PageOfField(TTopicField::Title), rpTutor);
  EXPECT_EQ(PageOfField(TTopicField::Tutorial), rpTutor);
  EXPECT_EQ(PageOfField(TTopicField::Example), rpExample);
  EXPECT_EQ(PageOfField(TTopicField::Notes), rpNotes);
}

}  // namespace
}  // namespace tarvalo
