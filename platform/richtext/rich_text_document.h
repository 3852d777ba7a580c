// The toolkit-neutral rich-text document: paragraphs of formatted runs, with the font, colour
// and picture tables the runs refer to. A plain value type: the GUI turns it into its own
// document and back, the RTF reader builds it and the RTF writer writes it.
//
// A table is a sequence of paragraphs that carry a `tableRow`: one paragraph per row, its
// cells separated by kCellSeparator (a row of n cells holds n - 1 separators); several
// paragraphs inside one cell are joined by kLineBreak. A picture is one kObjectCharacter in a
// run whose format names the picture. A hyperlink is the text of the runs whose format has
// the same non-empty `link`.
//
// Invariants (the reader always produces them; the writer relies on them):
//   - every run's `font` is an index into `fonts`, or 0 when `fonts` is empty;
//   - every run's `textColor` and `backColor` is 0 (automatic / none) or k with
//     1 <= k <= colors.size(), naming colors[k - 1];
//   - every run's `picture` is 0 or k with 1 <= k <= pictures.size(); a run with a picture
//     holds exactly one kObjectCharacter and nothing else;
//   - no run is empty and no two neighbouring runs of a paragraph have equal formats;
//   - a paragraph holds at most kMaxTabStops tab stops;
//   - kCellSeparator occurs only in paragraphs with a tableRow;
//   - text is UTF-8; a tab is '\t', a line break inside a paragraph is kLineBreak.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::richtext {

// The line break inside a paragraph (the rich edit control's own character for it).
inline constexpr char kLineBreak = '\v';
// Between the cells of a table row (the plain text shows a tab there).
inline constexpr char kCellSeparator = '\a';
// The character that stands for a picture in the text.
inline constexpr char32_t kObjectCharacter = 0xFFFC;
inline constexpr std::string_view kObjectCharacterUtf8 = "\xEF\xBF\xBC";
// An optional hyphen: kept in the runs, shown only where a line is broken, and not part of the
// plain text.
inline constexpr std::string_view kOptionalHyphenUtf8 = "\xC2\xAD";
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
  std::string link{};  // the target of the hyperlink the text belongs to, or empty
  int picture = 0;   // 0 for text, else 1-based index into RichTextDocument::pictures
  bool operator==(const CharFormat&) const = default;
};

struct Run {
  std::string text;
  CharFormat format;
  bool operator==(const Run&) const = default;
};

enum class Alignment { Left, Centre, Right, Justified };
enum class ListKind { None, Bullet, Numbered };
enum class ListNumbering { Decimal, LowerLetter, UpperLetter, LowerRoman, UpperRoman };

// One row of a table; positions in twips from the left margin. The reader gives every cell
// an edge (see CompleteCellEdges).
struct TableRow {
  int left = 0;                // where the row starts (\trleft)
  int gap = 0;                 // half the space between the texts of two cells (\trgaph)
  std::vector<int> cellEdges{};  // the right edge of each cell
  bool borders = false;        // whether the cells are drawn with single lines
  bool operator==(const TableRow&) const = default;
};

enum class PictureKind {
  Png,
  Jpeg,
  Emf,
  WindowsMetafile,  // kindParameter: the mapping mode
  MacPict,
  Os2Metafile,
  DeviceIndependentBitmap,
  WindowsBitmap,
  Unknown
};

// A picture as RTF holds it. Only PNG and JPEG are shown; the other kinds are kept so that
// writing the document gives them back.
struct Picture {
  PictureKind kind = PictureKind::Unknown;
  int kindParameter = 0;
  int width = 0;       // \picw: pixels for bitmaps, hundredths of a millimetre for metafiles
  int height = 0;      // \pich
  int goalWidth = 0;   // \picwgoal: the size to show, in twips; 0 when not given
  int goalHeight = 0;  // \pichgoal
  int scaleX = 100;    // per cent
  int scaleY = 100;
  int bitsPerPixel = 0;  // \wbmbitspixel, \wbmplanes and \wbmwidthbytes of old bitmaps
  int planes = 0;
  int widthBytes = 0;
  std::string data{};  // the picture's bytes
  bool operator==(const Picture&) const = default;
};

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
  ListNumbering numbering = ListNumbering::Decimal;  // of a numbered list
  int listLevel = 0;                                 // 0 to 8
  int listStart = 1;                                 // the number of a list's first item
  // The label of a numbered item as the file showed it ("b)", "Step 3:"), without the tab
  // after it; empty where the label is the one ListLabels gives.
  std::string listLabel{};
  std::vector<int> tabStops;                         // positions in twips
  std::optional<TableRow> tableRow{};                // set on a row of a table
  bool operator==(const ParagraphFormat&) const = default;
};

struct Paragraph {
  ParagraphFormat format;
  std::vector<Run> runs;

  // The text of the runs: cell separators become tabs, optional hyphens are left out.
  std::string Text() const;
  bool operator==(const Paragraph&) const = default;
};

struct RichTextDocument {
  std::vector<Font> fonts;
  std::vector<Color> colors;
  std::vector<Paragraph> paragraphs;
  std::vector<Picture> pictures{};

  // The picture a format names, or nullptr.
  const Picture* PictureAt(int index) const;
  // The colour a format names, or nothing for automatic / none.
  std::optional<Color> ColorAt(int index) const;
  bool operator==(const RichTextDocument&) const = default;
};

// The text of the document as UTF-8: one line per paragraph (a table row's cells separated by
// tabs), each ended by '\n'; line breaks inside a paragraph become '\n' too.
std::string PlainText(const RichTextDocument& document);

// The largest magnitude of a length, a number or a size in the model; readers clamp to it.
inline constexpr int kMaxValue = 1'000'000'000;
// A cell gets this width when its row names no edge for it: an inch.
inline constexpr int kDefaultCellWidth = 1440;

// The number of cells of a table row: one more than its cell separators.
std::size_t CellCount(const Paragraph& paragraph);
// Gives the cells beyond the row's last edge kDefaultCellWidth each (up to kMaxValue).
void CompleteCellEdges(TableRow& row, std::size_t cells);

// The label of a numbered list item: `number` in `numbering` ("4", "d", "IV").
std::string ListNumberText(ListNumbering numbering, int number);

// The label each paragraph's list item gets when its own listLabel is empty: "" outside
// lists, U+2022 for bullets, "1.", "2.", ... for numbered items. Numbers count the numbered
// items of one level since the last paragraph outside a list, from the first item's
// listStart; an item of a lower level starts the deeper levels again, and so does an item
// whose numbering or start differs from the one before it on its level.
std::vector<std::string> ListLabels(const RichTextDocument& document);

}  // namespace platform::richtext
