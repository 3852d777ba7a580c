// The Markdown form of an export: the folder of the HTML form with "index.md" and one
// "topic-ID.md" per topic. Texts are built as CommonMark nodes with libcmark and rendered by
// it, so that every character is escaped as CommonMark wants. What CommonMark has no node for
// is found in the rich text by its looks: a paragraph wholly in bold type larger than the
// text's body size is a heading, a paragraph wholly in a fixed-width font is a line of code
// (neighbouring ones form one fenced block), a run in a fixed-width font inline code. Tables
// become pipe tables (their first row the header), which cmark cannot express: the table is
// a literal block whose cells are cmark's rendering of their text, with "|" escaped.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/export/export_topics.h"

namespace tarvalo {

struct TMarkdownOptions {
  // The target of a link; nothing writes its text without a link.
  std::function<std::optional<std::string>(std::string_view link)> linkTarget;
  // The file of a PNG or JPEG picture (written by the caller); pictures of other kinds are
  // left out.
  std::function<std::string(const platform::richtext::Picture& picture, int index)> pictureSource;
};

// The document as CommonMark text.
std::string WriteMarkdown(const platform::richtext::RichTextDocument& document,
                          const TMarkdownOptions& options);

// Writes the export into `folder`, which exists and is empty.
void WriteMarkdownExport(const TExportSet& set, const std::filesystem::path& folder);

}  // namespace tarvalo
