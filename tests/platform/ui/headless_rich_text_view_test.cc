// The headless rich-text view: loading, formatting of selection and default, paragraphs,
// editing with clipboard and undo, read-only, links.
#include "platform/ui/headless_rich_text_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/richtext/rtf_reader.h"
#include "platform/ui/headless_clipboard.h"
#include "platform/ui/headless_shell.h"
#include "platform/ui/text_file_error.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Three paragraphs whose positions the tests count on: "A bold word." fills 0 to 11 and its end is
// 12, so the code line starts at 13 and the last line at 24. The first of the two spaces after \b0
// only ends the control word; the second is text.
const std::string kTutorial =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
    "{\\f1\\fmodern\\fcharset0 Courier New;}}\\viewkind4\\uc1\\pard\\f0\\fs20 A \\b bold\\b0  "
    "word.\\par\n\\f1 int x = 0;\\par\n\\f0 See www.tarvalo/12 and http://example.org too.\\par\n}";

class HeadlessRichTextViewTest : public ::testing::Test {
 protected:
  // The view takes both fakes in its constructor and members are built in declaration order, so
  // clipboard_ and shell_ must stay above view_.
  HeadlessClipboard clipboard_;
  HeadlessShell shell_;
  HeadlessRichTextView view_{clipboard_, shell_};
};

TEST_F(HeadlessRichTextViewTest, LoadsRtfFormattedAndOtherBytesAsPlainText) {
  int changes = 0;
  view_.OnChange = [&] { ++changes; };
  // A load raises OnChange once, yet leaves the text unmodified with the caret at the start.
  view_.LoadFromBytes(kTutorial);
  EXPECT_EQ(view_.Text(),
            "A bold word.\nint x = 0;\nSee www.tarvalo/12 and http://example.org too.\n");
  EXPECT_FALSE(view_.Modified());
  EXPECT_EQ(view_.SelStart(), 0u);
  EXPECT_EQ(changes, 1);

  // Characters 2 to 5 are "bold". RTF gives font sizes in half-points, so \fs20 reads back as size
  // 10.
  view_.SetSelection(2, 4);
  EXPECT_EQ(view_.Font(FormatTarget::Selection), (TextFont{"Arial", 10, fsBold, kBlack}));
  view_.SetSelection(13, 3);
  EXPECT_EQ(view_.Font(FormatTarget::Selection).name, "Courier New");

  // Without the RTF signature at the start, braces are ordinary characters. The CR LF pair becomes
  // one line end, and Text() closes the last paragraph with a line end the input did not have.
  view_.LoadFromBytes("plain {text}\r\nsecond");
  EXPECT_EQ(view_.Text(), "plain {text}\nsecond\n");
}

TEST_F(HeadlessRichTextViewTest, PositionsCountCharactersAndParagraphEnds) {
  view_.LoadFromBytes("{\\rtf1\\ansi\\uc1 Gr\\u246?\\u223?e\\par\nx\\par\n}");
  EXPECT_EQ(view_.Text(), "Größe\nx\n");
  // "Größe", its end, "x" (the last paragraph may be empty, depending on the reader).
  EXPECT_GE(view_.TextLength(), 7u);
  // Five characters and one paragraph end put "x" at 6. In UTF-8 bytes it would be at 8, because ö
  // and ß take two bytes each.
  view_.SetSelection(6, 1);
  view_.CopyToClipboard();
  EXPECT_EQ(clipboard_.PlainText(), "x");
  // A start past the end is pulled back to the end, which leaves no room for a length.
  view_.SetSelection(100, 5);
  EXPECT_EQ(view_.SelStart(), view_.TextLength());
  EXPECT_EQ(view_.SelLength(), 0u);
}

TEST_F(HeadlessRichTextViewTest, FontOfAllTextSurvivesSavingAsRtf) {
  view_.LoadFromBytes(kTutorial);
  view_.SelectAll();
  // The two empty members mean "leave as is". This is why "bold" is still bold after the reload
  // although name and size changed everywhere.
  view_.ChangeFont(FormatTarget::Selection, FontChange{"Times New Roman", 12, {}, {}});
  view_.SetCaret(0);
  EXPECT_TRUE(view_.Modified());

  HeadlessRichTextView reloaded(clipboard_, shell_);
  reloaded.LoadFromBytes(view_.SaveToRtf());
  EXPECT_EQ(reloaded.Text(), view_.Text());
  // One sample each from the plain start, the bold word, the former Courier New line and the last
  // line.
  for (std::size_t pos : {0u, 3u, 15u, 40u}) {
    reloaded.SetSelection(pos, 1);
    TextFont font = reloaded.Font(FormatTarget::Selection);
    EXPECT_EQ(font.name, "Times New Roman") << pos;
    EXPECT_EQ(font.size, 12) << pos;
  }
  reloaded.SetSelection(2, 1);
  EXPECT_EQ(reloaded.Font(FormatTarget::Selection).style, fsBold);
}

TEST_F(HeadlessRichTextViewTest, EmptySelectionFormatsWhatIsTypedNextAndDefaultIsSeparate) {
  view_.LoadFromBytes("abc");
  // A copy, not a reference, so the comparison below would notice formatting that slipped into the
  // existing text.
  auto before = view_.Document().paragraphs;
  view_.SetCaret(3);
  // With nothing selected the change is held for the next typed text: the paragraphs stay equal,
  // but Font(Selection) already answers italic.
  view_.ChangeFont(FormatTarget::Selection, FontChange{{}, {}, fsItalic, {}});
  view_.ChangeFont(FormatTarget::Default, FontChange{{}, {}, fsBold, Color{255, 0, 0}});
  EXPECT_EQ(view_.Document().paragraphs, before);
  EXPECT_EQ(view_.Font(FormatTarget::Default).style, fsBold);
  EXPECT_EQ(view_.Font(FormatTarget::Default).color, (Color{255, 0, 0}));
  EXPECT_EQ(view_.Font(FormatTarget::Selection).style, fsItalic);

  // The new character takes the held italic. The loaded "abc" keeps style 0, so the bold given to
  // the default does not reach it either.
  view_.TypeText("d");
  view_.SetSelection(3, 1);
  EXPECT_EQ(view_.Font(FormatTarget::Selection).style, fsItalic);
  view_.SetSelection(0, 1);
  EXPECT_EQ(view_.Font(FormatTarget::Selection).style, 0);
}

TEST_F(HeadlessRichTextViewTest, ParagraphIndentsInPointsRoundTripAndReachTheRtf) {
  view_.LoadFromBytes("one\ntwo\nthree");
  // Paragraph formatting covers each paragraph the selection touches, in full. Position 10 lies
  // outside the selected 4 to 8 but inside "three", so it is centred too, while "one" keeps the
  // defaults.
  view_.SetSelection(4, 5);  // "two" and the start of "three"
  ParagraphAttributes attributes{TextAlignment::Centre, true, 34, 10, 5};
  view_.SetParagraph(attributes);
  EXPECT_EQ(view_.Paragraph(), attributes);
  view_.SetCaret(0);
  EXPECT_EQ(view_.Paragraph(), ParagraphAttributes{});
  view_.SetCaret(10);
  EXPECT_EQ(view_.Paragraph().alignment, TextAlignment::Centre);

  // First line at 34 pt, following lines 10 pt further: left indent 44 pt, first -10 pt.
  std::string rtf = view_.SaveToRtf();
  // RTF indents are in twips, 20 to the point: (34 + 10) * 20 = 880, -10 * 20 = -200 and 5 * 20 =
  // 100.
  EXPECT_THAT(rtf, HasSubstr("\\li880"));
  EXPECT_THAT(rtf, HasSubstr("\\fi-200"));
  EXPECT_THAT(rtf, HasSubstr("\\ri100"));
  EXPECT_THAT(rtf, HasSubstr("\\qc"));
}

TEST_F(HeadlessRichTextViewTest, ParagraphChangeKeepsWhatItDoesNotTouch) {
  // 130 twips are 6.5 points. Rewriting the indent from whole points would save 120 or 140, so an
  // indent that was not changed has to keep its exact value.
  view_.LoadFromBytes("{\\rtf1\\ansi\\pard\\qj\\li130 justified\\par\n}");
  ParagraphAttributes attributes = view_.Paragraph();
  attributes.bullet = true;
  view_.SetParagraph(attributes);
  std::string rtf = view_.SaveToRtf();
  EXPECT_THAT(rtf, HasSubstr("\\qj"));
  EXPECT_THAT(rtf, HasSubstr("\\li130"));
}

TEST_F(HeadlessRichTextViewTest, CutPasteAndUndo) {
  view_.LoadFromBytes(kTutorial);
  // The trailing space is cut along with the word, so that a single space remains between "A" and
  // "word".
  view_.SetSelection(2, 5);  // "bold "
  view_.CutToClipboard();
  EXPECT_EQ(clipboard_.PlainText(), "bold ");
  EXPECT_THAT(clipboard_.Rtf(), HasSubstr("\\b"));
  EXPECT_EQ(view_.Text().substr(0, 8), "A word.\n");
  EXPECT_TRUE(view_.Modified());

  view_.SetCaret(0);
  // The caret ends behind the five pasted characters. The bold style comes back with them, which
  // the plain text on the clipboard could not carry.
  view_.PasteFromClipboard();
  EXPECT_EQ(view_.Text().substr(0, 13), "bold A word.\n");
  EXPECT_EQ(view_.SelStart(), 5u);
  view_.SetSelection(0, 1);
  EXPECT_EQ(view_.Font(FormatTarget::Selection).style, fsBold);

  // The first undo takes back the paste, the second the cut. Moving the caret, selecting and
  // loading leave no undo steps, so nothing remains afterwards.
  view_.Undo();
  view_.Undo();
  EXPECT_EQ(view_.Text().substr(0, 13), "A bold word.\n");
  EXPECT_FALSE(view_.CanUndo());
}

TEST_F(HeadlessRichTextViewTest, CutOverParagraphsJoinsThem) {
  view_.LoadFromBytes("first\nsecond\nthird");
  // Two characters, the paragraph end and four more make 7. Removing the end joins the remains
  // "fir" and "nd" into one paragraph.
  view_.SetSelection(3, 7);  // "st\nseco"
  view_.CutToClipboard();
  EXPECT_EQ(clipboard_.PlainText(), "st\nseco");
  EXPECT_THAT(view_.Text(), ::testing::StartsWith("firnd\nthird"));
  view_.SelectAll();
  view_.CutToClipboard();
  EXPECT_EQ(view_.TextLength(), 0u);
}

// Pictures, tables and links of a memo survive its load and save, and a picture copied and
// pasted is a picture of the target too.
TEST_F(HeadlessRichTextViewTest, PicturesTablesAndLinksSurviveLoadSaveAndPaste) {
  const std::string rtf =
      "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 a{\\pict\\pngblip\\picwgoal300 8950}b "
      "{\\field{\\*\\fldinst{HYPERLINK \"http://x.org\"}}{\\fldrslt here}}\\par"
      "\\trowd\\cellx1000\\cellx2000\\pard\\intbl c\\cell d\\cell\\row}";
  view_.LoadFromBytes(rtf);
  const richtext::RichTextDocument loaded = view_.Document();
  // The saved RTF is read again and compared as a document, so the writer may spell the same
  // content differently from the input.
  EXPECT_EQ(richtext::ReadRtf(view_.SaveToRtf()), loaded);
  ASSERT_EQ(loaded.pictures.size(), 1u);
  // Paragraph 0 is the line with picture and link; paragraph 1 is the first table cell, "c".
  EXPECT_TRUE(loaded.paragraphs.at(1).format.tableRow.has_value());

  // A picture counts as one character in positions, hence length 3.
  view_.SetSelection(0, 3);  // "a", the picture, "b"
  view_.CopyToClipboard();
  view_.SetCaret(view_.TextLength());
  view_.PasteFromClipboard();
  const richtext::RichTextDocument pasted = view_.Document();
  // Pasting adds a second entry even though the document already holds an equal picture.
  ASSERT_EQ(pasted.pictures.size(), 2u);
  EXPECT_EQ(pasted.pictures[1], pasted.pictures[0]);
  const richtext::Run& picture = pasted.paragraphs.back().runs.at(1);
  // Runs number pictures from 1, so 2 refers to pictures[1], the pasted one.
  EXPECT_EQ(picture.format.picture, 2);
  EXPECT_EQ(richtext::ReadRtf(view_.SaveToRtf()), pasted);
}

TEST_F(HeadlessRichTextViewTest, ReadOnlyRefusesEditsButTakesFormattingAndCopies) {
  view_.LoadFromBytes("abc");
  view_.SetReadOnly(true);
  view_.SelectAll();
  view_.CutToClipboard();
  view_.TypeText("x");
  // Known content on the clipboard makes a paste that got through visible in the text, and lets
  // the last check prove that copying replaced it.
  clipboard_.SetContent("pasted", "");
  view_.PasteFromClipboard();
  EXPECT_EQ(view_.Text(), "abc\n");

  // Read-only guards the text alone; the font of the selection can still be changed.
  view_.ChangeFont(FormatTarget::Selection, FontChange{"Arial", 20, {}, {}});
  EXPECT_EQ(view_.Font(FormatTarget::Selection).size, 20);
  view_.CopyToClipboard();
  EXPECT_EQ(clipboard_.PlainText(), "abc");
}

TEST_F(HeadlessRichTextViewTest, PlainTextModeShowsRtfAsTextAndCopiesNoRtf) {
  // The mode is set before loading because the load uses it to decide whether these bytes are
  // parsed as RTF or kept literally.
  view_.SetPlainTextMode(true);
  view_.LoadFromBytes("{\\rtf1 x}");
  EXPECT_EQ(view_.Text(), "{\\rtf1 x}\n");
  view_.SelectAll();
  view_.CutToClipboard();
  EXPECT_EQ(clipboard_.PlainText(), "{\\rtf1 x}");
  EXPECT_EQ(clipboard_.Rtf(), "");
}

TEST_F(HeadlessRichTextViewTest, LinkClickGoesToTheShellUnlessTheHandlerStopsIt) {
  view_.SetAutoLinkDetection(true);
  view_.LoadFromBytes(kTutorial);
  EXPECT_THAT(view_.Links(), ElementsAre("www.tarvalo/12", "http://example.org"));

  std::vector<std::string> seen;
  // openByShell arrives as true: the second link is left alone by the handler and reaches the
  // shell, while the first is stopped by clearing the flag.
  view_.OnLinkClick = [&](const std::string& text, bool& openByShell) {
    seen.push_back(text);
    if (text.starts_with("www.tarvalo")) openByShell = false;
  };
  view_.ClickLink("www.tarvalo/12");
  view_.ClickLink("http://example.org");
  EXPECT_THAT(seen, ElementsAre("www.tarvalo/12", "http://example.org"));
  EXPECT_THAT(shell_.OpenedLinks(), ElementsAre("http://example.org"));
  // Only a link found in the text can be clicked; this one differs from the real one in its last
  // digit.
  EXPECT_THROW(view_.ClickLink("www.tarvalo/13"), std::invalid_argument);

  // Switching detection off empties the list at once, without another load.
  view_.SetAutoLinkDetection(false);
  EXPECT_TRUE(view_.Links().empty());
}

TEST_F(HeadlessRichTextViewTest, FilesRoundTripAndFailuresNameTheFile) {
  tarntest::TempDir dir;
  view_.LoadFromBytes(kTutorial);
  view_.SaveToFile(dir.File("memo.rtf"));
  HeadlessRichTextView other(clipboard_, shell_);
  other.LoadFromFile(dir.File("memo.rtf"));
  EXPECT_EQ(other.Text(), view_.Text());

  try {
    // The failed load must leave the text loaded before it untouched, which the comparison after
    // the catch checks.
    other.LoadFromFile(dir.File("missing.rtf"));
    FAIL() << "a missing file was loaded";
  } catch (const ETextFileError& error) {
    EXPECT_THAT(error.what(), HasSubstr("missing.rtf"));
  }
  EXPECT_EQ(other.Text(), view_.Text());
  // Saving does not create missing folders; it fails with the same error type as loading.
  EXPECT_THROW(view_.SaveToFile(dir.File("no/such/dir/memo.rtf")), ETextFileError);
}

TEST_F(HeadlessRichTextViewTest, BaseFontAndPrintJobs) {
  EXPECT_EQ(view_.BaseFont(), HeadlessRichTextView::kInitialBaseFont);
  // Only the name is given, so the size stays at the initial 8.
  view_.ChangeBaseFont(FontChange{"Arial", {}, {}, {}});
  EXPECT_EQ(view_.BaseFont().name, "Arial");
  EXPECT_EQ(view_.BaseFont().size, 8);

  view_.LoadFromBytes("print me");
  view_.Print("");
  ASSERT_EQ(view_.PrintJobs().size(), 1u);
  EXPECT_EQ(view_.PrintJobs()[0].text, "print me\n");
}

}  // namespace
}  // namespace platform
