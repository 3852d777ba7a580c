// HeadlessTreeView: a tree view without a window. It keeps the nodes, their expanded state
// and the selection, and raises the events of TreeView when a test or a window-less run
// acts as the user (Click, KeySelect, SetExpanded, DragDrop).
//
// The view never moves nodes on a drop: its owner changes the data behind the tree and
// hands back the new nodes.
//
// Invariants: keys are unique; selected_ names a node of the tree or is empty; byKey_ holds
// exactly the keys of roots_, each with its node and its parent (null at the top level), so
// that a node is found by its key at once and its ancestors by walking up.
#pragma once

#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/ui/tree_view.h"

namespace platform {

class HeadlessTreeView : public TreeView {
 public:
  void SetOptions(const TreeViewOptions& options) override { options_ = options; }
  const TreeViewOptions& Options() const { return options_; }

  // REQUIRES: the keys are unique (else std::invalid_argument, and nothing changes).
  void SetNodes(std::vector<TreeNode> roots) override;
  const std::vector<TreeNode>& Nodes() const override { return roots_; }
  // The node with the key, or null.
  const TreeNode* Find(int key) const;

  // Selecting a node also expands its ancestors, so that it can be seen.
  bool Select(int key) override;
  std::optional<int> Selected() const override { return selected_; }

  void ExpandAll() override;
  void CollapseAll() override;
  bool IsExpanded(int key) const override;
  // The node's icon as shown: the selected icon for the selected node.
  std::optional<int> ShownIcon(int key) const;
  // Whether every ancestor of the node is expanded.
  bool IsVisible(int key) const;

  // The user clicks a visible node: OnChange when the selection moves, then OnClick.
  // REQUIRES: the node exists and is visible (else std::invalid_argument).
  void Click(int key);
  // The user moves the selection with the keyboard: OnChange only.
  void KeySelect(int key);
  // The user expands or collapses a node; collapsing the branch of the selection selects
  // that node.
  void SetExpanded(int key, bool expanded);
  // The user drags a node onto another; returns whether the drop was accepted.
  // REQUIRES: both nodes exist (else std::invalid_argument).
  bool DragDrop(int sourceKey, int targetKey, bool copy);

 private:
  struct Place {
    TreeNode* node = nullptr;
    TreeNode* parent = nullptr;
  };

  // Rebuilds byKey_ over roots_; false (byKey_ then incomplete) when a key is given twice.
  bool IndexNodes();
  TreeNode* FindMutable(int key);
  // The keys from the top level down to the node's parent; empty for a top-level node.
  std::vector<int> AncestorsOf(int key) const;
  void UserSelect(int key);
  void ChangeSelection(int key);

  TreeViewOptions options_;
  std::vector<TreeNode> roots_;
  std::optional<int> selected_;
  std::unordered_map<int, Place> byKey_;
};

}  // namespace platform
