// `tarn dump` in index order and `tarn info`'s index section, on a table the engine made with
// records appended (and some slots reused) through it.
#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "tests/support/test_support.h"
#include "tests/tools/books_table.h"

namespace {

using namespace tarn;

// The Books table of tests/tools/books_table.h, made fresh for every test.
class TarnIndexTest : public testing::Test {
 protected:
  // Every test names the table as Books, without the extension, and leaves tarn to find the file
  // written here as Books.DAT.
  void SetUp() override { tarntest::WriteBooksTable(dir_.File("Books.DAT")); }

  tarntest::RunResult Tarn(const std::vector<std::string>& args) {
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), args);
  }

  // The "recno" of every dumped line, in output order.
  std::vector<int> RecordOrder(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"dump", dir_.File("Books")};
    args.insert(args.end(), options.begin(), options.end());
    tarntest::RunResult r = Tarn(args);
    // A non-void method cannot use ASSERT, so a failed run is recorded here and the order is built
    // from whatever was printed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<int> order;
    // The key is nine characters long, so at + 9 lands on the first digit and stoi stops at the
    // comma after the number. Searching on from at + 1 moves past the match just read.
    for (size_t at = r.out.find("{\"recno\":"); at != std::string::npos;
         at = r.out.find("{\"recno\":", at + 1)) {
      order.push_back(std::stoi(r.out.substr(at + 9)));
    }
    return order;
  }

  tarntest::TempDir dir_;
};

TEST_F(TarnIndexTest, DumpRunsInTheOrderOfTheChosenIndex) {
  // Slots: 1 (100, SAME, 1970, RecordID 5), 2 (-5, Same, 2001), 3 (12, beta, 1985),
  // 4 (7, ALPHA, 2010).
  EXPECT_EQ(RecordOrder({}), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(RecordOrder({"--natural"}), (std::vector<int>{1, 2, 3, 4}));
  // The primary key is ID compared as a signed number: -5, 7, 12, 100, which are slots 2, 4, 3, 1.
  EXPECT_EQ(RecordOrder({"--primary"}), (std::vector<int>{2, 4, 3, 1}));
  // Case-insensitive: ALPHA, beta, then the equal titles by RecordID: slot 2 (RecordID 2)
  // before slot 1 (RecordID 5).
  EXPECT_EQ(RecordOrder({"--index", "ByTitle"}), (std::vector<int>{4, 3, 2, 1}));
  // Index names are matched without regard to case.
  EXPECT_EQ(RecordOrder({"--index", "bytitle"}), (std::vector<int>{4, 3, 2, 1}));
  // ByYear is a descending index: 2010, 2001, 1985, 1970.
  EXPECT_EQ(RecordOrder({"--index", "ByYear"}), (std::vector<int>{4, 2, 3, 1}));
}

TEST_F(TarnIndexTest, UnknownIndexIsRefused) {
  tarntest::RunResult r = Tarn({"dump", dir_.File("Books"), "--index", "ByAuthor"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // The message carries the full path with .DAT, although the argument had no extension.
  EXPECT_EQ(r.err, "Tarn Engine Error # 10022 Invalid secondary index name ByAuthor specified for "
                   "data file " + dir_.File("Books.DAT") + "\n");
}

TEST_F(TarnIndexTest, InfoShowsTheIndexHeaderAndDescriptors) {
  tarntest::RunResult r = Tarn({"info", dir_.File("Books")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string& out = r.out;
  // The counter's value is left open; the other header values are fixed by how the Books table is
  // made.
  EXPECT_NE(out.find("\"index\":{\"ChangeCounter\":"), std::string::npos) << out;
  // The count of 2 covers ByTitle and ByYear. The primary index in slot 0 and Sys Deleted in slot
  // 31 have descriptors but are not counted.
  EXPECT_NE(out.find("\"Version\":3,\"EndOffset\":20480,\"SecondaryIndexCount\":2,"
                     "\"RecordCount\":4,\"NoPrimaryIndex\":false,\"indexes\":["),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"slot\":0,\"name\":\"\",\"keylength\":5,\"fields\":[\"ID\"],"
                     "\"unique\":false,\"descending\":false,\"caseinsensitive\":false,"
                     "\"compression\":0,\"root\":4096,\"freechain\":0}"),
            std::string::npos)
      << out;
  // This text and the two below stop before the end of the descriptor, so the values that follow,
  // such as the root offset, are not pinned for these indexes.
  EXPECT_NE(out.find("{\"slot\":1,\"name\":\"ByTitle\",\"keylength\":26,\"fields\":[\"Title\"],"
                     "\"unique\":false,\"descending\":false,\"caseinsensitive\":true,"
                     "\"compression\":3,"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"slot\":2,\"name\":\"ByYear\",\"keylength\":3,\"fields\":[\"Year\"],"
                     "\"unique\":true,\"descending\":true,\"caseinsensitive\":false,"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"slot\":31,\"name\":\"Sys Deleted\",\"keylength\":5,\"fields\":[],"),
            std::string::npos)
      << out;
}

TEST_F(TarnIndexTest, VerifyFindsTheAppendedTableSound) {
  tarntest::RunResult r = Tarn({"verify", dir_.File("Books")});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // rfind with position 0 can match at the very start only, which makes this a prefix test.
  EXPECT_EQ(r.out.rfind("{\"ok\": true, \"problems\": []", 0), 0u) << r.out;
}

TEST_F(TarnIndexTest, VerifyNamesAMissingIndexFile) {
  // The data file stays, so verify still has a table to look at. It reports the lost index file as
  // a problem on standard output, not as an error on standard error.
  std::remove(dir_.File("Books.IDX").c_str());
  tarntest::RunResult r = Tarn({"verify", dir_.File("Books")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\"index file: Tarn Engine Error # 11010 "), std::string::npos) << r.out;
}

}  // namespace
