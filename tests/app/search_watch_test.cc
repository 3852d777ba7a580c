// The window's watch over its topic table: its own posts are indexed topic by topic, another
// program's change (made by `tarn` as a second process) calls for a whole-table pass.
#include "app/search_watch.h"

#include <gtest/gtest.h>

#include "app/search_query.h"
#include "engine/dataset/tarn_table.h"
#include "tests/app/app_test_support.h"
#include "tests/support/test_support.h"

namespace tarvalo {
namespace {

class SearchWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<testing::TTopicData> topics;
    for (int id = 1; id <= 6; ++id) {
      testing::TTopicData topic = testing::Topic(id, id > 3 ? 1 : 0, id);
      topic.content = testing::Archive(testing::Rtf("plain words"));
      topics.push_back(topic);
    }
    testing::WriteTopics(dir_.path() + "/", topics);
  }

  TSearchIndex Index() const {
    return TSearchIndex(TopicTablePath(dir_.path(), "Teknar-E.DAT"), dir_.File("cache"));
  }

  // Runs the work handed out; the number of topics it looked at (0 for none).
  static std::size_t RunWork(std::unique_ptr<TSearchIndexer> work) {
    if (!work) return 0;
    work->Run();
    return work->Progress().done;
  }

  void PostNote(int id, const std::string& note) {
    tarn::TTarnTable table;
    table.SetDatabaseName(dir_.path());
    table.SetTableName("Teknar-E.DAT");
    table.Open();
    ASSERT_TRUE(table.Locate("ID", {platform::Variant(static_cast<int32_t>(id))}, 0));
    table.Edit();
    table.FieldByName("Notes").SetAsString(testing::Rtf(note));
    table.Post();
  }

  void ChangeElsewhere(int id, const std::string& note) {
    const tarntest::RunResult run = tarntest::RunProgram(
        tarntest::BuildProgram("tools/tarn"),
        {"update", Index().TablePath(), "--key", "[" + std::to_string(id) + "]", "--set",
         R"({"Notes": ")" + note + R"("})"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  std::vector<int> Find(const std::string& text) {
    std::vector<int> ids;
    for (const TSearchResult& result : SearchTopics(Index(), {text, std::nullopt, 10})) {
      ids.push_back(result.id);
    }
    return ids;
  }

  tarntest::TempDir dir_;
};

TEST_F(SearchWatchTest, OpeningBuildsOnlyAnIndexThatIsNotUpToDate) {
  TSearchWatch watch(Index());
  EXPECT_EQ(RunWork(watch.Opened()), 6u);
  TSearchWatch again(Index());
  EXPECT_EQ(RunWork(again.Opened()), 0u);
  EXPECT_EQ(RunWork(again.Poll()), 0u);
}

TEST_F(SearchWatchTest, OwnPostsAreIndexedTopicByTopic) {
  TSearchWatch watch(Index());
  RunWork(watch.Opened());
  for (const char* note : {"apricot", "blueberry", "cherry"}) {
    PostNote(5, note);
    EXPECT_EQ(RunWork(watch.Posted(5)), 1u) << note;
    EXPECT_EQ(Find(note), (std::vector<int>{5}));
  }
  EXPECT_EQ(RunWork(watch.Poll()), 0u);
}

TEST_F(SearchWatchTest, AnotherProgramsChangeCallsForAWholePass) {
  TSearchWatch watch(Index());
  RunWork(watch.Opened());
  ChangeElsewhere(2, "durian");
  EXPECT_TRUE(Find("durian").empty());
  EXPECT_EQ(RunWork(watch.Poll()), 6u);
  EXPECT_EQ(Find("durian"), (std::vector<int>{2}));
  EXPECT_EQ(RunWork(watch.Poll()), 0u);
  // A change from elsewhere just before the window's own post is not lost behind it.
  ChangeElsewhere(3, "elderberry");
  PostNote(4, "fig");
  EXPECT_EQ(RunWork(watch.Posted(4)), 6u);
  EXPECT_EQ(Find("elderberry"), (std::vector<int>{3}));
  EXPECT_EQ(Find("fig"), (std::vector<int>{4}));
}

}  // namespace
}  // namespace tarvalo
