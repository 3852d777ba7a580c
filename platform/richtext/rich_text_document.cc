/*
 * Derives the values that readers and writers need from a document: its plain text, table lookups,
 * cell counts and edges, and list labels. Paragraph::Text and PlainText share one walk over the
 * runs and differ only in the character they put for a line break. ListLabels goes through the
 * paragraphs in order, keeps a counter per list level, and has ListNumberText turn each number
 * into digits, letters or Roman numerals. Nothing is kept between calls, and only
 * CompleteCellEdges changes what it is given.
 */
#include "platform/richtext/rich_text_document.h"

#include <algorithm>
#include <array>

namespace platform::richtext {
namespace {

// The text of the runs with cell separators as tabs and without optional hyphens; line breaks
// become `lineBreak`.
void AppendText(const Paragraph& paragraph, char lineBreak, std::string& text) {
  for (const Run& run : paragraph.runs) {
    std::string_view rest = run.text;
    while (!rest.empty()) {
      // The hyphen takes two bytes, so it is matched before the single-byte copy below, which
      // would otherwise let it through. Copying byte by byte keeps other characters whole, because
      // the separators are ASCII and never occur inside a multi-byte UTF-8 sequence.
      if (rest.starts_with(kOptionalHyphenUtf8)) {
        rest.remove_prefix(kOptionalHyphenUtf8.size());
        continue;
      }
      const char c = rest.front();
      text += c == kCellSeparator ? '\t' : c == kLineBreak ? lineBreak : c;
      rest.remove_prefix(1);
    }
  }
}

// Takes the largest value that still fits, again and again, so the table must stay in descending
// order with the subtractive pairs in it: 1994 gives m, cm, xc, iv. Zero or less gives an empty
// text.
std::string Roman(int number) {
  static constexpr std::array<std::pair<int, std::string_view>, 13> kNumerals{{{1000, "m"},
                                                                              {900, "cm"},
                                                                              {500, "d"},
                                                                              {400, "cd"},
                                                                              {100, "c"},
                                                                              {90, "xc"},
                                                                              {50, "l"},
                                                                              {40, "xl"},
                                                                              {10, "x"},
                                                                              {9, "ix"},
                                                                              {5, "v"},
                                                                              {4, "iv"},
                                                                              {1, "i"}}};
  std::string text;
  for (const auto& [value, numeral] : kNumerals) {
    while (number >= value) {
      text += numeral;
      number -= value;
    }
  }
  return text;
}

// 1 a, 26 z, 27 aa, ...
std::string Letters(int number) {
  std::string text;
  while (number > 0) {
    // These digits run from 1 to 26 with no zero, hence the step down before each division: 28
    // becomes 27, which gives 'b' and leaves 1; that becomes 0, which gives 'a', so the result is
    // "ab".
    --number;
    text.insert(text.begin(), static_cast<char>('a' + number % 26));
    number /= 26;
  }
  return text;
}

// Changes ASCII letters only, which is all that Roman and Letters produce.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::string Paragraph::Text() const {
  std::string text;
  AppendText(*this, kLineBreak, text);
  return text;
}

std::optional<Color> RichTextDocument::ColorAt(int index) const {
  // Index 0 has to be turned away before the subtraction below, which would wrap around.
  if (index <= 0 || static_cast<std::size_t>(index) > colors.size()) return std::nullopt;
  return colors[static_cast<std::size_t>(index) - 1];
}

const Picture* RichTextDocument::PictureAt(int index) const {
  if (index <= 0 || static_cast<std::size_t>(index) > pictures.size()) return nullptr;
  // Points into the vector, so the pointer lasts only until `pictures` is reallocated or
  // destroyed.
  return &pictures[static_cast<std::size_t>(index) - 1];
}

std::string PlainText(const RichTextDocument& document) {
  std::string text;
  for (const Paragraph& paragraph : document.paragraphs) {
    AppendText(paragraph, '\n', text);
    text += '\n';
  }
  return text;
}

// A paragraph without runs still counts as one cell.
std::size_t CellCount(const Paragraph& paragraph) {
  std::size_t cells = 1;
  for (const Run& run : paragraph.runs) {
    cells += static_cast<std::size_t>(std::count(run.text.begin(), run.text.end(), kCellSeparator));
  }
  return cells;
}

void CompleteCellEdges(TableRow& row, std::size_t cells) {
  while (row.cellEdges.size() < cells) {
    const int last = row.cellEdges.empty() ? row.left : row.cellEdges.back();
    // Limiting `last` before adding keeps the sum within kMaxValue; cells past that limit share
    // the same edge. With left = 100, no edges and two cells, the edges become 1540 and 2980.
    row.cellEdges.push_back(std::min(last, kMaxValue - kDefaultCellWidth) + kDefaultCellWidth);
  }
}

std::string ListNumberText(ListNumbering numbering, int number) {
  // Roman numerals and letters need a positive number of reasonable size; others are written
  // in digits.
  if (number <= 0 || (number > 3999 && numbering != ListNumbering::Decimal))
    return std::to_string(number);
  switch (numbering) {
    case ListNumbering::LowerLetter: return Letters(number);
    case ListNumbering::UpperLetter: return Upper(Letters(number));
    case ListNumbering::LowerRoman: return Roman(number);
    case ListNumbering::UpperRoman: return Upper(Roman(number));
    case ListNumbering::Decimal: break;
  }
  return std::to_string(number);
}

// Gives one label per paragraph, so label i belongs to paragraph i. The paragraph's own listLabel
// is not looked at.
std::vector<std::string> ListLabels(const RichTextDocument& document) {
  std::vector<std::string> labels;
  labels.reserve(document.paragraphs.size());
  std::array<int, 9> counters{};  // 0: no item of the level yet
  std::array<ListNumbering, 9> numberings{};
  std::array<int, 9> starts{};
  for (const Paragraph& paragraph : document.paragraphs) {
    const ParagraphFormat& format = paragraph.format;
    if (format.list == ListKind::None) {
      counters.fill(0);
      labels.emplace_back();
      continue;
    }
    const auto level = static_cast<std::size_t>(std::clamp(format.listLevel, 0, 8));
    // Bullets clear the deeper levels too, but leave their own level's counter alone: number,
    // bullet, number on one level gives "1.", a bullet, "2.".
    for (std::size_t deeper = level + 1; deeper < counters.size(); ++deeper) counters[deeper] = 0;
    if (format.list == ListKind::Bullet) {
      labels.emplace_back("\u2022");
      continue;
    }
    int& counter = counters[level];
    // Must run before the two assignments below, which overwrite the values compared here. After
    // "1." and "2.", an item with LowerLetter numbering and start 1 gets "a.".
    if (format.numbering != numberings[level] || format.listStart != starts[level]) counter = 0;
    numberings[level] = format.numbering;
    starts[level] = format.listStart;
    counter = counter == 0 ? format.listStart : counter + 1;
    labels.push_back(ListNumberText(format.numbering, counter) + ".");
  }
  return labels;
}

}  // namespace platform::richtext
