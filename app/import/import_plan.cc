#include "app/import/import_plan.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <memory>
#include <set>
#include <system_error>

#include "app/import/contents_page.h"
#include "app/import/import_error.h"
#include "app/import/page_links.h"

namespace tarvalo {

namespace fs = std::filesystem;

namespace {

// A topic while the tree is built; numbered once it is complete.
struct TNode {
  std::string Title;
  fs::path Page;
  fs::path Folder;
  const TNode* SamePageAs = nullptr;
  bool Placed = false;  // placed by its path rather than by the book's chapters
  std::vector<std::unique_ptr<TNode>> Children;
  int32_t ID = 0;

  TNode* Add(std::string title, fs::path page) {
    Children.push_back(std::make_unique<TNode>());
    Children.back()->Title = std::move(title);
    Children.back()->Page = std::move(page);
    return Children.back().get();
  }
};

class TPlanBuilder {
 public:
  TPlanBuilder(fs::path root, TPageFormat format) {
    plan_.Root = std::move(root);
    plan_.Format = format;
  }

  TImportPlan Number(TNode& top) {
    NumberNode(top);
    FillTopics(top, 0, 1);
    return std::move(plan_);
  }

 private:
  void NumberNode(TNode& node) {
    node.ID = ++last_;
    for (auto& child : node.Children) NumberNode(*child);
  }

  void FillTopics(const TNode& node, int32_t parent, int32_t sequence) {
    TPlannedTopic topic;
    topic.ID = node.ID;
    topic.Parent = parent;
    topic.Sequence = sequence;
    topic.Title = node.Title;
    topic.Page = node.Page;
    topic.Folder = node.Folder;
    topic.SamePageAs = node.SamePageAs ? node.SamePageAs->ID : 0;
    if (!node.Page.empty()) plan_.PageTopics.emplace(node.Page.string(), node.ID);
    if (!node.Folder.empty()) plan_.PageTopics.emplace(node.Folder.string(), node.ID);
    plan_.Topics.push_back(std::move(topic));
    int32_t childSequence = 0;
    for (const auto& child : node.Children) FillTopics(*child, node.ID, ++childSequence);
  }

  TImportPlan plan_;
  int32_t last_ = 0;
};

bool PathLess(const fs::path& a, const fs::path& b) { return NaturalCompare(a.string(), b.string()) < 0; }

// Builds the tree of a book: chapters first, then the other pages by nearest parent.
class TBookTree {
 public:
  explicit TBookTree(const TDevhelpBook& book) : book_(book) {}

  std::unique_ptr<TNode> Build() {
    auto top = std::make_unique<TNode>();
    top->Title = book_.Title.empty() ? (book_.Name.empty() ? std::string("Book") : book_.Name) : book_.Title;
    if (!book_.Page.empty()) Claim(*top, book_.Page);
    AddChapters(*top, book_.Chapters);
    PlaceOtherPages(*top);
    return top;
  }

 private:
  void Claim(TNode& node, const fs::path& page) {
    auto [at, fresh] = shown_.emplace(page.string(), &node);
    if (fresh) {
      node.Page = page;
    } else {
      node.SamePageAs = at->second;
    }
  }

  void AddChapters(TNode& parent, const std::vector<TDevhelpChapter>& chapters) {
    for (const TDevhelpChapter& chapter : chapters) {
      TNode* node = parent.Add(chapter.Name, {});
      if (!chapter.Page.empty()) Claim(*node, chapter.Page);
      AddChapters(*node, chapter.Children);
    }
  }

  // The pages the keywords link to that no chapter shows, each once.
  std::vector<fs::path> OtherPages() const {
    std::set<std::string> seen;
    std::vector<fs::path> pages;
    for (const fs::path& page : book_.KeywordPages) {
      if (shown_.count(page.string()) || !seen.insert(page.string()).second) continue;
      pages.push_back(page);
    }
    return pages;
  }

  // "a/b/c.html": "a/b.html", then "a.html", as far up as the book's folder.
  static std::vector<std::string> ParentCandidates(const fs::path& page, const fs::path& base) {
    std::vector<std::string> candidates;
    fs::path extension = page.extension();
    for (fs::path folder = page.parent_path(); folder != base && folder.has_relative_path() &&
                                               folder.parent_path() != folder;
         folder = folder.parent_path()) {
      fs::path candidate = folder;
      candidate += extension;
      candidates.push_back(candidate.string());
    }
    return candidates;
  }

  // Parents are shorter paths than their children: placing by depth finds every parent's
  // node made before its children, and no page can become its own ancestor.
  void PlaceOtherPages(TNode& top) {
    std::vector<fs::path> pages = OtherPages();
    std::set<std::string> all;
    for (const auto& [page, node] : shown_) all.insert(page);
    for (const fs::path& page : pages) all.insert(page.string());
    std::stable_sort(pages.begin(), pages.end(), [](const fs::path& a, const fs::path& b) {
      auto depth = [](const fs::path& p) { return std::distance(p.begin(), p.end()); };
      if (depth(a) != depth(b)) return depth(a) < depth(b);
      return PathLess(a, b);
    });
    TNode* more = nullptr;
    for (const fs::path& page : pages) {
      TNode* parent = nullptr;
      for (const std::string& candidate : ParentCandidates(page, book_.Base)) {
        if (!all.count(candidate)) continue;
        parent = NodeOf(candidate);
        break;
      }
      if (!parent) {
        if (!more) more = MorePages(top);
        parent = more;
      }
      // The node is made now so that deeper pages find it as their parent.
      TNode* node = parent->Add({}, page);
      node->Placed = true;
      shown_[page.string()] = node;
    }
    SortPlacedChildren(top);
    if (more) MoveToEnd(top, more);
  }

  TNode* NodeOf(const std::string& page) const { return shown_.at(page); }

  static TNode* MorePages(TNode& top) { return top.Add(kMorePagesTitle, {}); }

  static void MoveToEnd(TNode& top, TNode* node) {
    auto at = std::find_if(top.Children.begin(), top.Children.end(),
                           [node](const std::unique_ptr<TNode>& child) { return child.get() == node; });
    std::rotate(at, at + 1, top.Children.end());
  }

  // The placed pages of each node follow its chapters, in natural path order.
  static void SortPlacedChildren(TNode& node) {
    auto firstPlaced = std::stable_partition(node.Children.begin(), node.Children.end(),
                                             [](const std::unique_ptr<TNode>& child) {
                                               return !child->Placed;
                                             });
    std::stable_sort(firstPlaced, node.Children.end(),
                     [](const std::unique_ptr<TNode>& a, const std::unique_ptr<TNode>& b) {
                       return PathLess(a->Page, b->Page);
                     });
    for (auto& child : node.Children) SortPlacedChildren(*child);
  }

  const TDevhelpBook& book_;
  std::unordered_map<std::string, TNode*> shown_;  // page -> the node showing it
};

bool IsPageFile(const fs::path& file, TPageFormat format) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (format == TPageFormat::Html) return extension == ".html" || extension == ".htm";
  return extension == ".md" || extension == ".markdown";
}

bool IsFolderText(const fs::path& file, TPageFormat format) {
  std::string name = file.filename().string();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (format == TPageFormat::Html) return name == "index.html" || name == "index.htm";
  return name == "readme.md" || name == "readme.markdown";
}

// The topic of a folder with its pages and subfolders; nothing when it holds no page at all.
// Links to folders are not followed, so a folder that links back to its parent cannot loop.
std::unique_ptr<TNode> FolderNode(const fs::path& folder, TPageFormat format) {
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with('.')) continue;
    entries.push_back(*it);
  }
  if (error) throw EImportError(folder, "cannot be read: " + error.message());
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return NaturalCompare(a.path().filename().string(), b.path().filename().string()) < 0;
  });
  auto node = std::make_unique<TNode>();
  node->Title = folder.filename().string();
  node->Folder = folder;
  for (const fs::directory_entry& entry : entries) {
    std::error_code kind;
    if (entry.is_directory(kind) && !entry.is_symlink(kind)) {
      if (auto child = FolderNode(entry.path(), format)) node->Children.push_back(std::move(child));
    } else if (entry.is_regular_file(kind) && IsPageFile(entry.path(), format)) {
      if (IsFolderText(entry.path(), format) && node->Page.empty()) {
        node->Page = entry.path();
      } else {
        node->Add({}, entry.path());
      }
    }
  }
  if (node->Page.empty() && node->Children.empty()) return nullptr;
  return node;
}

// The index page's bytes; nothing when it cannot be read or is too large for a page.
std::optional<std::string> ReadIndexPage(const fs::path& file) {
  constexpr uintmax_t kMaxIndexBytes = 64u << 20;
  std::error_code error;
  uintmax_t size = fs::file_size(file, error);
  if (error || size > kMaxIndexBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return std::nullopt;
  return bytes;
}

// Whether every link of the contents names a page file of the folder other than the index.
bool LinksPagesOfFolder(const std::vector<TContentsEntry>& entries, const fs::path& root, const fs::path& index) {
  for (const TContentsEntry& entry : entries) {
    if (!entry.Href.empty()) {
      std::optional<fs::path> page = LocalAddress(root, index, entry.Href);
      std::error_code error;
      if (!page || *page == index || !IsPageFile(*page, TPageFormat::Html) || !fs::is_regular_file(*page, error))
        return false;
    }
    if (!LinksPagesOfFolder(entry.Children, root, index)) return false;
  }
  return true;
}

// The entries as topics below `parent`; a page listed again is left out, its items taking
// its place.
void AddContents(TNode& parent, const std::vector<TContentsEntry>& entries, const fs::path& root,
                 const fs::path& index, std::set<std::string>& listed) {
  for (const TContentsEntry& entry : entries) {
    if (entry.Href.empty()) {
      TNode* label = parent.Add(entry.Title.empty() ? std::string("Contents") : entry.Title, {});
      AddContents(*label, entry.Children, root, index, listed);
      continue;
    }
    fs::path page = *LocalAddress(root, index, entry.Href);
    if (!listed.insert(page.string()).second) {
      AddContents(parent, entry.Children, root, index, listed);
      continue;
    }
    TNode* node = parent.Add({}, page);
    AddContents(*node, entry.Children, root, index, listed);
  }
}

// Takes the listed pages out of a folder's tree, and the folders left with nothing.
void DropListed(TNode& node, const std::set<std::string>& listed) {
  if (!node.Page.empty() && listed.count(node.Page.string())) node.Page.clear();
  for (auto& child : node.Children) DropListed(*child, listed);
  std::erase_if(node.Children,
                [](const std::unique_ptr<TNode>& child) { return child->Page.empty() && child->Children.empty(); });
}

// The tree of a folder whose index page is a contents page: the list's tree in its order,
// each page once, then the folder's other pages as the folder's tree gives them. A list of
// one item is the folder's top topic (the index only lists it); else the folder topic shows
// the index, with the list's items as its first children. Nothing when the index is no
// contents page of this folder.
std::unique_ptr<TNode> ContentsTree(std::unique_ptr<TNode>& folder, const fs::path& root) {
  const fs::path index = folder->Page;
  if (index.empty()) return nullptr;
  std::optional<std::string> bytes = ReadIndexPage(index);
  if (!bytes) return nullptr;
  std::optional<std::vector<TContentsEntry>> entries = ReadContentsList(*bytes);
  if (!entries || !LinksPagesOfFolder(*entries, root, index)) return nullptr;
  std::set<std::string> listed{index.string()};
  auto top = std::make_unique<TNode>();
  top->Folder = root;
  if (entries->size() == 1 && !entries->front().Href.empty()) {
    top->Page = *LocalAddress(root, index, entries->front().Href);
    listed.insert(top->Page.string());
    AddContents(*top, entries->front().Children, root, index, listed);
  } else {
    top->Title = folder->Title;
    top->Page = index;
    AddContents(*top, *entries, root, index, listed);
  }
  DropListed(*folder, listed);
  for (auto& child : folder->Children) top->Children.push_back(std::move(child));
  return top;
}

}  // namespace

int32_t TImportPlan::TopicOf(const fs::path& page) const {
  auto at = PageTopics.find(page.string());
  return at == PageTopics.end() ? 0 : at->second;
}

TImportPlan PlanBookImport(const TDevhelpBook& book) {
  std::unique_ptr<TNode> top = TBookTree(book).Build();
  return TPlanBuilder(book.Base, TPageFormat::Html).Number(*top);
}

TImportPlan PlanFolderImport(const fs::path& folder, TPageFormat format) {
  std::error_code error;
  fs::path root = fs::absolute(folder, error).lexically_normal();
  if (!root.has_filename()) root = root.parent_path();
  if (error || !fs::is_directory(root, error)) throw EImportError(folder, "is not a folder");
  std::unique_ptr<TNode> top = FolderNode(root, format);
  if (top && format == TPageFormat::Html) {
    if (std::unique_ptr<TNode> contents = ContentsTree(top, root)) top = std::move(contents);
  }
  if (!top) {
    top = std::make_unique<TNode>();
    top->Title = root.filename().string();
    top->Folder = root;
  }
  return TPlanBuilder(root, format).Number(*top);
}

std::strong_ordering NaturalCompare(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t startA = i;
      size_t startB = j;
      while (startA < a.size() && a[startA] == '0') ++startA;
      while (startB < b.size() && b[startB] == '0') ++startB;
      i = startA;
      j = startB;
      while (i < a.size() && digit(a[i])) ++i;
      while (j < b.size() && digit(b[j])) ++j;
      if (auto order = (i - startA) <=> (j - startB); order != 0) return order;
      if (auto order = a.substr(startA, i - startA).compare(b.substr(startB, j - startB)); order != 0)
        return order <=> 0;
      continue;
    }
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) return ca <=> cb;
    ++i;
    ++j;
  }
  if (auto order = (a.size() - i) <=> (b.size() - j); order != 0) return order;
  return a <=> b;
}

}  // namespace tarvalo
