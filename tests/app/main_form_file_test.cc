// The File commands: Open another topic table, Import new records, and New.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/app_test_support.h"

namespace tarvalo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class FileTest : public MainFormTest {
 protected:
  // May be called repeatedly, since create_directories accepts a directory that is already there.
  // The result ends in a slash, so file names can be appended directly.
  std::string OtherDir() {
    std::filesystem::create_directories(dir_.File("other"));
    return dir_.File("other") + "/";
  }
};

TEST_F(FileTest, OpenPointsTheTopicTableElsewhere) {
  WriteTopics(DataDir(), {Topic(1, 0, 1), Topic(2, 0, 2)});
  TTopicData first = Topic(20, 0, 1);
  first.content = Rtf("other base");
  WriteTopics(OtherDir(), {first, Topic(21, 20, 1)}, "Mine.DAT");
  Start();
  // The first click only turns recording on and the second leaves one entry, so the empty history
  // below shows that opening another table cleared it.
  ClickTopic(1);
  ClickTopic(2);
  // The answer is queued before the command runs, because Execute asks the dialog at once. It is
  // in lower case while the table was written as Mine.DAT, so the name has to be matched without
  // regard to case.
  W().fileDialog.Answers().Push(OtherDir() + "mine.dat");
  W().fileOpen.Execute();
  EXPECT_THAT(MessageTexts(), IsEmpty());
  EXPECT_EQ(Shape(W().topicTree.Nodes()), "20(21)");
  EXPECT_EQ(CurrentID(), 20);
  EXPECT_EQ(W().topicTree.Selected(), 20);
  EXPECT_EQ(ShownText(W().tutorView), "other base");
  EXPECT_EQ(Form().History().Count(), 0u);
  EXPECT_FALSE(W().prior.Enabled());
}

// The old table is closed by the time the new file is rejected, so the tree becomes empty and no
// topic is current. The history is cleared by a successful open only, and the entry from the
// second click survives.
TEST_F(FileTest, OpenOfAFileThatIsNoTableLeavesTheTableClosedAndTheHistory) {
  WriteTopics(DataDir(), {Topic(1, 0, 1), Topic(2, 0, 2)});
  tarntest::WriteFileBytes(OtherDir() + "Broken.DAT", std::vector<uint8_t>(64, 0x5A));
  Start();
  ClickTopic(1);
  ClickTopic(2);
  W().fileDialog.Answers().Push(OtherDir() + "Broken.DAT");
  W().fileOpen.Execute();
  EXPECT_EQ(MessageTexts().size(), 1u);
  EXPECT_FALSE(Form().TopicTable().Active());
  EXPECT_THAT(W().topicTree.Nodes(), IsEmpty());
  EXPECT_EQ(Form().History().Count(), 1u);
}

TEST_F(FileTest, NewCreatesAnEmptyTopicTableAndOpensIt) {
  WriteTopics(DataDir(), {Topic(1, 0, 1)});
  Start();
  // Given without an extension; the append below finds the new table as fresh.dat.
  W().fileDialog.Answers().Push(OtherDir() + "fresh");
  W().fileNew.Execute();
  EXPECT_THAT(MessageTexts(), IsEmpty());
  ASSERT_EQ(W().fileDialog.Requests().size(), 1u);
  EXPECT_EQ(W().fileDialog.Requests()[0].kind, platform::FileDialogKind::Save);
  tarn::TTarnTable& table = Form().TopicTable();
  // The checks below work on the open table, so the test stops here if it is closed.
  ASSERT_TRUE(table.Active());
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_THAT(W().topicTree.Nodes(), IsEmpty());
  for (const char* field : {"Parent", "ID", "Sequence", "Status", "Topic", "Notes", "Modified",
                            "Content", "Example", "Code"}) {
    EXPECT_NE(table.FindField(field), nullptr) << field;
  }
  // Brings the index definitions up to date from the table before they are counted. The first is
  // the primary index on ID, the second orders the topics under their parent.
  table.UpdateIndexDefs();
  ASSERT_EQ(table.IndexDefs().Count(), 2);
  EXPECT_EQ(table.IndexDefs()[0].Fields, "ID");
  EXPECT_EQ(table.IndexDefs()[1].Name, "ParentTopic");
  EXPECT_TRUE(platform::SameFieldList(table.IndexDefs()[1].Fields, "Parent;Sequence"));
  // Topics added to it show in the tree.
  AppendTopics(OtherDir(), "fresh.dat", {Topic(5, 0, 1)});
  // The record went in through another cursor, so FormShow is called to load the tree again.
  Form().FormShow();
  EXPECT_EQ(Shape(W().topicTree.Nodes()), "5");
}

// The data directory gets topics 1 to 3, with the new mark, status 17, on 1 and 2. The import
// table holds an update of topic 1 and two records for the unknown ID 4. Tests start the window
// themselves, after adding any further files they need.
class ImportTest : public FileTest {
 protected:
  void SetUp() override {
    TTopicData kept = Topic(1, 0, 1);
    kept.status = 17;
    // Notes and code differ from those in the import table, so a test can tell which side won.
    kept.notes = "my notes";
    kept.code = "my code";
    kept.content = Rtf("old tutorial");
    TTopicData marked = Topic(2, 0, 2);
    marked.status = 17;
    WriteTopics(DataDir(), {kept, marked, Topic(3, 0, 3)});

    TTopicData updated = Topic(1, 0, 9);
    updated.topic = "Updated title";
    updated.status = 5;
    updated.content = Archive(Rtf("new tutorial"));
    updated.example = "new example";
    updated.notes = "imported notes";
    updated.code = "imported code";
    updated.modified = 46000;
    TTopicData added = Topic(4, 1, 1);
    added.topic = "Added";
    added.status = 17;
    added.notes = "notes of 4";
    added.code = "code of 4";
    added.example = "example of 4";
    // The same ID under another title, which the primary index on Topic requires. It has no
    // example, so that a null meets the value brought in by the record before it.
    TTopicData again = Topic(4, 3, 2);
    again.topic = "Added again";
    again.status = 6;
    again.notes = "second notes";
    again.code = "second code";
    WriteImportTable(OtherDir(), "Import.DAT", {updated, added, again});
  }
};

TEST_F(ImportTest, MergesTopicsKeepsNotesAndClearsNewMarks) {
  Start();
  // The first click turns recording on and the second is recorded, which accounts for the 3 in the
  // history below.
  ClickTopic(1);
  ClickTopic(3);
  W().fileDialog.Answers().Push(OtherDir() + "Import.DAT");
  W().import.Execute();
  EXPECT_THAT(MessageTexts(), IsEmpty());

  std::optional<TTopicData> one = ReadTopic(DataDir(), 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->topic, "Updated title");
  EXPECT_EQ(one->status, 5);
  EXPECT_EQ(one->sequence, 9);
  EXPECT_EQ(one->content, Archive(Rtf("new tutorial")));
  EXPECT_EQ(one->example, "new example");
  EXPECT_EQ(one->modified, 46000);
  // For an ID that already exists, the imported notes and code are ignored and the user's own
  // stay.
  EXPECT_EQ(one->notes, "my notes");
  EXPECT_EQ(one->code, "my code");

  // Topic 2 is not in the import table, so its mark was cleared by the command itself and not by a
  // merged record. Topic 3 had status 1 from the start.
  EXPECT_EQ(ReadTopic(DataDir(), 2)->status, 1);
  EXPECT_EQ(ReadTopic(DataDir(), 3)->status, 1);

  // The new ID is added whole from its first record; the second overwrites all but ID,
  // Notes and Code.
  std::optional<TTopicData> four = ReadTopic(DataDir(), 4);
  ASSERT_TRUE(four);
  EXPECT_EQ(four->topic, "Added again");
  EXPECT_EQ(four->parent, 3);
  EXPECT_EQ(four->sequence, 2);
  EXPECT_EQ(four->status, 6);
  // A null in the later record is copied like a value: it replaces "example of 4" instead of being
  // skipped.
  EXPECT_EQ(four->example, std::nullopt);
  EXPECT_EQ(four->notes, "notes of 4");
  EXPECT_EQ(four->code, "code of 4");

  // The table was reopened on its first record and the displays follow it again: the tree
  // moves to that topic, which is shown and recorded like any other move. The reload keeps
  // the places of the top-level nodes it already had (1 keeps its place despite its new
  // Sequence) and adds the new topic under its parent.
  EXPECT_EQ(Shape(W().topicTree.Nodes()), "1 2 3(4)");
  // By Parent and Sequence the records now run 2 (0, 2), 3 (0, 3), 1 (0, 9), 4 (3, 2), so the
  // first one is topic 2 and no longer topic 1.
  EXPECT_EQ(CurrentID(), 2);
  EXPECT_EQ(W().topicTree.Selected(), 2);
  EXPECT_FALSE(Form().TopicTable().ControlsDisabled());
  EXPECT_THAT(HistoryEntries(), ElementsAre(3, 2));
  ClickTopic(1);
  EXPECT_EQ(ShownText(W().tutorView), "new tutorial");
  EXPECT_EQ(ShownText(W().notesEditor), "my notes");
}

// No answer is queued, so the dialog counts as cancelled. The marks are cleared only once a file
// is chosen, hence topic 2 still has 17.
TEST_F(ImportTest, CancelledImportChangesNothing) {
  Start();
  W().import.Execute();
  EXPECT_THAT(MessageTexts(), IsEmpty());
  EXPECT_EQ(ReadTopic(DataDir(), 2)->status, 17);
}

// The file is rejected before the marks are cleared, so both topics keep 17. The controls must be
// enabled again after the error, or the displays would stop following the table.
TEST_F(ImportTest, ImportOfAFileThatIsNoTableChangesNothing) {
  tarntest::WriteFileBytes(OtherDir() + "Junk.DAT", std::vector<uint8_t>(64, 0x11));
  Start();
  W().fileDialog.Answers().Push(OtherDir() + "Junk.DAT");
  W().import.Execute();
  EXPECT_EQ(MessageTexts().size(), 1u);
  EXPECT_EQ(ReadTopic(DataDir(), 1)->status, 17);
  EXPECT_EQ(ReadTopic(DataDir(), 2)->status, 17);
  EXPECT_FALSE(Form().TopicTable().ControlsDisabled());
}

// Clearing the marks does not depend on there being records to merge: 1 and 2 go from 17 to 1, and
// the rest stays.
TEST_F(ImportTest, EmptyImportTableOnlyClearsTheNewMarks) {
  WriteImportTable(OtherDir(), "Empty.DAT", {});
  Start();
  W().fileDialog.Answers().Push(OtherDir() + "Empty.DAT");
  W().import.Execute();
  EXPECT_THAT(MessageTexts(), IsEmpty());
  EXPECT_EQ(ReadTopic(DataDir(), 1)->status, 1);
  EXPECT_EQ(ReadTopic(DataDir(), 2)->status, 1);
  EXPECT_EQ(ReadTopic(DataDir(), 1)->notes, "my notes");
  EXPECT_EQ(Shape(W().topicTree.Nodes()), "1 2 3");
}

TEST_F(ImportTest, ImportTableWithoutAFieldStopsAndTheWindowWorksOn) {
  {
    // The table is built in a block of its own, so this cursor is gone before the window opens the
    // file.
    tarn::TTarnTable table;
    table.SetDatabaseName(OtherDir());
    table.SetTableName("Short.DAT");
    table.FieldDefs().Add("ID", platform::ftInteger);
    table.FieldDefs().Add("Topic", platform::ftString, 50);
    table.IndexDefs().Add("", "ID", platform::ixPrimary | platform::ixUnique);
    table.CreateTable();
    table.Open();
    table.Append();
    // ID 1 exists in the topic table, so the merge is changing a stored topic when it meets the
    // field that is absent.
    table.FieldByName("ID").SetAsInteger(1);
    table.FieldByName("Topic").SetAsString("short");
    table.Post();
  }
  Start();
  W().fileDialog.Answers().Push(OtherDir() + "Short.DAT");
  W().import.Execute();
  ASSERT_EQ(MessageTexts().size(), 1u);
  // The message names Parent, a field this table does not have.
  EXPECT_THAT(MessageTexts()[0], HasSubstr("Parent"));
  // The new marks were cleared before the failure; the half-done row is dropped.
  EXPECT_EQ(ReadTopic(DataDir(), 1)->topic, "Topic 1");
  EXPECT_EQ(ReadTopic(DataDir(), 2)->status, 1);
  EXPECT_FALSE(Form().TopicTable().ControlsDisabled());
  // Browse state means no edit is left pending; a record still being edited could be posted by the
  // next move.
  EXPECT_EQ(Form().TopicTable().State(), platform::dsBrowse);
  // A further click shows that the tree, the cursor and the editors still follow one another after
  // the error.
  ClickTopic(3);
  EXPECT_EQ(CurrentID(), 3);
  EXPECT_EQ(ShownText(W().exampleEditor), "");
}

}  // namespace
}  // namespace tarvalo::testing
