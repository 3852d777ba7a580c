// The toolkit-neutral rich-text document: paragraphs of formatted runs, with the font and
// colour tables the runs refer to. A plain value type: the GUI turns it into its own document
// and back, the RTF reader builds it and the RTF writer writes it.
//
// Invariants (the reader always produces them; the writer relies on them):
//   - every run's `font` is an index into `fonts`, or 0 when `fonts` is empty;
//   - every run's `textColor` and `backColor` is 0 (automatic / none) or k with
//     1 <= k <= colors.size(), naming colors[k - 1];
//   - no run is empty and no two neighbouring runs of a paragraph have equal formats;
//   - a paragraph holds at most kMaxTabStops tab stops;
//   - text is UTF-8; a tab is '\t', a line break inside a paragraph is kLineBreak.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::richtext {

// The line break inside a paragraph (the rich edit control's own character for it).
inline constexpr char kLineBreak = '\v';
// The rich edit control keeps at most this many tab stops per paragraph.
inline constexpr std::size_t kMaxTabStops = 32;
// Character size when a document says nothing: 12 points.
inline constexpr int kDefaultSizeHalfPoints = 24;

enum class FontFamily { Nil, Roman, Swiss, Modern, Script, Decor, Tech, Bidi };

struct Font {
  std::string name;
  FontFamily family = FontFamily::Nil;
  int charset = 0;  // the Windows character set (0 ANSI, 1 default, 2 symbol, 204 Cyrillic, ...)
  int pitch = 0;    // 0 default, 1 fixed, 2 variable
  bool operator==(const Font&) const = default;
};

struct Color {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Color&) const = default;
};

enum class VerticalPosition { Normal, Superscript, Subscript };

struct CharFormat {
  int font = 0;  // index into RichTextDocument::fonts
  int sizeHalfPoints = kDefaultSizeHalfPoints;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int textColor = 0;  // 0 automatic, else 1-based index into RichTextDocument::colors
  int backColor = 0;  // 0 none, else 1-based index into RichTextDocument::colors
  VerticalPosition vertical = VerticalPosition::Normal;
  bool operator==(const CharFormat&) const = default;
};

struct Run {
  std::string text;
  CharFormat format;
  bool operator==(const Run&) const = default;
};

enum class Alignment { Left, Centre, Right, Justified };
enum class ListKind { None, Bullet, Numbered };

// Indents and spacing are in twips (1/20 point).
struct ParagraphFormat {
  Alignment alignment = Alignment::Left;
  int firstIndent = 0;  // first line, relative to leftIndent
  int leftIndent = 0;
  int rightIndent = 0;
  int spaceBefore = 0;
  int spaceAfter = 0;
  int lineSpacing = 0;               // 0 single; > 0 at least; < 0 exactly (magnitude)
  bool lineSpacingMultiple = false;  // lineSpacing is a multiple of single spacing (240 = 1)
  ListKind list = ListKind::None;
  std::vector<int> tabStops;  // positions in twips
  bool operator==(const ParagraphFormat&) const = default;
};

struct Paragraph {
  ParagraphFormat format;
  std::vector<Run> runs;

  std::string Text() const;
  bool operator==(const Paragraph&) const = default;
};

struct RichTextDocument {
  std::vector<Font> fonts;
  std::vector<Color> colors;
  std::vector<Paragraph> paragraphs;

  // The colour a format names, or nothing for automatic / none.
  std::optional<Color> ColorAt(int index) const;
  bool operator==(const RichTextDocument&) const = default;
};

// The text of the document as UTF-8: one line per paragraph, each ended by '\n'; line breaks
// inside a paragraph become '\n' too.
std::string PlainText(const RichTextDocument& document);

}  // namespace platform::richtext
