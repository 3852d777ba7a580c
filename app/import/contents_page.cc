/*
 * Turns a page's HTML into a tree of titles and hrefs, or into nothing when its list breaks the
 * form. ReadContentsList has libxml2 build the document, FirstList picks one list from it, and
 * TContentsReader walks that list, List and Item calling each other once per nesting level. A
 * single bad item makes every level above it give up, so no partial tree comes out. The reader
 * counts links as it goes, so HasLink means something only after List has run.
 */
#include "app/import/contents_page.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace tarvalo {

namespace {

struct TDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// The HTML parser lowercases tag names, so comparing with lowercase literals also matches <UL> or
// <Li>.
std::string_view Name(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

bool IsElement(const xmlNode* node) { return node->type == XML_ELEMENT_NODE; }

bool IsList(const xmlNode* node) { return IsElement(node) && (Name(node) == "ul" || Name(node) == "ol"); }

// The walks for text, links and the first list all pass over these elements with everything below
// them.
bool IsFurniture(const xmlNode* node) {
  std::string_view name = Name(node);
  return name == "nav" || name == "header" || name == "footer" || name == "script" || name == "style" ||
         name == "head" || name == "form";
}

// A run of whitespace is held back until a further character arrives, so none is written at either
// end: "  Getting \n started " gives "Getting started".
std::string Collapsed(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// The text below `node`, lists nested in it left out.
void AppendText(const xmlNode* node, std::string& text, int depth) {
  // Text below the limit is left out without failing the item.
  if (depth > kMaxContentsDepth) return;
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_TEXT_NODE && child->content != nullptr) {
      text += reinterpret_cast<const char*>(child->content);
    } else if (IsElement(child) && !IsList(child) && !IsFurniture(child)) {
      AppendText(child, text, depth + 1);
    }
  }
}

// Reads lists and links of an item's content; false when the item breaks the form.
class TContentsReader {
 public:
  // The entries of `list`; nothing when one of its items is neither a link nor a label.
  std::optional<std::vector<TContentsEntry>> List(const xmlNode* list, int depth) {
    if (depth > kMaxContentsDepth) return std::nullopt;
    std::vector<TContentsEntry> entries;
    for (const xmlNode* item = list->children; item != nullptr; item = item->next) {
      if (!IsElement(item)) continue;
      // Text and comments between items are skipped, but any other element directly in the list,
      // such as a <ul> not wrapped in <li>, refuses the whole list.
      if (Name(item) != "li") return std::nullopt;
      std::optional<TContentsEntry> entry = Item(item, depth);
      if (!entry) return std::nullopt;
      entries.push_back(std::move(*entry));
    }
    return entries;
  }

  bool HasLink() const { return links_ > 0; }

 private:
  std::optional<TContentsEntry> Item(const xmlNode* item, int depth) {
    TContentsEntry entry;
    const xmlNode* link = nullptr;
    std::vector<const xmlNode*> lists;
    Scan(item, link, lists, depth);
    // An item may hold several lists; their entries are joined in document order as one set of
    // children.
    for (const xmlNode* list : lists) {
      std::optional<std::vector<TContentsEntry>> children = List(list, depth + 1);
      if (!children) return std::nullopt;
      for (TContentsEntry& child : *children) entry.Children.push_back(std::move(child));
    }
    std::string text;
    if (link != nullptr) {
      // xmlGetProp returns a copy that the caller must release, hence the xmlFree once the string
      // is built. An empty href leaves Href empty, so the item then needs children, as a label
      // does.
      xmlChar* href = xmlGetProp(link, reinterpret_cast<const xmlChar*>("href"));
      entry.Href = href ? reinterpret_cast<const char*>(href) : "";
      xmlFree(href);
      AppendText(link, text, depth);
    } else {
      AppendText(item, text, depth);
    }
    entry.Title = Collapsed(text);
    if (!entry.Href.empty()) {
      ++links_;
    } else if (entry.Children.empty()) {
      return std::nullopt;  // neither a link nor a label of items
    }
    return entry;
  }

  // The first link of the item outside its nested lists, and those lists.
  void Scan(const xmlNode* node, const xmlNode*& link, std::vector<const xmlNode*>& lists, int depth) {
    if (depth > kMaxContentsDepth) return;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (!IsElement(child)) continue;
      if (IsList(child)) {
        // A nested list is recorded but not entered: its links belong to its own items, which List
        // reads later.
        lists.push_back(child);
      } else if (Name(child) == "a" && link == nullptr && xmlHasProp(child, reinterpret_cast<const xmlChar*>("href"))) {
        link = child;
      } else if (!IsFurniture(child)) {
        // Wrappers such as <p> or <span> are searched too, as are links after the first, since
        // they may still hold lists.
        Scan(child, link, lists, depth + 1);
      }
    }
  }

  int links_ = 0;
};

// The first list of the body outside its furniture, in document order.
const xmlNode* FirstList(const xmlNode* node, int depth) {
  if (depth > kMaxContentsDepth) return nullptr;
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (!IsElement(child) || IsFurniture(child)) continue;
    if (IsList(child)) return child;
    if (const xmlNode* list = FirstList(child, depth + 1)) return list;
  }
  return nullptr;
}

void IgnoreError(void*, xmlErrorPtr) {}

}  // namespace

std::optional<std::vector<TContentsEntry>> ReadContentsList(std::string_view html) {
  // htmlReadMemory takes the length as an int, so a larger size must be refused before the cast.
  if (html.empty() || html.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  // The error handler is libxml2's own state, not the document's, so it is put back right after
  // parsing for the library's other users.
  xmlStructuredErrorFunc saved = xmlStructuredError;
  void* savedContext = xmlStructuredErrorContext;
  xmlSetStructuredErrorFunc(nullptr, &IgnoreError);
  std::unique_ptr<xmlDoc, TDocFree> doc(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, nullptr,
                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
  xmlSetStructuredErrorFunc(savedContext, saved);
  const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (root == nullptr) return std::nullopt;
  const xmlNode* list = FirstList(root, 0);
  if (list == nullptr) return std::nullopt;
  TContentsReader reader;
  std::optional<std::vector<TContentsEntry>> entries = reader.List(list, 0);
  // Each accepted item is a link or leads down to one, so HasLink refuses just a list without
  // items.
  if (!entries || !reader.HasLink()) return std::nullopt;
  return entries;
}

}  // namespace tarvalo
