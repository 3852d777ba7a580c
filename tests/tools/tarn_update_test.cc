// `tarn update` run as a program on tables made with `tarn create` and `tarn load`; the
// results are read back with `tarn dump` and `tarn verify`.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Codes: a string primary key, a unique secondary index on N, a memo and a date.
constexpr const char* kSchema = R"({
  "fields": [
    {"name": "Code", "type": "string", "size": 8},
    {"name": "N", "type": "integer"},
    {"name": "Notes", "type": "memo"},
    {"name": "Day", "type": "date"}
  ],
  "indexes": [{"fields": ["Code"]}, {"name": "ByN", "fields": ["N"], "unique": true}]
})";

// Each test gets its own temporary directory and a fresh table with two records, so no test sees
// another's changes. Tarn starts the program anew for each call, so a later call sees only what an
// earlier one left in the table's files.
class TarnUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string schema = dir_.File("schema.json");
    // The temporary stream is closed at the end of this statement, so the schema is written out
    // before `create` reads it.
    std::ofstream(schema) << kSchema;
    ASSERT_EQ(Tarn({"create", Table(), "--schema", schema}).exitCode, 0);
    // The records differ in Code and in N, as both indexes demand; the failing updates below
    // collide by giving record a the N or the Code of record b.
    tarntest::RunResult r =
        Tarn({"load", Table()}, R"({"Code":"a","N":1,"Notes":"the first memo, long enough"})"
                                "\n"
                                R"({"Code":"b","N":2,"Notes":"second","Day":"2024-02-29"})"
                                "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  tarntest::RunResult Tarn(const std::vector<std::string>& args, const std::string& input = "") {
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), args, input);
  }

  std::string Table() const { return dir_.File("Codes"); }

  std::vector<std::string> Dump() {
    tarntest::RunResult r = Tarn({"dump", Table()});
    // EXPECT is needed here: ASSERT returns without a value and compiles only in void functions.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  void ExpectVerified() {
    tarntest::RunResult r = Tarn({"verify", Table()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  std::vector<std::vector<uint8_t>> TableBytes() {
    return {tarntest::ReadFileBytes(Table() + ".DAT"), tarntest::ReadFileBytes(Table() + ".IDX"),
            tarntest::ReadFileBytes(Table() + ".BLB")};
  }

  tarntest::TempDir dir_;
};

TEST_F(TarnUpdateTest, SetFieldsChangeAndTheOthersStay) {
  // Both rounds make the same update on the same table, the second over values already set, so one
  // expected line serves both. The newline on standard input is the empty password line that
  // --password-stdin reads.
  for (const char* mode : {"--password-stdin", "--exclusive"}) {
    SCOPED_TRACE(mode);
    // The lower-case "n" must find the field N: the dump below shows N as 7.
    tarntest::RunResult r = Tarn(
        {"update", Table(), "--key", R"(["b"])", "--set", R"({"n": 7, "Notes": "replaced"})", mode}, "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The 2 is the number of the changed record, not a count of changes.
    EXPECT_EQ(r.out, "{\"updated\":2}\n");
    // Code and Day are not named in --set and must come back as loaded; "replaced" has 8
    // characters, hence the length.
    EXPECT_EQ(
        Dump().at(1),
        R"({"recno":2,"status":0,"recordid":2,"fields":{"Code":"b","N":7,"Notes":{"len":8,)"
        R"("sha256":"6c1aa50442a93e42c0eb2907cf4e017cd19547891fa190f3ea473582b0479290"},"Day":"2024-02-29"}})");
    ExpectVerified();
  }
}

TEST_F(TarnUpdateTest, PrimaryKeyAndBlobCanChange) {
  tarntest::RunResult r = Tarn({"update", Table(), "--key", R"(["a"])", "--set",
                                R"({"Code": "z", "Notes": null, "Day": "2000-01-01"})"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(
      Dump().at(0),
      R"({"recno":1,"status":0,"recordid":1,"fields":{"Code":"z","N":1,"Notes":null,"Day":"2000-01-01"}})");
  // The freed memo's blocks and the old key are gone: the table is sound and the record is
  // found by its new key only.
  ExpectVerified();
  EXPECT_EQ(Tarn({"delete", Table(), "--key", R"(["a"])"}).exitCode, 1);
  r = Tarn({"delete", Table(), "--key", R"(["z"])"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\"deleted\":1}\n");
}

TEST_F(TarnUpdateTest, FailingUpdateLeavesTheTableAsItWas) {
  const std::string kData = Table() + ".DAT";
  struct TCase {
    const char* key;
    const char* set;
    std::string error;
  };
  // Three cases pair a valid Notes with a failing value, so a memo left behind by the failed
  // update would show in the .BLB bytes. The offset 6 in the last case is the length of `{"N": `,
  // where the text ends.
  const TCase kCases[] = {
      {R"(["a"])", R"({"N": 2, "Notes": "never stored"})",
       "Tarn Engine Error # 9729 Duplicate key found in index ByN of data file " + kData + "\n"},
      {R"(["a"])", R"({"Code": "b"})",
       "Tarn Engine Error # 9729 Duplicate key found in index Primary of data file " + kData + "\n"},
      {R"(["q"])", R"({"N": 9})",
       "Tarn Engine Error # 8708 Key not found in index Primary of data file " + kData + "\n"},
      {R"(["a"])", R"({"Notes": "x", "Colour": 1})",
       "Tarn Engine Error # 9985 Invalid field number or name Colour specified for data file " + kData +
           "\n"},
      {R"(["a"])", R"({"Notes": "x", "Day": "29.02.2024"})",
       "field Day: a date \"YYYY-MM-DD\" is expected\n"},
      {R"(["a"])", R"([1])", "field values must be a JSON object\n"},
      {R"(["a"])", R"({"N": )", "--set: expected a value, found the end of the text at byte offset 6\n"},
  };
  // Taken once for all cases: the files must still be as SetUp left them after each one.
  std::vector<std::vector<uint8_t>> before = TableBytes();
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.set);
    tarntest::RunResult r = Tarn({"update", Table(), "--key", c.key, "--set", c.set});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.error);
    EXPECT_TRUE(TableBytes() == before);
  }
  ExpectVerified();
}

TEST_F(TarnUpdateTest, UsageErrorsExitWithTwo) {
  // The calls lack --set, --key and the table in turn. Exit code 2 stands for a wrong command
  // line, while the failures in the test above give 1.
  for (const std::vector<std::string>& call : std::vector<std::vector<std::string>>{
           {"update", Table(), "--key", R"(["a"])"},
           {"update", Table(), "--set", "{}"},
           {"update", "--key", R"(["a"])", "--set", "{}"},
       }) {
    tarntest::RunResult r = Tarn(call);
    EXPECT_EQ(r.exitCode, 2);
    // rfind with position 0 is a prefix test, so the rest of the usage text may change freely.
    EXPECT_EQ(r.err.rfind("tarn update: update TABLE", 0), 0u) << r.err;
  }
}

}  // namespace
