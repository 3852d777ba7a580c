// Moving between topics: the history with Prior and Next, topic links in the tutorials, and
// bookmarks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/app_test_support.h"

namespace tarvalo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class HistoryTest : public MainFormTest {
 protected:
  // Writes top level topics with IDs 1 to count, in that order, before the form opens them.
  void Write(int count) {
    std::vector<TTopicData> topics;
    for (int id = 1; id <= count; ++id) topics.push_back(Topic(id, 0, id));
    WriteTopics(DataDir(), topics);
    Start();
  }
  // Clicks the topics in order; the first click only sets the record flag when its topic is
  // the current one.
  void Visit(std::initializer_list<int> ids) {
    for (int id : ids) ClickTopic(id);
  }
};

TEST_F(HistoryTest, ClicksAreRecordedFromTheFirstClickOn) {
  Write(4);
  Visit({1, 2, 3});
  // The click on 1 is not recorded, so the history starts with 2. The position is on the newest
  // entry, which leaves nothing for Next.
  EXPECT_THAT(HistoryEntries(), ElementsAre(2, 3));
  EXPECT_TRUE(W().prior.Enabled());
  EXPECT_FALSE(W().next.Enabled());
}

// The click on 1 starts the recording; the clicks on 2 to 102 make 101 entries. The limit of 100
// drops the oldest, topic 2, so 3 is at the front.
TEST_F(HistoryTest, HundredAndOneVisitsKeepTheLastHundred) {
  Write(102);
  ClickTopic(1);
  for (int id = 2; id <= 102; ++id) ClickTopic(id);
  ASSERT_EQ(Form().History().Count(), 100u);
  EXPECT_EQ(HistoryEntries().front(), 3);
  int steps = 0;
  while (W().prior.Execute()) ++steps;
  // Going from the last of 100 entries to the first takes 99 steps. The loop ends because Execute
  // returns false once Prior is disabled.
  EXPECT_EQ(steps, 99);
  EXPECT_EQ(CurrentID(), 3);
  EXPECT_EQ(W().topicTree.Selected(), 3);
  EXPECT_FALSE(W().prior.Enabled());
  EXPECT_TRUE(W().next.Enabled());
  // Moving through the history adds nothing to it.
  EXPECT_EQ(Form().History().Count(), 100u);
}

TEST_F(HistoryTest, PriorAndNextWalkBetweenTheEnds) {
  Write(4);
  Visit({1, 2, 3, 4});
  ASSERT_THAT(HistoryEntries(), ElementsAre(2, 3, 4));
  W().prior.Execute();
  W().prior.Execute();
  // Positions count from 0 at the oldest entry: two steps back from 2 reach 0, where Prior is
  // disabled and Next is not.
  EXPECT_EQ(Form().History().Position(), 0u);
  EXPECT_EQ(CurrentID(), 2);
  EXPECT_EQ(ShownText(W().tutorView), "");
  EXPECT_FALSE(W().prior.Enabled());
  EXPECT_TRUE(W().next.Enabled());
  W().next.Execute();
  W().next.Execute();
  EXPECT_EQ(Form().History().Position(), 2u);
  EXPECT_EQ(CurrentID(), 4);
  EXPECT_FALSE(W().next.Enabled());
  EXPECT_FALSE(W().next.Execute());
}

// The entries ahead of the position are kept, unlike in a web browser. Prior moves from 4 to 3,
// and the visit to 5 is added after 4 and not in its place, with the position jumping to the new
// end.
TEST_F(HistoryTest, AVisitAfterPriorIsAppendedAfterTheNewest) {
  Write(5);
  Visit({1, 2, 3, 4});
  W().prior.Execute();
  ClickTopic(5);
  EXPECT_THAT(HistoryEntries(), ElementsAre(2, 3, 4, 5));
  EXPECT_EQ(Form().History().Position(), 3u);
  EXPECT_FALSE(W().next.Enabled());
}

TEST_F(HistoryTest, HistoryEntryOfADeletedTopicMovesNothing) {
  Write(3);
  Visit({1, 2, 3});
  {
    // Another cursor on the table deletes topic 2.
    tarn::TTarnTable other;
    // A separate cursor stands in for a change the form did not make itself. It is closed at the
    // end of the block, before Prior runs.
    other.SetDatabaseName(DataDir());
    other.SetTableName("Teknar-E.DAT");
    other.Open();
    ASSERT_TRUE(other.Locate("ID", {platform::Variant(std::int32_t{2})}, 0));
    other.Delete();
  }
  W().prior.Execute();
  EXPECT_THAT(MessageTexts(), IsEmpty());
  // The entry before 3 is topic 2, which can no longer be found. The form stays on 3 and says
  // nothing.
  EXPECT_EQ(CurrentID(), 3);
}

TEST_F(HistoryTest, CancelledOpenEmptiesTheHistory) {
  Write(3);
  Visit({1, 2, 3});
  ASSERT_EQ(Form().History().Count(), 2u);
  // No answer was queued, so the dialog counts as cancelled.
  W().fileOpen.Execute();
  ASSERT_EQ(W().fileDialog.Requests().size(), 1u);
  EXPECT_EQ(W().fileDialog.Requests()[0].options.filter,
            "OVIK Tarvalo Files|*.dat|All Files (*.*)|*.*");
  // The history is emptied even though no other file was opened; the table stays open on the same
  // topic.
  EXPECT_EQ(Form().History().Count(), 0u);
  EXPECT_EQ(Form().History().Position(), 0u);
  EXPECT_FALSE(W().prior.Enabled());
  EXPECT_FALSE(W().next.Enabled());
  EXPECT_TRUE(Form().TopicTable().Active());
  EXPECT_EQ(CurrentID(), 3);
}

// Topic 1 is current and recording is on before each test, so an entry in the history comes from
// the link that was clicked.
class LinkTest : public MainFormTest {
 protected:
  void SetUp() override {
    TTopicData first = Topic(1, 0, 1);
    first.content = Rtf("see www.tarvalo/3 or WWW.Tarvalo/2 or www.tarvalo/999 or www.tarvalo/x"
                        " or www.tarvalo/1 or www.example.com");
    TTopicData third = Topic(3, 0, 3);
    third.content = Rtf("third tutorial");
    WriteTopics(DataDir(), {first, Topic(2, 0, 2), third});
    Start();
    ClickTopic(1);  // sets the record flag
  }
};

TEST_F(LinkTest, TopicLinkMovesToItsTopicAndIsRecordedOnce) {
  W().tutorView.ClickLink("www.tarvalo/3");
  EXPECT_EQ(CurrentID(), 3);
  EXPECT_EQ(W().topicTree.Selected(), 3);
  EXPECT_EQ(ShownText(W().tutorView), "third tutorial");
  // Exactly one entry: moving the tree to topic 3 as a result of the link must not record it a
  // second time.
  EXPECT_THAT(HistoryEntries(), ElementsAre(3));
  EXPECT_THAT(W().shell.OpenedLinks(), IsEmpty());
  // Recording must still be on afterwards. The click on 1 then makes the history 3, 1, and Prior
  // leads back to 3.
  EXPECT_TRUE(Form().RecordFlag());
  ClickTopic(1);
  W().prior.Execute();
  EXPECT_EQ(CurrentID(), 3);
}

TEST_F(LinkTest, PrefixInAnotherCaseIsOpenedByTheShell) {
  W().tutorView.ClickLink("WWW.Tarvalo/2");
  EXPECT_EQ(CurrentID(), 1);
  EXPECT_THAT(W().shell.OpenedLinks(), ElementsAre("WWW.Tarvalo/2"));
  EXPECT_THAT(HistoryEntries(), IsEmpty());
  W().tutorView.ClickLink("www.example.com");
  EXPECT_THAT(W().shell.OpenedLinks(), ElementsAre("WWW.Tarvalo/2", "www.example.com"));
}

// The link is still taken as a topic link, so the shell is not asked. The move fails silently, and
// what gets recorded is the topic that is current afterwards, topic 1.
TEST_F(LinkTest, LinkToAMissingTopicAddsTheCurrentOne) {
  W().tutorView.ClickLink("www.tarvalo/999");
  EXPECT_THAT(MessageTexts(), IsEmpty());
  EXPECT_EQ(CurrentID(), 1);
  EXPECT_THAT(HistoryEntries(), ElementsAre(1));
  EXPECT_THAT(W().shell.OpenedLinks(), IsEmpty());
}

TEST_F(LinkTest, LinkToTheCurrentTopicAddsItAgain) {
  W().tutorView.ClickLink("www.tarvalo/1");
  W().tutorView.ClickLink("www.tarvalo/1");
  EXPECT_EQ(CurrentID(), 1);
  // Equal neighbours are not merged, so two clicks leave two entries.
  EXPECT_THAT(HistoryEntries(), ElementsAre(1, 1));
}

TEST_F(LinkTest, LinkWithoutANumberIsAConversionError) {
  W().tutorView.ClickLink("www.tarvalo/x");
  // The number is converted before anything else happens: the error is shown, while the topic, the
  // history and the shell are untouched and recording stays on.
  EXPECT_THAT(MessageTexts(), ElementsAre("'x' is not a valid integer value"));
  EXPECT_EQ(CurrentID(), 1);
  EXPECT_THAT(W().shell.OpenedLinks(), IsEmpty());
  EXPECT_THAT(HistoryEntries(), IsEmpty());
  EXPECT_TRUE(Form().RecordFlag());
}

class BookmarkTest : public MainFormTest {
 protected:
  // Prepares two limits of the bookmark table: an ID above 65535 and a title of 103 characters,
  // three more than the bookmark's Topic field keeps.
  void SetUp() override {
    TTopicData big = Topic(70000, 0, 4);
    big.topic = std::string(120, 'T');
    TTopicData longTitle = Topic(3, 0, 3);
    longTitle.topic = std::string(100, 'a') + "cut";
    WriteTopics(DataDir(), {Topic(1, 0, 1), Topic(2, 0, 2), longTitle, big});
    Start();
  }
  tarn::TTarnTable& Bookmarks() { return Form().BookmarkTable(); }
};

TEST_F(BookmarkTest, SetBookmarkLeavesTheRowPendingWithTheCutTitle) {
  ClickTopic(3);
  W().setBookmark.Execute();
  EXPECT_THAT(MessageTexts(), IsEmpty());
  // The new row is not posted yet, so the table stays in insert state.
  EXPECT_EQ(Bookmarks().State(), platform::dsInsert);
  EXPECT_EQ(Bookmarks().FieldByName("TopicID").AsInteger(), 3);
  EXPECT_EQ(Bookmarks().FieldByName("Topic").AsString(), std::string(100, 'a'));
  ClickTopic(1);
  W().setBookmark.Execute();
  // Setting the next bookmark stores the pending one. The count of 1 is the row for topic 3, while
  // the row for topic 1 is now pending and current.
  EXPECT_EQ(Bookmarks().RecordCount(), 1);
  EXPECT_EQ(Bookmarks().FieldByName("TopicID").AsInteger(), 1);
}

// The jump works from a row that is still pending. The first click, on 3, just starts the
// recording, so the list holds the click on 2 and then the jump to 3.
TEST_F(BookmarkTest, GoToBookmarkMovesAndIsRecorded) {
  ClickTopic(3);
  W().setBookmark.Execute();
  ClickTopic(2);
  W().goBookmark.Execute();
  EXPECT_EQ(CurrentID(), 3);
  EXPECT_EQ(W().topicTree.Selected(), 3);
  EXPECT_THAT(HistoryEntries(), ElementsAre(2, 3));
}

TEST_F(BookmarkTest, DoubleClickInTheListGoesToThatBookmark) {
  ClickTopic(2);
  W().setBookmark.Execute();
  ClickTopic(3);
  W().setBookmark.Execute();
  ClickTopic(1);
  // Row 1 is the bookmark set first, for topic 2, although the list stood on the one for topic 3.
  W().bookmarkGrid.DoubleClickRow(1);
  EXPECT_EQ(CurrentID(), 2);
  EXPECT_EQ(W().bookmarkGrid.CurrentRow(), 1);
}

// The ID is assigned before the title. When 70000 is refused the title is never written, which
// leaves a pending row with both fields null.
TEST_F(BookmarkTest, TopicAbove65535CannotBeBookmarked) {
  ClickTopic(70000);
  W().setBookmark.Execute();
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_THAT(MessageTexts()[0], HasSubstr("70000"));
  EXPECT_EQ(Bookmarks().State(), platform::dsInsert);
  EXPECT_TRUE(Bookmarks().FieldByName("TopicID").IsNull());
  EXPECT_TRUE(Bookmarks().FieldByName("Topic").IsNull());
}

// One button has two effects: a pending row is cancelled, a stored one deleted. Post turns the
// second bookmark into a stored row to reach the other case.
TEST_F(BookmarkTest, DeleteCancelsAPendingRowAndDeletesAStoredOne) {
  W().setBookmark.Execute();
  W().deleteBookmark.Execute();
  EXPECT_EQ(Bookmarks().State(), platform::dsBrowse);
  EXPECT_EQ(Bookmarks().RecordCount(), 0);
  W().setBookmark.Execute();
  Bookmarks().Post();
  ASSERT_EQ(Bookmarks().RecordCount(), 1);
  W().deleteBookmark.Execute();
  EXPECT_EQ(Bookmarks().RecordCount(), 0);
  EXPECT_THAT(MessageTexts(), IsEmpty());
  // With no row left, the table's own error reaches the user as a message.
  W().deleteBookmark.Execute();
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_THAT(MessageTexts()[0], HasSubstr("Cannot perform this operation on an empty dataset"));
}

// Starting again closes the form with its row pending. The data folder carries over between the
// cases: the first stores topic 2, and the second adds nothing because its row has no TopicID.
// That is why both expect one row, and why the last one is for topic 2.
TEST_F(BookmarkTest, ABookmarkPendingAtShutdownIsStoredAndOneWithoutTopicIsNot) {
  struct TCase {
    int topic;
    std::size_t storedRows;
  };
  for (const TCase& c : {TCase{2, 1}, TCase{70000, 1}}) {
    Start();
    ClickTopic(c.topic);
    W().setBookmark.Execute();
    Start();
    EXPECT_EQ(static_cast<std::size_t>(Bookmarks().RecordCount()), c.storedRows)
        << "bookmark of topic " << c.topic;
    Bookmarks().Last();
    EXPECT_EQ(Bookmarks().FieldByName("TopicID").AsInteger(), 2);
  }
  // The list is read after the last Start and does not hold the message about 70000 that came
  // before it.
  EXPECT_THAT(MessageTexts(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace tarvalo::testing
