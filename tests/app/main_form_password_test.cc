// An enciphered topic table opens only when the session knows its password: the session's
// password dialog is asked, and without an answer the engine's error is shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dataset/tarn_session.h"
#include "tests/app/app_test_support.h"

namespace tarvalo::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Builds an enciphered topic table directly through the engine, then starts the main window with
// and without a way to learn its password. Passwords are held by the default session, which all
// tests share, so SetUp adds the password only to write one topic and then removes it again. From
// there the form can get it only through the dialog registered with SetPasswordDialog, which has
// to happen before Start because the table is opened there.
constexpr const char* kPassword = "Tarn4ever";

// A password dialog whose user types the password and presses OK.
class TKnowingDialog : public tarn::TPasswordDialog {
 public:
  // The password reaches the engine by being added to the session; the return value only says that
  // the user pressed OK.
  bool Execute(tarn::TTarnSession& session) override {
    ++shown;
    session.AddPassword(kPassword);
    return true;
  }
  int shown = 0;
};

class PasswordTest : public MainFormTest {
 protected:
  void SetUp() override {
    CreateEncipheredTopicTable(DataDir() + "Teknar-E.DAT", kPassword);
    tarn::DefaultSession().AddPassword(kPassword);
    TTopicData topic = Topic(1, 0, 1);
    topic.content = Rtf("secret tutorial");
    AppendTopics(DataDir(), "Teknar-E.DAT", {topic});
    tarn::DefaultSession().RemoveAllPasswords();
  }
  void TearDown() override {
    Stop();
    tarn::SetPasswordDialog(nullptr);
    tarn::DefaultSession().RemoveAllPasswords();
  }
};

TEST_F(PasswordTest, UnknownPasswordLeavesTheTopicTableClosed) {
  Start();
  ASSERT_EQ(MessageTexts().size(), 1u);
  // Only the engine's error code is matched, so the wording around it may change.
  EXPECT_THAT(MessageTexts()[0], HasSubstr("10498"));
  EXPECT_FALSE(Form().TopicTable().Active());
  EXPECT_THAT(W().topicTree.Nodes(), IsEmpty());
}

TEST_F(PasswordTest, PasswordGivenInTheDialogOpensIt) {
  TKnowingDialog dialog;
  tarn::SetPasswordDialog(&dialog);
  Start();
  EXPECT_THAT(MessageTexts(), IsEmpty());
  // One opening of the table asks exactly once.
  EXPECT_EQ(dialog.shown, 1);
  ASSERT_TRUE(Form().TopicTable().Active());
  EXPECT_EQ(Shape(W().topicTree.Nodes()), "1");
  EXPECT_EQ(ShownText(W().tutorView), "secret tutorial");
}

}  // namespace
}  // namespace tarvalo::testing
