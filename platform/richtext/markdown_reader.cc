#include "platform/richtext/markdown_reader.h"

#include <cmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace platform::richtext {
namespace {

struct CmarkFree {
  void operator()(char* text) const { std::free(text); }
};

}  // namespace

THtmlReadResult ReadMarkdown(std::string_view bytes, const THtmlReadOptions& options) {
  if (bytes.find('\0') != std::string_view::npos)
    throw THtmlReadError("the Markdown text holds binary data (NUL bytes)");
  // Without CMARK_OPT_UNSAFE libcmark leaves raw HTML out and empties links to javascript:,
  // vbscript:, file: and data: addresses; malformed UTF-8 becomes U+FFFD.
  const std::unique_ptr<char, CmarkFree> html(
      cmark_markdown_to_html(bytes.data(), bytes.size(), CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8));
  if (html == nullptr) throw THtmlReadError("the Markdown text could not be converted");
  const std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n" +
                           std::string(html.get()) + "</body></html>\n";
  THtmlReadOptions htmlOptions = options;
  htmlOptions.MainTextOnly = false;
  return ReadHtml(page, htmlOptions);
}

}  // namespace platform::richtext
