// TTopicTree: the topic tree built from the rows of the topic table, read in the cursor order
// (by Parent, then Sequence). One node per topic; a node is placed under the node whose key
// is its Parent, and a topic whose parent cannot be found stays at the top level, after the
// topics with Parent 0.
//
// A load is incremental, so that nodes keep their identity (and the view its expanded flags)
// across reloads: BeginLoad marks every node unseen, AddRow places or moves the node of one
// row, EndLoad attaches the children whose rows came before their parent's row and removes
// the nodes no row named.
//
// Invariants:
//   - keys are unique; every node is either in roots_ or in exactly one parent's children;
//   - the parent links form no cycle: a node is never moved below itself or one of its own
//     descendants (a topic whose Parent names one of its descendants stays where it was);
//   - outside a load, every node was seen in the last load.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/tree_view.h"

namespace tarvalo {

// One topic record as the tree reads it.
struct TTopicRow {
  std::optional<int> ID;  // a row without ID gives no node
  int Parent = 0;
  std::string Topic;
  std::optional<int> Status;  // the icon; none shows no icon
};

class TTopicTree {
 public:
  TTopicTree() = default;
  TTopicTree(const TTopicTree&) = delete;
  TTopicTree& operator=(const TTopicTree&) = delete;

  void BeginLoad();
  void AddRow(const TTopicRow& row);
  void EndLoad();
  // Loads the rows as one complete scan.
  void Load(const std::vector<TTopicRow>& rows);
  void Clear();

  bool Contains(int key) const { return nodes_.contains(key); }
  std::size_t Count() const { return nodes_.size(); }
  // The largest key; 0 for an empty tree.
  int MaxKey() const { return nodes_.empty() ? 0 : nodes_.rbegin()->first; }
  // The tree as the view shows it; every node has expanded false (the view keeps its own
  // flags for the keys it already shows).
  std::vector<platform::TreeNode> ViewNodes() const;
  // Whether `candidate` is the node `key` itself or lies in its subtree; false when either
  // node is missing.
  bool IsInSubtree(int candidate, int key) const;
  // The keys of the node and its whole subtree, each parent before its children, children in
  // their order; empty when there is no such node.
  std::vector<int> SubtreeKeys(int key) const;
  // The recorded Parent value of the node. REQUIRES: Contains(key) (else std::out_of_range).
  int ParentValue(int key) const;

 private:
  struct TNode {
    int key = 0;
    int parentValue = 0;
    std::string text;
    std::optional<int> icon;
    TNode* parent = nullptr;  // null at the top level
    std::vector<TNode*> children;
    bool seen = false;
  };

  TNode* Find(int key) const;
  // Whether candidate is node itself or lies in node's subtree.
  static bool IsInSubtree(const TNode* candidate, const TNode* node);
  std::vector<TNode*>& SiblingsOf(const TNode* node);
  void Detach(TNode* node);
  // Appends node to the children of newParent, or to the top level for null.
  void AttachAtEnd(TNode* node, TNode* newParent);
  void Remove(TNode* node);
  static platform::TreeNode ToView(const TNode& node);

  std::map<int, std::unique_ptr<TNode>> nodes_;
  std::vector<TNode*> roots_;
};

}  // namespace tarvalo
