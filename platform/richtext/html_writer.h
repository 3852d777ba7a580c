// Writes a RichTextDocument as a standalone HTML page, for export and for looking at a text in
// a browser: paragraphs with their alignment, indents and spacing, character formats as inline
// styles, lists as <ul> and <ol>, table rows as <table>, hyperlinks as <a>, PNG and JPEG
// pictures as data URLs (pictures of other kinds as a placeholder with their kind).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/richtext/rich_text_document.h"

namespace platform::richtext {

// How links and pictures are written. Both callbacks may be empty: links then keep their
// target and pictures are written as data URLs.
struct HtmlWriteOptions {
  // The href for a link's target; nothing writes the link's text without a link. The result
  // is escaped by the writer.
  std::function<std::optional<std::string>(std::string_view link)> linkTarget;
  // The src for a PNG or JPEG picture (`index` is its 1-based number in the document's
  // pictures), e.g. the name of a file the caller writes; escaped by the writer.
  std::function<std::string(const Picture& picture, int index)> pictureSource;
};

// REQUIRES: `document` keeps the invariants of RichTextDocument.
std::string WriteHtml(const RichTextDocument& document, const HtmlWriteOptions& options = {});

// The body's content alone (the paragraphs, lists and tables), for a page made around it.
// The paragraphs want the style rules of kHtmlBodyStyle.
std::string WriteHtmlBody(const RichTextDocument& document, const HtmlWriteOptions& options = {});

inline constexpr std::string_view kHtmlBodyStyle =
    "p,li,td{white-space:pre-wrap}p,li{margin:0}td{vertical-align:top}";

// `text` with &, <, > and " written as entities.
std::string EscapeHtml(std::string_view text);

}  // namespace platform::richtext
