// A rich-text view bound to a memo field: it shows the current record's value, and a change
// made in the view edits the record and is written back when the record is stored.
#include "platform/ui/rich_text_field_link.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/platform/db/memory_dataset.h"
#include "platform/ui/headless_clipboard.h"
#include "platform/ui/headless_rich_text_view.h"
#include "platform/ui/headless_shell.h"

namespace platform {
namespace {

using testing::TMemoryDataSet;

// The text goes in unescaped, so it must hold no braces or backslashes.
std::string Rtf(const std::string& text) {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 " + text + "}";
}

class RichTextFieldLinkTest : public ::testing::Test {
 protected:
  RichTextFieldLinkTest() : table_({{"ID", ftInteger}, {"Notes", ftMemo}}) {
    table_.Open();
    for (int id = 1; id <= 3; ++id) {
      table_.Append();
      table_.FieldByName("ID").SetAsInteger(id);
      // Record 2 gets no Notes value, which gives the tests an empty field between two filled
      // ones.
      if (id != 2) table_.FieldByName("Notes").SetAsString(Rtf("notes " + std::to_string(id)));
      table_.Post();
    }
    table_.First();
    source_.SetDataSet(&table_);
    // A listener the view had before the link was made.
    view_.OnChange = [this] { ++viewChanges_; };
    // The link comes after the view's listener is set, so it finds a listener that it has to keep
    // calling.
    link_.emplace(view_);
    link_->SetFieldName("Notes");
    link_->SetDataSource(&source_);
  }

  // Drops one final line break, if the view's text ends with one, so that tests can compare the
  // bare text.
  std::string Shown() {
    std::string text = view_.Text();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // Members are destroyed in reverse order: the link goes first, while the view, source and table
  // it was given still exist, and the view goes before its clipboard and shell.
  TMemoryDataSet table_;
  TDataSource source_;
  HeadlessClipboard clipboard_;
  HeadlessShell shell_;
  HeadlessRichTextView view_{clipboard_, shell_};
  int viewChanges_ = 0;
  std::optional<RichTextFieldLink> link_;
};

TEST_F(RichTextFieldLinkTest, ShowsTheCurrentRecordsValue) {
  EXPECT_EQ(Shown(), "notes 1");
  EXPECT_FALSE(view_.Modified());
  table_.Next();
  EXPECT_EQ(Shown(), "");
  table_.Next();
  EXPECT_EQ(Shown(), "notes 3");
  // Loading a value changes the view just as typing does, but must not put the record into edit
  // state.
  EXPECT_EQ(table_.State(), dsBrowse);
  // The view's own listener still hears every change.
  EXPECT_GE(viewChanges_, 3);
}

TEST_F(RichTextFieldLinkTest, TypingEditsTheRecordAndLeavingItStoresTheText) {
  view_.SetCaret(view_.TextLength());
  view_.TypeText(" more");
  EXPECT_EQ(table_.State(), dsEdit);
  EXPECT_TRUE(link_->IsModified());
  EXPECT_EQ(Shown(), "notes 1 more");
  // Moving to another record posts the pending edit, hence browse state without a call to Post.
  table_.Next();
  EXPECT_EQ(table_.State(), dsBrowse);
  table_.First();
  EXPECT_EQ(Shown(), "notes 1 more");
  // rfind with position 0 tests for a prefix: the field holds RTF, not the plain text shown.
  EXPECT_EQ(table_.FieldByName("Notes").AsString().rfind("{\\rtf1", 0), 0u);
}

TEST_F(RichTextFieldLinkTest, CancelShowsTheStoredValueAgain) {
  view_.TypeText("x");
  table_.Cancel();
  EXPECT_EQ(Shown(), "notes 1");
  EXPECT_FALSE(link_->IsModified());
}

TEST_F(RichTextFieldLinkTest, ReadOnlyLinkNeverEdits) {
  link_->SetReadOnly(true);
  EXPECT_TRUE(view_.ReadOnly());
  // The font is changed once as the default and once on selected text, since either path could
  // start an edit.
  view_.ChangeFont(FormatTarget::Default, FontChange{std::string("Arial"), 12, {}, {}});
  view_.SelectAll();
  view_.ChangeFont(FormatTarget::Selection, FontChange{std::string("Arial"), 12, {}, {}});
  EXPECT_EQ(table_.State(), dsBrowse);
}

TEST_F(RichTextFieldLinkTest, ClosedDatasetEmptiesTheView) {
  table_.Close();
  EXPECT_EQ(Shown(), "");
  EXPECT_EQ(link_->Field(), nullptr);
  // Text typed without an open dataset has no record to go to, and reopening replaces it with the
  // value of record 1.
  view_.TypeText("ignored");
  table_.Open();
  EXPECT_EQ(Shown(), "notes 1");
}

TEST_F(RichTextFieldLinkTest, ReleasingTheLinkGivesTheViewItsListenerBack) {
  {
    HeadlessRichTextView other(clipboard_, shell_);
    int changes = 0;
    other.OnChange = [&changes] { ++changes; };
    {
      // The inner scope destroys the link while the view lives on.
      RichTextFieldLink link(other);
      link.SetFieldName("Notes");
      link.SetDataSource(&source_);
    }
    // Taken after the link is gone, because binding and loading may raise changes of their own.
    // From here one typed letter must count exactly once and leave the table in browse state.
    const int before = changes;
    other.TypeText("a");
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(table_.State(), dsBrowse);
  }
}

}  // namespace
}  // namespace platform
