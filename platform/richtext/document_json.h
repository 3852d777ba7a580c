// The document as JSON, for tools and for looking at what the reader made of a file.
#pragma once

#include <string>

#include "platform/richtext/rich_text_document.h"

namespace platform::richtext {

// One JSON object: "fonts", "colors" and "paragraphs" (each with its format and "runs").
std::string DocumentToJson(const RichTextDocument& document);

}  // namespace platform::richtext
