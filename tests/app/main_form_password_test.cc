// An enciphered topic table opens only when the session knows its password: the session's
// password dialog is asked, and without an answer the engine's error is shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/file_handler.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_format.h"
#include "engine/dataset/tarn_session.h"
#include "engine/index/index_format.h"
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

tarn::TFieldDescriptor Field(const char* name, uint8_t type, uint8_t subType = tarn::kSubNone,
                             uint8_t size = 0) {
  tarn::TFieldDescriptor field;
  field.FieldName = name;
  field.FieldType = type;
  field.FieldSubType = subType;
  field.FieldSize = size;
  return field;
}

// The topic table's definition, enciphered with kPassword.
void CreateEncipheredTopicTable(const std::string& dataFile) {
  // The order matters, because the index descriptors below refer to these fields by number,
  // counted from 1.
  std::vector<tarn::TFieldDescriptor> fields = {
      Field("Parent", tarn::kTypeInteger),
      Field("ID", tarn::kTypeInteger),
      Field("Sequence", tarn::kTypeInteger),
      Field("Status", tarn::kTypeInteger),
      Field("Topic", tarn::kTypeString, tarn::kSubNone, 250),
      Field("Notes", tarn::kTypeBlob, tarn::kSubMemo),
      Field("Modified", tarn::kTypeDate),
      Field("Content", tarn::kTypeBlob, tarn::kSubMemo),
      Field("Example", tarn::kTypeBlob, tarn::kSubMemo),
      Field("Code", tarn::kTypeBlob, tarn::kSubMemo)};
  tarn::TIndexDescriptor primary;
  primary.Unique = 1;
  primary.FieldCount = 1;
  // Field 2 is ID, so no two topics can share one.
  primary.FieldNumbers[0] = 2;
  tarn::TIndexDescriptor parentTopic;
  parentTopic.Name = "ParentTopic";
  parentTopic.CaseInsensitive = 1;
  parentTopic.FieldCount = 2;
  // Despite the index name, the key is Parent (1) and then Sequence (3), not the Topic field.
  parentTopic.FieldNumbers[0] = 1;
  parentTopic.FieldNumbers[1] = 3;
  tarn::TTableCreateOptions options;
  options.Password = kPassword;
  // Declared before the table, so the session is left only after the table has been destroyed.
  tarn::TTarnSession::TEnter enter(tarn::DefaultSession());
  tarn::TDataFile table;
  table.SetFileName(dataFile);
  table.SetExclusive(true);
  table.CreateTableFiles(fields, {primary, parentTopic}, options);
  table.CloseTable();
}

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
    CreateEncipheredTopicTable(DataDir() + "Teknar-E.DAT");
    // AppendTopics opens the enciphered table itself, so the session must know the password by
    // then.
    tarn::DefaultSession().AddPassword(kPassword);
    TTopicData topic = Topic(1, 0, 1);
    topic.content = Rtf("secret tutorial");
    AppendTopics(DataDir(), "Teknar-E.DAT", {topic});
    tarn::DefaultSession().RemoveAllPasswords();
  }
  // The dialog and the passwords belong to the process and outlive a test. If they stayed, the
  // next test would find the password already known.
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
