// A Devhelp book (".devhelp2"): the <book> element of the namespace
// "http://www.devhelp.net/book" with its title, name, base and link, a <chapters> tree of
// nested <sub name link> and a <functions> list of <keyword type name link>. Links are paths
// relative to the book's base folder (the book file's folder when `base` is missing); the
// reader resolves them to normal absolute paths and strips their "#fragment".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvalo {

struct TDevhelpChapter {
  std::string Name;
  std::filesystem::path Page;  // empty when the chapter links nowhere
  std::vector<TDevhelpChapter> Children;
};

struct TDevhelpBook {
  std::string Title;
  std::string Name;
  std::filesystem::path Base;   // the folder the links are relative to
  std::filesystem::path Page;   // the book's own page; may be empty
  std::vector<TDevhelpChapter> Chapters;
  std::vector<std::filesystem::path> KeywordPages;  // in the book's order, repeats kept
  std::vector<std::string> Warnings;  // links left out because they lead out of the book's folder
};

// Reads the book held in `bytes`, read from `bookFile` (which the messages name). Raises
// EImportError when the bytes are not well-formed XML or not a Devhelp book.
TDevhelpBook ReadDevhelpBook(std::string_view bytes, const std::filesystem::path& bookFile);

// The book's title without reading its chapters: for lists of installed books. Empty when the
// file cannot be read or is no Devhelp book.
std::string DevhelpBookTitle(const std::filesystem::path& bookFile);

}  // namespace tarvalo

namespace tarvalo {

struct TInstalledBook {
  std::string Title;  // the book's title, else its file name
  std::filesystem::path File;
};

// The Devhelp books installed for this user: "devhelp/books/*/*.devhelp2" under
// $XDG_DATA_HOME (else ~/.local/share) and each folder of $XDG_DATA_DIRS (else
// /usr/local/share:/usr/share), in title order; a book found twice is listed once (the first
// folder wins, as the data directories' order says).
std::vector<TInstalledBook> InstalledDevhelpBooks();

}  // namespace tarvalo
