/*
 * Folds each title once into a flat list, parents first, and then looks for the typed words in it
 * as plain substrings. Shown works out one flag per list entry; VisibleKeys turns the flags into
 * keys, and Filter has Narrow rebuild the tree from them. Flatten and Narrow must walk the nodes
 * in the same order, since the running index is all that ties a tree node to its flag.
 */
#include "app/title_filter.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "app/topic_text.h"

namespace tarvalo {

namespace {

std::vector<std::string> Words(std::string_view folded) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < folded.size()) {
    const std::size_t start = folded.find_first_not_of(" \t\r\n", pos);
    if (start == std::string_view::npos) break;
    std::size_t end = folded.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) end = folded.size();
    words.emplace_back(folded.substr(start, end - start));
    pos = end;
  }
  return words;
}

}  // namespace

std::string FoldForMatching(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString decomposed;
  if (U_SUCCESS(status)) {
    decomposed = nfd->normalize(source, status);
  }
  // If ICU cannot supply or apply the normalizer, the text is matched undecomposed: precomposed
  // accented letters keep their accents, but case is still folded.
  if (U_FAILURE(status)) decomposed = source;
  icu::UnicodeString stripped;
  for (int32_t i = 0; i < decomposed.length();) {
    // Goes by code point, not by UTF-16 unit: a character outside the basic plane takes two units,
    // so i moves on by 2 for it.
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
    i += U16_LENGTH(c);
  }
  stripped.foldCase();
  std::string out;
  stripped.toUTF8String(out);
  return out;
}

TTitleFilter::TTitleFilter(std::vector<platform::TreeNode> roots) : roots_(std::move(roots)) {
  Flatten(roots_, kNoParent);
}

void TTitleFilter::Flatten(const std::vector<platform::TreeNode>& nodes, std::size_t parent) {
  for (const platform::TreeNode& node : nodes) {
    const std::size_t index = nodes_.size();
    nodes_.push_back(TEntry{node.key, parent, FoldForMatching(TitleToUtf8(node.text)), 1});
    Flatten(node.children, index);
    // The size is known once the children are appended: a node at index 3 with two leaf children
    // finds nodes_ grown to 6, so its size is 3. The entry is reached by index because the
    // recursion may have reallocated nodes_.
    nodes_[index].size = nodes_.size() - index;
  }
}

bool TTitleFilter::IsEmptyText(std::string_view typed) {
  return typed.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::vector<bool> TTitleFilter::Shown(std::string_view typed) const {
  const std::vector<std::string> words = Words(FoldForMatching(typed));
  std::vector<bool> shown(nodes_.size(), words.empty());
  if (words.empty()) return shown;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const TEntry& entry = nodes_[i];
    bool all = true;
    for (const std::string& word : words) {
      // A word may match inside a title word, and matches may overlap: "star art" finds "Start".
      if (entry.folded.find(word) == std::string::npos) {
        all = false;
        break;
      }
    }
    if (!all) continue;
    // Parents come before their children, so the walk up stops at the first ancestor that an
    // earlier match already showed.
    for (std::size_t n = i; n != kNoParent && !shown[n]; n = nodes_[n].parent) shown[n] = true;
  }
  return shown;
}

std::vector<int> TTitleFilter::VisibleKeys(std::string_view typed) const {
  const std::vector<bool> shown = Shown(typed);
  std::vector<int> keys;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (shown[i]) keys.push_back(nodes_[i].key);
  }
  return keys;
}

void TTitleFilter::Narrow(const std::vector<platform::TreeNode>& nodes,
                          const std::vector<bool>& shown, std::size_t& next,
                          std::vector<platform::TreeNode>& out) const {
  for (const platform::TreeNode& node : nodes) {
    const std::size_t index = next++;
    if (!shown[index]) {
      // Steps over the entries of the whole hidden subtree, so that the following node reads its
      // own flag: index 4 with size 3 gives 7. No match is lost, as Shown also marks the ancestors
      // of each match.
      next = index + nodes_[index].size;
      continue;
    }
    platform::TreeNode copy;
    copy.key = node.key;
    copy.parentValue = node.parentValue;
    copy.text = node.text;
    copy.hint = node.hint;
    copy.icon = node.icon;
    copy.expanded = true;
    Narrow(node.children, shown, next, copy.children);
    out.push_back(std::move(copy));
  }
}

std::vector<platform::TreeNode> TTitleFilter::Filter(std::string_view typed) const {
  if (IsEmptyText(typed)) return roots_;
  const std::vector<bool> shown = Shown(typed);
  std::vector<platform::TreeNode> out;
  std::size_t next = 0;
  Narrow(roots_, shown, next, out);
  return out;
}

}  // namespace tarvalo
