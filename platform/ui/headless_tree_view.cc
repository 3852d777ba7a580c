#include "platform/ui/headless_tree_view.h"

#include <algorithm>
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

std::invalid_argument NoNode(int key) {
  return std::invalid_argument("no tree node with key " + std::to_string(key));
}

}  // namespace

bool HeadlessTreeView::IndexNodes() {
  byKey_.clear();
  // Nodes and their parents, depth first; the vectors of children no longer change, so the
  // pointers stay valid until the next SetNodes.
  std::vector<Place> pending;
  for (TreeNode& root : roots_) pending.push_back({&root, nullptr});
  while (!pending.empty()) {
    const Place place = pending.back();
    pending.pop_back();
    if (!byKey_.emplace(place.node->key, place).second) return false;
    for (TreeNode& child : place.node->children) pending.push_back({&child, place.node});
  }
  return true;
}

void HeadlessTreeView::SetNodes(std::vector<TreeNode> roots) {
  std::unordered_map<int, bool> expanded;
  expanded.reserve(byKey_.size());
  for (const auto& [key, place] : byKey_) expanded.emplace(key, place.node->expanded);
  std::vector<TreeNode> previous = std::exchange(roots_, std::move(roots));
  if (!IndexNodes()) {
    int twice = 0;
    std::set<int> keys;
    Walk(roots_, [&](const TreeNode& node) {
      if (!keys.insert(node.key).second && twice == 0) twice = node.key;
    });
    roots_ = std::move(previous);
    IndexNodes();
    throw std::invalid_argument("tree node key " + std::to_string(twice) + " given twice");
  }
  for (auto& [key, place] : byKey_) {
    if (auto it = expanded.find(key); it != expanded.end()) place.node->expanded = it->second;
  }
  if (selected_ && !byKey_.contains(*selected_)) selected_.reset();
}

const TreeNode* HeadlessTreeView::Find(int key) const {
  auto it = byKey_.find(key);
  return it == byKey_.end() ? nullptr : it->second.node;
}

TreeNode* HeadlessTreeView::FindMutable(int key) {
  auto it = byKey_.find(key);
  return it == byKey_.end() ? nullptr : it->second.node;
}

std::vector<int> HeadlessTreeView::AncestorsOf(int key) const {
  std::vector<int> path;
  auto it = byKey_.find(key);
  if (it == byKey_.end()) return path;
  for (const TreeNode* parent = it->second.parent; parent != nullptr;
       parent = byKey_.at(parent->key).parent) {
    path.push_back(parent->key);
  }
  std::reverse(path.begin(), path.end());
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
