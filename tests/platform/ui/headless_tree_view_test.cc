// The headless tree: selection, expanded state, event order and drops.
#include "platform/ui/headless_tree_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using ::testing::ElementsAre;

// Nesting and `parent` are given separately and not checked against each other: a node placed in
// the children of 1 must also be passed 1 as its parent. Top-level nodes pass 0.
TreeNode Node(int key, int parent, std::vector<TreeNode> children = {}) {
  return TreeNode{key,
                  parent,
                  "Topic " + std::to_string(key),
                  "Topic " + std::to_string(key),
                  1,
                  false,
                  std::move(children)};
}

// 1 ( 2 ( 3 ), 4 ), 5
std::vector<TreeNode> SampleTree() {
  return {Node(1, 0, {Node(2, 1, {Node(3, 2)}), Node(4, 1)}), Node(5, 0)};
}

class HeadlessTreeViewTest : public ::testing::Test {
 protected:
  // The handlers are attached after the nodes are set, so events_ starts empty and holds only what
  // a test causes. Both handlers write to the one list, which makes their order testable.
  void SetUp() override {
    tree_.SetNodes(SampleTree());
    tree_.OnChange = [this](int key) { events_.push_back("change " + std::to_string(key)); };
    tree_.OnClick = [this] { events_.push_back("click"); };
  }

  HeadlessTreeView tree_;
  std::vector<std::string> events_;
};

TEST_F(HeadlessTreeViewTest, ClickRaisesChangeThenClickAndOnlyClickWhenTheSelectionStays) {
  // The first click moves the selection and logs two events, the second finds it in place and logs
  // only the click. Selecting by key logs a change without a click.
  tree_.Click(5);
  tree_.Click(5);
  tree_.KeySelect(1);
  EXPECT_THAT(events_, ElementsAre("change 5", "click", "click", "change 1"));
  EXPECT_EQ(tree_.Selected(), 1);
}

TEST_F(HeadlessTreeViewTest, UserCannotPickANodeInACollapsedBranch) {
  EXPECT_FALSE(tree_.IsVisible(3));
  // Node 3 sits under 2 and 1, both collapsed after loading. A hidden key and an unknown one are
  // refused alike, before any event.
  EXPECT_THROW(tree_.Click(3), std::invalid_argument);
  EXPECT_THROW(tree_.Click(99), std::invalid_argument);
  EXPECT_TRUE(events_.empty());
}

TEST_F(HeadlessTreeViewTest, SelectExpandsTheAncestorsAndRaisesChangeOnce) {
  // Unlike Click, Select may reach a hidden node, and opens 1 and 2 to show it. The repeat
  // succeeds silently; the unknown key returns false and leaves the selection alone.
  EXPECT_TRUE(tree_.Select(3));
  EXPECT_TRUE(tree_.Select(3));
  EXPECT_FALSE(tree_.Select(42));
  EXPECT_TRUE(tree_.IsExpanded(1));
  EXPECT_TRUE(tree_.IsExpanded(2));
  EXPECT_FALSE(tree_.IsExpanded(5));
  EXPECT_EQ(tree_.Selected(), 3);
  EXPECT_THAT(events_, ElementsAre("change 3"));
}

TEST_F(HeadlessTreeViewTest, CollapseAllMovesAHiddenSelectionToItsTopLevelNode) {
  // Click accepts only visible nodes, so the branch has to be open first.
  tree_.ExpandAll();
  EXPECT_TRUE(tree_.IsVisible(3));
  tree_.Click(3);
  events_.clear();

  // With everything collapsed only top-level nodes can be seen, so the selection goes from 3
  // straight to 1, with one event and no stop at 2.
  tree_.CollapseAll();
  EXPECT_THAT(events_, ElementsAre("change 1"));
  EXPECT_EQ(tree_.Selected(), 1);
  for (int key : {1, 2, 3, 4, 5}) EXPECT_FALSE(tree_.IsExpanded(key)) << key;

  events_.clear();
  tree_.CollapseAll();  // a top-level selection stays
  EXPECT_TRUE(events_.empty());
}

TEST_F(HeadlessTreeViewTest, CollapsingTheBranchOfTheSelectionSelectsTheCollapsedNode) {
  tree_.Select(3);
  events_.clear();
  tree_.SetExpanded(4, false);  // another branch: nothing moves
  // Here 1 stays open, so the selection climbs only to the node that was collapsed.
  tree_.SetExpanded(2, false);
  EXPECT_THAT(events_, ElementsAre("change 2"));
}

TEST_F(HeadlessTreeViewTest, ReloadKeepsExpandedStateAndSelectionOfKeysStillPresent) {
  tree_.Select(3);
  std::vector<TreeNode> reloaded = {Node(1, 0, {Node(2, 1, {Node(3, 2)})}), Node(6, 0)};
  // The flag in the data counts for the new key 6. Keys 1 and 2 arrive with it off but were open
  // before, and that state wins.
  reloaded[1].expanded = true;
  tree_.SetNodes(reloaded);
  EXPECT_TRUE(tree_.IsExpanded(1));
  EXPECT_TRUE(tree_.IsExpanded(2));
  EXPECT_TRUE(tree_.IsExpanded(6));
  EXPECT_EQ(tree_.Selected(), 3);
  EXPECT_EQ(tree_.Find(4), nullptr);

  // The selected key is gone, so the selection becomes empty rather than moving to another node.
  tree_.SetNodes({Node(6, 0)});
  EXPECT_EQ(tree_.Selected(), std::nullopt);
}

TEST_F(HeadlessTreeViewTest, DuplicateKeysAreRefusedAndTheOldTreeStays) {
  // Key 1 appears again below itself. The check has to come before anything is replaced, or the
  // lookups below would meet a half-built tree.
  EXPECT_THROW(tree_.SetNodes({Node(1, 0, {Node(1, 1)})}), std::invalid_argument);
  EXPECT_EQ(tree_.Nodes(), SampleTree());
  // The old tree still answers by key, with its own ancestors.
  EXPECT_TRUE(tree_.Select(3));
  EXPECT_TRUE(tree_.IsExpanded(2));
  EXPECT_TRUE(tree_.IsVisible(3));
}

TEST_F(HeadlessTreeViewTest, NodesMovedByAReloadAreFoundUnderTheirNewParents) {
  // 3 moves from under 2 to under 5; 2 moves under 4.
  tree_.SetNodes({Node(1, 0, {Node(4, 1, {Node(2, 4)})}), Node(5, 0, {Node(3, 5)})});
  // The path must come from the new parents: selecting 3 opens 5 and no longer touches 2, which
  // stays hidden under 1 and 4.
  EXPECT_TRUE(tree_.Select(3));
  EXPECT_TRUE(tree_.IsExpanded(5));
  EXPECT_FALSE(tree_.IsExpanded(2));
  EXPECT_FALSE(tree_.IsVisible(2));
  EXPECT_EQ(tree_.Find(2)->parentValue, 4);
  tree_.CollapseAll();
  EXPECT_EQ(tree_.Selected(), 5);
  EXPECT_TRUE(tree_.Select(2));
  EXPECT_TRUE(tree_.IsVisible(2));
  EXPECT_TRUE(tree_.IsExpanded(4));
}

TEST_F(HeadlessTreeViewTest, SelectedNodeShowsTheSelectedIcon) {
  std::vector<TreeNode> nodes = SampleTree();
  // nodes[1] is node 5 and nodes[0].children[1] is node 4. A selected node shows icon 0 whatever
  // its own icon is; otherwise its own is shown, and a node without one shows none.
  nodes[1].icon = 17;
  nodes[0].children[1].icon = std::nullopt;
  tree_.SetNodes(nodes);
  tree_.Select(5);
  EXPECT_EQ(tree_.ShownIcon(5), 0);
  EXPECT_EQ(tree_.ShownIcon(4), std::nullopt);
  tree_.Select(1);
  EXPECT_EQ(tree_.ShownIcon(5), 17);
}

struct DropCase {
  const char* name;
  int source;
  int target;
  bool proposed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DropCase; a failure then prints the case name.
void PrintTo(const DropCase& dropCase, std::ostream* out) { *out << dropCase.name; }

class TreeDropTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(TreeDropTest, ProposesAcceptanceAndReportsAcceptedDrops) {
  HeadlessTreeView tree;
  tree.SetNodes(SampleTree());
  // Empty until the handler runs, so a handler that was not called differs from one that was
  // offered false.
  std::optional<bool> proposed;
  std::vector<TreeDrop> dropped;
  tree.OnDragDrop = [&](TreeDrop& drop) { proposed = drop.accept; };
  tree.OnNodeDropped = [&](const TreeDrop& drop) { dropped.push_back(drop); };

  EXPECT_EQ(tree.DragDrop(GetParam().source, GetParam().target, true), GetParam().proposed);
  EXPECT_EQ(proposed, GetParam().proposed);
  ASSERT_EQ(dropped.size(), GetParam().proposed ? 1u : 0u);
  if (!dropped.empty()) {
    EXPECT_EQ(dropped[0].sourceKey, GetParam().source);
    EXPECT_EQ(dropped[0].targetKey, GetParam().target);
    EXPECT_TRUE(dropped[0].copy);
  }
  EXPECT_EQ(tree.Nodes(), SampleTree());  // the owner moves nodes, not the view
}

// A node may go to any place outside its own subtree, even onto an ancestor. Dropping 1 onto 3
// would make a loop, as 3 hangs under 2 and 2 under 1.
const DropCase kDropCases[] = {
    {"OntoOtherBranch", 3, 5, true},    {"OntoAncestor", 3, 1, true},
    {"OntoItself", 2, 2, false},        {"OntoOwnChild", 1, 2, false},
    {"OntoOwnGrandchild", 1, 3, false},
};

INSTANTIATE_TEST_SUITE_P(Drops, TreeDropTest, ::testing::ValuesIn(kDropCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TreeDrop, HandlerCanRefuseADrop) {
  HeadlessTreeView tree;
  tree.SetNodes(SampleTree());
  bool reported = false;
  // Dropping 5 onto 1 would be accepted by default; the handler's false overrides that and also
  // suppresses OnNodeDropped. An unknown target throws instead of returning false.
  tree.OnDragDrop = [](TreeDrop& drop) { drop.accept = false; };
  tree.OnNodeDropped = [&](const TreeDrop&) { reported = true; };
  EXPECT_FALSE(tree.DragDrop(5, 1, false));
  EXPECT_FALSE(reported);
  EXPECT_THROW(tree.DragDrop(5, 77, false), std::invalid_argument);
}

}  // namespace
}  // namespace platform
