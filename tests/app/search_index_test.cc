// The search index on real topic tables in a temporary directory and a real Xapian database:
// what the queries find and in which order, the branch scope, updates after the window's post
// and after another program's change, and an index that is damaged, missing or foreign.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/search_indexer.h"
#include "app/search_query.h"
#include "engine/dataset/tarn_table.h"
#include "tests/app/app_test_support.h"
#include "tests/support/test_support.h"

namespace tarvalo {
namespace {

namespace fs = std::filesystem;
using testing::Archive;
using testing::Rtf;
using testing::TTopicData;

// Each field gets the form in which the indexer has to read it: the tutorial is RTF inside an
// archive, the notes are bare RTF and the example is plain text. A part that isn't given stays
// unset. The sequence equals the ID, so siblings stand in ID order.
TTopicData MakeTopic(int id, int parent, const std::string& title,
                     std::optional<std::string> tutorial,
                     std::optional<std::string> example = std::nullopt,
                     std::optional<std::string> notes = std::nullopt) {
  TTopicData topic;
  topic.id = id;
  topic.parent = parent;
  topic.sequence = id;
  topic.topic = title;
  if (tutorial) topic.content = Archive(Rtf(*tutorial));
  topic.example = std::move(example);
  if (notes) topic.notes = Rtf(*notes);
  return topic;
}

// 1 Algorithms          5 Languages
//   2 Sorting             6 Containers
//     3 Merge sort        7 Pointers
//   4 Searching
//   8 Hashing
std::vector<TTopicData> KnowledgeBase() {
  // Topics are listed by ID without gaps, so element i has ID i + 1; the damaged archive test
  // picks its topics by that. The words overlap on purpose: "array" is in 2, 3 and 4, "binary" in
  // 2 and 4, "halves" in 3 and 4.
  return {
      MakeTopic(1, 0, "Algorithms", "Recipes for computers, written step by step."),
      MakeTopic(2, 0 + 1, "Sorting",
                "Sorting puts elements in order; merge sort is one way to do it. The sorted "
                "array allows binary search."),
      MakeTopic(3, 2, "Merge sort", "Split the array in halves, then combine the halves."),
      MakeTopic(4, 1, "Searching", "Binary search needs a sorted array and halves the range."),
      MakeTopic(5, 0, "Languages", "Languages people program in."),
      MakeTopic(6, 5, "Containers", "A vector keeps its elements contiguous in memory.",
                std::nullopt, "my own remark about the zoo of containers"),
      MakeTopic(7, 5, "Pointers", "An address of an object.", "int* p = nullptr;"),
      MakeTopic(8, 1, "Hashing",
                "A table of buckets. Keys go to buckets by a function of their bits; good "
                "functions spread keys evenly, and a lookup reads one bucket. hashing"),
  };
}

// Runs each test on its own table and index in a temporary directory. Posting to the table and
// updating the index are separate helpers, so a test decides whether a search runs before or after
// the index has caught up.
class SearchIndexTest : public ::testing::Test {
 protected:
  std::string Dir() const { return dir_.path() + "/"; }
  std::string TablePath() const { return TopicTablePath(dir_.path(), "Teknar-E.DAT"); }
  // A new object on each call, but with the same table path and cache directory. What one helper
  // writes reaches the next through the files on disk.
  TSearchIndex Index() const { return TSearchIndex(TablePath(), dir_.File("cache")); }

  void Write(const std::vector<TTopicData>& topics) { testing::WriteTopics(Dir(), topics); }

  TIndexProgress UpdateWhole() {
    TSearchIndexer indexer(Index(), TSearchIndexer::WholeTable{});
    // Problems pile up over several passes; a test that wants those of one pass has to clear
    // problems_ first.
    indexer.OnProblem = [this](int id, const std::string& problem) {
      problems_.emplace_back(id, problem);
    };
    indexer.Run();
    return indexer.Progress();
  }

  // Takes just the IDs that the window posted or deleted. Whatever else has to change with them,
  // such as the paths of descendants, is the indexer's work.
  TIndexProgress UpdateTopics(std::vector<int> ids) {
    TSearchIndexer indexer(Index(), TSearchIndexer::Topics{std::move(ids)});
    indexer.Run();
    return indexer.Progress();
  }

  std::vector<TSearchResult> Results(const std::string& text, std::optional<int> branch = {}) {
    return SearchTopics(Index(), TSearchRequest{text, branch, 50});
  }

  // Keeps the order of the results, so the ranking tests have to use this one and not FindSet.
  std::vector<int> Find(const std::string& text, std::optional<int> branch = {}) {
    std::vector<int> ids;
    for (const TSearchResult& result : Results(text, branch)) ids.push_back(result.id);
    return ids;
  }

  // For tests in which the rank doesn't matter. The set drops the order and would also hide a
  // topic that was returned twice.
  std::set<int> FindSet(const std::string& text, std::optional<int> branch = {}) {
    const std::vector<int> ids = Find(text, branch);
    return {ids.begin(), ids.end()};
  }

  // The window's post: the topic's fields changed through a table cursor of this process.
  void Post(int id, const std::string& field, const std::optional<std::string>& value) {
    tarn::TTarnTable table;
    table.SetDatabaseName(dir_.path());
    table.SetTableName("Teknar-E.DAT");
    table.Open();
    // A failed ASSERT leaves this helper but not the test that called it. GoogleTest's fatal
    // checks also need a function that returns void, as this one does.
    ASSERT_TRUE(table.Locate("ID", {platform::Variant(static_cast<int32_t>(id))}, 0));
    table.Edit();
    if (value) {
      table.FieldByName(field).SetAsString(*value);
    } else {
      table.FieldByName(field).Clear();
    }
    table.Post();
  }

  // Deletes the one record. Its children stay in the table, with a Parent that no longer exists.
  void DeleteInWindow(int id) {
    tarn::TTarnTable table;
    table.SetDatabaseName(dir_.path());
    table.SetTableName("Teknar-E.DAT");
    table.Open();
    ASSERT_TRUE(table.Locate("ID", {platform::Variant(static_cast<int32_t>(id))}, 0));
    table.Delete();
  }

  // Another program changes the table: `tarn` run as a second process.
  void RunTarn(const std::vector<std::string>& args) {
    // A separate process shares no memory with the test, so the indexer can learn of the change
    // just from the table on disk. The program's error output is shown if it fails.
    const tarntest::RunResult run =
        tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  tarntest::TempDir dir_;
  std::vector<std::pair<int, std::string>> problems_;
};

// Each case gives the exact set, so a topic too many fails as well as a missing one. "sorting"
// reaches 3 through its title "Merge sort" and 4 through "sorted array" in its tutorial. "halves
// NOT binary" drops 4, which has both words. An empty query finds nothing rather than everything.
TEST_F(SearchIndexTest, QueriesFindTheTopicsThatHoldTheirWords) {
  Write(KnowledgeBase());
  UpdateWhole();
  struct Case {
    const char* query;
    std::set<int> found;
  };
  const Case cases[] = {
      {"sorting", {2, 3, 4}},            // stems: "sorting" finds "sorted" and "sort"
      {"sorted", {2, 3, 4}},
      {"array binary", {2, 4}},          // words in any order, all of them required
      {"binary array", {2, 4}},
      {"\"sorted array\"", {2, 4}},      // a phrase: the words next to each other
      {"\"array sorted\"", {}},
      {"contig*", {6}},                  // a prefix
      {"buck*", {8}},
      {"title:merge", {3}},              // "merge" in Sorting's tutorial does not count
      {"merge", {2, 3}},
      {"notes:zoo", {6}},
      {"example:nullptr", {7}},
      {"tutorial:nullptr", {}},
      {"halves OR contiguous", {3, 4, 6}},
      {"halves NOT binary", {3}},
      {"", {}},
      {"quantum", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindSet(c.query), c.found) << c.query;
  }
}

// Compares ranks, so it reads the ordered list. At first topic 8 alone has the word, in its title
// and its tutorial; a note then gives it to topic 3 as well, and 8 must stay ahead.
TEST_F(SearchIndexTest, ATitleHitRanksAboveAMentionInATutorial) {
  Write(KnowledgeBase());
  UpdateWhole();
  // Hashing has the word in its title; Merge sort's tutorial and Sorting's mention it less.
  const std::vector<int> hashing = Find("hashing");
  ASSERT_EQ(hashing.size(), 1u);
  Post(3, "Notes", Rtf("see also hashing"));
  UpdateTopics({3});
  EXPECT_EQ(Find("hashing"), (std::vector<int>{8, 3}));
  // The stem also stands in the title of 3 and in the tutorial of 4, but 2 has it in its title and
  // several times in its tutorial.
  EXPECT_EQ(Find("sorting").front(), 2);
}

TEST_F(SearchIndexTest, ResultsCarryTitlePathFieldAndMarkedSnippet) {
  Write(KnowledgeBase());
  UpdateWhole();
  const std::vector<TSearchResult> results = Results("binary");
  ASSERT_EQ(results.size(), 2u);
  // Topics 2 and 4 both match and their order isn't part of this test, so the result is picked by
  // its ID.
  const TSearchResult& searching = results[0].id == 4 ? results[0] : results[1];
  EXPECT_EQ(searching.topic, "Searching");
  // The path runs from the top topic down to the parent and leaves out the topic itself: one name
  // for 4, two for 3.
  EXPECT_EQ(searching.path, (std::vector<std::string>{"Algorithms"}));
  EXPECT_EQ(searching.field, TTopicField::Tutorial);
  EXPECT_GT(searching.score, 0);
  // The mark surrounds the word as it is written in the text, capital letter included, although
  // the query is in lower case.
  EXPECT_EQ(searching.snippet, "<b>Binary</b> search needs a sorted array and halves the range.");

  const std::vector<TSearchResult> merge = Results("title:merge");
  ASSERT_EQ(merge.size(), 1u);
  // The field tells where the match was, and the snippet is cut from that same field, here the
  // title.
  EXPECT_EQ(merge[0].field, TTopicField::Title);
  EXPECT_EQ(merge[0].path, (std::vector<std::string>{"Algorithms", "Sorting"}));
  EXPECT_EQ(merge[0].snippet, "<b>Merge</b> sort");

  const std::vector<TSearchResult> notes = Results("remark");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].field, TTopicField::Notes);
  EXPECT_EQ(Results("nullptr").at(0).field, TTopicField::Example);
}

// The branch topic itself belongs to its branch, so a leaf such as 3 can find itself. An ID that
// doesn't exist gives no results; it must not fall back to a search of the whole table.
TEST_F(SearchIndexTest, ABranchLimitsTheSearchToATopicAndItsDescendants) {
  Write(KnowledgeBase());
  UpdateWhole();
  EXPECT_EQ(FindSet("array", 2), (std::set<int>{2, 3}));
  EXPECT_EQ(FindSet("array", 3), (std::set<int>{3}));
  EXPECT_EQ(FindSet("array", 1), (std::set<int>{2, 3, 4}));
  EXPECT_EQ(FindSet("array", 5), (std::set<int>{}));
  EXPECT_EQ(FindSet("array", 99), (std::set<int>{}));
}

// The first pass writes all 8 topics, the second none, and the third just the one whose example
// was replaced.
TEST_F(SearchIndexTest, AWholeUpdateIndexesOnlyWhatChanged) {
  Write(KnowledgeBase());
  EXPECT_EQ(UpdateWhole().indexed, 8u);
  EXPECT_FALSE(TSearchIndexer::NeedsWholeUpdate(Index()));
  EXPECT_EQ(UpdateWhole().indexed, 0u);
  Post(7, "Example", std::string("auto q = std::make_unique<int>();"));
  EXPECT_EQ(UpdateWhole().indexed, 1u);
  EXPECT_EQ(FindSet("make_unique"), (std::set<int>{7}));
  // Indexing a topic again has to replace its words, not add to them: the old example's word must
  // be gone.
  EXPECT_EQ(FindSet("nullptr"), (std::set<int>{}));
}

// The short way after a post in the window: one topic is brought up to date without a pass over
// the whole table.
TEST_F(SearchIndexTest, ANoteStoredInTheWindowIsFoundAtOnce) {
  Write(KnowledgeBase());
  UpdateWhole();
  Post(4, "Notes", Rtf("interpolation probes"));
  const TIndexProgress progress = UpdateTopics({4});
  EXPECT_EQ(progress.indexed, 1u);
  EXPECT_EQ(FindSet("interpolation"), (std::set<int>{4}));
  // The same post indexed again writes nothing.
  EXPECT_EQ(UpdateTopics({4}).indexed, 0u);
}

// Only ID 2 is passed to the update, yet topic 3 changes too, because its path and its branches
// depend on its parent. Without that, 3 would still show "Sorting" in its path and be found under
// 1 after the move.
TEST_F(SearchIndexTest, ARenamedOrMovedTopicTakesItsDescendantsAlong) {
  Write(KnowledgeBase());
  UpdateWhole();
  Post(2, "Topic", std::string("Ordering"));
  UpdateTopics({2});
  ASSERT_EQ(Results("title:merge").size(), 1u);
  EXPECT_EQ(Results("title:merge")[0].path, (std::vector<std::string>{"Algorithms", "Ordering"}));

  // Post writes through SetAsString, so the new parent's ID is given as text.
  Post(2, "Parent", std::string("5"));
  UpdateTopics({2});
  // Both directions count: 2 and 3 must turn up under their new ancestor 5 and vanish from 1,
  // where 4 is the one left with "array".
  EXPECT_EQ(FindSet("array", 5), (std::set<int>{2, 3}));
  EXPECT_EQ(FindSet("array", 1), (std::set<int>{4}));
  EXPECT_EQ(Results("title:merge")[0].path, (std::vector<std::string>{"Languages", "Ordering"}));
}

TEST_F(SearchIndexTest, ADeletedTopicIsGoneFromTheResults) {
  Write(KnowledgeBase());
  UpdateWhole();
  // Deleted in the window: its descendants lose it from their paths.
  DeleteInWindow(2);
  UpdateTopics({2});
  EXPECT_EQ(FindSet("merge"), (std::set<int>{3}));
  // With its parent gone, topic 3 counts as a top topic: its path is empty, and it no longer
  // belongs to branch 1, although 1 still exists.
  EXPECT_TRUE(Results("title:merge")[0].path.empty());
  EXPECT_EQ(FindSet("array", 1), (std::set<int>{4}));
  // Deleted by another program: gone after the whole update that its change calls for.
  RunTarn({"delete", TablePath(), "--key", "[4]"});
  // No ID is passed on for a deletion made elsewhere. The check has to notice the changed table,
  // and the whole pass then has to drop a topic that it no longer meets.
  EXPECT_TRUE(TSearchIndexer::NeedsWholeUpdate(Index()));
  UpdateWhole();
  // "binary" was in 2 and 4, and by now both are deleted.
  EXPECT_EQ(FindSet("binary"), (std::set<int>{}));
}

// A search by itself reads the index as it stands. UpdateIfNeeded returns true when it had to
// bring the index up to date, and after that the check is quiet again. The note is plain text
// without RTF around it and is found all the same.
TEST_F(SearchIndexTest, AChangeByAnotherProgramIsFoundOnceItIsSeen) {
  Write(KnowledgeBase());
  UpdateWhole();
  RunTarn({"update", TablePath(), "--key", "[6]", "--set", R"({"Notes": "zebra stripes"})"});
  EXPECT_EQ(FindSet("zebra"), (std::set<int>{}));  // the index is a cache: not yet
  EXPECT_TRUE(TSearchIndexer::NeedsWholeUpdate(Index()));
  EXPECT_TRUE(TSearchIndexer::UpdateIfNeeded(Index()));
  EXPECT_EQ(FindSet("zebra"), (std::set<int>{6}));
  EXPECT_FALSE(TSearchIndexer::NeedsWholeUpdate(Index()));
}

TEST_F(SearchIndexTest, ADamagedArchiveStillIndexesTheTitleAndIsReportedOnce) {
  std::vector<TTopicData> topics = KnowledgeBase();
  std::string broken = Archive(Rtf("the lost tutorial text"));
  // One flipped bit leaves the archive's length and its directory as they were, so the damage
  // shows up when the data is unpacked.
  broken[45] = static_cast<char>(broken[45] ^ 0x40);  // inside the deflate data
  topics[6].content = broken;
  std::string cut = Archive(Rtf("another lost text"));
  // The end record of a zip file takes 22 bytes when it has no comment, so cutting off 30 removes
  // it whole.
  cut.resize(cut.size() - 30);  // no end record any more
  topics[5].content = cut;
  Write(topics);
  UpdateWhole();
  // The scan goes by ID, so the cut archive of topic 6 is reported before the flipped bit of topic
  // 7, although 7 was damaged first above.
  ASSERT_EQ(problems_.size(), 2u);
  EXPECT_EQ(problems_[0].first, 6);
  EXPECT_EQ(problems_[0].second, "Content: Incomplete Zip File");
  EXPECT_EQ(problems_[1].first, 7);
  EXPECT_EQ(FindSet("pointers"), (std::set<int>{7}));
  EXPECT_EQ(FindSet("nullptr"), (std::set<int>{7}));   // the example is still read
  EXPECT_EQ(FindSet("zoo"), (std::set<int>{6}));       // and the notes
  // The word stood in the two damaged tutorials and nowhere else, so nothing of them may have
  // reached the index.
  EXPECT_EQ(FindSet("lost"), (std::set<int>{}));
  // Cleared so that the check below sees the second pass alone. Neither topic has changed since,
  // so neither is reported again.
  problems_.clear();
  UpdateWhole();
  EXPECT_TRUE(problems_.empty());
}

TEST_F(SearchIndexTest, ADamagedOrDeletedIndexIsRebuilt) {
  Write(KnowledgeBase());
  UpdateWhole();
  const TSearchIndex index = Index();
  const TSearchRequest request{"binary", std::nullopt, 10};
  struct Spoil {
    const char* what;
    std::function<void()> apply;
  };
  // The cases build on each other: each one spoils the index that UpdateAndSearch rebuilt in the
  // case before. That is why the second can list the files of a directory that the first removed.
  const Spoil spoils[] = {
      {"deleted", [&] { fs::remove_all(index.IndexPath()); }},
      {"files overwritten",
       [&] {
         for (const auto& entry : fs::directory_iterator(index.IndexPath())) {
           std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "not an index";
         }
       }},
      {"replaced by a file",
       [&] {
         // The index is a directory, so it has to go before a plain file can be created under the
         // same name.
         fs::remove_all(index.IndexPath());
         std::ofstream(index.IndexPath()) << "junk";
       }},
      {"an older layout",
       [&] {
         // The words in the index stay intact, and just the stored format tells that it has to be
         // rebuilt. Xapian allows one writer at a time; this one is closed at the end of the
         // lambda, before the update opens its own.
         Xapian::WritableDatabase database(index.IndexPath());
         database.set_metadata(kFormatKey, "0");
         database.commit();
       }},
  };
  for (const Spoil& spoil : spoils) {
    spoil.apply();
    std::vector<TSearchResult> results;
    // The result is assigned inside the macro, so the variable has to be declared outside it.
    ASSERT_NO_THROW(results = UpdateAndSearch(index, request)) << spoil.what;
    EXPECT_EQ(results.size(), 2u) << spoil.what;
    // Two hits alone could come from an index that was merely patched up; the format shows that
    // the present layout was written.
    EXPECT_EQ(Xapian::Database(index.IndexPath()).get_metadata(kFormatKey), kIndexFormat)
        << spoil.what;
  }
}

TEST_F(SearchIndexTest, AnIndexMadeForAnotherTableIsNeverUsed) {
  Write(KnowledgeBase());
  UpdateWhole();
  tarntest::TempDir other;
  testing::WriteTopics(other.path() + "/", {MakeTopic(1, 0, "Gardening", "Roses and tulips.")});
  // The same cache directory but another table, so the index gets a path of its own there.
  const TSearchIndex otherIndex(TopicTablePath(other.path(), "Teknar-E.DAT"), dir_.File("cache"));
  // The other table's index takes the place of this one's, as a copy of the cache might.
  fs::remove_all(otherIndex.IndexPath());
  // Without options fs::copy takes the files of a directory but not its subdirectories.
  fs::copy(Index().IndexPath(), otherIndex.IndexPath());
  EXPECT_TRUE(TSearchIndexer::NeedsWholeUpdate(otherIndex));
  // The copied files do hold "binary" for topics 2 and 4. An empty answer shows that the search
  // compares the table the index was made for before it trusts the words.
  EXPECT_TRUE(SearchTopics(otherIndex, {"binary", std::nullopt, 10}).empty());
  const std::vector<TSearchResult> found = UpdateAndSearch(otherIndex, {"tulips", std::nullopt, 10});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].topic, "Gardening");
  // After the rebuild nothing of the copied index may be left either.
  EXPECT_TRUE(UpdateAndSearch(otherIndex, {"binary", std::nullopt, 10}).empty());
}

TEST_F(SearchIndexTest, EachTableHasItsOwnIndexInTheCacheDirectory) {
  Write(KnowledgeBase());
  tarntest::TempDir other;
  const std::string a = TopicTablePath(dir_.path(), "Teknar-E.DAT");
  const std::string b = TopicTablePath(other.path(), "Teknar-E.DAT");
  // The file names are equal and the directories differ, so the name has to depend on the whole
  // path.
  EXPECT_NE(SearchIndexName(a), SearchIndexName(b));
  // Neither the case of the file name nor a slash at the end of the directory may lead to a second
  // index for the same table.
  EXPECT_EQ(TopicTablePath(dir_.path(), "teknar-e.dat"),
            TopicTablePath(dir_.path() + "/", "Teknar-E.DAT"));
  // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
  // run.
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  ::setenv("XDG_CACHE_HOME", "/somewhere/cache", 1);
  EXPECT_EQ(SearchCacheDirectory(), "/somewhere/cache/Tarvalo");
  ::setenv("XDG_CACHE_HOME", "relative", 1);
  ::setenv("HOME", "/home/someone", 1);
  // The cache variable counts only as an absolute path. A relative one is passed over as if it
  // were unset, and .cache in the home directory is used.
  EXPECT_EQ(SearchCacheDirectory(), "/home/someone/.cache/Tarvalo");
  ::unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(SearchCacheDirectory(), "/home/someone/.cache/Tarvalo");
  ::setenv("HOME", home.c_str(), 1);
}

// Checks that a pass on one thread and a cursor on another can work on the same table: the reading
// must meet every row, the post must succeed, and the index must be complete in the end.
TEST_F(SearchIndexTest, TheIndexerRunsOnAWorkerThreadBesideTheWindowsCursor) {
  std::vector<TTopicData> topics = KnowledgeBase();
  for (int id = 20; id < 220; ++id) {
    topics.push_back(MakeTopic(id, 1, "Filler " + std::to_string(id), "filler words"));
  }
  Write(topics);
  // Made on this thread, stepped on the worker.
  TSearchIndexer indexer(Index(), TSearchIndexer::WholeTable{});
  // The worker uses the indexer by reference, so it has to be joined before the indexer goes out
  // of scope. Steps of 7 topics split the pass into many slices, between which the window's cursor
  // can get its turn.
  std::thread worker([&indexer] {
    while (indexer.Step(7)) {
    }
  });
  // Meanwhile the window reads and posts through its own cursor.
  tarn::TTarnTable table;
  table.SetDatabaseName(dir_.path());
  table.SetTableName("Teknar-E.DAT");
  table.Open();
  int rows = 0;
  for (int round = 0; round < 5; ++round) {
    for (table.First(); !table.Eof(); table.Next()) ++rows;
  }
  ASSERT_TRUE(table.Locate("ID", {platform::Variant(int32_t{6})}, 0));
  table.Edit();
  table.FieldByName("Notes").SetAsString(Rtf("written while indexing"));
  table.Post();
  table.Close();
  worker.join();
  // 8 topics and 200 fillers make 208 rows in each of the 5 rounds; a row skipped or read twice
  // would change the sum.
  EXPECT_EQ(rows, 5 * 208);
  // All 200 fillers match, more than the 50 that Results asks for, so the request is written out
  // here with 500.
  EXPECT_EQ(SearchTopics(Index(), {"filler", std::nullopt, 500}).size(), 200u);
  // Whether the pass saw the note or not, the next check finds the table changed after it
  // began, and the pass after it has the note.
  TSearchIndexer::UpdateIfNeeded(Index());
  EXPECT_EQ(FindSet("indexing"), (std::set<int>{6}));
}

TEST_F(SearchIndexTest, StepsReportTheirProgressAndKeepTheirWork) {
  std::vector<TTopicData> topics;
  for (int id = 1; id <= 40; ++id) topics.push_back(MakeTopic(id, 0, "Topic " + std::to_string(id), "text"));
  Write(topics);
  TSearchIndexer indexer(Index(), TSearchIndexer::WholeTable{});
  // Far below the 40 topics, so that this small table already leads to compacting.
  indexer.CompactAfter = 10;
  std::vector<TIndexProgress> reports;
  indexer.OnProgress = [&](const TIndexProgress& progress) { reports.push_back(progress); };
  int steps = 0;
  while (indexer.Step(10)) ++steps;
  // The count leaves out the last call, the one that returns false, and any further step for
  // finishing is allowed.
  EXPECT_GE(steps, 8);  // four slices of the scan, four of the indexing
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().done, 40u);
  EXPECT_EQ(reports.back().total, 40u);
  EXPECT_EQ(reports.back().indexed, 40u);
  // The count of topics done may stand still between two reports but must not go back, not even
  // when the scan gives way to the indexing.
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].done, reports[i - 1].done);
  EXPECT_EQ(FindSet("title:40"), (std::set<int>{40}));
  // The pass ended by compacting the index: nothing of the copies is left beside it, and the
  // fingerprints came along.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.File("cache")), fs::directory_iterator()), 1);
  // A pass that found no fingerprints in the compacted index would write all 40 topics again.
  EXPECT_EQ(UpdateWhole().indexed, 0u);
}

}  // namespace
}  // namespace tarvalo
