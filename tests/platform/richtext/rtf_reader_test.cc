// Reading hand-written RTF in the rich edit control's style and in the forms other writers use.
#include "platform/richtext/rtf_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::richtext {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
// testing::Test has a member named Run.
using TextRun = platform::richtext::Run;

// Reduces a document to one string per paragraph, so text cases can ignore formatting. Text() is
// not the raw runs joined: cell ends come out as tabs and optional hyphens are left out.
std::vector<std::string> ParagraphTexts(const RichTextDocument& document) {
  std::vector<std::string> texts;
  for (const Paragraph& paragraph : document.paragraphs) texts.push_back(paragraph.Text());
  return texts;
}

// Three paragraphs that the next two tests share: character formats, colours, then paragraph
// formats with scripts. One space after a control word belongs to the word, so "\b0 , " yields the
// text ", ". The line ends between the pieces are source layout and add nothing to the text.
const char kRichEditDocument[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
    "{\\f1\\fmodern\\fprq1\\fcharset0 Courier New;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}\r\n"
    "{\\*\\generator Msftedit 5.41.15.1507;}\\viewkind4\\uc1\\pard\\f0\\fs20 Plain \\b bold\\b0 , "
    "\\i italic\\i0 , \\ul under\\ulnone , \\strike gone\\strike0\\par\r\n"
    "\\pard\\qc\\cf1\\highlight2 red on navy\\cf0\\highlight0\\par\r\n"
    "\\pard\\li720\\ri360\\fi-360\\sb120\\sa240\\sl360\\slmult1\\tx1440\\tx2880\\f1\\fs24 "
    "x\\super 2\\nosupersub  H\\sub 2\\nosupersub O\\par\r\n"
    "}\r\n";

TEST(RtfReaderTest, ReadsTablesAndCharacterFormats) {
  const RichTextDocument document = ReadRtf(kRichEditDocument);
  // The last two Font fields come from \fcharset and \fprq. Arial has no \fprq and so gets 0,
  // while Courier New has \fprq1.
  EXPECT_THAT(document.fonts, ElementsAre(Font{"Arial", FontFamily::Swiss, 0, 0},
                                          Font{"Courier New", FontFamily::Modern, 0, 1}));
  // The empty entry before the first semicolon is the automatic colour and is not stored, so the
  // table holds two colours rather than three.
  EXPECT_THAT(document.colors, ElementsAre(Color{255, 0, 0}, Color{0, 0, 128}));
  ASSERT_EQ(document.paragraphs.size(), 3u);

  const std::vector<TextRun>& runs = document.paragraphs[0].runs;
  EXPECT_EQ(document.paragraphs[0].Text(), "Plain bold, italic, under, gone");
  // Each format switch starts a new run and the plain text between them forms runs of its own:
  // four plain and four formatted pieces. The \par directly after \strike0 adds no empty run.
  ASSERT_EQ(runs.size(), 8u);
  CharFormat plain;
  plain.sizeHalfPoints = 20;
  CharFormat bold = plain, italic = plain, underline = plain, strike = plain;
  bold.bold = true;
  italic.italic = true;
  underline.underline = true;
  strike.strikeOut = true;
  EXPECT_THAT(runs, ElementsAre(TextRun{"Plain ", plain}, TextRun{"bold", bold},
                                TextRun{", ", plain}, TextRun{"italic", italic},
                                TextRun{", ", plain}, TextRun{"under", underline},
                                TextRun{", ", plain}, TextRun{"gone", strike}));

  const Paragraph& coloured = document.paragraphs[1];
  EXPECT_EQ(coloured.format.alignment, Alignment::Centre);
  ASSERT_EQ(coloured.runs.size(), 1u);
  // Colour fields count from one, with 0 for automatic. \highlight2 is therefore 2 and ColorAt(2)
  // returns the second stored colour, navy, whereas ColorAt(0) has no colour to give.
  EXPECT_EQ(coloured.runs[0].format.textColor, 1);
  EXPECT_EQ(coloured.runs[0].format.backColor, 2);
  EXPECT_EQ(document.ColorAt(2), (Color{0, 0, 128}));
  EXPECT_EQ(document.ColorAt(0), std::nullopt);
}

TEST(RtfReaderTest, ReadsParagraphFormatsAndScripts) {
  const Paragraph paragraph = ReadRtf(kRichEditDocument).paragraphs[2];
  ParagraphFormat expected;
  expected.leftIndent = 720;
  expected.rightIndent = 360;
  // Negative because the first line hangs: it starts 360 twips to the left of the 720 set by \li.
  expected.firstIndent = -360;
  expected.spaceBefore = 120;
  expected.spaceAfter = 240;
  expected.lineSpacing = 360;
  expected.lineSpacingMultiple = true;
  expected.tabStops = {1440, 2880};
  EXPECT_EQ(paragraph.format, expected);
  // Two spaces follow \nosupersub. The first ends the control word and the second is text, which
  // gives the gap in "x2 H2O".
  EXPECT_EQ(paragraph.Text(), "x2 H2O");
  // The runs are "x", "2", " H", "2" and "O"; going back to normal position starts a new run just
  // as raising or lowering does.
  ASSERT_EQ(paragraph.runs.size(), 5u);
  EXPECT_EQ(paragraph.runs[0].format.font, 1);
  EXPECT_EQ(paragraph.runs[0].format.sizeHalfPoints, 24);
  EXPECT_EQ(paragraph.runs[1].format.vertical, VerticalPosition::Superscript);
  EXPECT_EQ(paragraph.runs[3].format.vertical, VerticalPosition::Subscript);
  EXPECT_EQ(paragraph.runs[4].format.vertical, VerticalPosition::Normal);
}

// One row of the text table: the input bytes and the paragraph texts expected from them. The name
// also becomes part of the test name, so it must be unique in the table and made of letters and
// digits.
struct TextCase {
  const char* name;
  std::string rtf;
  std::vector<std::string> paragraphs;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of dumping the struct.
void PrintTo(const TextCase& textCase, std::ostream* out) { *out << textCase.name; }

class RtfTextTest : public ::testing::TestWithParam<TextCase> {};

// Goes through ReadRichText rather than ReadRtf, because the table also holds plain text cases and
// the choice between the two forms is part of what is checked.
TEST_P(RtfTextTest, GivesParagraphTexts) {
  EXPECT_THAT(ParagraphTexts(ReadRichText(GetParam().rtf)),
              ElementsAreArray(GetParam().paragraphs));
}

// Wraps the inner text in the given number of balanced groups, so that the text following them is
// back at the outer level.
std::string Nested(int depth, const std::string& inner) {
  return std::string(static_cast<std::size_t>(depth), '{') + inner +
         std::string(static_cast<std::size_t>(depth), '}');
}

const TextCase kTextCases[] = {
    // The optional hyphen stays in the runs but is not part of the text.
    {"ControlSymbols", "{\\rtf1 a\\\\b\\{c\\}d\\~e\\-f\\_g}", {"a\\b{c}d\u00A0ef\u2011g"}},
    {"HexInDocumentCodePage", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80}", {"caf\u00e9 \u20ac"}},
    {"HexInCyrillicCodePage",
     "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}",
     {"\u041f\u0440\u0438"}},
    {"HexInFontCharset",
     "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset204 "
     "Arial CYR;}}\\f1 \\'cf\\f0 \\'cf}",
     {"\u041f\u00cf"}},
    {"DoubleByteCodePage", "{\\rtf1\\ansi\\ansicpg932 \\'93\\'fa\\'96\\'7b}", {"\u65e5\u672c"}},
    {"UnicodeWithFallback", "{\\rtf1\\uc1 \\u8364?\\u-3999?x}", {"\u20ac\uf061x"}},
    {"UnicodeSkipsTwo", "{\\rtf1\\uc2 \\u20013\\'d6\\'d0x}", {"\u4e2dx"}},
    {"UnicodeSkipsNone", "{\\rtf1\\uc0 \\u20013 x}", {"\u4e2dx"}},
    {"GroupEndStopsSkip", "{\\rtf1\\uc1 {\\u20013}x}", {"\u4e2dx"}},
    {"SurrogatePair", "{\\rtf1 \\u-10179?\\u-8704?}", {"\U0001F600"}},
    {"LoneSurrogate", "{\\rtf1 \\u-10179?x}", {"\uFFFDx"}},
    {"TabsAndLineBreaks", "{\\rtf1 a\\tab b\\line c\td}", {"a\tb\vc\td"}},
    {"LineEndsInSourceIgnored", "{\\rtf1 a\r\nb\rc\nd}", {"abcd"}},
    {"EscapedLineEndIsParagraph", "{\\rtf1 a\\\r\nb}", {"a", "b"}},
    {"LastParagraphMarkOptional", "{\\rtf1 a\\par b\\par}", {"a", "b"}},
    {"EmptyParagraphs", "{\\rtf1 a\\par\\par b}", {"a", "", "b"}},
    {"EmptyDocument", "{\\rtf1 }", {}},
    {"PageAndSectionBreaks", "{\\rtf1 a\\page b\\sect c}", {"a", "b", "c"}},
    {"SpecialCharacters",
     "{\\rtf1 \\lquote a\\rquote  \\ldblquote b\\rdblquote  \\emdash\\endash\\bullet}",
     {"\u2018a\u2019 \u201cb\u201d \u2014\u2013\u2022"}},
    {"SkippedDestinations",
     "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}{\\header H}{\\footer F}"
     "{\\*\\unknown zz}{\\*\\generator G;}Body}",
     {"Body"}},
    {"FieldResultKept",
     "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}} end}",
     {"link end"}},
    {"PictureIsOneCharacter", "{\\rtf1 a{\\pict\\wmetafile8 0102ff}b}", {"a\uFFFCb"}},
    {"BinaryPictureData", "{\\rtf1 a{\\pict\\bin4 }{}\\}b}", {"a\uFFFCb"}},
    {"PictureOutsideTextDropped", "{\\rtf1 a{\\nonshppict{\\pict 01}}{\\*\\x{\\pict 01}}b}", {"ab"}},
    {"NestedTableTextKept",
     "{\\rtf1\\trowd\\cellx1000\\cellx2000\\pard\\intbl A\\cell\\pard\\intbl\\itap2 x\\nestcell y"
     "\\nestcell{\\*\\nesttableprops\\trowd\\cellx10\\nestrow}{\\nonesttables x y\\par}"
     "\\pard\\intbl\\itap2 z\\nestcell{\\*\\nesttableprops\\trowd\\cellx10\\nestrow}"
     "\\pard\\intbl B\\cell\\row\\pard after\\par}",
     {"A\tx\ty\vz\vB", "after"}},
    {"ParagraphsInCellAreLines",
     "{\\rtf1\\trowd\\cellx1000\\cellx2000\\pard\\intbl one\\par two\\cell three\\cell\\row}",
     {"one\vtwo\tthree"}},
    // Characters the model uses for cell ends and pictures are not taken from the text.
    {"ReservedCharacters", "{\\rtf1 a\\'07b\\u-4?c}", {"a\uFFFDb\uFFFDc"}},
    {"PlainReservedCharacters", "a\x07" "b\xEF", {"a\uFFFDb\u00EF"}},
    {"CellsWithoutRow", "{\\rtf1 a\\cell b\\par c\\par}", {"a\tb", "c"}},
    {"UnknownWordsIgnored", "{\\rtf1 a\\foo12 b\\zzz c}", {"abc"}},
    {"TableCells",
     "{\\rtf1\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl A\\cell B\\cell\\cell\\row"
     "\\trowd\\cellx1000\\pard\\intbl C\\cell\\row\\pard after\\par}",
     {"A\tB\t", "C", "after"}},
    {"WordTableRowProperties",
     "{\\rtf1\\pard\\intbl{A\\cell}{B\\cell}{\\trowd\\cellx1\\cellx2\\row}\\pard x\\par}",
     {"A\tB", "x"}},
    // Damaged input: the text that can be recovered, never a failure.
    {"Unclosed", "{\\rtf1 abc", {"abc"}},
    {"TextAfterDocumentIgnored", "{\\rtf1 abc}}}} def", {"abc"}},
    {"TruncatedBackslash", "{\\rtf1 a\\", {"a"}},
    {"TruncatedWord", "{\\rtf1 a\\b", {"a"}},
    {"TruncatedHex", "{\\rtf1 a\\'4", {"a"}},
    {"BadHex", "{\\rtf1 a\\'zz b}", {"azz b"}},
    {"HugeParameters",
     "{\\rtf1 \\fs99999999999999999999 a\\li-99999999999999 b\\u99999999999?c\\uc99999999999 d}",
     {"ab\uFFFDcd"}},
    {"HugeBinaryLength", "{\\rtf1 x\\bin999999999 abc}", {"x"}},
    {"LongControlWord", "{\\rtf1 \\" + std::string(1000, 'a') + "1 b}", {"b"}},
    {"NestingWithinLimit", "{\\rtf1 " + Nested(400, "x") + "y}", {"xy"}},
    {"NestingBeyondLimitSkipped", "{\\rtf1 " + Nested(100000, "x") + "y}", {"y"}},
    {"StrayClosingBraces", "{\\rtf1 {{{{}}}}}}}}}}}", {}},
    // Anything that does not start as RTF is plain windows-1252 text.
    {"PlainLineEnds", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
    {"PlainFinalLineEnd", "a\n", {"a"}},
    {"PlainEmptyLines", "x\r\r\ny\n\n", {"x", "", "y", ""}},
    {"PlainCodePage", "caf\xe9 \x80", {"caf\u00e9 \u20ac"}},
    {"PlainLooksLikeRtf", " {\\rtf1 \\b x}", {" {\\rtf1 \\b x}"}},
    {"PlainEmpty", "", {}},
};

// The generator names tests after the cases rather than by index, so adding a row in the middle
// does not rename the others.
INSTANTIATE_TEST_SUITE_P(Cases, RtfTextTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RtfReaderTest, PlainResetsCharacterFormat) {
  const RichTextDocument document =
      ReadRtf("{\\rtf1\\deff0{\\fonttbl{\\f0 A;}{\\f1 B;}}\\f1\\b\\i\\fs30\\cf1 x\\plain y}");
  ASSERT_EQ(document.paragraphs.size(), 1u);
  const std::vector<TextRun>& runs = document.paragraphs[0].runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].format.font, 1);
  // Comparing with a default CharFormat covers all fields at once. The font matches too, because
  // \deff0 names the first table entry, index 0.
  EXPECT_EQ(runs[1].format, CharFormat{});
}

// Closing a group brings back the formatting from before it opened, for characters and paragraphs
// alike. \b therefore ends with the brace, and \qc is gone again before \par is reached.
TEST(RtfReaderTest, GroupsRestoreFormatting) {
  const RichTextDocument document = ReadRtf("{\\rtf1 {\\b\\qc a}b\\par}");
  const std::vector<TextRun>& runs = document.paragraphs.at(0).runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[0].format.bold);
  EXPECT_FALSE(runs[1].format.bold);
  // Paragraph formatting in force at \par counts; the group had closed by then.
  EXPECT_EQ(document.paragraphs[0].format.alignment, Alignment::Left);
}

// Font numbers in the file are labels, not positions. Here \f5 is listed first and becomes index
// 0, and \f2 becomes index 1, so \deff2 makes 1 the font of the text before any \f.
TEST(RtfReaderTest, MapsFontNumbersAndDefaultFont) {
  const RichTextDocument document =
      ReadRtf("{\\rtf1\\deff2{\\fonttbl{\\f5\\froman Five;}{\\f2\\fswiss Two;}}a\\f5 b\\f9 c}");
  ASSERT_EQ(document.fonts.size(), 2u);
  EXPECT_EQ(document.fonts[1].name, "Two");
  EXPECT_EQ(document.fonts[0].charset, 1);  // none given: the document's code page
  const std::vector<TextRun>& runs = document.paragraphs.at(0).runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].format.font, 1);
  EXPECT_EQ(runs[1].format.font, 0);
  EXPECT_EQ(runs[2].format.font, 1);  // unknown numbers fall back to the default font
}

// Entries may follow one another without braces, so the semicolon alone ends a name. The \panose
// group inside the second entry is skipped without breaking the name, and \'3b, an escaped
// semicolon, is part of the name instead of its end. With no \fcharset, the charset is 1.
TEST(RtfReaderTest, FontTableWithoutEntryGroups) {
  const RichTextDocument document = ReadRtf(
      "{\\rtf1{\\fonttbl\\f0\\fswiss Arial;\\f1\\froman{\\*\\panose 0202}Times\\'3b New}x}");
  EXPECT_THAT(document.fonts, ElementsAre(Font{"Arial", FontFamily::Swiss, 1, 0},
                                          Font{"Times; New", FontFamily::Roman, 1, 0}));
}

TEST(RtfReaderTest, UnicodeInFontNames) {
  const RichTextDocument document =
      ReadRtf("{\\rtf1{\\fonttbl{\\f0 A\\u-10179?\\u-8704?B\\u99999?C\\u-10179?;}}x}");
  ASSERT_EQ(document.fonts.size(), 1u);
  // Names follow the same Unicode rules as body text: the surrogate pair joins into one character,
  // while the out-of-range 99999 and the lone high surrogate each become U+FFFD. The question
  // marks are fallbacks and are skipped.
  EXPECT_EQ(document.fonts[0].name, "A\U0001F600B\uFFFDC\uFFFD");
}

// With no empty first entry, index 0 of the file is a real colour. File index n then maps to n + 1
// in the model, which keeps 0 for automatic: \cf0 gives 1 and \cf1 gives 2.
TEST(RtfReaderTest, ColourTableWithoutAutomaticEntry) {
  const RichTextDocument document = ReadRtf(
      "{\\rtf1{\\colortbl\\red0\\green0\\blue0;\\red255\\green0\\blue0;}"
      "\\cf1 r\\cf0 k\\cf7 z\\cb1 b\\highlight0 n}");
  EXPECT_THAT(document.colors, ElementsAre(Color{0, 0, 0}, Color{255, 0, 0}));
  const std::vector<TextRun>& runs = document.paragraphs.at(0).runs;
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].format.textColor, 2);
  EXPECT_EQ(runs[1].format.textColor, 1);
  // \cf7 points past the table and falls back to automatic.
  EXPECT_EQ(runs[2].format.textColor, 0);
  EXPECT_EQ(runs[3].format.backColor, 2);
  // Unlike \cf0 above, \highlight0 means no highlight even though the table's entry 0 is a real
  // colour.
  EXPECT_EQ(runs[4].format.backColor, 0);
}

TEST(RtfReaderTest, CharacterWordsWithParameters) {
  const RichTextDocument document =
      ReadRtf("{\\rtf1\\fs30 a\\fs b\\fs100000 c\\ul d\\ul0 e\\uldb f\\b1 g\\b0 h}");
  const std::vector<TextRun>& runs = document.paragraphs.at(0).runs;
  ASSERT_EQ(runs.size(), 8u);
  EXPECT_EQ(runs[0].format.sizeHalfPoints, 30);
  // \fs without a number returns to the default size; it neither keeps the 30 in force nor sets
  // zero.
  EXPECT_EQ(runs[1].format.sizeHalfPoints, kDefaultSizeHalfPoints);
  // Sizes are capped at 3276 half points, which is 1638 pt, so the 100000 in the input does not
  // get through.
  EXPECT_EQ(runs[2].format.sizeHalfPoints, 3276);
  EXPECT_TRUE(runs[3].format.underline);
  EXPECT_FALSE(runs[4].format.underline);
  EXPECT_TRUE(runs[5].format.underline);
  EXPECT_TRUE(runs[6].format.bold);
  EXPECT_FALSE(runs[7].format.bold);
}

TEST(RtfReaderTest, RaisedAndLoweredTextAsScripts) {
  const RichTextDocument document = ReadRtf("{\\rtf1 a\\up6 b\\up0 c\\dn4 d\\dn0 e}");
  std::vector<VerticalPosition> positions;
  for (const TextRun& run : document.paragraphs.at(0).runs)
    positions.push_back(run.format.vertical);
  EXPECT_THAT(positions, ElementsAre(VerticalPosition::Normal, VerticalPosition::Superscript,
                                     VerticalPosition::Normal, VerticalPosition::Subscript,
                                     VerticalPosition::Normal));
}

// Gives the list kind of each paragraph in document order, so it lines up with ParagraphTexts when
// a test checks both.
std::vector<ListKind> ListKinds(const RichTextDocument& document) {
  std::vector<ListKind> kinds;
  for (const Paragraph& paragraph : document.paragraphs) kinds.push_back(paragraph.format.list);
  return kinds;
}

// The \pntext groups hold the label for readers that know no lists, so they stay out of the text.
// \pn is given once for "one", and "two" is still a bullet with the same indents because paragraph
// formatting carries over \par until \pard resets it.
TEST(RtfReaderTest, OldStyleBulletsAndNumbers) {
  const RichTextDocument document = ReadRtf(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
      "\\viewkind4\\uc1\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}"
      "\\fi-720\\li720\\f0\\fs20 one\\par\r\n{\\pntext\\f1\\'B7\\tab}two\\par\r\n"
      "\\pard{\\pntext\\f0 1.\\tab}{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart1\\pndec{\\pntxta.}}"
      "\\fi-720\\li720 first\\par\r\n{\\pntext\\f0 2.\\tab}second\\par\r\n\\pard plain\\par}");
  EXPECT_THAT(ParagraphTexts(document), ElementsAre("one", "two", "first", "second", "plain"));
  EXPECT_THAT(ListKinds(document),
              ElementsAre(ListKind::Bullet, ListKind::Bullet, ListKind::Numbered,
                          ListKind::Numbered, ListKind::None));
  EXPECT_EQ(document.paragraphs[1].format.leftIndent, 720);
  EXPECT_EQ(document.paragraphs[1].format.firstIndent, -720);
}

// The kind is found in steps: \ls picks an override, its \listid picks the list, and \ilvl picks
// the level. \ls2 leads to list 200, whose level 0 has \levelnfc0 and is numbered, while \ilvl1
// reaches its second level with \levelnfc23, a bullet. \ls9 matches no override and falls back to
// a bullet, so the paragraph remains a list item.
TEST(RtfReaderTest, ListTableBulletsAndNumbers) {
  const RichTextDocument document = ReadRtf(
      "{\\rtf1{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext\\'01\\u-3913 ?;}"
      "{\\levelnumbers;}}\\listid100}{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}"
      "{\\levelnumbers\\'01;}}{\\listlevel\\levelnfc23}\\listid200}}\r\n"
      "{\\*\\listoverridetable{\\listoverride\\listid100\\listoverridecount0\\ls1}"
      "{\\listoverride\\listid200\\listoverridecount0\\ls2}}\r\n"
      "\\pard{\\listtext\\'b7\\tab}\\ls1 dot\\par\\pard{\\listtext 1.\\tab}\\ls2 num\\par"
      "\\pard\\ls2\\ilvl1 sub\\par\\pard\\ls9 unknown\\par\\pard none\\par}");
  EXPECT_THAT(ParagraphTexts(document), ElementsAre("dot", "num", "sub", "unknown", "none"));
  EXPECT_THAT(ListKinds(document), ElementsAre(ListKind::Bullet, ListKind::Numbered,
                                               ListKind::Bullet, ListKind::Bullet, ListKind::None));
}

// \slmult1 says how to read the \sl amount. With \sl0 there is no amount to interpret, so the flag
// is left unset.
TEST(RtfReaderTest, LineSpacingMultipleNeedsSpacing) {
  const RichTextDocument document = ReadRtf("{\\rtf1\\sl0\\slmult1 a\\par}");
  EXPECT_FALSE(document.paragraphs.at(0).format.lineSpacingMultiple);
}

TEST(RtfReaderTest, TabStopsAreBounded) {
  std::string rtf = "{\\rtf1 ";
  // No separators are needed: the backslash of the next \tx ends the number before it.
  for (int i = 0; i < 100; ++i) rtf += "\\tx" + std::to_string(i * 10);
  const RichTextDocument document = ReadRtf(rtf + " a\\par}");
  // Of the 100 distinct stops, just kMaxTabStops are kept, so a file cannot make the list grow
  // without limit.
  EXPECT_EQ(document.paragraphs.at(0).format.tabStops.size(), kMaxTabStops);
}

TEST(RtfReaderTest, TableRowsKeepCellsWidthsAndBorders) {
  const RichTextDocument document = ReadRtf(
      "{\\rtf1\\trowd\\trgaph108\\trleft-108\\clbrdrt\\brdrs\\cellx1500\\cellx3000\\pard\\intbl"
      " Name\\cell Type\\cell\\row\\trowd\\trgaph50\\cellx900\\cellx1800\\cellx2700\\pard\\intbl"
      " a\\tab b\\cell\\cell c\\cell\\row\\pard after\\par}");
  ASSERT_EQ(document.paragraphs.size(), 3u);
  // TableRow holds the left edge, the gap, the right edges of the cells and whether there are
  // borders. One \clbrdrt on a single cell is enough to set the border flag for the row.
  EXPECT_EQ(document.paragraphs[0].format.tableRow, (TableRow{-108, 108, {1500, 3000}, true}));
  // The second \trowd starts from defaults: the left edge is back to 0 and the border is gone,
  // although neither is mentioned again.
  EXPECT_EQ(document.paragraphs[1].format.tableRow, (TableRow{0, 50, {900, 1800, 2700}, false}));
  EXPECT_FALSE(document.paragraphs[2].format.tableRow);
  // A tab inside a cell is not a cell end; the plain text shows both as tabs.
  EXPECT_EQ(document.paragraphs[1].runs.at(0).text, "a\tb\a\ac");
  EXPECT_EQ(PlainText(document), "Name\tType\na\tb\t\tc\nafter\n");
}

// A \pict group, or a pair of them, with the picture the reader should keep.
struct PictureCase {
  const char* name;
  std::string rtf;
  Picture picture;
};

void PrintTo(const PictureCase& pictureCase, std::ostream* out) { *out << pictureCase.name; }

class RtfPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(RtfPictureTest, KeepsPicture) {
  // Placing the picture between "a" and "b" in bold text shows that it makes a run of its own,
  // takes the character format around it and leaves its neighbours without a picture.
  const RichTextDocument document = ReadRtf("{\\rtf1\\b a" + GetParam().rtf + "b\\par}");
  ASSERT_EQ(document.pictures.size(), 1u);
  EXPECT_EQ(document.pictures[0], GetParam().picture);
  ASSERT_EQ(document.paragraphs.size(), 1u);
  const std::vector<TextRun>& runs = document.paragraphs[0].runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].text, "\uFFFC");
  // Picture indices count from one, so 0 can mean that a run has no picture, as checked for the
  // first run below.
  EXPECT_EQ(runs[1].format.picture, 1);
  EXPECT_TRUE(runs[1].format.bold);
  EXPECT_EQ(runs[0].format.picture, 0);
}

// After the kind, the numbers are the metafile type, the size, the goal size, the two scales, the
// three \wbm values and last the data. A scale not given is 100, so \picscalex50 alone gives 50,
// 100. White space between hex digits is skipped: "89 50", a line end and "4e47" give the bytes 89
// 50 4e 47. In OddHexDigitDropped, 0a0b0 gives 0a and 0b, and the last digit has no partner.
const PictureCase kPictureCases[] = {
    {"PngWithSizes",
     "{\\pict\\pngblip\\picw12\\pich8\\picwgoal180\\pichgoal120\\picscalex50 89 50\r\n4e47}",
     {PictureKind::Png, 0, 12, 8, 180, 120, 50, 100, 0, 0, 0, "\x89PNG"}},
    {"JpegWithIdentifier", "{\\pict{\\*\\blipuid 00ff}\\jpegblip ffd8}",
     {PictureKind::Jpeg, 0, 0, 0, 0, 0, 100, 100, 0, 0, 0, "\xff\xd8"}},
    {"MetafileKindParameter", "{\\pict\\wmetafile8\\picw100\\pich50 0102}",
     {PictureKind::WindowsMetafile, 8, 100, 50, 0, 0, 100, 100, 0, 0, 0, "\x01\x02"}},
    {"OldBitmap", "{\\pict\\wbitmap0\\wbmbitspixel1\\wbmplanes1\\wbmwidthbytes2 f0}",
     {PictureKind::WindowsBitmap, 0, 0, 0, 0, 0, 100, 100, 1, 1, 2, "\xf0"}},
    {"BinaryData", "{\\pict\\emfblip\\bin3 {}\\}",
     {PictureKind::Emf, 0, 0, 0, 0, 0, 100, 100, 0, 0, 0, "{}\\"}},
    {"OddHexDigitDropped", "{\\pict\\dibitmap0 0a0b0}",
     {PictureKind::DeviceIndependentBitmap, 0, 0, 0, 0, 0, 100, 100, 0, 0, 0, "\x0a\x0b"}},
    {"NoKind", "{\\pict 41}", {PictureKind::Unknown, 0, 0, 0, 0, 0, 100, 100, 0, 0, 0, "A"}},
    // Newer readers show the \\shppict picture; \\nonshppict is the copy for older ones.
    {"ShapePictureAndFallback", "{\\*\\shppict{\\pict\\pngblip 01}}{\\nonshppict{\\pict\\wmetafile8 02}}",
     {PictureKind::Png, 0, 0, 0, 0, 0, 100, 100, 0, 0, 0, "\x01"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RtfPictureTest, ::testing::ValuesIn(kPictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The instruction is RTF source, not plain field text, and is placed inside a group of its own.
// The link is the expected target, empty where the field is no hyperlink.
struct FieldCase {
  const char* name;
  std::string instruction;
  std::string link;
};

void PrintTo(const FieldCase& fieldCase, std::ostream* out) { *out << fieldCase.name; }

class RtfFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(RtfFieldTest, LinksTheFieldResult) {
  // Because the instruction sits between braces, a case may contain "}{" to close that group and
  // open another. That is how InstructionInPieces splits the word HYPERLINK.
  const RichTextDocument document =
      ReadRtf("{\\rtf1 see {\\field{\\*\\fldinst{" + GetParam().instruction +
              "}}{\\fldrslt{\\ul here}}} now\\par}");
  ASSERT_EQ(document.paragraphs.size(), 1u);
  EXPECT_EQ(document.paragraphs[0].Text(), "see here now");
  const std::vector<TextRun>& runs = document.paragraphs[0].runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].text, "here");
  EXPECT_EQ(runs[1].format.link, GetParam().link);
  EXPECT_TRUE(runs[1].format.underline);
  // The link belongs to the field's result alone and must not reach the text before or after it.
  EXPECT_EQ(runs[0].format.link, "");
  EXPECT_EQ(runs[2].format.link, "");
}

// Backslashes pass through three layers: the C++ literal, RTF and the field's own quoting. In
// DoubledBackslashes, eight in the literal are four in the RTF, two in the instruction and one in
// the link. A switch such as \l therefore takes four in the literal. Its place is joined to the
// target with #, or stands alone after # when there is no target.
const FieldCase kFieldCases[] = {
    {"Quoted", "HYPERLINK \"http://www.tarvalo.org/a b\"", "http://www.tarvalo.org/a b"},
    {"Bare", " HYPERLINK mailto:kb@tarvalo.org ", "mailto:kb@tarvalo.org"},
    {"PlaceInDocument", "HYPERLINK \\\\l \"Sift\"", "#Sift"},
    {"PlaceInTarget", "HYPERLINK \"page.htm\" \\\\l \"top\"", "page.htm#top"},
    {"DoubledBackslashes", "HYPERLINK \"C:\\\\\\\\kb\\\\\\\\a.rtf\"", "C:\\kb\\a.rtf"},
    {"TipSwitchIgnored", "HYPERLINK \\\\o \"tip\" \"http://x.org\"", "http://x.org"},
    {"InstructionInPieces", "HYPER}{LINK \"http://x.org\"", "http://x.org"},
    {"UnicodeInTarget", "HYPERLINK \"http://x.org/\\u233?\"", "http://x.org/\u00e9"},
    {"SymbolsInTarget", "HYPERLINK \"a\\~b\\tab c\"", "a\u00a0b\tc"},
    {"OtherField", "PAGE \\\\* MERGEFORMAT", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, RtfFieldTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Labels in the file are compared with those the numbering would produce. The list starts at 3 in
// lower roman, so "iii." is expected and dropped, but the next item would be "iv." and the file
// says "(iv)", which is kept.
TEST(RtfReaderTest, NumberedListsKeepNumberingAndOwnLabels) {
  const RichTextDocument document = ReadRtf(
      "{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc2\\levelstartat3}\\listid5}}"
      "{\\*\\listoverridetable{\\listoverride\\listid5\\ls1}}"
      "\\pard{\\listtext iii.\\tab}\\ls1 roman\\par{\\listtext (iv)\\tab}next\\par"
      "\\pard{\\pntext b.\\tab}{\\*\\pn\\pnlvlbody\\pnlcltr\\pnstart2{\\pntxta.}}letter\\par"
      "\\pard{\\listtext 7)\\tab}inferred\\par\\pard{\\listtext -\\tab}dash\\par}");
  ASSERT_EQ(document.paragraphs.size(), 5u);
  const ParagraphFormat& roman = document.paragraphs[0].format;
  EXPECT_EQ(roman.list, ListKind::Numbered);
  EXPECT_EQ(roman.numbering, ListNumbering::LowerRoman);
  EXPECT_EQ(roman.listStart, 3);
  // A label the list gives again is not kept; one of the file's own is.
  EXPECT_EQ(roman.listLabel, "");
  EXPECT_EQ(document.paragraphs[1].format.listLabel, "(iv)");
  const ParagraphFormat& letter = document.paragraphs[2].format;
  EXPECT_EQ(letter.numbering, ListNumbering::LowerLetter);
  EXPECT_EQ(letter.listStart, 2);
  EXPECT_EQ(letter.listLabel, "");
  // A label without list formatting makes the paragraph a list item.
  EXPECT_EQ(document.paragraphs[3].format.list, ListKind::Numbered);
  EXPECT_EQ(document.paragraphs[3].format.listLabel, "7)");
  // A dash is no number, so the kind inferred from this label is a bullet.
  EXPECT_EQ(document.paragraphs[4].format.list, ListKind::Bullet);
  EXPECT_THAT(ParagraphTexts(document), ElementsAre("roman", "next", "letter", "inferred", "dash"));
}

TEST(RtfReaderTest, ListLabelsCountPerLevel) {
  RichTextDocument document;
  // Builds an item without text, since the labels depend on the kind, level, numbering and order
  // of the paragraphs.
  const auto item = [](ListKind kind, int level, ListNumbering numbering = ListNumbering::Decimal) {
    Paragraph paragraph;
    paragraph.format.list = kind;
    paragraph.format.listLevel = level;
    paragraph.format.numbering = numbering;
    return paragraph;
  };
  document.paragraphs = {item(ListKind::Numbered, 0), item(ListKind::Numbered, 1, ListNumbering::LowerLetter),
                         item(ListKind::Numbered, 1, ListNumbering::LowerLetter),
                         item(ListKind::Numbered, 0), item(ListKind::Numbered, 1, ListNumbering::UpperRoman),
                         item(ListKind::Bullet, 0), item(ListKind::None, 0), item(ListKind::Numbered, 0)};
  // Each level has its own count, and a deeper one starts again after an item above it: "a.",
  // "b.", then "2." and "I.". Once the bullet and the plain paragraph have come between, the last
  // item is back at "1." instead of going on to "3.".
  EXPECT_THAT(ListLabels(document),
              ElementsAre("1.", "a.", "b.", "2.", "I.", "\u2022", "", "1."));
  EXPECT_EQ(ListNumberText(ListNumbering::UpperRoman, 1994), "MCMXCIV");
  // Letters run on like spreadsheet columns: 26 is "z", 27 is "aa" and 28 is "ab".
  EXPECT_EQ(ListNumberText(ListNumbering::LowerLetter, 28), "ab");
  // Roman numerals have no zero, so the number is written in digits.
  EXPECT_EQ(ListNumberText(ListNumbering::LowerRoman, 0), "0");
}

// The run keeps the hyphen as U+00AD so it is not lost from the document, while PlainText leaves
// it out, so the address comes out whole. PlainText also ends the paragraph with a line end.
TEST(RtfReaderTest, OptionalHyphenIsKeptButNotText) {
  const RichTextDocument document = ReadRtf("{\\rtf1 www.exam\\-ple.org is here\\par}");
  EXPECT_EQ(document.paragraphs.at(0).runs.at(0).text, "www.exam\u00ADple.org is here");
  EXPECT_EQ(PlainText(document), "www.example.org is here\n");
}

TEST(RtfReaderTest, DetectsRtf) {
  EXPECT_TRUE(IsRtf("{\\rtf1}"));
  // A prefix cut short of "\rtf" does not count as RTF, so such input is read as plain text.
  EXPECT_FALSE(IsRtf("{\\rt"));
  EXPECT_FALSE(IsRtf("hello"));
}

}  // namespace
}  // namespace platform::richtext
