// Start-up and shutdown of the main window: the tables in the data directory, the topic tree
// in the order of its rules, and the failures that end FormCreate early.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/content_display.h"
#include "tests/app/app_test_support.h"

namespace tarvalo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Starts the main window over data directories in different states, from no tables at all to an
// unreadable one, and checks what was opened, created, shown or reported. A missing topic table is
// a normal start without a message, while a damaged one or a bad setting shows one message and
// ends FormCreate at that step, leaving the later steps undone. What is open afterwards therefore
// reveals the order of the steps: topic table, bookmark table, font settings. The tests prepare
// files and settings first and call Start themselves.
int CountBookmarkFiles(const std::string& directory) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    // Folding the case makes names that differ only in case count as separate files where the file
    // system allows them, so a second table under another spelling would show. The cast to
    // unsigned char is needed because tolower is undefined for negative values.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "bookmark.dat") ++count;
  }
  return count;
}

using StartupTest = MainFormTest;

// No topic table is written here, so these settings must hold without a knowledge base.
TEST_F(StartupTest, SetsTheControlsUp) {
  Start();
  EXPECT_EQ(Form().DataDirectory(), DataDir());
  EXPECT_EQ(W().leftPages.PageCount(), 2u);
  EXPECT_EQ(W().leftPages.PageCaption(lpBookmarks), "Bookmarks");
  EXPECT_EQ(W().rightPages.PageCount(), 4u);
  EXPECT_EQ(W().rightPages.PageImage(rpTutor), kPageWithContentIcon);
  EXPECT_FALSE(W().rightPages.PageVisible(rpList));
  EXPECT_EQ(W().statusBar.PanelCount(), 9u);
  EXPECT_EQ(W().topicTree.Options().indent, 19);
  EXPECT_FALSE(W().topicTree.Options().keyboardDelete);
  EXPECT_TRUE(W().tutorView.ReadOnly());
  EXPECT_TRUE(W().tutorView.AutoLinkDetection());
  EXPECT_TRUE(W().exampleEditor.ReadOnly());
  EXPECT_FALSE(W().notesEditor.ReadOnly());
  ASSERT_EQ(W().bookmarkGrid.Columns().size(), 2u);
  EXPECT_EQ(W().bookmarkGrid.Columns()[0].width, 34);
  EXPECT_EQ(W().bookmarkGrid.Columns()[1].width, 363);
  EXPECT_EQ(W().fileOpen.ShortCut(), "Ctrl+O");
  EXPECT_EQ(W().fileExit.Hint(), "Exit|Exit application");
  EXPECT_EQ(W().prior.Hint(), "Prior Topic");
  EXPECT_FALSE(W().prior.Enabled());
  EXPECT_FALSE(W().next.Enabled());
  // The lock settings are made on the table even though there is no file for it to open.
  EXPECT_EQ(Form().TopicTable().LockRetryCount(), 15);
  EXPECT_EQ(Form().TopicTable().LockWaitTime(), 100);
  EXPECT_FALSE(Form().TopicTable().ForceBufferFlush());
}

TEST_F(StartupTest, MissingTopicTableLeavesAnEmptyWindowAndCreatesTheBookmarkTable) {
  Start();
  EXPECT_THAT(MessageTexts(), IsEmpty());
  EXPECT_FALSE(Form().TopicTable().Active());
  EXPECT_THAT(W().topicTree.Nodes(), IsEmpty());
  EXPECT_EQ(ShownText(W().tutorView), "");
  // Without a current record the panels hold blanks of a fixed width, 14 and 12, and not empty
  // strings.
  EXPECT_EQ(W().statusBar.PanelText(spSize), std::string(14, ' '));
  EXPECT_EQ(W().statusBar.PanelText(spPacking), std::string(12, ' '));
  EXPECT_TRUE(Form().BookmarkTable().Active());
  EXPECT_EQ(CountBookmarkFiles(DataDir()), 1);
  // Nothing lands in the working directory.
  EXPECT_EQ(CountBookmarkFiles("."), 0);
}

TEST_F(StartupTest, EmptyTopicTableOpensWithAnEmptyTree) {
  WriteTopics(DataDir(), {});
  Start();
  EXPECT_THAT(MessageTexts(), IsEmpty());
  // Unlike a missing table, an empty one is open, though the window looks the same.
  EXPECT_TRUE(Form().TopicTable().Active());
  EXPECT_THAT(W().topicTree.Nodes(), IsEmpty());
  EXPECT_EQ(W().statusBar.PanelText(spSize), std::string(14, ' '));
}

TEST_F(StartupTest, SecondStartFindsTheBookmarkTableAndItsStoredRows) {
  WriteTopics(DataDir(), {Topic(1, 0, 1), Topic(2, 0, 2)});
  Start();
  Form().tbtnSetBookmarkClick();
  ClickTopic(2);
  Form().tbtnSetBookmarkClick();  // stores the first row; the second stays pending
  Stop();                         // and is stored when the window closes
  EXPECT_EQ(CountBookmarkFiles(DataDir()), 1);
  Start();
  EXPECT_THAT(MessageTexts(), IsEmpty());
  tarn::TTarnTable& bookmarks = Form().BookmarkTable();
  ASSERT_TRUE(bookmarks.Active());
  EXPECT_EQ(bookmarks.RecordCount(), 2);
  bookmarks.First();
  EXPECT_EQ(bookmarks.FieldByName("TopicID").AsInteger(), 1);
  EXPECT_EQ(bookmarks.FieldByName("Topic").AsString(), "Topic 1");
  bookmarks.Last();
  EXPECT_EQ(bookmarks.FieldByName("TopicID").AsInteger(), 2);
  EXPECT_EQ(CountBookmarkFiles(DataDir()), 1);
}

// Topic 9 comes after its parent 2 in the cursor order and can be attached at once. Topic 7 comes
// before 6 by Sequence, but both have to wait for 5 and so end up as 6 7.
TEST_F(StartupTest, TreeFollowsTheRulesOfItsOrder) {
  // Cursor order: 2, 1 (Parent 0); 9 (Parent 2); 7, 6 (Parent 5); 5 (Parent 9); 11 (Parent
  // 10); 10 (Parent 11); 8 (Parent 77, which does not exist).
  std::vector<TTopicData> topics = {Topic(1, 0, 2), Topic(2, 0, 1), Topic(5, 9, 1),
                                    Topic(7, 5, 1), Topic(6, 5, 2), Topic(8, 77, 1),
                                    Topic(10, 11, 1), Topic(11, 10, 1), Topic(9, 2, 1)};
  // Positions in the vector are not IDs: topics[1] is topic 2 and topics[2] is topic 5. Status
  // becomes the node's icon, so 2 gets icon 17 and 5, without a status, gets none.
  topics[1].status = 17;
  topics[2].status.reset();
  WriteTopics(DataDir(), topics);
  Start();
  EXPECT_THAT(MessageTexts(), IsEmpty());
  // 6 and 7 precede their parent 5 and are attached after the scan, in ID order; of 10 and
  // 11, which name each other, 11 is met first and keeps 10 as its child; 8 stays at the top.
  EXPECT_EQ(Shape(W().topicTree.Nodes()), "2(9(5(6 7))) 1 11(10) 8");
  const platform::TreeNode* node = W().topicTree.Find(2);
  // Stops the test here, since the lines below dereference the node.
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text, "Topic 2");
  EXPECT_EQ(node->hint, "Topic 2");
  EXPECT_EQ(node->icon, 17);
  EXPECT_EQ(W().topicTree.Find(5)->icon, std::nullopt);
  // The first record in the cursor order is current and selected, shown with icon 0.
  EXPECT_EQ(CurrentID(), 2);
  EXPECT_EQ(W().topicTree.Selected(), 2);
  // The node keeps its own icon 17; being selected changes only the icon that is shown.
  EXPECT_EQ(W().topicTree.ShownIcon(2), kSelectedTopicIcon);
  // The hidden list shows the same record.
  ASSERT_FALSE(W().topicGrid.CurrentCells().empty());
  // The first cell is the ID. Topic 2 has Parent 0 and Sequence 1, so neither could pass for it.
  EXPECT_EQ(W().topicGrid.CurrentCells()[0], "2");
}

TEST_F(StartupTest, ReloadKeepsExpandedNodes) {
  WriteTopics(DataDir(), {Topic(1, 0, 1), Topic(2, 1, 1), Topic(3, 0, 2), Topic(4, 3, 1)});
  Start();
  // Node 3 has topic 4 below it, so there is something to expand.
  W().topicTree.SetExpanded(3, true);
  // FormShow loads the tree again, and the expanded state has to be carried over to the new nodes.
  Form().FormShow();
  EXPECT_TRUE(W().topicTree.IsExpanded(3));
}

TEST_F(StartupTest, UnreadableTopicTableEndsFormCreateAtThatStep) {
  // A file that exists but is no table, in contrast to the missing file that starts quietly.
  tarntest::WriteFileBytes(DataDir() + "Teknar-E.DAT", std::vector<uint8_t>(300, 0x41));
  Start();
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_EQ(W().messageBox.Messages()[0].caption, "Tarvalo");
  EXPECT_FALSE(Form().TopicTable().Active());
  EXPECT_FALSE(Form().BookmarkTable().Active());
  // FormCreate ended at the topic table, so the bookmark table was neither opened nor created.
  EXPECT_EQ(CountBookmarkFiles(DataDir()), 0);
  EXPECT_THAT(W().topicTree.Nodes(), IsEmpty());
  // The bookmark commands fail with the data layer's error.
  W().setBookmark.Execute();
  // One message is from the start and the second from the command.
  EXPECT_EQ(MessageTexts().size(), 2u);
}

// A topic table that damage keeps from opening (here a data file longer than its header says)
// is offered for repair: No leaves the window empty with the engine's error, Yes repairs the
// table, keeps every topic and opens it.
TEST_F(StartupTest, DamagedTopicTableIsOfferedForRepair) {
  WriteTopics(DataDir(), {Topic(1, 0, 1), Topic(2, 1, 1), Topic(3, 0, 2)});
  {
    std::ofstream dat(DataDir() + "Teknar-E.DAT", std::ios::binary | std::ios::app);
    dat << std::string(37, '\x5a');
  }
  const struct {
    platform::MessageButton answer;
    bool opens;
  } cases[] = {{platform::MessageButton::No, false}, {platform::MessageButton::Yes, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opens ? "repaired" : "declined");
    window_.reset();
    window_ = std::make_unique<THeadlessMainWindow>(dir_.File("tarvalo"), SettingsDir());
    W().messageBox.Answers().Push(c.answer);
    window_->Start();
    const auto& messages = W().messageBox.Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0].caption, "Repair");
    EXPECT_THAT(messages[0].text, HasSubstr("Tarn Engine Error # 8961"));
    EXPECT_EQ(Form().TopicTable().Active(), c.opens);
    if (c.opens) {
      EXPECT_THAT(messages[1].text, HasSubstr("3 topics kept, 0 dropped"));
      EXPECT_EQ(Shape(W().topicTree.Nodes()), "1(2) 3");
      EXPECT_TRUE(std::filesystem::exists(DataDir() + "Teknar-E.DBK"));
    } else {
      EXPECT_THAT(messages[1].text, HasSubstr("8961"));
      EXPECT_THAT(W().topicTree.Nodes(), IsEmpty());
    }
  }
}

TEST_F(StartupTest, FontSizeOfTheWrongTypeEndsFormCreateAfterTheTables) {
  {
    platform::SettingsStore store(SettingsDir());
    store.OpenKey(kFontSettingsKey, true);
    // Size is stored as a string where an integer is read. Name is valid, which shows that a
    // failure on Size keeps the name from being applied on its own.
    store.WriteString("Size", "twelve");
    store.WriteString("Name", "Arial");
    store.CloseKey();
  }
  WriteTopics(DataDir(), {Topic(1, 0, 1)});
  Start();
  EXPECT_THAT(MessageTexts(), ElementsAre("Invalid data type for 'Size'"));
  // Both tables are open because the font settings are read after them.
  EXPECT_TRUE(Form().TopicTable().Active());
  EXPECT_TRUE(Form().BookmarkTable().Active());
  EXPECT_FALSE(Form().FontOverride().InForce());
  EXPECT_EQ(W().notesEditor.BaseFont().name, "MS Sans Serif");
}

TEST_F(StartupTest, ExitAsksTheWindowToClose) {
  Start();
  EXPECT_FALSE(W().CloseRequested());
  W().fileExit.Execute();
  // The command only asks for the close; the form is still there to be queried.
  EXPECT_TRUE(W().CloseRequested());
}

TEST(DataDirectoryTest, IsTheDirectoryOfTheExecutable) {
  // The result keeps its trailing slash, so a file name can be appended directly. A bare name
  // without a directory gives the current one, "./".
  EXPECT_EQ(DataDirectoryOf("/opt/tarvalo/bin/tarvalo"), "/opt/tarvalo/bin/");
  EXPECT_EQ(DataDirectoryOf("/tarvalo"), "/");
  EXPECT_EQ(DataDirectoryOf("tarvalo"), "./");
  const std::string self = CurrentExecutablePath();
  // This is the name of the test's own executable, so renaming the build target means changing
  // this line.
  EXPECT_EQ(std::filesystem::path(self).filename(), "app_main_form_startup_test");
  EXPECT_TRUE(std::filesystem::path(self).is_absolute());
}

}  // namespace
}  // namespace tarvalo::testing
