/*
 * Owns the topic nodes by key in nodes_, while the raw pointers in parent, children and roots_
 * form the tree. A load runs BeginLoad, AddRow for each row and then EndLoad, with the seen flags
 * recording which nodes a row named. Detach and AttachAtEnd are used as a pair to move a node, so
 * that it ends up in one sibling list.
 */
#include "app/topic_tree.h"

#include <algorithm>

namespace tarvalo {

TTopicTree::TNode* TTopicTree::Find(int key) const {
  auto it = nodes_.find(key);
  return it == nodes_.end() ? nullptr : it->second.get();
}

bool TTopicTree::IsInSubtree(const TNode* candidate, const TNode* node) {
  for (const TNode* at = candidate; at != nullptr; at = at->parent) {
    if (at == node) return true;
  }
  return false;
}

std::vector<TTopicTree::TNode*>& TTopicTree::SiblingsOf(const TNode* node) {
  return node->parent != nullptr ? node->parent->children : roots_;
}

void TTopicTree::Detach(TNode* node) {
  // Must be looked up before parent is cleared, because SiblingsOf picks the list by it. The node
  // has to be in that list, as erase may not be given end().
  std::vector<TNode*>& siblings = SiblingsOf(node);
  siblings.erase(std::find(siblings.begin(), siblings.end(), node));
  node->parent = nullptr;
}

void TTopicTree::AttachAtEnd(TNode* node, TNode* newParent) {
  node->parent = newParent;
  (newParent != nullptr ? newParent->children : roots_).push_back(node);
}

void TTopicTree::BeginLoad() {
  for (auto& [key, node] : nodes_) node->seen = false;
}

void TTopicTree::AddRow(const TTopicRow& row) {
  if (!row.ID) return;
  TNode* node = Find(*row.ID);
  // No topic has ID 0, so a top-level row finds no parent node.
  TNode* parentNode = row.Parent != 0 ? Find(row.Parent) : nullptr;
  if (node != nullptr) {
    // A nested node whose new parent is missing goes to the top level, since IsInSubtree is false
    // for a null candidate. A node already at the top level is left for EndLoad to place.
    const bool moves = node->parent != nullptr && node != parentNode &&
                       node->parent != parentNode && !IsInSubtree(parentNode, node);
    if (moves) {
      Detach(node);
      AttachAtEnd(node, parentNode);
    }
  } else {
    auto created = std::make_unique<TNode>();
    created->key = *row.ID;
    node = created.get();
    nodes_.emplace(node->key, std::move(created));
    AttachAtEnd(node, parentNode);
  }
  node->parentValue = row.Parent;
  node->text = row.Topic;
  node->icon = row.Status;
  node->seen = true;
}

void TTopicTree::EndLoad() {
  // Children whose rows came before their parent's row (the parent's ID is smaller than its
  // own Parent) were left at the top level; they go under their parent in ID order.
  for (auto& [key, owned] : nodes_) {
    TNode* node = owned.get();
    if (node->parent != nullptr || node->parentValue == 0) continue;
    TNode* parentNode = Find(node->parentValue);
    // Refuses a move that would close a cycle: if 5 already lies under 8 and 8 names 5 as its
    // Parent, 8 stays at the top level.
    if (parentNode == nullptr || parentNode == node || IsInSubtree(parentNode, node)) continue;
    Detach(node);
    AttachAtEnd(node, parentNode);
  }
  // Collected first, because Remove erases from nodes_ and would invalidate the iterator of a loop
  // over it.
  std::vector<TNode*> unseen;
  for (auto& [key, node] : nodes_) {
    if (!node->seen) unseen.push_back(node.get());
  }
  for (TNode* node : unseen) Remove(node);
}

void TTopicTree::Remove(TNode* node) {
  // The children of a removed node that are themselves still present move to the top level;
  // the next load places them again.
  for (TNode* child : std::vector<TNode*>(node->children)) {
    // Detach shrinks node->children, which is why the loop runs over a copy.
    Detach(child);
    AttachAtEnd(child, nullptr);
  }
  // The node must leave its sibling list before the erase destroys it, or that list would keep a
  // dangling pointer.
  Detach(node);
  nodes_.erase(node->key);
}

void TTopicTree::Load(const std::vector<TTopicRow>& rows) {
  BeginLoad();
  for (const TTopicRow& row : rows) AddRow(row);
  EndLoad();
}

void TTopicTree::Clear() {
  roots_.clear();
  nodes_.clear();
}

platform::TreeNode TTopicTree::ToView(const TNode& node) {
  platform::TreeNode view;
  view.key = node.key;
  view.parentValue = node.parentValue;
  view.text = node.text;
  view.hint = node.text;
  view.icon = node.icon;
  view.children.reserve(node.children.size());
  for (const TNode* child : node.children) view.children.push_back(ToView(*child));
  return view;
}

bool TTopicTree::IsInSubtree(int candidate, int key) const {
  const TNode* candidateNode = Find(candidate);
  const TNode* node = Find(key);
  return candidateNode != nullptr && node != nullptr && IsInSubtree(candidateNode, node);
}

std::vector<int> TTopicTree::SubtreeKeys(int key) const {
  std::vector<int> keys;
  std::vector<const TNode*> pending;
  if (const TNode* node = Find(key)) pending.push_back(node);
  while (!pending.empty()) {
    const TNode* node = pending.back();
    pending.pop_back();
    keys.push_back(node->key);
    // Pushed in reverse so that the first child is popped first: for children 4 and 7 the stack
    // takes 7, then 4, and 4 comes out with its whole subtree before 7.
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
      pending.push_back(*child);
    }
  }
  return keys;
}

int TTopicTree::ParentValue(int key) const { return nodes_.at(key)->parentValue; }

std::vector<platform::TreeNode> TTopicTree::ViewNodes() const {
  std::vector<platform::TreeNode> roots;
  roots.reserve(roots_.size());
  for (const TNode* node : roots_) roots.push_back(ToView(*node));
  return roots;
}

}  // namespace tarvalo
