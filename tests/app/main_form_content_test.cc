// Selecting a topic shows it: the tutorial in the tutorial view, its sizes in the status bar,
// the icons of the Example and Notes pages, and the notes in their editor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/content_display.h"
#include "tests/app/app_test_support.h"

namespace tarvalo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A text of exactly `bytes` bytes.
std::string Bytes(std::size_t bytes) { return std::string(bytes, 'e'); }

// Five topics cover the cases: 1 has raw RTF, 2 has no content, 3 an archive, 4 a cut archive, and
// 5 is a child of 3. Their text lengths lie on both sides of the icon limits. The window is
// started in SetUp, so a test begins with topic 1 current and nothing clicked yet.
class ContentTest : public MainFormTest {
 protected:
  void SetUp() override {
    TTopicData raw = Topic(1, 0, 1);
    raw.content = Rtf("Raw tutorial");
    // 124 and 112 bytes are the longest example and notes that still give the empty icon; topic 2
    // has one byte more of both.
    raw.example = Bytes(124);
    raw.notes = Bytes(112);
    TTopicData empty = Topic(2, 0, 2);
    empty.example = Bytes(125);
    empty.notes = Bytes(113);
    TTopicData packed = Topic(3, 0, 3);
    packedText_ = Rtf("Packed tutorial " + std::string(3000, 'p'));
    packedArchive_ = Archive(packedText_);
    packed.content = packedArchive_;
    TTopicData damaged = Topic(4, 0, 4);
    std::string cut = Archive(Rtf("never shown"));
    cut.resize(cut.size() - 10);
    damaged.content = cut;
    damaged.example = Bytes(200);
    TTopicData child = Topic(5, 3, 1);
    child.content = Rtf("Child tutorial");
    // The table is written before Start, so the window finds the topics when it opens.
    WriteTopics(DataDir(), {raw, empty, packed, damaged, child});
    Start();
  }

  // Kept for the expected sizes: the RTF before packing and the bytes stored in the table.
  std::string packedText_;
  std::string packedArchive_;
};

TEST_F(ContentTest, FirstTopicIsShownAtStart) {
  EXPECT_THAT(MessageTexts(), IsEmpty());
  EXPECT_EQ(CurrentID(), 1);
  EXPECT_EQ(ShownText(W().tutorView), "Raw tutorial");
  EXPECT_EQ(W().statusBar.PanelText(spSize), " Size: " + std::to_string(Rtf("Raw tutorial").size()));
  EXPECT_EQ(W().statusBar.PanelText(spPacking), " UnZipped: ");
}

TEST_F(ContentTest, NullContentEmptiesTheView) {
  ClickTopic(2);
  EXPECT_EQ(CurrentID(), 2);
  // Topic 1 was on show before the click, so an empty view means its text was removed.
  EXPECT_EQ(ShownText(W().tutorView), "");
  EXPECT_EQ(W().statusBar.PanelText(spSize), std::string(14, ' '));
  EXPECT_EQ(W().statusBar.PanelText(spPacking), std::string(12, ' '));
}

TEST_F(ContentTest, ArchiveShowsBothSizes) {
  ClickTopic(3);
  EXPECT_EQ(ShownText(W().tutorView), "Packed tutorial " + std::string(3000, 'p'));
  EXPECT_EQ(W().statusBar.PanelText(spSize), " Size: " + std::to_string(packedText_.size()));
  EXPECT_EQ(W().statusBar.PanelText(spPacking),
            " Zipped: " + std::to_string(packedArchive_.size()));
  EXPECT_FALSE(W().statusBar.GaugeHistory().empty());
  EXPECT_EQ(W().statusBar.Gauge(), 0);
}

TEST_F(ContentTest, PageIconsTellWhetherTheTextsAreLongerThanTheirLimits) {
  EXPECT_EQ(W().rightPages.PageImage(rpExample), kEmptyPageIcon);  // 124 bytes
  EXPECT_EQ(W().rightPages.PageImage(rpNotes), kEmptyPageIcon);    // 112 bytes
  ClickTopic(2);
  EXPECT_EQ(W().rightPages.PageImage(rpExample), kPageWithContentIcon);  // 125 bytes
  EXPECT_EQ(W().rightPages.PageImage(rpNotes), kPageWithContentIcon);    // 113 bytes
  ClickTopic(3);
  // Both texts are null in topic 3 and count as empty, so the icons go back from the state topic 2
  // left.
  EXPECT_EQ(W().rightPages.PageImage(rpExample), kEmptyPageIcon);  // null
  EXPECT_EQ(W().rightPages.PageImage(rpNotes), kEmptyPageIcon);
  EXPECT_EQ(W().rightPages.PageImage(rpTutor), kPageWithContentIcon);
}

TEST_F(ContentTest, EditorsFollowTheCurrentTopic) {
  ClickTopic(2);
  EXPECT_EQ(ShownText(W().exampleEditor), Bytes(125));
  EXPECT_EQ(ShownText(W().notesEditor), Bytes(113));
  // Null fields must empty the editors; otherwise the texts of topic 2 would stand under topic 3.
  ClickTopic(3);
  EXPECT_EQ(ShownText(W().exampleEditor), "");
  EXPECT_EQ(ShownText(W().notesEditor), "");
}

// The cursor and the tree selection do move to topic 4; what stays behind is the display. The
// failure stops it before the view, the size panels and the page icons are updated.
TEST_F(ContentTest, DamagedArchiveKeepsThePreviousTextAndIcons) {
  ClickTopic(2);
  ClickTopic(4);
  EXPECT_THAT(MessageTexts(), ElementsAre("Incomplete Zip File"));
  EXPECT_EQ(CurrentID(), 4);
  EXPECT_EQ(W().topicTree.Selected(), 4);
  // Empty because topic 2, shown before, has no content.
  EXPECT_EQ(ShownText(W().tutorView), "");
  EXPECT_EQ(W().statusBar.PanelText(spSize), std::string(14, ' '));
  EXPECT_EQ(W().rightPages.PageImage(rpExample), kPageWithContentIcon);
  // Topic 4 has no notes, so this icon can only be the one left by topic 2.
  EXPECT_EQ(W().rightPages.PageImage(rpNotes), kPageWithContentIcon);
  // The second round starts from a topic with a visible tutorial, which shows that the text is
  // kept and not merely emptied.
  ClickTopic(1);
  ClickTopic(4);
  EXPECT_EQ(ShownText(W().tutorView), "Raw tutorial");
  EXPECT_EQ(W().rightPages.PageImage(rpNotes), kEmptyPageIcon);
}

TEST_F(ContentTest, CollapseAllKeepsTheTutorialAndRecomputesTheIcons) {
  ClickTopic(5);
  ASSERT_EQ(ShownText(W().tutorView), "Child tutorial");
  // The icon is overwritten first, so that the value found after the command comes from computing
  // it again and not from the earlier click.
  W().rightPages.SetPageImage(rpExample, -1);
  W().collapseAll.Execute();
  // The selection went to the branch's top node, and the cursor with it.
  EXPECT_EQ(W().topicTree.Selected(), 3);
  EXPECT_EQ(CurrentID(), 3);
  // Topic 3 is current now, but its own packed tutorial is not displayed: this move leaves the
  // view alone.
  EXPECT_EQ(ShownText(W().tutorView), "Child tutorial");
  EXPECT_EQ(W().rightPages.PageImage(rpExample), kEmptyPageIcon);
  W().expandAll.Execute();
  EXPECT_TRUE(W().topicTree.IsExpanded(3));
}

// Recording is off at the start, so the move to 2 is shown and leaves the history empty. The first
// click turns recording on without being recorded itself; the key move to 1 after it is the first
// entry.
TEST_F(ContentTest, KeyboardMovesAreShownButNotRecordedBeforeTheFirstClick) {
  W().topicTree.KeySelect(2);
  EXPECT_EQ(CurrentID(), 2);
  EXPECT_EQ(ShownText(W().tutorView), "");
  EXPECT_EQ(Form().History().Count(), 0u);
  ClickTopic(3);
  EXPECT_TRUE(Form().RecordFlag());
  W().topicTree.KeySelect(1);
  EXPECT_THAT(HistoryEntries(), ElementsAre(1));
}

}  // namespace
}  // namespace tarvalo::testing
