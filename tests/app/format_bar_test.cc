// The formatting bar over a headless editor: its layout, attaching, the format target rule,
// the busy flag, the buttons, the boxes, the dialogs, load and save, and the ruler.
#include "app/format_bar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/format_bar_headless_view.h"
#include "platform/ui/headless_clipboard.h"
#include "platform/ui/headless_dialogs.h"
#include "platform/ui/headless_message_box.h"
#include "platform/ui/headless_rich_text_view.h"
#include "platform/ui/headless_shell.h"
#include "tests/support/test_support.h"

namespace tarvalo {
namespace {

using platform::FormatTarget;
using C = TBarControl;

// Two paragraphs, the first word of the first in Arial 12, the rest in Courier New 10.
std::string TwoParagraphRtf() {
  // \fs counts half points, so \fs24 is size 12 and \fs20 is size 10. The first blank after \fs20
  // ends the control word and the second is text. That puts Hello at 0 to 4, a blank in Courier
  // New at 5, world at 6 to 10 and the second paragraph from 12, the positions the tests below
  // select by.
  return "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}"
         "\\pard\\f0\\fs24 Hello\\f1\\fs20  world\\par\\pard second line}";
}

// Each test gets a fresh editor with the two paragraphs and a bar already attached to it. Nothing
// is selected through real clicks: a test moves the selection in the editor, flips buttons or
// fills boxes in the headless view, calls the bar's handlers and reads the result from the editor.
class FormatBarTest : public ::testing::Test {
 protected:
  FormatBarTest() {
    editor_.LoadFromBytes(TwoParagraphRtf());
    bar_.SetRichEditor(&editor_);
  }

  // The dialogs are the fixture's own, so a test can queue answers before a command and read the
  // recorded requests after it. Errors end up in errors_ as plain messages.
  TFormatBarServices Services() {
    return {fileDialog_,
            colorDialog_,
            printDialog_,
            messageBox_,
            [this](std::exception_ptr error) {
              // An exception_ptr gives no access to its message, so it is rethrown and caught here
              // to read what().
              try {
                std::rethrow_exception(error);
              } catch (const std::exception& e) {
                errors_.push_back(e.what());
              }
            },
            [] {
              // Not in alphabetical order, so the sorted list expected in
              // AttachingAndDetachingTheEditor shows that the bar orders the names itself.
              return std::vector<std::string>{"Verdana", "Arial", "Courier New"};
            }};
  }

  tarntest::TempDir dir_;
  platform::HeadlessClipboard clipboard_;
  platform::HeadlessShell shell_;
  // Built from the clipboard and the shell, which therefore have to be declared before it.
  platform::HeadlessRichTextView editor_{clipboard_, shell_};
  platform::HeadlessFileDialog fileDialog_;
  platform::HeadlessColorDialog colorDialog_;
  platform::HeadlessPrintDialog printDialog_;
  platform::HeadlessMessageBox messageBox_;
  std::vector<std::string> errors_;
  THeadlessFormatBarView view_;
  // Keep this last. Its initialiser calls Services(), which uses the dialogs declared above, and
  // members are destroyed in reverse order, so the bar goes while the editor, the view and errors_
  // still exist.
  TBox1 bar_{view_, Services()};
};

TEST(BoxLayoutTest, TheBarsControlsInOrderWithSeparators) {
  std::string shape;
  // One character per control: | for a separator, . for a control without a caption, x for one
  // with a caption. The separator test comes first, so a separator's caption plays no part.
  for (const TBoxControl& control : TBox1Layout()) {
    shape += control.kind == TBoxControlKind::Separator ? "|" : control.caption.empty() ? "." : "x";
  }
  EXPECT_EQ(shape, "xx|x|x|....|.x|xxx|xxx|x.x..x");
  // A position in the shape string is also an index into the layout: 13 is the x in ".x", and 5 is
  // the lone x between the second and third separators. A control added in front shifts these
  // indexes as well as the string.
  const TBoxControl& size = TBox1Layout()[13];
  EXPECT_EQ(size.id, C::edFontSize);
  EXPECT_EQ(size.caption, "8");
  EXPECT_EQ(size.hint, "Font Size|Select font size");
  EXPECT_EQ(TBox1Layout()[0].caption, "Load &memo");
  EXPECT_EQ(TBox1Layout()[5].caption, "Delete Content");
}

TEST(BoxLayoutTest, AClassWithoutALayoutIsNotFound) {
  try {
    BoxLayoutOf("TBox2");
    FAIL() << "no error";
  } catch (const EResNotFound& error) {
    EXPECT_STREQ(error.what(), "Resource for TBox2 is not found.");
  }
  // The constructor looks the layout up itself, so an unknown class name throws there, before
  // Create. The error reaches the caller and not the display, which is null here.
  EXPECT_THROW(TBox("TPanel", nullptr), EResNotFound);
}

TEST(BoxLayoutTest, CreationAndDestructionErrorsGoToTheErrorDisplay) {
  std::vector<std::string> shown;
  auto display = [&shown](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      shown.push_back(e.what());
    }
  };
  {
    // The inner block ends the box's life before the check, because the second error arises only
    // on destruction. The list of messages lives outside the block to outlast the box.
    TBox box("TBox1", display);
    box.OnCreate = [] { throw std::runtime_error("create failed"); };
    box.OnDestroy = [] { throw std::runtime_error("destroy failed"); };
    box.Create();
    // The failing OnCreate went to the display and did not escape from Create, and the box keeps
    // its full layout.
    EXPECT_EQ(box.Layout().size(), TBox1Layout().size());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"create failed", "destroy failed"}));
}

TEST(StrToIntTest, IntegersAndTheInvalidIntegerError) {
  EXPECT_EQ(StrToInt("12"), 12);
  EXPECT_EQ(StrToInt("-3"), -3);
  EXPECT_EQ(StrToInt("+7"), 7);
  // Blanks on either side, a sign without digits and a fraction are all refused, and so is
  // 99999999999, which does not fit a 32-bit int. Overflow gives the same message as text that is
  // no number.
  for (const char* bad : {"", " 12", "12 ", "1.5", "abc", "-", "+", "99999999999"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << "'" << bad << "' accepted";
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.what(), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

TEST_F(FormatBarTest, AttachingAndDetachingTheEditor) {
  // A second bar on the same editor, because the fixture's bar is attached from the start and
  // could not show the disabled state.
  THeadlessFormatBarView view;
  TBox1 bar(view, Services());
  EXPECT_FALSE(view.ControlsEnabled()) << "a new bar is disabled";
  // Placed in Hello before attaching: the boxes must be filled by the attaching itself, without a
  // later selection change.
  editor_.SetCaret(1);
  bar.SetRichEditor(&editor_);
  EXPECT_TRUE(view.ControlsEnabled());
  EXPECT_EQ(view.FontNames(), (std::vector<std::string>{"Arial", "Courier New", "Verdana"}));
  EXPECT_EQ(view.FontSizeText(), "12");
  EXPECT_EQ(view.FontNameText(), "Arial");
  EXPECT_TRUE(view.Down(C::btnWrap));
  EXPECT_TRUE(view.Down(C::LeftAlign));

  bar.SetRichEditor(nullptr);
  EXPECT_FALSE(view.ControlsEnabled());
  // The editor's caret is still in Hello, so a box that was still hooked up would turn the size
  // from 12 into 30.
  view.SetFontSizeText("30");
  EXPECT_EQ(editor_.Font(FormatTarget::Selection).size, 12) << "the boxes are unhooked";
  // Position 8 lies in world, which has size 10. A bar that still listened would replace the 30
  // with 10.
  editor_.SetCaret(8);
  EXPECT_EQ(view.FontSizeText(), "30") << "the editor's selection is no longer followed";
}

TEST_F(FormatBarTest, TheEditorsOtherSelectionListenerStillHears) {
  platform::HeadlessRichTextView other(clipboard_, shell_);
  int heard = 0;
  // Set before the bar is attached, since the bar takes over this callback and passes the calls
  // on. Assigning it afterwards would replace the bar's own hook.
  other.OnSelectionChange = [&heard] { ++heard; };
  other.LoadFromBytes("abc def");
  bar_.SetRichEditor(&other);
  other.SetSelection(1, 2);
  // One call for one selection change: neither loading the text nor attaching the bar has called
  // the listener.
  EXPECT_EQ(heard, 1);
  // Attaching to another editor detaches from the first one.
  bar_.SetRichEditor(&editor_);
  other.SetSelection(0, 1);
  EXPECT_EQ(heard, 2) << "detaching gives the listener back";
}

TEST_F(FormatBarTest, BoldWithNothingSelectedChangesTheDefaultFormat) {
  editor_.SetCaret(2);
  // Toggle flips the button in the view and the handler is called separately, so both steps are
  // needed to stand for one press.
  view_.Toggle(C::BoldButton);
  bar_.BoldButtonClick();
  EXPECT_NE(editor_.Font(FormatTarget::Default).style & platform::fsBold, 0);
  // Default is the format for a caret without a selection. Selecting Hello reads the format of the
  // existing text, which that change must leave alone.
  editor_.SetSelection(0, 5);
  EXPECT_EQ(editor_.Font(FormatTarget::Selection).style & platform::fsBold, 0)
      << "the word is not bold";
}

TEST_F(FormatBarTest, StyleButtonsGoToTheSelection) {
  struct Case {
    C button;
    void (TBox1::*click)();
    int bit;
  } cases[] = {{C::BoldButton, &TBox1::BoldButtonClick, platform::fsBold},
               {C::ItalicButton, &TBox1::ItalicButtonClick, platform::fsItalic},
               {C::UnderlineButton, &TBox1::UnderlineButtonClick, platform::fsUnderline}};
  // Each round sets its style and takes it off again, so the next button starts from plain text.
  for (const Case& c : cases) {
    editor_.SetSelection(6, 5);
    view_.Toggle(c.button);
    (bar_.*c.click)();
    EXPECT_NE(editor_.Font(FormatTarget::Selection).style & c.bit, 0) << c.bit;
    // Selecting the same range again makes the bar read the format back from the editor, so the
    // button's state no longer rests on the Toggle above.
    editor_.SetSelection(6, 5);  // the bar mirrors the new format
    EXPECT_TRUE(view_.Down(c.button));
    view_.Toggle(c.button);
    (bar_.*c.click)();
    EXPECT_EQ(editor_.Font(FormatTarget::Selection).style & c.bit, 0) << c.bit;
    editor_.SetSelection(0, 5);
    EXPECT_EQ(editor_.Font(FormatTarget::Selection).style, 0) << "other text keeps its style";
  }
}

TEST_F(FormatBarTest, MirroringTheCaretWritesNothingBack) {
  // The selection starts in Arial 12: filling the boxes must not give the whole selection
  // that font and size.
  editor_.SetSelection(3, 6);
  EXPECT_EQ(view_.FontNameText(), "Arial");
  EXPECT_EQ(view_.FontSizeText(), "12");
  // The flag must be down again once the boxes are filled, or later entries by the user would be
  // taken for the bar's own.
  EXPECT_FALSE(bar_.Busy());
  // Position 7 is the o of world and was inside the selection 3 to 8 above. If filling the boxes
  // had written to the editor, it would now be Arial 12.
  editor_.SetSelection(7, 1);
  EXPECT_EQ(editor_.Font(FormatTarget::Selection),
            (platform::TextFont{"Courier New", 10, 0, platform::kBlack}));
  EXPECT_FALSE(editor_.Modified());
}

TEST_F(FormatBarTest, FontBoxesGoToTheTarget) {
  editor_.SetSelection(6, 5);
  // A name takes effect only when the whole text matches a list entry, so the half-typed name
  // changes no font and raises no error.
  view_.SetFontNameText("Verd");  // typing: not an item of the list
  EXPECT_EQ(editor_.Font(FormatTarget::Selection).name, "Courier New");
  view_.SetFontNameText("Verdana");
  EXPECT_EQ(editor_.Font(FormatTarget::Selection).name, "Verdana");
  view_.SetFontSizeText("20");
  EXPECT_EQ(editor_.Font(FormatTarget::Selection).size, 20);
  editor_.SetSelection(0, 5);
  EXPECT_EQ(editor_.Font(FormatTarget::Selection).name, "Arial");

  // Without a selection the size goes to the default format: that becomes 31 while Hello stays at
  // 12.
  editor_.SetCaret(2);
  view_.SetFontSizeText("31");
  EXPECT_EQ(editor_.Font(FormatTarget::Default).size, 31);
  editor_.SetSelection(0, 5);
  EXPECT_EQ(editor_.Font(FormatTarget::Selection).size, 12);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FormatBarTest, ASizeThatIsNotANumberIsShownAndChangesNothing) {
  editor_.SetSelection(6, 5);
  // The conversion error goes to the error display instead of coming out of this call, and world
  // keeps its size 10.
  view_.SetFontSizeText("");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "'' is not a valid integer value");
  EXPECT_EQ(editor_.Font(FormatTarget::Selection).size, 10);
}

TEST_F(FormatBarTest, BiggerAndSmallerWorkOnTheSelection) {
  editor_.SetSelection(6, 5);
  // One step is one point: 10 + 1 = 11, then two steps down give 9.
  bar_.btnFontBiggerButtonClick();
  EXPECT_EQ(editor_.Font(FormatTarget::Selection).size, 11);
  bar_.btnFontSmallerClick();
  bar_.btnFontSmallerClick();
  EXPECT_EQ(editor_.Font(FormatTarget::Selection).size, 9);

  // Size 0 is set directly in the editor, and the modified flag is cleared afterwards so that it
  // reports on the click alone. The step down would give -1, which is dropped without touching the
  // text.
  platform::FontChange zero;
  zero.size = 0;
  editor_.ChangeFont(FormatTarget::Selection, zero);
  editor_.SetModified(false);
  bar_.btnFontSmallerClick();
  EXPECT_EQ(editor_.Font(FormatTarget::Selection).size, 0) << "-1 at size 0 does nothing";
  EXPECT_FALSE(editor_.Modified());
}

TEST_F(FormatBarTest, CentreOnALeftAlignedParagraph) {
  editor_.SetCaret(2);
  EXPECT_TRUE(view_.Down(C::LeftAlign));
  view_.Toggle(C::CenterAlign);
  bar_.AlignButtonClick(C::CenterAlign);
  EXPECT_EQ(editor_.Paragraph().alignment, platform::TextAlignment::Centre);
  EXPECT_TRUE(view_.Down(C::CenterAlign));
  EXPECT_FALSE(view_.Down(C::LeftAlign));
  EXPECT_FALSE(view_.Down(C::RightAlign));
  // Alignment belongs to the paragraph. Position 14 is in the second one, so moving there puts the
  // left button down again although the first paragraph is now centred.
  editor_.SetCaret(14);
  EXPECT_TRUE(view_.Down(C::LeftAlign)) << "the second paragraph is still left-aligned";
  // No Toggle this time: the alignment comes from the argument, and the right button still ends up
  // down.
  bar_.AlignButtonClick(C::RightAlign);
  EXPECT_EQ(editor_.Paragraph().alignment, platform::TextAlignment::Right);
  EXPECT_TRUE(view_.Down(C::RightAlign));
}

TEST_F(FormatBarTest, BulletsFollowTheButton) {
  editor_.SetCaret(2);
  view_.Toggle(C::BulletButton);
  bar_.BulletButtonClick();
  EXPECT_TRUE(editor_.Paragraph().bullet);
  // Moving the caret to the other paragraph and back makes the button follow what each paragraph
  // holds, not the last press.
  editor_.SetCaret(14);
  EXPECT_FALSE(view_.Down(C::BulletButton));
  editor_.SetCaret(1);
  EXPECT_TRUE(view_.Down(C::BulletButton));
  view_.Toggle(C::BulletButton);
  bar_.BulletButtonClick();
  EXPECT_FALSE(editor_.Paragraph().bullet);
}

TEST_F(FormatBarTest, FontColourThroughTheDialog) {
  const platform::Color red{200, 0, 0};
  editor_.SetSelection(6, 5);
  view_.Toggle(C::FontColorButton);
  // With no answer queued the headless dialog counts as cancelled. The button was put down by
  // Toggle and has to come up again even so.
  bar_.FontColorButtonClick();  // cancelled
  EXPECT_EQ(editor_.Font(FormatTarget::Selection).color, platform::kBlack);
  EXPECT_FALSE(view_.Down(C::FontColorButton));
  colorDialog_.Answers().Push(red);
  view_.Toggle(C::FontColorButton);
  bar_.FontColorButtonClick();
  EXPECT_EQ(editor_.Font(FormatTarget::Selection).color, red);
  EXPECT_FALSE(view_.Down(C::FontColorButton)) << "up in any case";
  // The dialog is opened with the colour the text has at that moment, still black, so the user
  // starts from the current one.
  EXPECT_EQ(colorDialog_.Requests().back(), platform::kBlack);
  editor_.SetSelection(6, 3);
  EXPECT_TRUE(view_.Down(C::FontColorButton)) << "the target is not black";
  editor_.SetSelection(0, 3);
  EXPECT_FALSE(view_.Down(C::FontColorButton));
}

TEST_F(FormatBarTest, HighlightGoesToTheSelectionAndCollapsesIt) {
  const platform::Color yellow{255, 255, 0};
  editor_.SetSelection(6, 5);
  colorDialog_.Answers().Push(yellow);
  view_.Toggle(C::btnHighlight);
  bar_.btnHighlightClick();
  EXPECT_FALSE(view_.Down(C::btnHighlight));
  // The caret ends behind the highlighted word, 6 + 5 = 11. The tests below must select the word
  // again before they can read its back colour.
  EXPECT_EQ(editor_.SelStart(), 11u);
  EXPECT_EQ(editor_.SelLength(), 0u);
  editor_.SetSelection(6, 5);
  EXPECT_EQ(editor_.SelectionBackColor(), yellow);
  EXPECT_TRUE(view_.Down(C::btnHighlight));

  colorDialog_.Answers().Push(platform::Color{255, 255, 255});
  bar_.btnHighlightClick();
  editor_.SetSelection(6, 5);
  EXPECT_FALSE(view_.Down(C::btnHighlight)) << "the window colour is no highlight";
}

TEST_F(FormatBarTest, WordWrapTogglesWithTheScrollBars) {
  ASSERT_TRUE(editor_.WordWrap());
  // Without wrapping, lines can run past the right edge, so the horizontal bar comes in with the
  // change and leaves again when wrapping returns. The handler also sets the button, hence no
  // Toggle.
  bar_.btnWrapClick();
  EXPECT_FALSE(editor_.WordWrap());
  EXPECT_EQ(editor_.ScrollBarsShown(), platform::ScrollBars::Both);
  EXPECT_FALSE(view_.Down(C::btnWrap));
  bar_.btnWrapClick();
  EXPECT_TRUE(editor_.WordWrap());
  EXPECT_EQ(editor_.ScrollBarsShown(), platform::ScrollBars::Vertical);
  EXPECT_TRUE(view_.Down(C::btnWrap));
}

TEST_F(FormatBarTest, LoadThenSaveProposesTheLoadedName) {
  std::string path = dir_.File("memo.rtf");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load command reads it.
  std::ofstream(path) << "{\\rtf1\\ansi loaded memo\\par}";
  fileDialog_.Answers().Push(path);
  bar_.btnLoadClick();
  ASSERT_EQ(fileDialog_.Requests().size(), 1u);
  platform::FileDialogOptions load = fileDialog_.Requests()[0].options;
  EXPECT_EQ(fileDialog_.Requests()[0].kind, platform::FileDialogKind::Open);
  EXPECT_EQ(load.title, "Load rich-text memo");
  EXPECT_EQ(load.filter, "Rich-text files|*.rtf");
  EXPECT_EQ(load.defaultExtension, "rtf");
  EXPECT_TRUE(load.fileMustExist && load.pathMustExist && load.hideReadOnly);
  EXPECT_EQ(bar_.kwFileName, path);
  EXPECT_EQ(editor_.Text(), "loaded memo\n");

  std::string copy = dir_.File("copy.rtf");
  fileDialog_.Answers().Push(copy);
  bar_.btnSaveClick();
  platform::FileDialogOptions save = fileDialog_.Requests()[1].options;
  EXPECT_EQ(fileDialog_.Requests()[1].kind, platform::FileDialogKind::Save);
  EXPECT_EQ(save.title, "Save rich-text memo");
  // The name kept from loading is what the save dialog proposes, while the file is written under
  // the name the dialog returns.
  EXPECT_EQ(save.fileName, path);
  EXPECT_EQ(save.filter, "Rich-text files|*.rtf");
  EXPECT_TRUE(save.overwritePrompt && save.createPrompt);
  std::stringstream saved;
  saved << std::ifstream(copy).rdbuf();
  EXPECT_TRUE(saved.str().starts_with("{\\rtf1"));
  EXPECT_NE(saved.str().find("loaded memo"), std::string::npos);
}

TEST_F(FormatBarTest, PlainTextFilesLoadAsText) {
  std::string path = dir_.File("plain.rtf");
  // The name ends in .rtf but the content has no RTF header: the content decides how the file is
  // read. The text comes back with a line end after its last paragraph.
  std::ofstream(path) << "just text";
  fileDialog_.Answers().Push(path);
  bar_.btnLoadClick();
  EXPECT_EQ(editor_.Text(), "just text\n");
}

TEST_F(FormatBarTest, CancelledOrFailedFileCommandsChangeNothing) {
  std::string before = editor_.Text();
  bar_.btnLoadClick();  // cancelled
  bar_.btnSaveClick();  // cancelled
  EXPECT_EQ(editor_.Text(), before);
  EXPECT_EQ(bar_.kwFileName, "");

  std::string missingDir = dir_.File("no/such/dir/memo.rtf");
  fileDialog_.Answers().Push(missingDir);
  // Run calls the command and passes an exception to the error display. The folder does not exist,
  // so the file cannot be created.
  bar_.Run([this] { bar_.btnSaveClick(); });
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("no/such/dir/memo.rtf"), std::string::npos) << errors_[0];

  std::string unreadable = dir_.path();  // a directory cannot be read as a file
  fileDialog_.Answers().Push(unreadable);
  bar_.Run([this] { bar_.btnLoadClick(); });
  EXPECT_EQ(errors_.size(), 2u);
  EXPECT_EQ(editor_.Text(), before) << "a file that cannot be read leaves the editor";
}

TEST_F(FormatBarTest, PrintAsksFirstAndPrintsWithoutATitle) {
  bar_.PrintButtonClick();
  EXPECT_TRUE(editor_.PrintJobs().empty());
  // The first click met an empty answer queue and counted as cancelled; it still counts as a
  // request, which makes two requests for one print job.
  printDialog_.Answers().Push(true);
  bar_.PrintButtonClick();
  ASSERT_EQ(editor_.PrintJobs().size(), 1u);
  EXPECT_EQ(editor_.PrintJobs()[0].title, "");
  EXPECT_EQ(printDialog_.Requests(), 2);
}

TEST_F(FormatBarTest, DeleteContentOfAnEditorWithoutATableAsksAndStops) {
  // Yes is queued so that the unchanged text below cannot be put down to a declined question.
  messageBox_.Answers().Push(platform::MessageButton::Yes);
  std::string before = editor_.Text();
  bar_.tbtnClearClick();
  ASSERT_EQ(messageBox_.Messages().size(), 1u);
  const auto& question = messageBox_.Messages()[0];
  EXPECT_EQ(question.text, "This will clear your Note. \r\nAre you sure?");
  EXPECT_EQ(question.buttons, platform::MessageButton::Yes | platform::MessageButton::Cancel);
  EXPECT_EQ(question.icon, platform::MessageIcon::Warning);
  EXPECT_EQ(editor_.Text(), before);
  // Hiding the button also hides two separators, so that no doubled lines are left in the bar.
  // Print and the separator after Save stay.
  bar_.ShowClearButton(false);
  EXPECT_FALSE(view_.Visible(C::tbtnClear));
  EXPECT_FALSE(view_.Visible(C::sepAfterClear));
  EXPECT_FALSE(view_.Visible(C::sepAfterPrint));
  EXPECT_TRUE(view_.Visible(C::sepAfterSave));
  EXPECT_TRUE(view_.Visible(C::btnPrint));
}

TEST_F(FormatBarTest, TheRulerFollowsTheParagraphAndMovesIt) {
  TanlRuler ruler;
  // The marker positions expected below depend on these settings, so they come before the ruler is
  // attached.
  ApplyMainWindowRulerSettings(ruler);
  bar_.SetRuler(&ruler);
  platform::ParagraphAttributes indented{platform::TextAlignment::Left, false, 10, 20, 30};
  editor_.SetCaret(14);
  editor_.SetParagraph(indented);
  // Moving the caret within the same paragraph raises a selection change, on which the bar fills
  // the ruler from the new indents.
  editor_.SetCaret(13);
  EXPECT_EQ(ruler.IndentFirst(), 15);
  // The left indent counts from the first line: the markers are 42 - 15 = 27 apart, which is 20 /
  // 0.75 = 26.67 rounded.
  EXPECT_EQ(ruler.IndentLeft(), 42);
  EXPECT_EQ(ruler.IndentRight(), 409);

  // The user drags the first-line marker to 60 and lets go.
  ruler.BeginIndentDrag(ikFirst, ruler.IndentFirst() + 4);
  // The marker was gripped 4 to the right of its position, at 19 instead of 15, and keeps that
  // distance: 64 - 4 = 60.
  ruler.MoveIndentDrag(64);
  ruler.EndIndentDrag();
  EXPECT_EQ(editor_.Paragraph().firstIndent, 34);
  // The left marker stays at 42 while the first-line marker passes it, so the indent relative to
  // the first line turns negative.
  EXPECT_EQ(editor_.Paragraph().leftIndent, -14) << "(42 - 60) * 0.75 = -13.5, to even";
  EXPECT_EQ(editor_.Paragraph().rightIndent, 30);
  // The ruler is a local and is gone before the fixture's bar, so it is detached here, which also
  // clears its callback.
  bar_.SetRuler(nullptr);
  EXPECT_FALSE(ruler.OnIndentChange);
}

}  // namespace
}  // namespace tarvalo
