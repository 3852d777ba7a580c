// The topic tree narrowed by the filter box in front of the real view: what the view shows,
// the selection of the current topic and the expanded nodes given back when the text goes.
#include "app/filtered_tree_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/topic_tree.h"
#include "platform/ui/headless_tree_view.h"

namespace tarvalo {
namespace {

std::string Shape(const std::vector<platform::TreeNode>& nodes) {
  std::string text;
  for (const platform::TreeNode& node : nodes) {
    if (!text.empty()) text += ' ';
    text += std::to_string(node.key);
    if (!node.children.empty()) text += "(" + Shape(node.children) + ")";
  }
  return text;
}

// 1 Algorithms (2 Sorting (3 Merge sort, 4 Quick sort), 5 Hashing), 6 Strings (7 Search).
std::vector<platform::TreeNode> Tree() {
  TTopicTree tree;
  tree.Load({{1, 0, "Algorithms", 1},
             {6, 0, "Strings", 1},
             {2, 1, "Sorting", 1},
             {5, 1, "Hashing", 1},
             {3, 2, "Merge sort", 1},
             {4, 2, "Quick sort", 1},
             {7, 6, "Search", 1}});
  return tree.ViewNodes();
}

class FilteredTreeViewTest : public ::testing::Test {
 protected:
  FilteredTreeViewTest() {
    view_.OnChange = [this](int key) { changes_.push_back(key); };
    view_.SetNodes(Tree());
  }

  platform::HeadlessTreeView shown_;
  TFilteredTreeView view_{shown_};
  std::vector<int> changes_;
};

TEST_F(FilteredTreeViewTest, TypingNarrowsWhatTheViewShowsAndTheLogicStillSeesTheWholeTree) {
  view_.SetFilterText("sort");
  EXPECT_EQ(Shape(shown_.Nodes()), "1(2(3 4))");
  EXPECT_TRUE(shown_.IsVisible(4));  // the matches are opened up
  EXPECT_EQ(Shape(view_.Nodes()), "1(2(3 4) 5) 6(7)");
  view_.SetFilterText("quick");
  EXPECT_EQ(Shape(shown_.Nodes()), "1(2(4))");
  // A reload while a text is typed stays narrowed, with the new topics in it.
  TTopicTree tree;
  tree.Load({{1, 0, "Algorithms", 1}, {2, 1, "Sorting", 1}, {4, 2, "Quick sort", 1},
             {8, 2, "Quick select", 1}});
  view_.SetNodes(tree.ViewNodes());
  EXPECT_EQ(Shape(shown_.Nodes()), "1(2(4 8))");
  view_.SetFilterText("  ");
  EXPECT_EQ(Shape(shown_.Nodes()), "1(2(4 8))");
  EXPECT_FALSE(view_.Filtering());
}

TEST_F(FilteredTreeViewTest, TheCurrentTopicStaysSelectedWheneverItShows) {
  ASSERT_TRUE(view_.Select(4));
  changes_.clear();
  view_.SetFilterText("quick");
  EXPECT_EQ(shown_.Selected(), 4);
  view_.SetFilterText("hash");  // the current topic hidden: nothing selected
  EXPECT_EQ(shown_.Selected(), std::nullopt);
  // The logic follows the cursor to a hidden topic: found, and selected once it shows.
  EXPECT_TRUE(view_.Select(3));
  EXPECT_FALSE(view_.Select(99));
  view_.SetFilterText("");
  EXPECT_EQ(shown_.Selected(), 3);
  EXPECT_TRUE(changes_.empty()) << "filtering is no move of the user's";
  // The user's choice in the narrowed tree reaches the logic.
  view_.SetFilterText("hash");
  shown_.Click(5);
  EXPECT_EQ(changes_, std::vector<int>{5});
}

TEST_F(FilteredTreeViewTest, ClearingTheTextGivesBackTheNodesAsTheyWereExpanded) {
  shown_.SetExpanded(6, true);
  shown_.SetExpanded(1, false);
  view_.SetFilterText("sort");
  EXPECT_TRUE(shown_.IsExpanded(1));
  view_.SetFilterText("");
  EXPECT_EQ(Shape(shown_.Nodes()), "1(2(3 4) 5) 6(7)");
  EXPECT_FALSE(shown_.IsExpanded(1));
  EXPECT_TRUE(shown_.IsExpanded(6));
}

}  // namespace
}  // namespace tarvalo
