/*
 * Scans a text once from left to right, testing the prefix table at each word start and running
 * from a match to the next blank, so the ranges come out in text order and do not overlap.
 */
#include "platform/richtext/link_detection.h"

#include <array>

#include "platform/richtext/rich_text_document.h"

namespace platform::richtext {
namespace {

constexpr std::array<std::string_view, 7> kLinkPrefixes{
    "http://", "https://", "ftp://", "file:", "mailto:", "news:", "www."};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == kLineBreak;
}

bool IsWordCharacter(char c) {
  // Bytes of non-ASCII characters count as letters, so a prefix right after an accented letter
  // starts no link.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (static_cast<unsigned char>(c) >= 0x80);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lowers only `text`; `prefix` must already be in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// The length of the link prefix at the start of `text`, or 0.
std::size_t PrefixLength(std::string_view text) {
  for (std::string_view prefix : kLinkPrefixes) {
    if (StartsWithNoCase(text, prefix)) return prefix.size();
  }
  return 0;
}

}  // namespace

std::vector<LinkRange> DetectLinks(std::string_view text) {
  std::vector<LinkRange> links;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const bool wordStart = pos == 0 || !IsWordCharacter(text[pos - 1]);
    const std::size_t prefix = wordStart ? PrefixLength(text.substr(pos)) : 0;
    if (prefix == 0) {
      ++pos;
      continue;
    }
    std::size_t end = pos + prefix;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    if (end == pos + prefix) {
      pos = end;
      continue;
    }
    links.push_back(LinkRange{pos, end - pos, std::string(text.substr(pos, end - pos))});
    pos = end;
  }
  return links;
}

}  // namespace platform::richtext
