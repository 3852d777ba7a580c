// The contents list of a folder's index page: the first list of the page's body (outside its
// navigation, header and footer) that holds links, read as a tree. Each item is the first link
// it holds before any list nested in it (its text the title), or, without one, a label (its
// text) for the items of its nested lists. The page is parsed by libxml2's HTML parser.
//
// A list counts as a contents list only when every item is a link or a label with items below
// it, and at least one is a link; whether the links name pages of the folder is the caller's
// to judge.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvalo {

struct TContentsEntry {
  std::string Title;  // the link's text, or the label's
  std::string Href;   // empty for a label
  std::vector<TContentsEntry> Children;
};

// Lists nested deeper than this make no contents list.
inline constexpr int kMaxContentsDepth = 200;

// The entries of the page's contents list, in its order; nothing when `html` holds none.
std::optional<std::vector<TContentsEntry>> ReadContentsList(std::string_view html);

}  // namespace tarvalo
