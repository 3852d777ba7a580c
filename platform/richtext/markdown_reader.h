// Reads Markdown (CommonMark) into a RichTextDocument: libcmark turns it into HTML, which
// ReadHtml reads with MainTextOnly = false.
#pragma once

#include <string_view>

#include "platform/richtext/html_reader.h"

namespace platform::richtext {

// Raw HTML in the text and script addresses in links (javascript:, vbscript:, file:, data:)
// are left out, as libcmark's safe mode does. An empty text gives an empty document; throws
// THtmlReadError for binary (NUL) bytes. The title is the first level-1 heading.
THtmlReadResult ReadMarkdown(std::string_view bytes, const THtmlReadOptions& options);

}  // namespace platform::richtext
