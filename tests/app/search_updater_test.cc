// The window's index work beside it: pieces run on the worker thread until the index is up
// to date, the window's own posts and another program's changes (made by `tarn` as a second
// process) are found, and a damaged index or one held by another writer never stops it.
#include "app/search_updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/search_query.h"
#include "engine/dataset/tarn_table.h"
#include "tests/app/app_test_support.h"
#include "tests/support/test_support.h"

namespace tarvalo {
namespace {

class SearchUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<testing::TTopicData> topics;
    for (int id = 1; id <= 5; ++id) {
      testing::TTopicData topic = testing::Topic(id, id > 2 ? 1 : 0, id);
      topic.content = testing::Archive(testing::Rtf("plain words"));
      topics.push_back(topic);
    }
    testing::WriteTopics(dir_.path() + "/", topics);
    updater_.OnUpdated = [this] { ++updates_; };
  }

  TSearchIndex Index() const {
    return TSearchIndex(TopicTablePath(dir_.path(), "Teknar-E.DAT"), dir_.File("cache"));
  }

  // Ticks as the window's timer does until nothing is left to do.
  void RunUntilIdle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (updater_.Tick()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the index work never ends";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::vector<int> Find(const std::string& text) {
    std::vector<int> ids;
    for (const TSearchResult& result : SearchTopics(Index(), {text, std::nullopt, 10})) {
      ids.push_back(result.id);
    }
    return ids;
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

  tarntest::TempDir dir_;
  TSearchUpdater updater_{Index()};
  int updates_ = 0;
};

TEST_F(SearchUpdaterTest, OpeningBuildsTheIndexBesideTheCaller) {
  updater_.Opened();
  EXPECT_TRUE(updater_.Busy());
  RunUntilIdle();
  EXPECT_EQ(Find("plain").size(), 5u);
  EXPECT_EQ(updates_, 1);
  EXPECT_EQ(updater_.Percent(), std::nullopt);
  // Up to date: the next opening has nothing to do.
  TSearchUpdater again(Index());
  again.Opened();
  EXPECT_FALSE(again.Busy());
}

TEST_F(SearchUpdaterTest, OwnPostsAndOtherProgramsChangesAreFound) {
  updater_.Opened();
  RunUntilIdle();
  PostNote(4, "apricot");
  updater_.Posted(4);
  RunUntilIdle();
  EXPECT_EQ(Find("apricot"), std::vector<int>{4});

  updater_.Poll();
  EXPECT_FALSE(updater_.Busy()) << "nothing changed since";
  const tarntest::RunResult run = tarntest::RunProgram(
      tarntest::BuildProgram("tools/tarn"),
      {"update", Index().TablePath(), "--key", "[2]", "--set", R"({"Notes": "blueberry"})"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  updater_.Poll();
  RunUntilIdle();
  EXPECT_EQ(Find("blueberry"), std::vector<int>{2});
}

TEST_F(SearchUpdaterTest, ADamagedIndexIsBuiltAgainSilently) {
  updater_.Opened();
  RunUntilIdle();
  for (const auto& entry : std::filesystem::directory_iterator(Index().IndexPath())) {
    if (entry.path().extension() == ".glass") {
      std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "not an index";
    }
  }
  // Opening finds it unusable, or a search does and says so: either way a new one is built.
  try {
    Find("plain");
    updater_.Opened();
  } catch (const Xapian::Error&) {
    updater_.Damaged();
  }
  RunUntilIdle();
  EXPECT_EQ(Find("plain").size(), 5u);
}

TEST_F(SearchUpdaterTest, AnIndexHeldByAnotherWriterIsUpdatedOnceItIsFree) {
  std::optional<Xapian::WritableDatabase> other = Index().OpenForWriting();
  updater_.Opened();
  const auto until = std::chrono::steady_clock::now() + 3 * TSearchUpdater::kRetryDelay;
  while (std::chrono::steady_clock::now() < until) {
    updater_.Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(updater_.Busy()) << "the work waits rather than giving up";
  other->close();
  other.reset();
  RunUntilIdle();
  EXPECT_EQ(Find("plain").size(), 5u);
}

TEST_F(SearchUpdaterTest, GoingAwayDuringAPassStopsTheWorker) {
  auto updater = std::make_unique<TSearchUpdater>(Index());
  updater->Opened();
  updater->Tick();
  updater.reset();  // joins the worker: ASan and TSan see no use after the end
  SUCCEED();
}

TEST(SearchUpdaterEncipheredTest, AnEncipheredTableKeepsNoIndex) {
  tarntest::TempDir dir;
  const std::string table = dir.File("Secret.DAT");
  testing::CreateEncipheredTopicTable(table, "guarded");
  const TSearchIndex index(TopicTablePath(dir.path(), "Secret.DAT"), dir.File("cache"));
  index.OpenForWriting().close();  // left from before the table was enciphered
  ASSERT_TRUE(std::filesystem::exists(index.IndexPath()));
  TSearchUpdater updater(index);
  EXPECT_TRUE(updater.Enciphered());
  EXPECT_FALSE(std::filesystem::exists(index.IndexPath()));
  updater.Opened();
  updater.Posted(1);
  updater.Damaged();
  EXPECT_FALSE(updater.Busy());
}

}  // namespace
}  // namespace tarvalo
