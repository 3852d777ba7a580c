// TreeView: what the application needs of the tree view that shows the topic tree.
//
// The view shows a forest of nodes, each named by its key (the topic's ID). The application
// hands it the whole tree after every load (SetNodes) and selects the node of the current
// record; the view reports what the user does through its events.
//
// Events, in the order the view raises them:
//   - OnChange(key): the selection moved to the node with the key, by the user, by Select, or
//     by CollapseAll hiding the selected node. Not raised when the selection stays.
//   - OnClick(): a mouse click in the tree, raised after the OnChange the click caused.
//   - OnDragDrop(drop): a node was dropped on another; drop.accept arrives proposed by the
//     view (false onto the node itself or one of its descendants) and the handler may change
//     it; then OnNodeDropped(drop) is raised when the drop stays accepted.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct TreeNode {
  int key = 0;
  int parentValue = 0;  // the parent key recorded for the node (0 at the top level)
  std::string text;
  std::string hint;
  std::optional<int> icon;  // image index; none shows no icon
  bool expanded = false;
  std::vector<TreeNode> children;
  bool operator==(const TreeNode&) const = default;
};

struct TreeDrop {
  int sourceKey = 0;
  int targetKey = 0;
  bool copy = false;  // Ctrl was held: copy the dragged node under the target
  bool accept = true;
};

// Settings of the view that the main window fixes once.
struct TreeViewOptions {
  int selectedIcon = 0;  // icon of the selected node, whatever its own
  bool showHints = true;
  int indent = 19;
  bool keyboardDelete = false;  // whether the Delete key removes nodes
  bool operator==(const TreeViewOptions&) const = default;
};

class TreeView {
 public:
  virtual ~TreeView() = default;

  virtual void SetOptions(const TreeViewOptions& options) = 0;
  // Replaces the nodes. A key already shown keeps its expanded state, so that it survives
  // reloads; a new key takes the flag given. The selection stays on its key when that key
  // is still present, else it is cleared without an event: after every load the
  // application selects the node of the current record.
  virtual void SetNodes(std::vector<TreeNode> roots) = 0;
  virtual const std::vector<TreeNode>& Nodes() const = 0;

  // Selects the node with the key; false (and nothing changes) when there is none.
  virtual bool Select(int key) = 0;
  virtual std::optional<int> Selected() const = 0;

  virtual void ExpandAll() = 0;
  // Collapses every node; a selected node that becomes hidden gives the selection to its
  // top-level ancestor.
  virtual void CollapseAll() = 0;
  virtual bool IsExpanded(int key) const = 0;

  std::function<void(int key)> OnChange;
  std::function<void()> OnClick;
  std::function<void(TreeDrop& drop)> OnDragDrop;
  std::function<void(const TreeDrop& drop)> OnNodeDropped;
};

}  // namespace platform
