/*
 * Stands between the program's logic and the real tree view, passing down either the whole tree or
 * the part that matches the typed text. A key is therefore looked up in two places: in whole_ to
 * learn whether it exists, and in the real view's nodes to learn whether it can be selected now.
 * Changes of the text or of a filtered tree end in Show, which also brings back the current topic.
 */
#include "app/filtered_tree_view.h"

#include <algorithm>
#include <utility>

namespace tarvalo {

// The handlers capture this and the destructor empties them, so the real view must outlive this
// object.
TFilteredTreeView::TFilteredTreeView(platform::TreeView& shown) : shown_(shown) {
  shown_.OnChange = [this](int key) {
    // Showing the current topic's node again is no move of the user's.
    if (reselecting_ && current_ == key) return;
    current_ = key;
    if (OnChange) OnChange(key);
  };
  shown_.OnClick = [this] {
    if (OnClick) OnClick();
  };
  shown_.OnDragDrop = [this](platform::TreeDrop& drop) {
    if (OnDragDrop) OnDragDrop(drop);
  };
  shown_.OnNodeDropped = [this](const platform::TreeDrop& drop) {
    if (OnNodeDropped) OnNodeDropped(drop);
  };
}

TFilteredTreeView::~TFilteredTreeView() {
  shown_.OnChange = nullptr;
  shown_.OnClick = nullptr;
  shown_.OnDragDrop = nullptr;
  shown_.OnNodeDropped = nullptr;
}

bool TFilteredTreeView::Has(const std::vector<platform::TreeNode>& nodes, int key) {
  return std::any_of(nodes.begin(), nodes.end(), [key](const platform::TreeNode& node) {
    return node.key == key || Has(node.children, key);
  });
}

void TFilteredTreeView::RememberExpanded(std::vector<platform::TreeNode>& nodes) const {
  for (platform::TreeNode& node : nodes) {
    node.expanded = shown_.IsExpanded(node.key);
    RememberExpanded(node.children);
  }
}

void TFilteredTreeView::SetFilterText(const std::string& typed) {
  const bool was = Filtering();
  // Runs before typed_ changes and before the view is emptied, because the states are read from
  // the view while it still shows the whole tree. Going from "a" to "ab" saves nothing: the view
  // then holds only matches.
  if (!was && !TTitleFilter::IsEmptyText(typed)) RememberExpanded(whole_);
  typed_ = typed;
  if (!was && !Filtering()) return;
  // Nodes already shown keep their state through SetNodes: starting from an empty view shows
  // the matches opened up when the filtering begins, and the whole tree expanded as it was
  // before it when it ends.
  if (was != Filtering()) shown_.SetNodes({});
  Show();
}

bool TFilteredTreeView::Shows(int key) const { return Has(shown_.Nodes(), key); }

void TFilteredTreeView::Show() {
  if (!Filtering()) {
    shown_.SetNodes(whole_);
  } else {
    // Built on first need and reused for later texts; SetNodes drops it because it was built from
    // the old tree.
    if (!filter_) filter_.emplace(whole_);
    shown_.SetNodes(filter_->Filter(typed_));
  }
  if (current_ && shown_.Selected() != current_) {
    reselecting_ = true;
    shown_.Select(*current_);
    reselecting_ = false;
  }
}

void TFilteredTreeView::SetOptions(const platform::TreeViewOptions& options) {
  shown_.SetOptions(options);
}

void TFilteredTreeView::SetNodes(std::vector<platform::TreeNode> roots) {
  whole_ = std::move(roots);
  filter_.reset();
  // A topic missing from the new tree is forgotten, so Show does not try to select it.
  if (current_ && !Has(whole_, *current_)) current_.reset();
  if (!Filtering()) {
    shown_.SetNodes(whole_);
    return;
  }
  Show();
}

bool TFilteredTreeView::Select(int key) {
  if (!Has(whole_, key)) return false;
  current_ = key;
  if (Shows(key)) return shown_.Select(key);
  return true;
}

std::optional<int> TFilteredTreeView::Selected() const { return shown_.Selected(); }

void TFilteredTreeView::ExpandAll() { shown_.ExpandAll(); }

void TFilteredTreeView::CollapseAll() { shown_.CollapseAll(); }

bool TFilteredTreeView::IsExpanded(int key) const { return shown_.IsExpanded(key); }

}  // namespace tarvalo
