// Notes typed into the notes editor are stored when the topic is left and survive a restart;
// moving a topic in the tree rewrites its Parent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/app/app_test_support.h"

namespace tarvalo::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Uses the main window's own notes editor. Topic 1 starts with a note, topics 2 and 3 without one.
class NotesTest : public MainFormTest {
 protected:
  void SetUp() override {
    TTopicData first = Topic(1, 0, 1);
    first.notes = Rtf("old notes");
    WriteTopics(DataDir(), {first, Topic(2, 0, 2), Topic(3, 0, 3)});
    Start();
  }
  // Moves the caret to the end first, so the text is added after the existing note and not
  // inserted before it.
  void TypeNotes(const std::string& text) {
    W().notesEditor.SetCaret(W().notesEditor.TextLength());
    W().notesEditor.TypeText(text);
  }
};

TEST_F(NotesTest, TypedNotesAreStoredWhenTheTopicIsLeftAndSurviveARestart) {
  ClickTopic(1);
  TypeNotes(" and new ones");
  // Typing puts the record into edit; the click on another topic then posts it.
  EXPECT_EQ(Form().TopicTable().State(), platform::dsEdit);
  ClickTopic(2);
  EXPECT_THAT(MessageTexts(), IsEmpty());
  EXPECT_EQ(Form().TopicTable().State(), platform::dsBrowse);
  EXPECT_EQ(CurrentID(), 2);
  std::optional<TTopicData> stored = ReadTopic(DataDir(), 1);
  ASSERT_TRUE(stored && stored->notes);
  EXPECT_THAT(*stored->notes, HasSubstr("old notes and new ones"));
  // The field holds the note as RTF, so its formatting is kept, not just the words.
  EXPECT_THAT(*stored->notes, HasSubstr("{\\rtf1"));
  Start();
  ClickTopic(1);
  EXPECT_EQ(ShownText(W().notesEditor), "old notes and new ones");
}

TEST_F(NotesTest, NotesOfAnEmptyTopicAreStored) {
  ClickTopic(3);
  TypeNotes("first words");
  ClickTopic(1);
  Start();
  ClickTopic(3);
  EXPECT_EQ(ShownText(W().notesEditor), "first words");
}

TEST_F(NotesTest, NotesPendingAtShutdownAreStored) {
  ClickTopic(2);
  TypeNotes("written just before closing");
  // Start closes the running form first, and that must post the open edit, since the topic was
  // never left.
  Start();
  EXPECT_THAT(ReadTopic(DataDir(), 2)->notes.value_or(""), HasSubstr("written just before closing"));
}

TEST_F(NotesTest, TheExampleEditorCannotBeChanged) {
  ClickTopic(1);
  W().exampleEditor.TypeText("nope");
  // Still in browse state, so the typing did not even begin an edit of the record.
  EXPECT_EQ(Form().TopicTable().State(), platform::dsBrowse);
}

TEST_F(NotesTest, DroppingATopicOnAnotherMovesItThere) {
  ClickTopic(3);
  EXPECT_TRUE(W().topicTree.DragDrop(3, 1, false));
  EXPECT_THAT(MessageTexts(), IsEmpty());
  // Read from the data folder, so the new parent has been stored and not just shown in the tree.
  EXPECT_EQ(ReadTopic(DataDir(), 3)->parent, 1);
  EXPECT_EQ(Shape(W().topicTree.Nodes()), "1(3) 2");
  // A drop onto the node's own subtree is refused by the tree and changes nothing.
  EXPECT_FALSE(W().topicTree.DragDrop(1, 3, false));
  EXPECT_EQ(ReadTopic(DataDir(), 1)->parent, 0);
}

// The copy gets 4, the number after the highest ID in use. It takes the notes along and has topic
// 2 as its parent, while the original stays at the top level.
TEST_F(NotesTest, DroppingWithCtrlCopiesTheTopicUnderANewID) {
  EXPECT_TRUE(W().topicTree.DragDrop(1, 2, true));
  EXPECT_THAT(MessageTexts(), IsEmpty());
  std::optional<TTopicData> copy = ReadTopic(DataDir(), 4);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->parent, 2);
  EXPECT_EQ(copy->topic, "Topic 1");
  EXPECT_EQ(copy->notes, Rtf("old notes"));
  EXPECT_EQ(ReadTopic(DataDir(), 1)->parent, 0);
  EXPECT_EQ(Shape(W().topicTree.Nodes()), "1 2(4) 3");
}

// 1 holds 5, which holds 6; the branch is dragged about.
class BranchDropTest : public MainFormTest {
 protected:
  // The IDs are not consecutive, so a copy that numbered its topics from the count, 4, would
  // collide with topic 5.
  void SetUp() override {
    TTopicData child = Topic(5, 1, 1);
    child.notes = Rtf("child notes");
    WriteTopics(DataDir(), {Topic(1, 0, 1), Topic(2, 0, 2), child, Topic(6, 5, 1)});
    Start();
    W().topicTree.ExpandAll();
  }
};

TEST_F(BranchDropTest, CtrlDropCopiesTheWholeBranchUnderNewIDs) {
  EXPECT_TRUE(W().topicTree.DragDrop(1, 2, true));
  EXPECT_THAT(MessageTexts(), IsEmpty());
  // New IDs continue after 6: topic 1 is copied as 7, 5 as 8 and 6 as 9. Parents inside the branch
  // are translated too, so 8 lies under 7 and not under the original 1.
  EXPECT_EQ(Shape(W().topicTree.Nodes()), "1(5(6)) 2(7(8(9)))");
  EXPECT_EQ(ReadTopic(DataDir(), 8)->parent, 7);
  EXPECT_EQ(ReadTopic(DataDir(), 8)->notes, Rtf("child notes"));
  EXPECT_EQ(ReadTopic(DataDir(), 9)->parent, 8);
  EXPECT_EQ(ReadTopic(DataDir(), 9)->topic, "Topic 6");
  // The form moves to the top of the copied branch.
  EXPECT_EQ(CurrentID(), 7);
}

TEST_F(BranchDropTest, NoDropPutsATopicBelowItself) {
  // The view refuses these drops itself; the handler refuses them too when a view lets one
  // through.
  for (bool copy : {false, true}) {
    // The targets are the topic itself, its child and its grandchild, so looking at the direct
    // parent alone would not be enough.
    for (int target : {1, 5, 6}) {
      platform::TreeDrop drop{1, target, copy, true};
      // Calls the handler directly, because DragDrop would refuse the drop before the handler ran.
      W().topicTree.OnNodeDropped(drop);
    }
  }
  EXPECT_THAT(MessageTexts(), IsEmpty());
  EXPECT_EQ(Shape(W().topicTree.Nodes()), "1(5(6)) 2");
  // The stored IDs show that no copy was begun, which the tree alone might not reveal.
  EXPECT_EQ(ReadTopicIDs(DataDir()), (std::vector<int>{1, 2, 5, 6}));
}

}  // namespace
}  // namespace tarvalo::testing
