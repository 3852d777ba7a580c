// TFilteredTreeView: the topic tree view as the main window's logic sees it, in front of the
// real view, narrowing what the real view shows to the titles typed in the filter box.
//
// The logic hands it the whole tree after every load (SetNodes) and selects the current
// topic as before; the view in front shows TTitleFilter's narrowed tree while a text is typed
// (every shown node expanded), and the whole tree again, with the nodes expanded as they
// were before the filtering began, when the text is cleared. The current topic stays
// selected whenever its node shows. Events of the real view pass through unchanged.
//
// Invariants:
//   - whole_ is the tree last given to SetNodes (Nodes() returns it);
//   - while typed_ is empty the real view shows whole_; else filter_'s narrowed tree;
//   - current_ is the key last selected (by the logic or the user), shown or not;
//   - reselecting_ is true only while Show selects current_ again (no event goes on).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/title_filter.h"
#include "platform/ui/tree_view.h"

namespace tarvalo {

class TFilteredTreeView : public platform::TreeView {
 public:
  explicit TFilteredTreeView(platform::TreeView& shown);
  ~TFilteredTreeView() override;
  TFilteredTreeView(const TFilteredTreeView&) = delete;
  TFilteredTreeView& operator=(const TFilteredTreeView&) = delete;

  // The filter box's text (UTF-8); blanks only show the whole tree.
  void SetFilterText(const std::string& typed);
  const std::string& FilterText() const { return typed_; }
  bool Filtering() const { return !TTitleFilter::IsEmptyText(typed_); }
  // Whether the node of the key shows in the real view.
  bool Shows(int key) const;

  void SetOptions(const platform::TreeViewOptions& options) override;
  void SetNodes(std::vector<platform::TreeNode> roots) override;
  const std::vector<platform::TreeNode>& Nodes() const override { return whole_; }
  // A key hidden by the filter is remembered as the current topic (selected again once it
  // shows) and counts as found when the whole tree has it.
  bool Select(int key) override;
  std::optional<int> Selected() const override;
  void ExpandAll() override;
  void CollapseAll() override;
  bool IsExpanded(int key) const override;

 private:
  void Show();
  // whole_ with each node expanded as the real view shows it now.
  void RememberExpanded(std::vector<platform::TreeNode>& nodes) const;
  static bool Has(const std::vector<platform::TreeNode>& nodes, int key);

  platform::TreeView& shown_;
  std::vector<platform::TreeNode> whole_;
  std::optional<TTitleFilter> filter_;
  std::string typed_;
  std::optional<int> current_;
  bool reselecting_ = false;
};

}  // namespace tarvalo
