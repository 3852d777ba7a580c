// Finds the texts that the rich edit control's automatic link detection marks as links.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::richtext {

// A link in a paragraph's UTF-8 text: `text` is text.substr(start, length).
struct LinkRange {
  std::size_t start = 0;
  std::size_t length = 0;
  std::string text;
  bool operator==(const LinkRange&) const = default;
};

// Links begin with "http://", "https://", "ftp://", "file:", "mailto:", "news:" or "www."
// (in any letter case) at the start of a word, and run to the next blank or the end. A prefix
// with nothing after it is no link.
std::vector<LinkRange> DetectLinks(std::string_view text);

}  // namespace platform::richtext
