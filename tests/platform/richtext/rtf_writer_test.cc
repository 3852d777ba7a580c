// The writer: the rich edit control's form, escaping, and exact round trips through the reader.
#include "platform/richtext/rtf_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/richtext/rtf_reader.h"

namespace platform::richtext {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using TextRun = platform::richtext::Run;

// Checks WriteRtf by comparing parts of its output with literal RTF and by feeding that output
// back to ReadRtf. OneRun builds a one-paragraph document that the fixed tests then extend, while
// DocumentGenerator builds seeded random documents for a final round trip. Most comparisons need
// the document read back to equal the one written, so expected documents must already be in the
// form the reader returns. The generator keeps to that form by merging equal runs and by keeping
// picture, colour and cell numbers consistent.
RichTextDocument OneRun(const std::string& text,
                        std::vector<Font> fonts = {{"Arial", FontFamily::Swiss, 0, 0}}) {
  RichTextDocument document;
  document.fonts = std::move(fonts);
  document.paragraphs.push_back(Paragraph{{}, {TextRun{text, CharFormat{}}}});
  return document;
}

// Colour numbers are one-based, because the colour table opens with an empty entry for the
// default: \cf1 selects colors[0]. After \cf1 come two spaces; the first ends the control word and
// the second belongs to the text " red".
TEST(RtfWriterTest, WritesRichEditForm) {
  RichTextDocument document = OneRun("Hello");
  document.colors.push_back(Color{255, 0, 0});
  document.paragraphs[0].runs.push_back(TextRun{" red", CharFormat{.textColor = 1}});
  const std::string rtf = WriteRtf(document);
  EXPECT_THAT(rtf, StartsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033"
                              "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
                              "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
                              "\\viewkind4\\uc1\\pard\\f0\\fs24 Hello\\cf1  red\\par\r\n}"));
}

// The written field is what must stand between \fs24 and \par. It opens with a space when the text
// starts with a plain character, since \fs24 needs a delimiter there; an escape starts with a
// backslash and needs none.
struct EscapeCase {
  const char* name;
  std::string text;
  int charset;
  std::string written;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const EscapeCase& escapeCase, std::ostream* out) { *out << escapeCase.name; }

class RtfEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(RtfEscapeTest, EscapesText) {
  const EscapeCase& param = GetParam();
  const RichTextDocument document =
      OneRun(param.text, {Font{"F", FontFamily::Nil, param.charset, 0}});
  const std::string rtf = WriteRtf(document);
  // Anchoring the match at \fs24 and \par makes it cover the whole run, so stray output on either
  // side of the escapes also fails.
  EXPECT_THAT(rtf, HasSubstr("\\fs24" + param.written + "\\par"));
  EXPECT_EQ(ReadRtf(rtf), document);
}

const EscapeCase kEscapeCases[] = {
    {"Braces", "a{b}c\\d", 0, " a\\{b\\}c\\\\d"},
    {"Latin1InCodePage", "caf\u00e9 \u20ac", 0, " caf\\'e9 \\'80"},
    {"BeyondCodePage", "\u4e2d", 0, "\\u20013?"},
    {"NegativeUnicode", "\uf061", 0, "\\u-3999?"},
    {"BeyondBmp", "\U0001F600", 0, "\\u-10179?\\u-8704?"},
    {"CyrillicFont", "\u041f", 204, "\\'cf"},
    {"DoubleByteFont", "\u65e5", 128, "\\'93\\'fa"},
    {"TabsAndBreaks", "a\tb\vc", 0, " a\\tab b\\line c"},
    {"SpecialSpaces", "\u00a0\u00ad\u2011", 0, "\\~\\-\\_"},
    {"DigitAfterWord", "1", 0, " 1"},
    {"ControlCharacter", "\x01", 0, "\\'01"},
    {"DefaultCharsetFont", "\u00e9", 1, "\\u233?"},
    {"ControlByteInDoubleByteFont", "\x1a", 128, "\\'7f"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RtfEscapeTest, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each list paragraph carries its label as literal \pntext besides any \pn description. The round
// trip holds only if the reader drops that literal label instead of adding it to the text. Both
// numbered paragraphs share one format, so "2." comes from the writer counting consecutive items.
TEST(RtfWriterTest, WritesListsInBothForms) {
  RichTextDocument document = OneRun("a");
  document.paragraphs[0].format.list = ListKind::Bullet;
  ParagraphFormat numbered;
  numbered.list = ListKind::Numbered;
  document.paragraphs.push_back(Paragraph{numbered, {TextRun{"b", CharFormat{}}}});
  document.paragraphs.push_back(Paragraph{numbered, {TextRun{"c", CharFormat{}}}});
  const std::string rtf = WriteRtf(document);
  EXPECT_THAT(rtf,
              HasSubstr("{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\bullet}}{\\pntext\\bullet\\tab}"));
  EXPECT_THAT(rtf, HasSubstr("{\\pntext 1.\\tab}b\\par"));
  EXPECT_THAT(rtf, HasSubstr("{\\pntext 2.\\tab}c\\par"));
  EXPECT_EQ(ReadRtf(rtf), document);
}

TEST(RtfWriterTest, WritesTablesFieldsAndPictures) {
  // \a is the cell separator, so one paragraph holds a whole row: two cells, matching the two
  // edges below.
  RichTextDocument document = OneRun("Name\aType");
  document.paragraphs[0].format.tableRow = TableRow{0, 108, {1500, 3000}, true};
  document.pictures.push_back(Picture{.kind = PictureKind::Png, .goalWidth = 300, .data = "\x89P"});
  Paragraph linked;
  linked.runs = {TextRun{"see ", CharFormat{}},
                 TextRun{"the \"page\"", CharFormat{.underline = true, .link = "C:\\kb\\a.rtf#top"}},
                 TextRun{"\uFFFC", CharFormat{.picture = 1}}};
  document.paragraphs.push_back(linked);
  const std::string rtf = WriteRtf(document);
  EXPECT_THAT(rtf, HasSubstr("\\trowd\\trgaph108\\trleft0\\clbrdrt\\brdrw10\\brdrs"));
  EXPECT_THAT(rtf, HasSubstr("\\cellx1500"));
  EXPECT_THAT(rtf, HasSubstr("\\pard\\intbl\\f0\\fs24 Name\\cell Type\\cell\\row\r\n\\pard "));
  // The link is split at "#" into a target and an \l argument. Backslashes are doubled for the
  // field instruction and again for RTF, so one in the path becomes four in the output.
  EXPECT_THAT(rtf, HasSubstr("see {\\field{\\*\\fldinst{HYPERLINK \"C:\\\\\\\\kb\\\\\\\\a.rtf\" "
                             "\\\\l \"top\"}}{\\fldrslt{\\ul the \"page\"}}}"));
  // The field's groups restored the format: the picture after it needs no \\ulnone.
  EXPECT_THAT(rtf, HasSubstr("}}}{\\pict\\pngblip\\picwgoal300\r\n8950}\\par"));
  EXPECT_EQ(ReadRtf(rtf), document);
}

// One edge is given for three cells, so the writer adds edges 1440 twips apart: 1000, 2440, 3880.
// The document read back therefore has more edges than the original, which is why the test
// compares single parts and not whole documents.
TEST(RtfWriterTest, RowsWithMoreCellsThanEdgesGetCells) {
  RichTextDocument document = OneRun("a\ab\ac");
  document.paragraphs[0].format.tableRow = TableRow{100, 0, {1000}, false};
  const std::string rtf = WriteRtf(document);
  EXPECT_THAT(rtf, HasSubstr("\\cellx1000\\cellx2440\\cellx3880\\pard"));
  const RichTextDocument read = ReadRtf(rtf);
  ASSERT_TRUE(read.paragraphs.at(0).format.tableRow);
  EXPECT_EQ(read.paragraphs[0].format.tableRow->cellEdges, (std::vector<int>{1000, 2440, 3880}));
  EXPECT_EQ(read.paragraphs[0].Text(), "a\tb\tc");
}

// Random documents within the model's invariants.
class DocumentGenerator {
 public:
  // The seed fixes the sequence of draws, so adding or reordering a draw changes the documents
  // that later seeds produce.
  explicit DocumentGenerator(uint32_t seed) : random_(seed) {}

  RichTextDocument Generate() {
    RichTextDocument document;
    const int fontCount = Uniform(0, 4);
    for (int i = 0; i < fontCount; ++i) document.fonts.push_back(RandomFont());
    const int colorCount = Uniform(0, 4);
    for (int i = 0; i < colorCount; ++i) {
      document.colors.push_back(Color{Byte(), Byte(), Byte()});
    }
    const int paragraphCount = Uniform(0, 8);
    for (int i = 0; i < paragraphCount; ++i) {
      document.paragraphs.push_back(RandomParagraph(fontCount, colorCount, document.pictures));
    }
    return document;
  }

 private:
  // Both bounds are inclusive and low must not exceed high. The distribution's algorithm is left
  // to the standard library, so a seed may give another document with another library.
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  uint8_t Byte() { return static_cast<uint8_t>(Uniform(0, 255)); }
  bool Chance() { return Uniform(0, 1) == 1; }

  Font RandomFont() {
    static constexpr int kCharsets[] = {0, 1, 2, 128, 161, 204, 238};
    // These names hold characters with a meaning in the font table, such as the semicolon that
    // ends an entry, and letters that some of the charsets above cannot encode.
    static const std::string kNames[] = {"Arial",
                                         "Times New Roman",
                                         "Caf\u00e9 Sans",
                                         "A{b}\\c",
                                         "Semi;Colon",
                                         "\u041a\u0438\u0440",
                                         "Tab\tBreak\v\u00a0\u2011\u4e2d"};
    Font font;
    font.name = kNames[Uniform(0, 6)];
    font.family = static_cast<FontFamily>(Uniform(0, 7));
    font.charset = kCharsets[Uniform(0, 6)];
    font.pitch = Uniform(0, 2);
    return font;
  }

  ParagraphFormat RandomFormat() {
    ParagraphFormat format;
    format.alignment = static_cast<Alignment>(Uniform(0, 3));
    format.firstIndent = Chance() ? Uniform(-1440, 1440) : 0;
    format.leftIndent = Chance() ? Uniform(0, 5000) : 0;
    format.rightIndent = Chance() ? Uniform(0, 5000) : 0;
    format.spaceBefore = Chance() ? Uniform(0, 600) : 0;
    format.spaceAfter = Chance() ? Uniform(0, 600) : 0;
    format.lineSpacing = Chance() ? Uniform(-600, 600) : 0;
    // The flag is drawn only for non-zero spacing, so it never appears without a spacing to
    // qualify.
    format.lineSpacingMultiple = format.lineSpacing != 0 && Chance();
    format.list = static_cast<ListKind>(Uniform(0, 2));
    if (format.list != ListKind::None) format.listLevel = Uniform(0, 2);
    // Numbering, start and label are varied only for numbered lists; other paragraphs keep the
    // defaults, so equality does not depend on values that have no list to belong to.
    if (format.list == ListKind::Numbered) {
      format.numbering = static_cast<ListNumbering>(Uniform(0, 4));
      format.listStart = Uniform(0, 5);
      if (Chance()) format.listLabel = "Step " + std::to_string(Uniform(1, 9)) + ":";
    }
    const int stops = Uniform(0, 3);
    // Stops are neither sorted nor made unique, so the round trip also covers unordered and
    // repeated positions.
    for (int i = 0; i < stops; ++i) format.tabStops.push_back(Uniform(1, 10000));
    return format;
  }

  CharFormat RandomCharFormat(int fontCount, int colorCount) {
    CharFormat format;
    // Without fonts the index stays 0, because Uniform(0, -1) would break the distribution's
    // precondition.
    format.font = fontCount == 0 ? 0 : Uniform(0, fontCount - 1);
    format.sizeHalfPoints = Uniform(1, 200);
    format.bold = Chance();
    format.italic = Chance();
    format.underline = Chance();
    format.strikeOut = Chance();
    // The upper bound is colorCount itself, since 0 is the default colour and n means colors[n -
    // 1].
    format.textColor = Uniform(0, colorCount);
    format.backColor = Uniform(0, colorCount);
    format.vertical = static_cast<VerticalPosition>(Uniform(0, 2));
    // The "#" stands first, last, alone and twice here, to exercise the split between target and
    // place.
    static const std::string kLinks[] = {"http://www.tarvalo.org/a?b=\"c\"", "#place",
                                         "file:C:\\kb\\x.rtf#p", "mailto:kb@tarvalo.org",
                                         "page#", "#", "a#b#c"};
    if (Uniform(0, 3) == 0) format.link = kLinks[Uniform(0, 6)];
    return format;
  }

  std::string RandomText() {
    // Space, digit and "-" could be swallowed by a control word before them. The cell separator
    // and U+FFFC are absent, because only RandomParagraph may place them.
    static const char32_t kSpecials[] = {
        '\\', '{',  '}',  '\t',   '\v',   ';',    '?',    ' ',    '0',    '-',    0x01,   0x0D,
        0xA0, 0xAD, 0xE9, 0x20AC, 0x2011, 0x041F, 0x03A9, 0x65E5, 0xF061, 0xFFFD, 0x1F600};
    std::string text;
    const int length = Uniform(1, 12);
    for (int i = 0; i < length; ++i) {
      const char32_t c = Chance() ? static_cast<char32_t>(Uniform(0x20, 0x7E))
                                  : kSpecials[Uniform(0, std::size(kSpecials) - 1)];
      AppendUtf8Character(text, c);
    }
    return text;
  }

  // Encodes one code point in one to four bytes: 0x20AC gives E2 82 AC. Surrogates are not
  // rejected, so callers must not pass them.
  static void AppendUtf8Character(std::string& text, char32_t c) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (c >> 18));
      text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  Picture RandomPicture() {
    Picture picture;
    picture.kind = static_cast<PictureKind>(Uniform(0, 8));
    // The parameter is varied only for this kind; other kinds keep the default.
    if (picture.kind == PictureKind::WindowsMetafile) picture.kindParameter = Uniform(1, 8);
    picture.width = Uniform(0, 500);
    picture.goalHeight = Uniform(0, 5000);
    picture.scaleX = Uniform(1, 200);
    const int bytes = Uniform(0, 80);
    for (int i = 0; i < bytes; ++i) picture.data += static_cast<char>(Byte());
    return picture;
  }

  // Table rows hold no links, and their cell separators start runs: the reader gives a
  // separator the format of the text after it.
  Paragraph RandomParagraph(int fontCount, int colorCount, std::vector<Picture>& pictures) {
    Paragraph paragraph;
    paragraph.format = RandomFormat();
    const bool row = Uniform(0, 3) == 0;
    const int runCount = Uniform(0, 5);
    int cells = 1;
    for (int i = 0; i < runCount; ++i) {
      TextRun run{RandomText(), RandomCharFormat(fontCount, colorCount)};
      if (Uniform(0, 5) == 0) {
        pictures.push_back(RandomPicture());
        run.text = "\uFFFC";
        // The size after the push is the new picture's one-based number, leaving 0 to mean no
        // picture.
        run.format.picture = static_cast<int>(pictures.size());
      }
      if (row) {
        run.format.link.clear();
        // The first run gets no separator, and a picture run must stay a lone U+FFFC. With n
        // separators the row has n + 1 cells, hence the count starting at 1.
        if (i > 0 && run.format.picture == 0 && Chance()) {
          run.text.insert(run.text.begin(), kCellSeparator);
          ++cells;
        }
      }
      // Neighbouring runs of equal format are joined, as the reader would return them as one. This
      // must follow the clearing of the link, which can make two formats equal.
      if (!paragraph.runs.empty() && paragraph.runs.back().format == run.format &&
          run.format.picture == 0) {
        paragraph.runs.back().text += run.text;
      } else {
        paragraph.runs.push_back(std::move(run));
      }
    }
    if (row) {
      TableRow tableRow{Uniform(-200, 200), Uniform(0, 200), {}, Chance()};
      int edge = tableRow.left;
      // Each step is at least 1, so edges rise strictly from the left border, and one edge per
      // cell leaves the writer none to add.
      for (int i = 0; i < cells; ++i) tableRow.cellEdges.push_back(edge += Uniform(1, 3000));
      paragraph.format.tableRow = tableRow;
    }
    return paragraph;
  }

  std::mt19937 random_;
};

TEST(RtfWriterTest, RandomDocumentsRoundTripExactly) {
  for (uint32_t seed = 1; seed <= 500; ++seed) {
    const RichTextDocument document = DocumentGenerator(seed).Generate();
    const std::string rtf = WriteRtf(document);
    const RichTextDocument read = ReadRtf(rtf);
    ASSERT_EQ(read, document) << "seed " << seed << "\n" << rtf;
    // As read already equals document, this fails only if the output depends on something that the
    // comparison ignores.
    ASSERT_EQ(WriteRtf(read), rtf) << "seed " << seed;
  }
}

}  // namespace
}  // namespace platform::richtext
