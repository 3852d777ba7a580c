// `tarn count` and the view options of `tarn dump` (--range, --from, --count) on a table the
// engine made: counts and windows come from the index cursor, so they must agree with the
// records a plain dump in key order shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "tests/support/test_support.h"
#include "tests/tools/books_table.h"

namespace {

using namespace tarn;

// The Books table of tests/tools/books_table.h, made fresh for every test.
class TarnViewTest : public testing::Test {
 protected:
  void SetUp() override { tarntest::WriteBooksTable(dir_.File("Books.DAT")); }

  // Puts the table's path after the command, so that the cases list only a command and its
  // options: {"count", "--primary"} runs as count, path, --primary. The list must hold at least
  // the command, or begin() + 1 would point past its end.
  tarntest::RunResult Tarn(std::vector<std::string> args) {
    args.insert(args.begin() + 1, dir_.File("Books"));
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), args);
  }

  // The "recno" of every dumped line, in output order.
  std::vector<int> Dumped(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"dump"};
    args.insert(args.end(), options.begin(), options.end());
    tarntest::RunResult r = Tarn(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<int> order;
    size_t at = 0;
    // The searched text is 9 characters long, so `at` moves on to the first digit; stoi then stops
    // at the comma after the number. From `{"recno":4,"status":0` it reads 4, and the next search
    // starts behind this match.
    while ((at = r.out.find("{\"recno\":", at)) != std::string::npos) {
      at += 9;
      order.push_back(std::stoi(r.out.substr(at)));
    }
    return order;
  }

  tarntest::TempDir dir_;
};

// One set of options for both commands: `records` is what `dump` must show, in that order, and its
// size is what `count` must print.
struct TViewCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<int> records;  // record numbers in view order
};

// The primary range 0 to 50 keeps the keys 7 and 12, records 4 and 3. On the descending ByYear
// index the higher bound comes first: 2005 to 1980 gives 2001 and 1985. Windows count from 1 and
// apply to what the range and filter leave: titles from "b" to "z" are records 3, 2, 1, and --from
// 2 drops the 3. With ID > 0 in ByYear order record 2 (ID -5) falls out, so the first two are 4
// and 3.
TEST_F(TarnViewTest, RangesAndWindowsSelectTheRightRecordsInOrder) {
  // Key orders: primary -5(2) 7(4) 12(3) 100(1); ByTitle ALPHA(4) beta(3) Same(2) SAME(1), equal
  // titles by RecordID; ByYear descending 2010(4) 2001(2) 1985(3) 1970(1).
  const TViewCase cases[] = {
      {"natural", {"--natural"}, {1, 2, 3, 4}},
      {"primary range", {"--primary", "--range", "[0]", "[50]"}, {4, 3}},
      {"primary single key", {"--primary", "--range", "[12]", "[12]"}, {3}},
      {"primary empty range", {"--primary", "--range", "[13]", "[99]"}, {}},
      {"primary open bounds", {"--primary", "--range", "[]", "[]"}, {2, 4, 3, 1}},
      {"case-insensitive equal titles", {"--index", "ByTitle", "--range", "[\"SAME\"]", "[\"same\"]"}, {2, 1}},
      {"descending index in its own order", {"--index", "ByYear", "--range", "[2005]", "[1980]"}, {2, 3}},
      {"window in key order", {"--primary", "--from", "2", "--count", "2"}, {4, 3}},
      {"window in a range", {"--index", "ByTitle", "--range", "[\"b\"]", "[\"z\"]", "--from", "2"}, {2, 1}},
      {"window past the end", {"--primary", "--from", "9"}, {}},
      {"window in natural order", {"--natural", "--from", "3", "--count", "5"}, {3, 4}},
      {"zero count", {"--primary", "--count", "0"}, {}},
      {"filter on an indexed field", {"--filter", "Year >= 1985"}, {2, 3, 4}},
      {"filter on an unindexed order", {"--primary", "--filter", "Title = 'S*'"}, {2, 1}},
      {"filter without partial strings", {"--filter", "Title = 'S*'", "--no-partial"}, {}},
      {"case-insensitive filter", {"--filter", "Title = 'same'", "--case-insensitive"}, {1, 2}},
      {"filter on a descending index", {"--filter", "Year < 2000"}, {1, 3}},
      {"descending filter in primary order", {"--primary", "--filter", "Year < 2000"}, {3, 1}},
      {"descending equality in primary order", {"--primary", "--filter", "Year = 1985"}, {3}},
      {"descending above in primary order", {"--primary", "--filter", "Year > 2000"}, {2, 4}},
      {"descending filter in title order", {"--index", "ByTitle", "--filter", "Year < 2000"}, {3, 1}},
      {"filter inside a range", {"--primary", "--range", "[0]", "[200]", "--filter", "Year < 2000"}, {3, 1}},
      {"filter with a window", {"--index", "ByYear", "--filter", "ID > 0", "--count", "2"}, {4, 3}},
  };
  for (const TViewCase& c : cases) {
    EXPECT_EQ(Dumped(c.options), c.records) << c.name;
    std::vector<std::string> countArgs = {"count"};
    bool window = false;
    // `count` refuses --from and --count as a usage error, as BadViewOptionsAreRefusedClearly
    // checks, so cases with a window test only the dump.
    for (const std::string& o : c.options) window = window || o == "--from" || o == "--count";
    if (window) continue;
    countArgs.insert(countArgs.end(), c.options.begin(), c.options.end());
    tarntest::RunResult r = Tarn(countArgs);
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    // An empty selection is a success too: exit code 0 and "0", not an error.
    EXPECT_EQ(r.out, std::to_string(c.records.size()) + "\n") << c.name;
  }
}

// "same" without regard to case fits records 1 and 2. Record 1 is expected although ByTitle puts 2
// first, so the first match is the one in record order. A search without a match is no failure: it
// prints "null" and exits with 0. With --partial "be" is enough to find the title beta.
TEST_F(TarnViewTest, LocateFindsTheFirstMatchingRecordOrNull) {
  struct TLocateCase {
    std::vector<std::string> options;
    const char* recno;  // the record printed, or nullptr for "null"
  } cases[] = {
      {{"--fields", "ID", "--values", "[12]"}, "3"},
      {{"--fields", "Title", "--values", "[\"same\"]"}, nullptr},
      {{"--fields", "Title", "--values", "[\"same\"]", "--case-insensitive"}, "1"},
      {{"--fields", "Year;Title", "--values", "[1985, \"be\"]", "--partial"}, "3"},
      {{"--fields", "Year;Title", "--values", "[1985, \"be\"]"}, nullptr},
      {{"--fields", "ID", "--values", "[30]"}, nullptr},  // the deleted record
  };
  for (const TLocateCase& c : cases) {
    std::vector<std::string> args = {"locate"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    tarntest::RunResult r = Tarn(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (c.recno) {
      // The comma closes the number, so an expected 3 does not accept record 30.
      EXPECT_EQ(r.out.rfind(std::string("{\"recno\":") + c.recno + ",", 0), 0u) << r.out;
      // A single newline shows that just one record was printed, even where a second one matches.
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    } else {
      EXPECT_EQ(r.out, "null\n");
    }
  }
}

// Code 1 goes with options that are well formed but do not fit the table or hold bad values, and
// the message names the trouble. Code 2 goes with options that are missing, malformed or cannot be
// combined, and the message holds the command's usage line. --range takes two bounds, so a single
// "[1]" is a usage error, while "[1, 2]" on a key of one field gives 1.
TEST_F(TarnViewTest, BadViewOptionsAreRefusedClearly) {
  struct TBadCase {
    std::vector<std::string> args;
    int exitCode;
    const char* message;  // a part of standard error
  } cases[] = {
      {{"count", "--index", "Nope"}, 1, "Tarn Engine Error # 10022"},
      {{"count", "--primary", "--range", "12", "[13]"}, 1, "JSON array"},
      {{"count", "--primary", "--range", "[\"x\"]", "[1]"}, 1, "field ID"},
      {{"count", "--primary", "--range", "[1, 2]", "[3]"}, 1, "more fields"},
      {{"count", "--natural", "--range", "[1]", "[2]"}, 1, "needs an index"},
      {{"count", "--primary", "--from", "2"}, 2, "count TABLE"},
      {{"dump", "--primary", "--from", "x"}, 2, "dump TABLE"},
      {{"dump", "--primary", "--index", "ByYear"}, 2, "dump TABLE"},
      {{"dump", "--primary", "--count", "2", "--include-deleted"}, 2, "dump TABLE"},
      {{"count", "--primary", "--range", "[1]"}, 2, "count TABLE"},
      {{"count", "--filter", "Year >"}, 1, "Expression expected"},
      {{"count", "--filter", "Nope = 1"}, 1, "Nope"},
      {{"count", "--case-insensitive"}, 2, "count TABLE"},
      {{"locate", "--fields", "ID", "--values", "[1, 2]"}, 1, "one value per field"},
      {{"locate", "--fields", "ID"}, 2, "locate TABLE"},
  };
  for (const TBadCase& c : cases) {
    tarntest::RunResult r = Tarn(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Nothing may reach standard output, so a caller cannot take part of a refused view for a
    // result.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

}  // namespace
