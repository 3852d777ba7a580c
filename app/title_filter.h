// TTitleFilter: the topic tree narrowed to the topics whose titles contain every typed word,
// with their ancestors kept so that the shape of the tree stays readable. Titles and typed
// words are compared without regard to case or accents ("Resume" finds "Résumé"), through
// ICU: both are decomposed, stripped of their combining marks and case-folded.
//
// The filter folds every title once, when it is made from the tree; each keystroke then only
// compares. Make a new filter after every load of the tree.
//
// Invariants: nodes_ lists every node of the tree given, each parent before its children;
// the subtree of nodes_[i] is nodes_[i, i + size); nodes_[i].parent is the index of the node's parent in nodes_, or kNoParent at the top level.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/tree_view.h"

namespace tarvalo {

// `text` (UTF-8) decomposed, without combining marks, case-folded, as UTF-8.
std::string FoldForMatching(std::string_view text);

class TTitleFilter {
 public:
  // roots: the tree as the view shows it (TTopicTree::ViewNodes()); the texts are the titles
  // in the table's code page.
  explicit TTitleFilter(std::vector<platform::TreeNode> roots);

  // Whether nothing is typed (blanks only): the whole tree shows.
  static bool IsEmptyText(std::string_view typed);
  // The keys of the topics that show for the typed text (UTF-8), in tree order: the topics
  // whose titles contain every typed word, and their ancestors.
  std::vector<int> VisibleKeys(std::string_view typed) const;
  // The tree narrowed to VisibleKeys; every node shown is expanded, so that the matches can be
  // seen. The whole tree, as given, for an empty text.
  std::vector<platform::TreeNode> Filter(std::string_view typed) const;

 private:
  static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);
  struct TEntry {
    int key = 0;
    std::size_t parent = kNoParent;
    std::string folded;
    std::size_t size = 1;  // the node and its descendants
  };

  void Flatten(const std::vector<platform::TreeNode>& nodes, std::size_t parent);
  std::vector<bool> Shown(std::string_view typed) const;
  void Narrow(const std::vector<platform::TreeNode>& nodes, const std::vector<bool>& shown,
              std::size_t& next, std::vector<platform::TreeNode>& out) const;

  std::vector<platform::TreeNode> roots_;
  std::vector<TEntry> nodes_;
};

}  // namespace tarvalo
