// The topic tree built from rows in the cursor order (by Parent, then Sequence).
#include "app/topic_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarvalo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds topic trees from small record lists and compares them as text. InCursorOrder sorts the
// records and turns them into rows, TTopicTree::Load takes the rows, and Shape prints the nodes
// that ViewNodes returns. The order of the rows matters, because a topic whose parent has not been
// seen yet is placed differently from one whose parent is already there. Later tests load the same
// tree twice to check how an existing tree is brought up to date.
struct TRecordKey {
  int id;
  int parent;
  int sequence;
};

// The rows of the records in the cursor order of the index on Parent;Sequence.
std::vector<TTopicRow> InCursorOrder(std::vector<TRecordKey> records) {
  // The sort is stable, so records with equal Parent and Sequence stay in the order in which a
  // test lists them.
  std::stable_sort(records.begin(), records.end(), [](const TRecordKey& a, const TRecordKey& b) {
    return a.parent != b.parent ? a.parent < b.parent : a.sequence < b.sequence;
  });
  std::vector<TTopicRow> rows;
  for (const TRecordKey& record : records) {
    rows.push_back({record.id, record.parent, "Topic " + std::to_string(record.id), 1});
  }
  return rows;
}

// The tree as text: "1(2 3(4)) 5".
std::string Shape(const std::vector<platform::TreeNode>& nodes) {
  std::string text;
  for (const platform::TreeNode& node : nodes) {
    // The space goes between siblings only. Each recursive call starts with an empty text, so the
    // first child follows its bracket directly, as in "3(5(7 6))".
    if (!text.empty()) text += ' ';
    text += std::to_string(node.key);
    if (!node.children.empty()) text += "(" + Shape(node.children) + ")";
  }
  return text;
}

std::string LoadShape(const std::vector<TRecordKey>& records) {
  TTopicTree tree;
  tree.Load(InCursorOrder(records));
  return Shape(tree.ViewNodes());
}

struct TTreeCase {
  const char* name;
  std::vector<TRecordKey> records;
  const char* shape;
};

class TopicTreeOrder : public ::testing::TestWithParam<TTreeCase> {};

TEST_P(TopicTreeOrder, PlacesEveryTopic) { EXPECT_EQ(LoadShape(GetParam().records), GetParam().shape); }

// Records are listed in table order and sorted before loading. In ParentsNamingEachOther the scan
// sees 2 (Parent 1) before 1 (Parent 2), and the result keeps 1 under 2 with 2 at the top level,
// since following both links would leave neither reachable. A topic with a missing parent, or with
// itself as parent, also ends up at the top level.
const TTreeCase kTreeCases[] = {
    {"TopLevelBySequence", {{1, 0, 2}, {2, 0, 1}}, "2 1"},
    {"ChildrenAfterParentInSequenceOrder", {{5, 3, 1}, {3, 0, 1}, {7, 5, 1}, {6, 5, 2}},
     "3(5(7 6))"},
    // The children's records (Parent 5) come before their parent's (Parent 9): they are
    // attached after the scan, in ID order.
    {"ChildrenBeforeParentInIdOrder", {{5, 9, 1}, {7, 5, 1}, {6, 5, 2}}, "5(6 7)"},
    {"ChildrenBeforeParentUnderExistingGrandparent",
     {{9, 0, 1}, {5, 9, 1}, {7, 5, 1}, {6, 5, 2}},
     "9(5(6 7))"},
    {"MissingParentAfterTopLevel", {{1, 0, 1}, {4, 77, 1}, {2, 0, 2}}, "1 2 4"},
    {"ParentsNamingEachOther", {{1, 2, 1}, {2, 1, 1}}, "2(1)"},
    {"OwnParent", {{3, 3, 1}, {1, 0, 1}}, "1 3"},
    {"ThreeInACycle", {{1, 3, 1}, {2, 1, 1}, {3, 2, 1}}, "2(3(1))"},
    {"DeepChainInCursorOrder", {{4, 3, 1}, {3, 2, 1}, {2, 1, 1}, {1, 0, 1}}, "1(2(3(4)))"},
    // 1 names 2, which comes after it in the scan: 1 is attached after the scan.
    {"ChainAgainstTheCursorOrder", {{1, 2, 1}, {2, 3, 1}, {3, 0, 1}}, "3(2(1))"},
};
INSTANTIATE_TEST_SUITE_P(Cases, TopicTreeOrder, ::testing::ValuesIn(kTreeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TopicTreeTest, NodesCarryTextHintIconAndParent) {
  TTopicTree tree;
  // The third row has no ID and gets no node, hence a count of 2 and a highest key of 2. The
  // missing icon of topic 2 has to stay nullopt and not become a number.
  tree.Load({{1, 0, "C++", 1}, {2, 1, "Classes", std::nullopt}, {std::nullopt, 0, "no id", 3}});
  std::vector<platform::TreeNode> nodes = tree.ViewNodes();
  // The assertions on sizes stop the test here, before the indexing below could run past the end
  // of a vector.
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].text, "C++");
  EXPECT_EQ(nodes[0].hint, "C++");
  EXPECT_EQ(nodes[0].icon, 1);
  ASSERT_EQ(nodes[0].children.size(), 1u);
  EXPECT_EQ(nodes[0].children[0].parentValue, 1);
  EXPECT_EQ(nodes[0].children[0].icon, std::nullopt);
  EXPECT_EQ(tree.Count(), 2u);
  EXPECT_EQ(tree.MaxKey(), 2);
}

TEST(TopicTreeTest, ReloadMovesChangedTopicsAndDropsDeletedOnes) {
  TTopicTree tree;
  tree.Load(InCursorOrder({{1, 0, 1}, {2, 0, 2}, {3, 1, 1}, {4, 1, 2}}));
  ASSERT_EQ(Shape(tree.ViewNodes()), "1(3 4) 2");
  // Topic 4 moves under 2, topic 3 is deleted, topic 5 is new.
  tree.Load(InCursorOrder({{1, 0, 1}, {2, 0, 2}, {4, 2, 1}, {5, 1, 1}}));
  // Loading replaces the old state as a whole: the rows now arrive as 1, 2, 5, 4, so 5 takes the
  // place under 1 that 3 and 4 had.
  EXPECT_EQ(Shape(tree.ViewNodes()), "1(5) 2(4)");
  EXPECT_FALSE(tree.Contains(3));
}

TEST(TopicTreeTest, ReloadUpdatesTextAndIcon) {
  TTopicTree tree;
  tree.Load({{1, 0, "old", 1}});
  tree.Load({{1, 0, "new", 17}});
  EXPECT_EQ(tree.ViewNodes()[0].text, "new");
  EXPECT_EQ(tree.ViewNodes()[0].icon, 17);
}

TEST(TopicTreeTest, ReloadNeverMovesATopicBelowItsOwnDescendant) {
  TTopicTree tree;
  tree.Load(InCursorOrder({{1, 0, 1}, {2, 1, 1}, {3, 2, 1}}));
  ASSERT_EQ(Shape(tree.ViewNodes()), "1(2(3))");
  // Topic 2 now names its own child 3 as parent.
  tree.Load(InCursorOrder({{1, 0, 1}, {2, 3, 1}, {3, 2, 1}}));
  // Topics 2 and 3 now name each other. Moving 2 below 3 would cut both off from topic 1, so the
  // old placement stays and no topic is lost.
  EXPECT_EQ(Shape(tree.ViewNodes()), "1(2(3))");
  EXPECT_EQ(tree.Count(), 3u);
}

TEST(TopicTreeTest, EmptyAndCleared) {
  TTopicTree tree;
  tree.Load({});
  EXPECT_THAT(tree.ViewNodes(), IsEmpty());
  EXPECT_EQ(tree.MaxKey(), 0);
  // Gives Clear something to remove; after the empty load above it would have nothing to do.
  tree.Load({{1, 0, "a", 1}});
  tree.Clear();
  EXPECT_THAT(tree.ViewNodes(), IsEmpty());
  EXPECT_FALSE(tree.Contains(1));
}

}  // namespace
}  // namespace tarvalo
