// Imports a documentation book (a Devhelp book) or a folder of HTML or Markdown pages into a
// new topic table "Teknar-E" in an output folder. The plan of the topic tree is made first
// (import_plan.h); then each topic's page is read (its main text through the HTML or Markdown
// reader), its links to pages of the same import turned into topic links ("www.tarvalo/ID"),
// web and mail links kept, other links dropped to their text, and its text stored as RTF in
// Content (packed as a content archive when that is smaller). A page of a folder that Tarvalo's
// HTML export wrote (<meta name="generator" content="tarvalo-export">) gives its <h1> as the
// title and its sections "tutorial", "example" and "notes" as Content, Example and Notes, so
// that an exported branch imports back as it was. When most pages of a book end their titles
// with the site's name (title_suffix.h), the topics their pages name are titled without it.
// The table is written in one exclusive session under a temporary name and renamed into place
// only when complete (import_target.h).
//
// A page that is missing or is no HTML, and a picture that does not load, are warnings: the
// topic gets a short text saying so (or the picture's alt text) and the import goes on. A book
// file that is no Devhelp book, a source folder that cannot be read, an output folder that
// holds a table already (without Replace) stop the import with EImportError; a stop that the
// progress callback asks for raises EImportCancelled. Either way the output folder is left as
// it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/richtext/html_reader.h"

namespace tarvalo {

enum class TImportSource { DevhelpBook, HtmlFolder, MarkdownFolder };

struct TImportProgress {
  size_t Done = 0;
  size_t Total = 0;
  std::filesystem::path CurrentFile;  // the page read now; empty for a topic without one
};

struct TImportRequest {
  TImportSource Source = TImportSource::DevhelpBook;
  std::filesystem::path Path;          // the .devhelp2 file or the folder
  std::filesystem::path OutputFolder;
  bool Replace = false;
  // Called before each topic and once at the end; returning false stops the import.
  std::function<bool(const TImportProgress&)> Progress;
  // Called for each warning as it arises (the result keeps them all too).
  std::function<void(const std::string&)> Warning;
  // Reads a picture file for a page; null: pictures keep their alt text.
  std::function<platform::richtext::THtmlPicture(const std::filesystem::path& file)> LoadPicture;
};

struct TImportResult {
  size_t Topics = 0;
  std::vector<std::string> Warnings;
  std::string DataFile;     // the table's data file
  uintmax_t TableBytes = 0;  // the three files together
};

TImportResult RunImport(const TImportRequest& request);

}  // namespace tarvalo
