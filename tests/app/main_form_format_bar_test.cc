// The formatting bar on an editor bound to the Notes field of the main window's topic table:
// Delete Content, and a memo loaded through the bar counting as an edit of the note.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/format_bar.h"
#include "app/format_bar_headless_view.h"
#include "platform/richtext/rtf_reader.h"
#include "tests/app/app_test_support.h"

namespace tarvalo::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Binds an extra editor and its bar to the table that the main window also uses, so that the
// effect of a button can be followed from the editor through the record to the file.
class FormatBarNotesTest : public MainFormTest {
 protected:
  // A second notes editor on the main window's topic table, with its own bar.
  struct TNotesPage {
    // The clipboard, shell, file dialog and message box are the window's own, so tests queue
    // answers and read results through W(). Errors go to the form's handler and would show up in
    // MessageTexts.
    explicit TNotesPage(FormatBarNotesTest& test)
        : notes(test.W().clipboard, test.W().shell),
          link(notes),
          bar(view, {test.W().fileDialog,
                     colorDialog,
                     printDialog,
                     test.W().messageBox,
                     [&test](std::exception_ptr error) { test.Form().HandleException(error); },
                     {}}) {}
    // The order of the members matters: link is built from notes, and bar from the view and the
    // dialogs, so those must come first. Destruction runs the other way and takes the bar before
    // what it uses.
    platform::HeadlessRichTextView notes;
    platform::RichTextFieldLink link;
    platform::HeadlessColorDialog colorDialog;
    platform::HeadlessPrintDialog printDialog;
    THeadlessFormatBarView view;
    TBox1 bar;
  };

  void SetUp() override {
    TTopicData first = Topic(1, 0, 1);
    first.notes = Rtf("old notes");
    first.example = Rtf("an example");
    WriteTopics(DataDir(), {first, Topic(2, 0, 2)});
    Start();
    // Possible only after Start, which provides the form and its table.
    source_.SetDataSet(&Form().TopicTable());
    page_ = std::make_unique<TNotesPage>(*this);
    page_->link.SetFieldName("Notes");
    page_->link.SetDataSource(&source_);
    page_->bar.SetRichEditor(&page_->notes, &page_->link);
    // Comes last, so that the editor is already bound when topic 1 becomes current and its note is
    // shown.
    ClickTopic(1);
  }
  void TearDown() override {
    // The page goes first, while source_ still exists for its link; then source_ lets go of the
    // form's table.
    page_.reset();
    source_.SetDataSet(nullptr);
  }
  // Reads the record from the data folder, past the form, so an edit still pending is not seen. A
  // missing topic and a topic without notes both give an empty string. The text ends in a newline
  // for its paragraph, which ShownText does not have.
  std::string StoredNotesText(int id) {
    std::optional<TTopicData> topic = ReadTopic(DataDir(), id);
    if (!topic || !topic->notes) return "";
    return platform::richtext::PlainText(platform::richtext::ReadRichText(*topic->notes));
  }
  TBox1& Bar() { return page_->bar; }
  platform::HeadlessRichTextView& Notes() { return page_->notes; }

  platform::TDataSource source_;
  std::unique_ptr<TNotesPage> page_;
};

TEST_F(FormatBarNotesTest, DeleteContentAnsweredCancelChangesNothing) {
  ASSERT_EQ(ShownText(Notes()), "old notes");
  // The answer has to be queued before the click that asks the question.
  W().messageBox.Answers().Push(platform::MessageButton::Cancel);
  Bar().tbtnClearClick();
  ASSERT_EQ(W().messageBox.Messages().size(), 1u);
  EXPECT_EQ(W().messageBox.Messages()[0].text, "This will clear your Note. \r\nAre you sure?");
  EXPECT_EQ(ShownText(Notes()), "old notes");
  EXPECT_EQ(Form().TopicTable().State(), platform::dsBrowse);
  EXPECT_EQ(StoredNotesText(1), "old notes\n");
  // Nothing may be copied before the question is answered with yes.
  EXPECT_EQ(W().clipboard.PlainText(), "");
}

TEST_F(FormatBarNotesTest, DeleteContentAnsweredYesClearsAndStoresTheNote) {
  W().messageBox.Answers().Push(platform::MessageButton::Yes);
  Bar().tbtnClearClick();
  EXPECT_THAT(MessageTexts(),
              ::testing::ElementsAre("This will clear your Note. \r\nAre you sure?"));
  EXPECT_EQ(ShownText(Notes()), "");
  EXPECT_EQ(Form().TopicTable().State(), platform::dsBrowse) << "the record is stored";
  EXPECT_EQ(StoredNotesText(1), "");
  // The old text is put on the clipboard, so the user can still paste it back after clearing.
  EXPECT_THAT(W().clipboard.PlainText(), HasSubstr("old notes"));
  EXPECT_EQ(W().clipboard.Rtf(), "") << "the old note goes to the clipboard as plain text";
  // The editor must not be left in plain text mode, although the copy is plain.
  EXPECT_FALSE(Notes().PlainTextMode());
  EXPECT_EQ(CurrentID(), 1);
}

// Points the bar at a read-only editor of the Example field. The check has to come before the
// question, so no message box appears and no answer is queued.
TEST_F(FormatBarNotesTest, DeleteContentOnAReadOnlyBoundEditorAsksNothing) {
  platform::HeadlessRichTextView example(W().clipboard, W().shell);
  platform::RichTextFieldLink exampleLink(example);
  exampleLink.SetFieldName("Example");
  exampleLink.SetDataSource(&source_);
  exampleLink.SetReadOnly(true);
  Bar().SetRichEditor(&example, &exampleLink);
  Bar().tbtnClearClick();
  EXPECT_THAT(W().messageBox.Messages(), IsEmpty());
  EXPECT_EQ(ShownText(example), "an example");
  // The example editor and its link are locals and die before the bar does, so the bar and source_
  // must let go of them here.
  Bar().SetRichEditor(nullptr);
  exampleLink.SetDataSource(nullptr);
}

TEST_F(FormatBarNotesTest, ALoadedMemoIsAnEditOfTheNote) {
  std::string path = dir_.File("memo.rtf");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // bar loads it.
  std::ofstream(path) << "{\\rtf1\\ansi a loaded memo\\par}";
  W().fileDialog.Answers().Push(path);
  Bar().btnLoadClick();
  // Loading puts the record into edit just as typing would; without that, leaving the topic would
  // not store the new text.
  EXPECT_EQ(Form().TopicTable().State(), platform::dsEdit);
  ClickTopic(2);
  EXPECT_THAT(MessageTexts(), IsEmpty());
  EXPECT_EQ(StoredNotesText(1), "a loaded memo\n");
}

}  // namespace
}  // namespace tarvalo::testing
