/*
 * Holds the tree as nested vectors and finds nodes by a depth-first search on their key, so no
 * index has to be kept in step. Selection by the program and by the user both end in
 * ChangeSelection, which raises OnChange only when the key differs; SetNodes can drop the
 * selection without an event. Node pointers from Find last only until SetNodes replaces the tree.
 */
#include "platform/ui/headless_tree_view.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {
namespace {

// Visits a parent before its children. fn is copied at each level, so a callback that gathers
// results must hold them by reference, as the lambdas in SetNodes do.
template <typename Node, typename Fn>
void Walk(std::vector<Node>& nodes, Fn fn) {
  for (Node& node : nodes) {
    fn(node);
    Walk(node.children, fn);
  }
}

// Works on const and mutable trees alike.
template <typename Nodes>
auto FindIn(Nodes& nodes, int key) -> decltype(nodes.data()) {
  for (auto& node : nodes) {
    if (node.key == key) return &node;
    if (auto found = FindIn(node.children, key)) return found;
  }
  return nullptr;
}

// On success path holds the keys above the node, without the node's own: in a chain 1 > 2 > 3, key
// 3 gives {1, 2}. A branch that fails pops what it pushed, so an unknown key leaves path as it
// was.
bool PathTo(const std::vector<TreeNode>& nodes, int key, std::vector<int>& path) {
  for (const TreeNode& node : nodes) {
    if (node.key == key) return true;
    path.push_back(node.key);
    if (PathTo(node.children, key, path)) return true;
    path.pop_back();
  }
  return false;
}

std::invalid_argument NoNode(int key) {
  return std::invalid_argument("no tree node with key " + std::to_string(key));
}

}  // namespace

void HeadlessTreeView::SetNodes(std::vector<TreeNode> roots) {
  // The check runs before roots_ is touched, which is what keeps the old tree whole when a
  // duplicate throws.
  std::set<int> keys;
  Walk(roots, [&](const TreeNode& node) {
    if (!keys.insert(node.key).second) {
      throw std::invalid_argument("tree node key " + std::to_string(node.key) + " given twice");
    }
  });
  // A key that was already in the tree keeps its current expanded state over the one passed in;
  // only new keys use the incoming value.
  std::map<int, bool> expanded;
  Walk(roots_, [&](const TreeNode& node) { expanded[node.key] = node.expanded; });
  Walk(roots, [&](TreeNode& node) {
    if (auto it = expanded.find(node.key); it != expanded.end()) node.expanded = it->second;
  });
  roots_ = std::move(roots);
  if (selected_ && !keys.contains(*selected_)) selected_.reset();
}

const TreeNode* HeadlessTreeView::Find(int key) const { return FindIn(roots_, key); }

TreeNode* HeadlessTreeView::FindMutable(int key) { return FindIn(roots_, key); }

std::vector<int> HeadlessTreeView::AncestorsOf(int key) const {
  std::vector<int> path;
  PathTo(roots_, key, path);
  return path;
}

void HeadlessTreeView::ChangeSelection(int key) {
  if (selected_ == key) return;
  // Set before the event, so a handler that asks for the selection gets the new key.
  selected_ = key;
  if (OnChange) OnChange(key);
}

bool HeadlessTreeView::Select(int key) {
  if (Find(key) == nullptr) return false;
  // Ancestors open before the selection event, so its handler finds the node visible. This happens
  // even when the node was already selected.
  for (int ancestor : AncestorsOf(key)) FindMutable(ancestor)->expanded = true;
  ChangeSelection(key);
  return true;
}

void HeadlessTreeView::ExpandAll() {
  Walk(roots_, [](TreeNode& node) { node.expanded = true; });
}

void HeadlessTreeView::CollapseAll() {
  Walk(roots_, [](TreeNode& node) { node.expanded = false; });
  if (!selected_) return;
  std::vector<int> ancestors = AncestorsOf(*selected_);
  // The front is the top-level ancestor, the only one still visible: with 3 selected in 1 > 2 > 3,
  // the selection moves to 1. A selected top-level node stays selected.
  if (!ancestors.empty()) ChangeSelection(ancestors.front());
}

bool HeadlessTreeView::IsExpanded(int key) const {
  const TreeNode* node = Find(key);
  if (node == nullptr) throw NoNode(key);
  return node->expanded;
}

std::optional<int> HeadlessTreeView::ShownIcon(int key) const {
  const TreeNode* node = Find(key);
  if (node == nullptr) throw NoNode(key);
  return selected_ == key ? std::optional<int>(options_.selectedIcon) : node->icon;
}

bool HeadlessTreeView::IsVisible(int key) const {
  if (Find(key) == nullptr) throw NoNode(key);
  std::vector<int> ancestors = AncestorsOf(key);
  return std::all_of(ancestors.begin(), ancestors.end(),
                     [&](int ancestor) { return Find(ancestor)->expanded; });
}

void HeadlessTreeView::UserSelect(int key) {
  if (!IsVisible(key)) {
    throw std::invalid_argument("tree node " + std::to_string(key) +
                                " is hidden in a collapsed branch");
  }
  ChangeSelection(key);
}

void HeadlessTreeView::Click(int key) {
  UserSelect(key);
  if (OnClick) OnClick();
}

void HeadlessTreeView::KeySelect(int key) { UserSelect(key); }

void HeadlessTreeView::SetExpanded(int key, bool expanded) {
  TreeNode* node = FindMutable(key);
  if (node == nullptr) throw NoNode(key);
  node->expanded = expanded;
  if (expanded || !selected_) return;
  std::vector<int> ancestors = AncestorsOf(*selected_);
  // Only a collapsed ancestor takes over the selection; collapsing the selected node itself
  // changes nothing here.
  if (std::find(ancestors.begin(), ancestors.end(), key) != ancestors.end()) ChangeSelection(key);
}

bool HeadlessTreeView::DragDrop(int sourceKey, int targetKey, bool copy) {
  const TreeNode* source = Find(sourceKey);
  if (source == nullptr) throw NoNode(sourceKey);
  if (Find(targetKey) == nullptr) throw NoNode(targetKey);
  std::vector<int> targetAncestors = AncestorsOf(targetKey);
  bool intoItself =
      sourceKey == targetKey ||
      std::find(targetAncestors.begin(), targetAncestors.end(), sourceKey) != targetAncestors.end();
  // A drop onto the node itself or into its own branch starts out refused, such as 1 onto 3 in 1 >
  // 2 > 3. OnDragDrop is raised in either case, before accept is tested.
  TreeDrop drop{sourceKey, targetKey, copy, !intoItself};
  if (OnDragDrop) OnDragDrop(drop);
  if (drop.accept && OnNodeDropped) OnNodeDropped(drop);
  return drop.accept;
}

}  // namespace platform
