// Writes a RichTextDocument as RTF in the form the Windows rich edit control writes:
//   {\rtf1\ansi\ansicpg1252\deff0\deflang1033{\fonttbl...}{\colortbl ;...}\viewkind4\uc1\pard...}
// Text outside ASCII is written as \'hh in the code page of its font where that code page has
// it, else as \uN?. Reading the result with ReadRtf gives the same document.
#pragma once

#include <string>

#include "platform/richtext/rich_text_document.h"

namespace platform::richtext {

// REQUIRES: `document` keeps the invariants of RichTextDocument.
std::string WriteRtf(const RichTextDocument& document);

}  // namespace platform::richtext
