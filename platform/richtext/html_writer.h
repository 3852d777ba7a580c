// Writes a RichTextDocument as a standalone HTML page, for export and for looking at a text in
// a browser: paragraphs with their alignment, indents and spacing, character formats as inline
// styles, lists as <ul> and <ol>, table rows as <table>, hyperlinks as <a>, PNG and JPEG
// pictures as data URLs (pictures of other kinds as a placeholder with their kind).
#pragma once

#include <string>

#include "platform/richtext/rich_text_document.h"

namespace platform::richtext {

// REQUIRES: `document` keeps the invariants of RichTextDocument.
std::string WriteHtml(const RichTextDocument& document);

}  // namespace platform::richtext
