// Files written by real programs (LibreOffice, pandoc) and in the rich edit control's form:
// their formatting, and their plain text against LibreOffice's own text export
// (fixtures/expected, made by fixtures/make_fixtures.sh).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "platform/richtext/link_detection.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"
#include "tests/support/test_support.h"

namespace platform::richtext {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using TextRun = platform::richtext::Run;

// The bytes go into the string unchanged, so NUL bytes and bytes outside ASCII reach the reader as
// stored. The name may hold a subfolder, as in "expected/pandoc_tutorial.txt".
std::string ReadFixture(const std::string& name) {
  const std::vector<uint8_t> bytes =
      tarntest::ReadFileBytes(std::string(RICHTEXT_FIXTURE_DIR) + "/" + name);
  return std::string(bytes.begin(), bytes.end());
}

// Goes through ReadRichText rather than ReadRtf because the fixtures include plain_notes.txt as
// well as RTF files.
RichTextDocument ReadFixtureDocument(const std::string& name) {
  return ReadRichText(ReadFixture(name));
}

// The differences between LibreOffice's text export and ours, taken out of its text:
//  - it starts with a byte order mark;
//  - it writes list labels ("    • ", "    1. ") before list items; we keep the list flag;
//  - it writes each table cell on a line of its own; we separate cells by tabs, so for
//    fixtures with tables our tabs are compared as line ends.
std::string WithoutListLabel(const std::string& line) {
  if (!line.starts_with("    ")) return line;
  const std::string bullet = "    \u2022 ";
  if (line.starts_with(bullet)) return line.substr(bullet.size());
  // Skips the digits after the four spaces: for "    12. item" end stops at 6, ". " matches there
  // and substr(8) gives "item". The cast is needed because isdigit is undefined for negative
  // values, which bytes of UTF-8 text can have as plain char.
  std::size_t end = 4;
  while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
  // end > 4 demands at least one digit, so an indented line that begins with a full stop stays
  // whole. When the digits run to the end of the line, compare starts at line.size(), which is
  // allowed and finds no match.
  if (end > 4 && line.compare(end, 2, ". ") == 0) return line.substr(end + 2);
  return line;
}

// Each line gets its line end back after getline took it off, so the last line ends in "\n" even
// if the export lacks it. This matches PlainText, which ends the last paragraph with one too.
std::string NormalisedExport(std::string text) {
  // Has to come before the split into lines, or the mark would stay in front of the first line and
  // hide a list label there.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::istringstream lines(text);
  std::string normalised;
  for (std::string line; std::getline(lines, line);) normalised += WithoutListLabel(line) + "\n";
  return normalised;
}

// The fixture is named without its extension, since the test builds both the ".rtf" name and the
// "expected/" name from it.
struct ExportCase {
  const char* fixture;
  bool hasTables;
};

// GoogleTest finds this by argument-dependent lookup and prints the fixture's name as the
// parameter, instead of the raw bytes of the struct.
void PrintTo(const ExportCase& exportCase, std::ostream* out) { *out << exportCase.fixture; }

class FixtureTextTest : public ::testing::TestWithParam<ExportCase> {};

TEST_P(FixtureTextTest, MatchesLibreOfficeTextExport) {
  const std::string name = GetParam().fixture;
  std::string text = PlainText(ReadFixtureDocument(name + ".rtf"));
  // Turns a row such as "Operation\tCost" into two lines. It replaces tabs outside tables as well,
  // so a fixture with tables must not have a tab in its ordinary text that the export keeps.
  if (GetParam().hasTables) std::replace(text.begin(), text.end(), '\t', '\n');
  EXPECT_EQ(text, NormalisedExport(ReadFixture("expected/" + name + ".txt")));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTextTest,
                         ::testing::Values(ExportCase{"libreoffice_languages", false},
                                           ExportCase{"libreoffice_lists_and_table", true},
                                           ExportCase{"pandoc_tutorial", false},
                                           ExportCase{"richedit_table", true},
                                           ExportCase{"richedit_tutorial", false}),
                         [](const auto& info) { return std::string(info.param.fixture); });

// The text must be the whole run, so a lookup also checks where the run begins and ends. The first
// match wins, and the result refers into the paragraph, which must outlive it. Without a match the
// exception ends the test, so callers need no null check.
const TextRun& RunWithText(const Paragraph& paragraph, const std::string& text) {
  for (const TextRun& run : paragraph.runs) {
    if (run.text == text) return run;
  }
  throw std::runtime_error("no run \"" + text + "\" in \"" + paragraph.Text() + "\"");
}

std::vector<ListKind> ListKinds(const RichTextDocument& document) {
  std::vector<ListKind> kinds;
  for (const Paragraph& paragraph : document.paragraphs) kinds.push_back(paragraph.format.list);
  return kinds;
}

TEST(FixtureTest, LibreOfficeListsTableAndFormats) {
  const RichTextDocument document = ReadFixtureDocument("libreoffice_lists_and_table.rtf");
  // An assertion that stops the test, because the paragraphs below are indexed without a range
  // check.
  ASSERT_EQ(document.paragraphs.size(), 11u);
  EXPECT_THAT(ListKinds(document),
              ElementsAre(ListKind::None, ListKind::None, ListKind::Bullet, ListKind::Bullet,
                          ListKind::Numbered, ListKind::Numbered, ListKind::Numbered,
                          ListKind::None, ListKind::None, ListKind::None, ListKind::None));
  EXPECT_TRUE(RunWithText(document.paragraphs[1], "linked list").format.bold);
  EXPECT_TRUE(RunWithText(document.paragraphs[1], "nodes").format.italic);
  EXPECT_TRUE(RunWithText(document.paragraphs[1], "next").format.underline);
  // A table row is one paragraph, with its cells parted by tabs.
  EXPECT_EQ(document.paragraphs[7].Text(), "Operation\tCost");
  const Paragraph& centred = document.paragraphs[9];
  EXPECT_EQ(centred.format.alignment, Alignment::Centre);
  // Compares the colour itself, so the test does not depend on its position in the colour table.
  EXPECT_EQ(document.ColorAt(RunWithText(centred, "red text").format.textColor),
            (Color{255, 0, 0}));
  EXPECT_GT(document.paragraphs[0].runs.at(0).format.sizeHalfPoints, 24);  // the heading
}

TEST(FixtureTest, LibreOfficeScriptsAndStrikeOut) {
  // Copies the paragraph: the document is a temporary, and a reference into it would dangle after
  // this line.
  const Paragraph paragraph = ReadFixtureDocument("libreoffice_languages.rtf").paragraphs.at(4);
  EXPECT_EQ(paragraph.Text(), "H2O and E = mc2, struck text.");
  ASSERT_GE(paragraph.runs.size(), 4u);
  // Both scripts are runs with the text "2", and RunWithText would find the first one twice, so
  // they are taken by index.
  EXPECT_EQ(paragraph.runs[1].text, "2");
  EXPECT_EQ(paragraph.runs[1].format.vertical, VerticalPosition::Subscript);
  EXPECT_EQ(paragraph.runs[3].text, "2");
  EXPECT_EQ(paragraph.runs[3].format.vertical, VerticalPosition::Superscript);
  EXPECT_TRUE(RunWithText(paragraph, "struck").format.strikeOut);
}

TEST(FixtureTest, PandocFormats) {
  const RichTextDocument document = ReadFixtureDocument("pandoc_tutorial.rtf");
  EXPECT_THAT(document.fonts, ElementsAre(Font{"Helvetica", FontFamily::Swiss, 1, 0},
                                          Font{"Courier", FontFamily::Modern, 1, 0}));
  const TextRun& heading = document.paragraphs.at(0).runs.at(0);
  EXPECT_TRUE(heading.format.bold);
  EXPECT_EQ(heading.format.sizeHalfPoints, 36);
  EXPECT_EQ(document.paragraphs[0].format.spaceAfter, 180);
  EXPECT_TRUE(RunWithText(document.paragraphs[1], "pointer").format.italic);
  // Font numbers are positions in document.fonts, so 1 is the Courier checked above.
  EXPECT_EQ(RunWithText(document.paragraphs[2], "int *p;").format.font, 1);
  EXPECT_EQ(document.paragraphs[2].format.leftIndent, 360);
  // The first line's indent counts from the left indent: 360 - 360 puts the first line at 0 and
  // the following lines at 360, where the tab stop is too.
  EXPECT_EQ(document.paragraphs[2].format.firstIndent, -360);
  EXPECT_EQ(document.paragraphs[2].format.tabStops, std::vector<int>{360});
}

TEST(FixtureTest, RichEditTutorial) {
  const RichTextDocument document = ReadFixtureDocument("richedit_tutorial.rtf");
  ASSERT_EQ(document.paragraphs.size(), 8u);
  EXPECT_EQ(document.paragraphs[0].format.alignment, Alignment::Centre);
  EXPECT_TRUE(document.paragraphs[0].runs.at(0).format.bold);
  EXPECT_EQ(document.paragraphs[0].runs.at(0).format.sizeHalfPoints, 28);
  EXPECT_THAT(ListKinds(document),
              ElementsAre(ListKind::None, ListKind::None, ListKind::Bullet, ListKind::Bullet,
                          ListKind::None, ListKind::None, ListKind::None, ListKind::None));
  EXPECT_EQ(RunWithText(document.paragraphs[3], "2").format.vertical,
            VerticalPosition::Superscript);
  EXPECT_EQ(document.ColorAt(RunWithText(document.paragraphs[4], "Caution:").format.textColor),
            (Color{255, 0, 0}));
  EXPECT_EQ(document.ColorAt(RunWithText(document.paragraphs[4], "grows").format.backColor),
            (Color{255, 255, 0}));
  EXPECT_EQ(document.fonts.at(1), (Font{"Arial CYR", FontFamily::Swiss, 204, 0}));
  EXPECT_EQ(document.paragraphs[5].runs.at(0).format.font, 1);
  // "\v" is a line break inside the paragraph, so both code lines share one paragraph and its tab
  // stops.
  EXPECT_EQ(document.paragraphs[6].Text(), "int\tpivot\t= a[hi];\vreturn i;");
  EXPECT_EQ(document.paragraphs[6].format.tabStops, (std::vector<int>{1440, 2880}));
}

TEST(FixtureTest, RichEditTutorialLinks) {
  const RichTextDocument document = ReadFixtureDocument("richedit_tutorial.rtf");
  std::vector<std::string> links;
  for (const Paragraph& paragraph : document.paragraphs) {
    // Links are found in the text alone here; the runs' link format is not looked at.
    for (const LinkRange& link : DetectLinks(paragraph.Text())) links.push_back(link.text);
  }
  // The full stop after "Quicksort" is expected as part of the link, so trimming end punctuation
  // in DetectLinks would fail this test.
  EXPECT_THAT(links, ElementsAre("www.tarvalo.org/17", "http://en.wikipedia.org/wiki/Quicksort.",
                                 "mailto:kb@tarvalo.org"));
}

// Load memo followed by Save memo: what is written reads back as the same document, so text,
// formatting, tables, pictures and links survive.
class FixtureRoundTripTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureRoundTripTest, SavedTextReadsBackTheSame) {
  const RichTextDocument document = ReadFixtureDocument(GetParam());
  // Without this, a fixture read as nothing could pass by comparing one empty document with
  // another.
  ASSERT_FALSE(document.paragraphs.empty());
  const std::string rtf = WriteRtf(document);
  // ReadRtf, not ReadRichText: whatever form the fixture had, the saved text has to be RTF.
  EXPECT_EQ(ReadRtf(rtf), document);
  // Writing a second time must give the same bytes, so repeated loading and saving does not change
  // a memo.
  EXPECT_EQ(WriteRtf(ReadRtf(rtf)), rtf);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureRoundTripTest,
                         ::testing::Values("libreoffice_languages.rtf",
                                           "libreoffice_lists_and_table.rtf", "pandoc_tutorial.rtf",
                                           "richedit_table.rtf", "richedit_tutorial.rtf",
                                           "handwritten_pictures_and_links.rtf", "plain_notes.txt"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // GoogleTest allows letters, digits and underscores in these names, so
                           // "plain_notes.txt" becomes "plain_notes_txt".
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

TEST(FixtureTest, TablesKeepTheirRows) {
  for (const char* name : {"richedit_table.rtf", "libreoffice_lists_and_table.rtf"}) {
    SCOPED_TRACE(name);
    const RichTextDocument document = ReadFixtureDocument(name);
    std::vector<std::size_t> cells;
    for (const Paragraph& paragraph : document.paragraphs) {
      if (!paragraph.format.tableRow) continue;
      const std::string text = paragraph.Text();
      // Tabs part the cells, so a row has one more cell than tabs: "Operation\tCost" has one tab
      // and counts as 2.
      cells.push_back(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\t')) + 1);
      // Each cell needs an edge, though a row may have more edges than its text shows cells.
      EXPECT_GE(paragraph.format.tableRow->cellEdges.size(), cells.back());
    }
    // Also keeps the next check from passing on nothing, as all_of is true for an empty range.
    EXPECT_GE(cells.size(), 2u);
    EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](std::size_t n) { return n >= 2; }));
  }
}

TEST(FixtureTest, PicturesLinksListsAndNestedTables) {
  const RichTextDocument document = ReadFixtureDocument("handwritten_pictures_and_links.rtf");
  // Each picture is an object character in a paragraph of its own, and the nested table's cells
  // are joined to the outer row by tabs. The indexes below count these lines from 0.
  EXPECT_EQ(PlainText(document),
            "Heap sort\nbuilds a heap in place\ntakes O(n log n) steps\n"
            "Sorting with a heap: see the heap page and sift down.\n\uFFFC\n\uFFFC\n"
            "first step\nsecond step\nOuter\tin1\tin2\nLast line\n"
            "while (n > 1) sift(a, --n);\nDone.\n");
  // The shape picture is read, its fallback is not; the metafile is kept as it was.
  ASSERT_EQ(document.pictures.size(), 2u);
  EXPECT_EQ(document.pictures[0].kind, PictureKind::Png);
  EXPECT_TRUE(document.pictures[0].data.starts_with("\x89PNG\r\n"));
  EXPECT_EQ(document.pictures[0].goalWidth, 360);
  EXPECT_EQ(document.pictures[1].kind, PictureKind::WindowsMetafile);
  EXPECT_EQ(document.pictures[1].kindParameter, 8);
  EXPECT_EQ(document.pictures[1].data.size(), 60u);

  const Paragraph& links = document.paragraphs.at(3);
  EXPECT_EQ(RunWithText(links, "the heap page").format.link, "http://www.tarvalo.org/heap");
  EXPECT_TRUE(RunWithText(links, "the heap page").format.underline);
  // A link to a place within the document keeps its "#".
  EXPECT_EQ(RunWithText(links, "sift down").format.link, "#Sift");

  const ParagraphFormat& step = document.paragraphs.at(6).format;
  EXPECT_EQ(step.list, ListKind::Numbered);
  EXPECT_EQ(step.numbering, ListNumbering::LowerLetter);
  // The label is the item's own text from the file, closing bracket included, beside the numbering
  // kind.
  EXPECT_EQ(step.listLabel, "a)");
  EXPECT_EQ(document.paragraphs.at(7).format.listLabel, "b)");

  const ParagraphFormat& row = document.paragraphs.at(8).format;
  // The edges are those of the outer row: two, while the text "Outer\tin1\tin2" counts as three
  // cells. This file would therefore fail the edge check in TablesKeepTheirRows.
  EXPECT_EQ(row.tableRow, (TableRow{0, 108, {2000, 5000}, true}));
}

TEST(FixtureTest, PlainTextFile) {
  const RichTextDocument document = ReadFixtureDocument("plain_notes.txt");
  // The blank line stays as an empty paragraph, and the tab stays in the text.
  EXPECT_EQ(PlainText(document),
            "Plain text notes\nsecond line\twith a tab\n\nCaf\u00e9 \u20ac 5\nLast line "
            "ftp://ftp.example.org/pub\n");
}

}  // namespace
}  // namespace platform::richtext
