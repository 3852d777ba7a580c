// The display-font override: chosen in the font dialog, applied to the texts, kept in the
// settings store between runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/app/app_test_support.h"

namespace tarvalo::testing {
namespace {

using ::testing::IsEmpty;

// Drives the main window's font commands and checks the outcome in three places: the form's
// override, the settings store and the fonts that the text controls report. SetUp writes two
// topics but leaves Start to the tests, so a test can put values in the store before the form
// reads them. A second Start within a test stands for the next run over the same data directory
// and settings. The helpers read the store through an instance of their own, so they see what was
// really written and not what the form remembers.
class FontTest : public MainFormTest {
 protected:
  void SetUp() override {
    TTopicData first = Topic(1, 0, 1);
    first.content = Rtf("first tutorial");
    first.example = Rtf("first example");
    TTopicData second = Topic(2, 0, 2);
    second.content = Rtf("second tutorial");
    WriteTopics(DataDir(), {first, second});
  }

  // The font is read from a selection over the whole text; the caret then goes back to 0 so that
  // no selection is left in the view.
  platform::TextFont TutorFont() {
    W().tutorView.SelectAll();
    platform::TextFont font = W().tutorView.Font(platform::FormatTarget::Selection);
    W().tutorView.SetCaret(0);
    return font;
  }
  platform::TextFont ExampleFont() {
    W().exampleEditor.SelectAll();
    return W().exampleEditor.Font(platform::FormatTarget::Selection);
  }
  // The stored values, none when missing.
  std::optional<int> StoredSize() {
    platform::SettingsStore store(SettingsDir());
    // A missing key and a missing value both give an empty optional, which the tests tell apart
    // from a stored 0.
    if (!store.OpenKey(kFontSettingsKey, false) || !store.ValueExists("Size")) return {};
    int size = store.ReadInteger("Size");
    store.CloseKey();
    return size;
  }
  std::optional<std::string> StoredName() {
    platform::SettingsStore store(SettingsDir());
    if (!store.OpenKey(kFontSettingsKey, false) || !store.ValueExists("Name")) return {};
    std::string name = store.ReadString("Name");
    store.CloseKey();
    return name;
  }
  void ChooseFont(const std::string& name, int size) {
    // The answer must be queued before the command runs, because the dialog takes it during
    // Execute. With none queued the dialog counts as cancelled.
    W().fontDialog.Answers().Push(platform::TextFont{name, size, 0, platform::kBlack});
    W().newFont.Execute();
  }
};

TEST_F(FontTest, FirstRunCreatesTheKeyAndKeepsTheStoredFonts) {
  Start();
  EXPECT_THAT(MessageTexts(), IsEmpty());
  EXPECT_FALSE(Form().FontOverride().InForce());
  platform::SettingsStore store(SettingsDir());
  EXPECT_TRUE(store.KeyExists(kFontSettingsKey));
  EXPECT_EQ(TutorFont().name, "Courier New");
  EXPECT_EQ(TutorFont().size, 10);
}

TEST_F(FontTest, SetNewFontAppliesAndStoresIt) {
  Start();
  ChooseFont("Arial", 12);
  ASSERT_EQ(W().fontDialog.Requests().size(), 1u);
  // Nothing has been chosen yet, so the dialog opens with MS Sans Serif 8.
  EXPECT_EQ(W().fontDialog.Requests()[0].initial.name, "MS Sans Serif");
  EXPECT_EQ(W().fontDialog.Requests()[0].initial.size, 8);
  EXPECT_EQ(StoredSize(), 12);
  EXPECT_EQ(StoredName(), "Arial");
  EXPECT_EQ(TutorFont().name, "Arial");
  EXPECT_EQ(TutorFont().size, 12);
  EXPECT_EQ(W().tutorView.SelStart(), 0u);
  EXPECT_EQ(ExampleFont().name, "Arial");
  EXPECT_EQ(ExampleFont().size, 12);
  // The next topic shown takes it too, and so do the Notes bar and editor.
  ClickTopic(2);
  EXPECT_EQ(ShownText(W().tutorView), "second tutorial");
  EXPECT_EQ(TutorFont().name, "Arial");
  EXPECT_EQ(TutorFont().size, 12);
  EXPECT_EQ(W().notesFontBoxes.NameText(), "Arial");
  EXPECT_EQ(W().notesFontBoxes.SizeText(), "12");
  EXPECT_EQ(W().notesEditor.BaseFont().name, "Arial");
  EXPECT_EQ(W().notesEditor.BaseFont().size, 12);
  // The dialog starts with the last font chosen.
  W().newFont.Execute();
  EXPECT_EQ(W().fontDialog.Requests()[1].initial.name, "Arial");
  // Applying the override never edits the topic.
  EXPECT_EQ(Form().TopicTable().State(), platform::dsBrowse);
}

TEST_F(FontTest, CancelledDialogChangesNothing) {
  Start();
  W().newFont.Execute();
  EXPECT_FALSE(Form().FontOverride().InForce());
  // The value is missing altogether, unlike after Cancel New Font, which writes a 0.
  EXPECT_EQ(StoredSize(), std::nullopt);
  EXPECT_EQ(TutorFont().name, "Courier New");
}

TEST_F(FontTest, CancelNewFontStoresNoneAndTheNextRunAppliesNothing) {
  Start();
  ChooseFont("Arial", 12);
  W().cancelFont.Execute();
  EXPECT_FALSE(Form().FontOverride().InForce());
  // Cancelling overwrites both values with 0 and an empty name instead of deleting them, so the
  // next run has to read this pair as no override.
  EXPECT_EQ(StoredSize(), 0);
  EXPECT_EQ(StoredName(), "");
  // The fonts already changed stay until their texts are loaded again.
  EXPECT_EQ(TutorFont().name, "Arial");
  ClickTopic(2);
  EXPECT_EQ(TutorFont().name, "Courier New");
  Start();
  EXPECT_FALSE(Form().FontOverride().InForce());
  EXPECT_EQ(W().notesEditor.BaseFont().name, "MS Sans Serif");
  ClickTopic(2);
  EXPECT_EQ(TutorFont().name, "Courier New");
}

TEST_F(FontTest, OverrideIsLoadedAtStartUp) {
  Start();
  ChooseFont("Arial", 14);
  // The new run makes no choice of its own, so Arial 14 can only come from the store.
  Start();
  EXPECT_EQ(Form().FontOverride(), (TFontOverride{"Arial", 14}));
  EXPECT_EQ(W().notesEditor.BaseFont().name, "Arial");
  EXPECT_EQ(W().notesEditor.BaseFont().size, 14);
  ClickTopic(2);
  EXPECT_EQ(TutorFont().name, "Arial");
  EXPECT_EQ(TutorFont().size, 14);
}

TEST_F(FontTest, StoredNameAloneKeepsTheStoredSizes) {
  {
    // The values have to be in the store before Start, since the form reads them while starting.
    platform::SettingsStore store(SettingsDir());
    store.OpenKey(kFontSettingsKey, true);
    store.WriteString("Name", "Arial");
    store.CloseKey();
  }
  Start();
  ClickTopic(2);
  EXPECT_EQ(TutorFont().name, "Arial");
  // Without a stored Size each text keeps its own: 10 in the tutorial, 8 in the notes editor,
  // while both take the name.
  EXPECT_EQ(TutorFont().size, 10);
  EXPECT_EQ(W().notesEditor.BaseFont().size, 8);
}

}  // namespace
}  // namespace tarvalo::testing
