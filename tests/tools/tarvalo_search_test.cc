// tarvalo-search run as a program on real topic tables: its JSON lines, the branch and the
// limit, and its exit statuses for tables that cannot be read and for usage errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "tests/app/app_test_support.h"
#include "tests/support/test_support.h"
#include "tools/tarn/json_reader.h"

namespace {

using tarvalo::testing::Archive;
using tarvalo::testing::Rtf;
using tarvalo::testing::TTopicData;

// Builds a topic whose tutorial is packed the way the table stores it, as an archive around RTF.
// Parent 0 puts it at the top of the tree. The ID doubles as the sequence, so siblings get
// distinct places without another argument. The title is stored byte for byte, which lets a test
// pass one that is not UTF-8.
TTopicData Topic(int id, int parent, const std::string& title, const std::string& tutorial) {
  TTopicData topic;
  topic.id = id;
  topic.parent = parent;
  topic.sequence = id;
  topic.topic = title;
  topic.content = Archive(Rtf(tutorial));
  return topic;
}

// Each test starts from a fresh four-topic table and an empty cache folder, runs the real program
// through Search and turns its output into values with Lines. Runs within one test share the
// cache, which the damaged-tutorial test relies on.
class TarvaloSearchTest : public ::testing::Test {
 protected:
  // Points the cache home into the test's own folder, overwriting the value an earlier test left,
  // so an index cannot carry over between tests.
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", dir_.File("cache").c_str(), 1);
    // Topics 1, 2 and 3 form one line of descent and 4 is a second root. The word array is in the
    // tutorials of 2, 3 and 4 but not 1, and binary just in 2; the expected counts below depend on
    // that.
    tarvalo::testing::WriteTopics(
        dir_.path() + "/",
        {Topic(1, 0, "Algorithms", "Recipes."),
         Topic(2, 1, "Sorting", "A sorted array allows binary search."),
         Topic(3, 2, "Merge sort", "Merge halves of an array."),
         Topic(4, 0, "Caf\xE9 culture", "An array of cups.")});
  }

  tarntest::RunResult Search(std::vector<std::string> args) {
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarvalo-search"), args);
  }

  // One value per output line. Empty output gives an empty list, and the newline after the last
  // object adds no extra entry.
  std::vector<tarntool::TJsonValue> Lines(const std::string& out) {
    std::vector<tarntool::TJsonValue> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) lines.push_back(tarntool::ParseJson(line));
    return lines;
  }

  std::string Table() const { return dir_.File("Teknar-E.DAT"); }

  tarntest::TempDir dir_;
};

TEST_F(TarvaloSearchTest, PrintsOneJsonObjectPerResult) {
  const tarntest::RunResult run = Search({Table(), "binary"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = Lines(run.out);
  // Stops the test unless there is one result, since the next line takes the first element.
  ASSERT_EQ(lines.size(), 1u);
  const tarntool::TJsonValue& result = lines[0];
  EXPECT_EQ(result.At("id").AsInt64(), 2);
  EXPECT_EQ(result.At("topic").AsString(), "Sorting");
  // The path lists the ancestors without the topic itself: Sorting lies directly under Algorithms,
  // so there is one entry.
  ASSERT_EQ(result.At("path").Items().size(), 1u);
  EXPECT_EQ(result.At("path").Items()[0].AsString(), "Algorithms");
  EXPECT_EQ(result.At("field").AsString(), "tutorial");
  EXPECT_GT(result.At("score").AsDouble(), 0);
  EXPECT_EQ(result.At("snippet").AsString(), "A sorted array allows <b>binary</b> search.");
}

TEST_F(TarvaloSearchTest, BranchAndLimitNarrowTheResults) {
  struct Case {
    std::vector<std::string> options;
    std::set<int64_t> allowed;  // the IDs that may come out
    // The exact number of lines, checked apart from the IDs. With a limit of 1 on branch 1, either
    // 2 or 3 may come out, depending on score, but just one of them.
    std::size_t count;
  };
  // A branch includes its own root topic, so branch 2 gives 2 and 3. Branch -7 matches no topic,
  // which is an empty result with exit status 0 and not a usage error.
  const Case cases[] = {
      {{}, {2, 3, 4}, 3},
      {{"--branch", "2"}, {2, 3}, 2},
      {{"--branch", "1", "--limit", "1"}, {2, 3}, 1},
      {{"--branch", "4"}, {4}, 1},
      {{"--branch", "-7"}, {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {Table(), "array"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const tarntest::RunResult run = Search(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    EXPECT_EQ(lines.size(), c.count) << ::testing::PrintToString(c.options);
    for (const auto& line : lines) {
      EXPECT_TRUE(c.allowed.contains(line.At("id").AsInt64()))
          << ::testing::PrintToString(c.options);
    }
  }
  // Titles come out as UTF-8, and the table may be named without its extension.
  const tarntest::RunResult run = Search({dir_.File("teknar-e"), "cups"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.out).at(0).At("topic").AsString(), "Caf\xC3\xA9 culture");
}

TEST_F(TarvaloSearchTest, ATableThatCannotBeReadExitsWithOne) {
  // This file exists but holds 40 equal bytes instead of a table, while the missing one is never
  // created; both must end the same way.
  tarntest::WriteFileBytes(dir_.File("Broken.DAT"), std::vector<uint8_t>(40, 0x5A));
  const std::string missing = dir_.File("Missing.DAT");
  for (const std::string& table : {missing, dir_.File("Broken.DAT")}) {
    const tarntest::RunResult run = Search({table, "array"});
    EXPECT_EQ(run.exitCode, 1) << table;
    // Nothing may reach standard output, so a caller reading JSON lines gets no partial result.
    EXPECT_TRUE(run.out.empty()) << table;
    EXPECT_NE(run.err.find("tarvalo-search: cannot read the table " + table), std::string::npos)
        << run.err;
  }
}

TEST_F(TarvaloSearchTest, UsageErrorsExitWithTwo) {
  // Too few or too many arguments, an option without its value, values out of range or with
  // trailing characters, a repeated option and an unknown one. The limit must be at least 1, and
  // 2x is refused whole instead of being read as 2.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {Table()},
      {Table(), "array", "extra"},
      {Table(), "array", "--limit"},
      {Table(), "array", "--limit", "0"},
      {Table(), "array", "--limit", "ten"},
      {Table(), "array", "--branch", "2x"},
      {Table(), "array", "--branch", "1", "--branch", "2"},
      {Table(), "array", "--colour"},
  };
  for (const auto& args : cases) {
    const tarntest::RunResult run = Search(args);
    EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
    EXPECT_NE(run.err.find("usage: tarvalo-search TABLE QUERY"), std::string::npos) << run.err;
  }
}

TEST_F(TarvaloSearchTest, ADamagedTutorialIsNamedOnceAndItsTitleStillFound) {
  TTopicData topic = Topic(9, 0, "Broken tutorial", "lost");
  // Cuts the tail off the archive, where a zip keeps its closing record of at least 22 bytes, so
  // the tutorial cannot be unpacked while the title stays intact.
  topic.content->resize(topic.content->size() - 30);
  tarvalo::testing::AppendTopics(dir_.path() + "/", "Teknar-E.DAT", {topic});
  tarntest::RunResult run = Search({Table(), "broken"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Compares all of standard error, so a second mention of the topic or any other warning fails
  // too.
  EXPECT_EQ(run.err, "tarvalo-search: topic 9: Content: Incomplete Zip File\n");
  EXPECT_EQ(Lines(run.out).at(0).At("id").AsInt64(), 9);
  // The same query again, with the cache the first run filled. The order matters: the warning
  // belongs to the run that reads the tutorial, and the title must still be found without it.
  run = Search({Table(), "broken"});
  EXPECT_EQ(run.err, "");  // the index already holds it
  EXPECT_EQ(Lines(run.out).size(), 1u);
}

}  // namespace
