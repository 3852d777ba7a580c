// The title filter over the topic tree: which topics show for the typed words, without regard
// to case or accents, with their ancestors kept.
#include "app/title_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/topic_tree.h"

namespace tarvalo {
namespace {

// The tree as text: "1(2 3(4)) 5".
std::string Shape(const std::vector<platform::TreeNode>& nodes) {
  std::string text;
  for (const platform::TreeNode& node : nodes) {
    if (!text.empty()) text += ' ';
    text += std::to_string(node.key);
    if (!node.children.empty()) text += "(" + Shape(node.children) + ")";
  }
  return text;
}

// 1 Algorithms (2 Sorting (3 Merge sort, 4 Quick sort), 5 Hashing), 6 Résumé writing
// (7 CURRICULUM vitae), 8 Straße und Weg. Titles are in the table's code page (windows-1252).
std::vector<platform::TreeNode> SampleTree() {
  TTopicTree tree;
  tree.Load({
      {1, 0, "Algorithms", 1},
      {6, 0, "R\xE9sum\xE9 writing", 1},
      {8, 0, "Stra\xDF" "e und Weg", 1},
      {2, 1, "Sorting", 1},
      {5, 1, "Hashing", 1},
      {3, 2, "Merge sort", 1},
      {4, 2, "Quick sort", 1},
      {7, 6, "CURRICULUM vitae", 1},
  });
  return tree.ViewNodes();
}

TEST(TitleFilterTest, ShowsTheTopicsWhoseTitlesHoldEveryTypedWordWithTheirAncestors) {
  const TTitleFilter filter(SampleTree());
  struct Case {
    const char* typed;
    const char* shape;
  };
  const Case cases[] = {
      {"", "1(2(3 4) 5) 6(7) 8"},
      {"   ", "1(2(3 4) 5) 6(7) 8"},
      {"sort", "1(2(3 4))"},             // Sorting itself and both sorts below it
      {"quick", "1(2(4))"},              // the ancestors stay, the siblings go
      {"SORT QUICK", "1(2(4))"},         // any case, any order
      {"sort merge", "1(2(3))"},
      {"resume", "6"},                   // without accents
      {"R\xC3\x89SUM\xC3\x89", "6"},     // typed with accents, in capitals
      {"curriculum", "6(7)"},
      {"vitae curr", "6(7)"},            // parts of words
      {"strasse", "8"},                  // ß folds to ss
      {"hash", "1(5)"},
      {"algorithms sort", ""},           // no single title holds both
      {"nothing", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shape(filter.Filter(c.typed)), c.shape) << c.typed;
  }
}

TEST(TitleFilterTest, VisibleKeysFollowTheTreeOrderAndTheNarrowedTreeIsExpanded) {
  const TTitleFilter filter(SampleTree());
  EXPECT_EQ(filter.VisibleKeys("sort"), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(filter.VisibleKeys("vitae"), (std::vector<int>{6, 7}));
  const std::vector<platform::TreeNode> narrowed = filter.Filter("quick");
  ASSERT_EQ(narrowed.size(), 1u);
  EXPECT_TRUE(narrowed[0].expanded);
  EXPECT_EQ(narrowed[0].text, "Algorithms");
  EXPECT_TRUE(narrowed[0].children[0].expanded);
  // An empty text gives the tree as it was, with its own expanded flags.
  EXPECT_EQ(filter.Filter(""), SampleTree());
}

TEST(TitleFilterTest, FoldsCaseAndAccents) {
  struct Case {
    const char* text;
    const char* folded;
  };
  const Case cases[] = {
      {"ABC", "abc"},
      {"\xC3\xA9l\xC3\xA8ve", "eleve"},      // élève
      {"\xC3\x85ngstr\xC3\xB6m", "angstrom"},  // Ångström
      {"Stra\xC3\x9F" "e", "strasse"},
      {"na\xC3\xAFve caf\xC3\xA9", "naive cafe"},
      {"C++ & C#", "c++ & c#"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FoldForMatching(c.text), c.folded) << c.text;
}

}  // namespace
}  // namespace tarvalo
