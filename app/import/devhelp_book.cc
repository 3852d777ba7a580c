#include "app/import/devhelp_book.h"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "app/import/import_error.h"

namespace tarvalo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDevhelpNamespace = "http://www.devhelp.net/book";
// Guards against a book nested so deep that its tree would exhaust the stack.
constexpr size_t kMaxChapterDepth = 200;

std::string Text(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : std::string(); }

// libxml2's reader over `bytes`, without network access, its messages kept for ours.
class TXmlReader {
 public:
  explicit TXmlReader(std::string_view bytes) {
    reader_ = xmlReaderForMemory(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX)), nullptr,
                                 nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (reader_) xmlTextReaderSetStructuredErrorHandler(reader_, &TXmlReader::Error, this);
  }
  ~TXmlReader() {
    if (reader_) xmlFreeTextReader(reader_);
  }
  TXmlReader(const TXmlReader&) = delete;
  TXmlReader& operator=(const TXmlReader&) = delete;

  // Moves to the next node: true there is one, false at the end; a fault sets Failed.
  bool Next() {
    if (!reader_ || failed_) return false;
    int result = xmlTextReaderRead(reader_);
    if (result < 0) failed_ = true;
    return result == 1;
  }
  bool Failed() const { return failed_ || !reader_; }
  std::string Why() const {
    if (!reader_) return "no element";
    return (message_.empty() ? std::string("not well-formed") : message_) + ", line " + std::to_string(line_);
  }

  bool AtElement() const { return xmlTextReaderNodeType(reader_) == XML_READER_TYPE_ELEMENT; }
  bool AtEndElement() const { return xmlTextReaderNodeType(reader_) == XML_READER_TYPE_END_ELEMENT; }
  bool Empty() const { return xmlTextReaderIsEmptyElement(reader_) == 1; }
  int Depth() const { return xmlTextReaderDepth(reader_); }
  std::string Name() const { return Text(xmlTextReaderConstLocalName(reader_)); }
  bool Is(const char* name) const {
    return Name() == name && Text(xmlTextReaderConstNamespaceUri(reader_)) == kDevhelpNamespace;
  }
  bool HasAttribute(const char* name) const {
    xmlChar* value = xmlTextReaderGetAttribute(reader_, BAD_CAST name);
    xmlFree(value);
    return value != nullptr;
  }
  std::string Attribute(const char* name) const {
    xmlChar* value = xmlTextReaderGetAttribute(reader_, BAD_CAST name);
    std::string text = Text(value);
    xmlFree(value);
    return text;
  }

 private:
  static void Error(void* self, xmlErrorPtr error) {
    auto* reader = static_cast<TXmlReader*>(self);
    if (!error || !reader->message_.empty()) return;
    reader->message_ = Text(BAD_CAST error->message);
    while (!reader->message_.empty() && reader->message_.back() == '\n') reader->message_.pop_back();
    reader->line_ = error->line;
  }

  xmlTextReaderPtr reader_ = nullptr;
  bool failed_ = false;
  std::string message_;
  int line_ = 0;
};

// Reads one book; the reader stands on the <book> element when Read begins.
class TBookReader {
 public:
  TBookReader(TXmlReader& reader, const fs::path& bookFile) : reader_(reader), bookFile_(bookFile) {}

  TDevhelpBook Read() {
    book_.Title = reader_.Attribute("title");
    book_.Name = reader_.Attribute("name");
    fs::path folder = bookFile_.parent_path();
    fs::path base = reader_.HasAttribute("base") ? fs::path(reader_.Attribute("base")) : fs::path();
    book_.Base = (base.empty() ? folder : folder / base).lexically_normal();
    book_.Page = PageOf(reader_.Attribute("link"));
    if (reader_.Empty()) return std::move(book_);
    while (reader_.Next()) {
      if (reader_.AtEndElement()) {
        Leave(reader_.Depth());
      } else if (reader_.AtElement()) {
        Enter();
      }
    }
    return std::move(book_);
  }

 private:
  // A container is left at its end tag (a <sub/> has none: its children's depth tells).
  void Leave(int depth) {
    if (depth == chaptersDepth_) {
      chaptersDepth_ = -1;
      open_.clear();
    }
    if (depth == functionsDepth_) functionsDepth_ = -1;
  }

  void Enter() {
    int depth = reader_.Depth();
    bool outside = chaptersDepth_ < 0 && functionsDepth_ < 0;
    if (outside && reader_.Is("chapters")) {
      if (reader_.Empty()) return;
      chaptersDepth_ = depth;
      open_ = {{depth, &book_.Chapters}};
    } else if (outside && reader_.Is("functions")) {
      if (!reader_.Empty()) functionsDepth_ = depth;
    } else if (chaptersDepth_ >= 0 && reader_.Is("sub")) {
      while (open_.size() > 1 && open_.back().first >= depth) open_.pop_back();
      if (open_.size() > kMaxChapterDepth) return;
      std::vector<TDevhelpChapter>& siblings = *open_.back().second;
      siblings.push_back({reader_.Attribute("name"), PageOf(reader_.Attribute("link")), {}});
      // Only the chapters on the way down are held: a later sibling may move earlier ones.
      if (!reader_.Empty()) open_.emplace_back(depth, &siblings.back().Children);
    } else if (functionsDepth_ >= 0 && reader_.Is("keyword")) {
      fs::path page = PageOf(reader_.Attribute("link"));
      if (!page.empty()) book_.KeywordPages.push_back(std::move(page));
    }
  }

  // The page a link names, without its fragment; empty for a web address, an empty link or one
  // that leads out of the book's folder (a book names only its own pages).
  fs::path PageOf(const std::string& link) {
    std::string text = link;
    if (size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
    if (text.empty() || text.find("://") != std::string::npos) return {};
    fs::path page = (book_.Base / text).lexically_normal();
    fs::path inside = page.lexically_relative(book_.Base);
    if (inside.empty() || *inside.begin() == "..") {
      book_.Warnings.push_back("the link " + link + " leads out of the book's folder " + book_.Base.string() +
                               "; it is left out");
      return {};
    }
    return page;
  }

  TXmlReader& reader_;
  const fs::path& bookFile_;
  TDevhelpBook book_;
  int chaptersDepth_ = -1;
  int functionsDepth_ = -1;
  std::vector<std::pair<int, std::vector<TDevhelpChapter>*>> open_;  // the chapters open, by depth
};

// Moves the reader onto the first element; false when there is none (or the bytes fail first).
bool FindFirstElement(TXmlReader& reader) {
  while (reader.Next()) {
    if (reader.AtElement()) return true;
  }
  return false;
}

}  // namespace

TDevhelpBook ReadDevhelpBook(std::string_view bytes, const fs::path& bookFile) {
  TXmlReader reader(bytes);
  if (!FindFirstElement(reader)) throw EImportError(bookFile, "is not an XML file (" + reader.Why() + ")");
  if (!reader.Is("book")) {
    throw EImportError(bookFile, "is not a Devhelp book (its first element is <" + reader.Name() +
                                     "> rather than <book> of " + kDevhelpNamespace + ")");
  }
  TDevhelpBook book = TBookReader(reader, bookFile).Read();
  // Whatever follows the book must still be well-formed: a file cut short is no book.
  while (reader.Next()) {
  }
  if (reader.Failed()) throw EImportError(bookFile, "is not an XML file (" + reader.Why() + ")");
  return book;
}

std::string DevhelpBookTitle(const fs::path& bookFile) {
  // The <book> element opens the file: its start is enough.
  std::ifstream in(bookFile, std::ios::binary);
  if (!in) return {};
  std::string bytes(64 * 1024, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  TXmlReader reader(bytes);
  if (!FindFirstElement(reader) || !reader.Is("book")) return {};
  return reader.Attribute("title");
}

}  // namespace tarvalo

namespace tarvalo {

namespace {

std::vector<fs::path> DataFolders() {
  std::vector<fs::path> folders;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && home[0] == '/') {
    folders.push_back(home);
  } else if (const char* user = std::getenv("HOME"); user && user[0] == '/') {
    folders.push_back(fs::path(user) / ".local/share");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && dirs[0] ? dirs : "/usr/local/share:/usr/share";
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

}  // namespace

std::vector<TInstalledBook> InstalledDevhelpBooks() {
  std::vector<TInstalledBook> books;
  std::set<std::string> names;
  for (const fs::path& data : DataFolders()) {
    std::error_code error;
    fs::path shelf = data / "devhelp" / "books";
    std::vector<fs::path> found;
    for (fs::directory_iterator it(shelf, error), end; !error && it != end; it.increment(error)) {
      std::error_code inner;
      for (fs::directory_iterator file(it->path(), inner), last; !inner && file != last; file.increment(inner)) {
        if (file->path().extension() == ".devhelp2") found.push_back(file->path());
      }
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& file : found) {
      // The same book in two data folders: the earlier folder's copy is the one in force.
      if (!names.insert(file.filename().string()).second) continue;
      std::string title = DevhelpBookTitle(file);
      if (title.empty()) title = file.stem().string();
      books.push_back({title, file});
    }
  }
  std::stable_sort(books.begin(), books.end(), [](const TInstalledBook& a, const TInstalledBook& b) {
    return a.Title < b.Title;
  });
  return books;
}

}  // namespace tarvalo
