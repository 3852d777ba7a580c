// The Edit menu's actions follow the focused view and act on it; the Help menu and the hidden
// tool buttons.
#include "app/edit_actions.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ui/headless_action.h"
#include "platform/ui/headless_clipboard.h"
#include "platform/ui/headless_rich_text_view.h"
#include "platform/ui/headless_shell.h"

namespace tarvalo {
namespace {

using platform::HeadlessAction;

// Two views on one clipboard: tutor_ is read-only, notes_ can be edited. A test moves the focus by
// assigning focused_ and then calls Update, because the actions learn the focused view through the
// callback.
class EditActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tutor_.SetReadOnly(true);
    tutor_.LoadFromBytes("read only text");
    notes_.LoadFromBytes("my notes");
  }
  platform::HeadlessClipboard clipboard_;
  platform::HeadlessShell shell_;
  platform::HeadlessRichTextView tutor_{clipboard_, shell_}, notes_{clipboard_, shell_};
  platform::RichTextView* focused_ = nullptr;
  HeadlessAction cut_, copy_, paste_, bold_, italic_, underline_;
  std::string error_;
  // Stays the last member: it is built from the actions, and its callbacks read focused_ and write
  // error_, so those must be constructed earlier.
  TEditActions actions_{{cut_, copy_, paste_, bold_, italic_, underline_},
                        [this] { return focused_; },
                        [this](std::exception_ptr e) {
                          try {
                            // An exception_ptr gives its message only when rethrown. Anything not
                            // derived from std::exception would leave this callback.
                            std::rethrow_exception(e);
                          } catch (const std::exception& x) {
                            error_ = x.what();
                          }
                        }};
};

TEST_F(EditActionsTest, CaptionsAndShortCuts) {
  struct TCase {
    HeadlessAction& action;
    const char* caption;
    const char* shortCut;
  };
  for (const TCase& c : {TCase{cut_, "Cu&t", "Ctrl+X"}, TCase{copy_, "&Copy", "Ctrl+C"},
                         TCase{paste_, "Paste", "Ctrl+V"}, TCase{bold_, "&Bold", "Ctrl+B"},
                         TCase{italic_, "&Italic", "Ctrl+I"},
                         TCase{underline_, "&Underline", "Ctrl+U"}}) {
    EXPECT_EQ(c.action.Caption(), c.caption);
    EXPECT_EQ(c.action.ShortCut(), c.shortCut);
    // Update has not run yet, so this is the state the constructor leaves.
    EXPECT_FALSE(c.action.Enabled()) << c.caption << " with no view focused";
  }
}

TEST_F(EditActionsTest, EnabledFlagsFollowTheFocusedViewAndItsSelection) {
  struct TCase {
    platform::RichTextView* view;
    std::size_t selected;
    bool copy, cut, paste;
  };
  // Copy needs a selection in either view, Cut needs a selection in an editable view, and Paste
  // needs only the editable view.
  for (const TCase& c : {TCase{&tutor_, 0, false, false, false}, TCase{&tutor_, 4, true, false, false},
                         TCase{&notes_, 0, false, false, true}, TCase{&notes_, 2, true, true, true}}) {
    focused_ = c.view;
    c.view->SetSelection(0, c.selected);
    actions_.Update();
    EXPECT_EQ(copy_.Enabled(), c.copy);
    EXPECT_EQ(cut_.Enabled(), c.cut);
    EXPECT_EQ(paste_.Enabled(), c.paste);
    // Bold is compared with the Paste column, as it too asks for an editable view but no
    // selection.
    EXPECT_EQ(bold_.Enabled(), c.paste);
  }
}

TEST_F(EditActionsTest, CutPasteAndBoldActOnTheFocusedEditor) {
  focused_ = &notes_;
  // "my notes" loses its first three characters, "my ", to the clipboard. Pasting them at the end
  // gives "notesmy ", and Text() adds the paragraph's newline.
  notes_.SetSelection(0, 3);
  // The actions start disabled, so their flags must be worked out again once focus and selection
  // are set.
  actions_.Update();
  EXPECT_TRUE(cut_.Execute());
  EXPECT_EQ(clipboard_.PlainText(), "my ");
  EXPECT_EQ(notes_.Text(), "notes\n");
  notes_.SetCaret(notes_.TextLength());
  actions_.Update();
  EXPECT_TRUE(paste_.Execute());
  EXPECT_EQ(notes_.Text(), "notesmy \n");
  notes_.SetSelection(0, 5);
  actions_.Update();
  EXPECT_TRUE(bold_.Execute());
  EXPECT_TRUE(notes_.Font(platform::FormatTarget::Selection).style & platform::fsBold);
  EXPECT_TRUE(bold_.Checked());
  // No Update lies between the two runs, so Checked has to follow from Execute itself.
  EXPECT_TRUE(bold_.Execute());
  EXPECT_FALSE(notes_.Font(platform::FormatTarget::Selection).style & platform::fsBold);
  EXPECT_FALSE(bold_.Checked());
  // Errors reach the handler and do not stop the test, so the stored message is checked once at
  // the end.
  EXPECT_EQ(error_, "");
}

TEST(MenuSetUpTest, HelpAndHiddenToolButtons) {
  HeadlessAction help, index, about, command, button;
  SetUpHelpActions({help, index, about});
  EXPECT_EQ(about.Caption(), "&About...");
  EXPECT_TRUE(help.Execute());
  EXPECT_TRUE(index.Execute());
  command.SetCaption("&New");
  command.SetHint("New|Create a new file");
  SetUpHiddenToolButton(button, command);
  EXPECT_EQ(button.Hint(), "New|Create a new file");
  EXPECT_FALSE(button.Visible());
  EXPECT_FALSE(button.Enabled());
  // The button takes over the command's hint but must not run anything, even when executed
  // directly.
  EXPECT_FALSE(button.Execute());
}

}  // namespace
}  // namespace tarvalo
