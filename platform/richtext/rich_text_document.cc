/*
 * Joins the texts of runs, and looks up colours by the index that formats carry.
 */
#include "platform/richtext/rich_text_document.h"

namespace platform::richtext {

std::string Paragraph::Text() const {
  std::string text;
  for (const Run& run : runs) text += run.text;
  return text;
}

std::optional<Color> RichTextDocument::ColorAt(int index) const {
  // With two colours, 1 and 2 name colors[0] and colors[1], while 0, 3 and negative values give
  // nothing.
  if (index <= 0 || static_cast<std::size_t>(index) > colors.size()) return std::nullopt;
  return colors[static_cast<std::size_t>(index) - 1];
}

std::string PlainText(const RichTextDocument& document) {
  std::string text;
  for (const Paragraph& paragraph : document.paragraphs) {
    for (const Run& run : paragraph.runs) {
      for (char c : run.text) text += c == kLineBreak ? '\n' : c;
    }
    text += '\n';
  }
  return text;
}

}  // namespace platform::richtext
