// Reads RTF as the Windows rich edit control (version 2 and later) and common word processors
// write it into a RichTextDocument. Bytes that are not RTF are read as plain text.
//
// The reader never fails: unknown control words are ignored, malformed input yields the text
// that can be recovered. Group nesting beyond kMaxGroupDepth is skipped, so that hostile input
// cannot exhaust memory, and the result grows at most linearly with the input.
#pragma once

#include <string_view>

#include "platform/richtext/rich_text_document.h"

namespace platform::richtext {

// Groups nested deeper than this are read as if they were skipped destinations.
inline constexpr std::size_t kMaxGroupDepth = 512;

// Whether `bytes` is an RTF document (it starts with "{\rtf").
bool IsRtf(std::string_view bytes);

// Reads an RTF document, or plain text when `bytes` is not RTF.
RichTextDocument ReadRichText(std::string_view bytes);

// Reads `bytes` as RTF, whatever they start with.
RichTextDocument ReadRtf(std::string_view bytes);

// Reads windows-1252 text: one paragraph per line, lines ended by CR, LF or CR LF.
RichTextDocument ReadPlainText(std::string_view bytes);

}  // namespace platform::richtext
