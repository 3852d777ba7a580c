#include "app/import/devhelp_book.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <fstream>

#include "app/import/import_error.h"

namespace tarvalo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDevhelpNamespace = "http://www.devhelp.net/book";

std::string Utf8(QStringView text) { return text.toString().toStdString(); }

// Reads one book; `reader_` stands on the <book> element when Read begins.
class TBookReader {
 public:
  TBookReader(QXmlStreamReader& reader, const fs::path& bookFile) : reader_(reader), bookFile_(bookFile) {}

  TDevhelpBook Read() {
    QXmlStreamAttributes attributes = reader_.attributes();
    book_.Title = Utf8(attributes.value("title"));
    book_.Name = Utf8(attributes.value("name"));
    fs::path folder = bookFile_.parent_path();
    fs::path base = attributes.hasAttribute("base") ? fs::path(Utf8(attributes.value("base"))) : fs::path();
    book_.Base = (base.empty() ? folder : folder / base).lexically_normal();
    book_.Page = PageOf(attributes.value("link"));
    while (reader_.readNextStartElement()) {
      if (IsOurs("chapters")) {
        ReadChapters(book_.Chapters, 0);
      } else if (IsOurs("functions")) {
        ReadKeywords();
      } else {
        reader_.skipCurrentElement();
      }
    }
    return std::move(book_);
  }

 private:
  bool IsOurs(const char* name) const {
    return reader_.name() == QLatin1String(name) && reader_.namespaceUri() == QLatin1String(kDevhelpNamespace);
  }

  // The page a link names, without its fragment; empty for a web address, an empty link or one
  // that leads out of the book's folder (a book names only its own pages).
  fs::path PageOf(QStringView link) {
    std::string text = Utf8(link);
    if (size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
    if (text.empty() || text.find("://") != std::string::npos) return {};
    fs::path page = (book_.Base / text).lexically_normal();
    fs::path inside = page.lexically_relative(book_.Base);
    if (inside.empty() || *inside.begin() == "..") {
      book_.Warnings.push_back("the link " + Utf8(link) + " leads out of the book's folder " +
                               book_.Base.string() + "; it is left out");
      return {};
    }
    return page;
  }

  // Guards against a book nested so deep that reading it would exhaust the stack.
  static constexpr int kMaxDepth = 200;

  void ReadChapters(std::vector<TDevhelpChapter>& into, int depth) {
    while (reader_.readNextStartElement()) {
      if (!IsOurs("sub") || depth >= kMaxDepth) {
        reader_.skipCurrentElement();
        continue;
      }
      TDevhelpChapter chapter;
      chapter.Name = Utf8(reader_.attributes().value("name"));
      chapter.Page = PageOf(reader_.attributes().value("link"));
      ReadChapters(chapter.Children, depth + 1);
      into.push_back(std::move(chapter));
    }
  }

  void ReadKeywords() {
    while (reader_.readNextStartElement()) {
      if (IsOurs("keyword")) {
        fs::path page = PageOf(reader_.attributes().value("link"));
        if (!page.empty()) book_.KeywordPages.push_back(std::move(page));
      }
      reader_.skipCurrentElement();
    }
  }

  QXmlStreamReader& reader_;
  const fs::path& bookFile_;
  TDevhelpBook book_;
};

void CheckBookElement(QXmlStreamReader& reader, const fs::path& bookFile) {
  if (!reader.readNextStartElement()) {
    std::string why = reader.hasError() ? Utf8(reader.errorString()) : std::string("no element");
    throw EImportError(bookFile, "is not an XML file (" + why + ", line " +
                                     std::to_string(reader.lineNumber()) + ")");
  }
  if (reader.name() != QLatin1String("book") || reader.namespaceUri() != QLatin1String(kDevhelpNamespace)) {
    throw EImportError(bookFile, "is not a Devhelp book (its first element is <" + Utf8(reader.name()) +
                                     "> rather than <book> of " + kDevhelpNamespace + ")");
  }
}

}  // namespace

TDevhelpBook ReadDevhelpBook(std::string_view bytes, const fs::path& bookFile) {
  QXmlStreamReader reader(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
  CheckBookElement(reader, bookFile);
  TDevhelpBook book = TBookReader(reader, bookFile).Read();
  // Whatever follows the book must still be well-formed: a file cut short is no book.
  while (!reader.atEnd()) reader.readNext();
  if (reader.hasError()) {
    throw EImportError(bookFile, "is not an XML file (" + Utf8(reader.errorString()) + ", line " +
                                     std::to_string(reader.lineNumber()) + ")");
  }
  return book;
}

std::string DevhelpBookTitle(const fs::path& bookFile) {
  // The <book> element opens the file: its start is enough.
  std::ifstream in(bookFile, std::ios::binary);
  if (!in) return {};
  std::string bytes(64 * 1024, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  QXmlStreamReader reader(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!reader.readNextStartElement() || reader.name() != QLatin1String("book") ||
      reader.namespaceUri() != QLatin1String(kDevhelpNamespace)) {
    return {};
  }
  return Utf8(reader.attributes().value("title"));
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
