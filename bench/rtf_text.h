// A deterministic RTF text of `size` bytes: programming words with some formatting, the same
// text on every run so that packed sizes and times compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tarnbench {

inline std::vector<uint8_t> ProgrammingRtfText(size_t size) {
  static constexpr std::string_view kWords[] = {
      "pointer",   "reference",     "template",          "\\b class\\b0", "virtual",
      "iterator",  "\\i const\\i0", "allocator",         "lambda",        "namespace",
      "\\par\r\n", "exception",     "overload",          "{\\f1 code}",   "container",
      "algorithm", "destructor",    "\\ul move\\ulnone", "semantics",     "operator"};
  std::string text = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}";
  uint32_t seed = 2024;
  while (text.size() + 1 < size) {
    seed = seed * 1103515245 + 12345;
    text += kWords[(seed >> 16) % std::size(kWords)];
    text += ' ';
  }
  text.resize(size - 1);
  text += '}';
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace tarnbench
