// `tarn create` and `tarn load` refuse what they could only store changed: definitions the
// engine would cut or zero, and values a field cannot hold as given. The message names the
// schema field or the input line and field, the exit status is 1, and no byte is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

class TarnBadValuesTest : public testing::Test {
 protected:
  tarntest::RunResult Tarn(const std::vector<std::string>& args, const std::string& input = "") {
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), args, input);
  }

  // Every schema goes to the same schema.json, emptied first, so a path from an earlier call names
  // the newest text. Create the table before writing the next schema.
  std::string WriteSchema(const std::string& text) {
    std::string path = dir_.File("schema.json");
    std::ofstream(path, std::ios::trunc) << text;
    return path;
  }

  // Lists the whole folder instead of probing for known names, so a leftover file is noticed
  // whatever its name.
  std::set<std::string> FileNames() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.insert(entry.path().filename());
    return names;
  }

  // Takes the full contents, so a change in place shows too, such as a header counter that moved
  // without a new record.
  std::vector<std::vector<uint8_t>> TableBytes() const {
    return {tarntest::ReadFileBytes(dir_.File("T.DAT")), tarntest::ReadFileBytes(dir_.File("T.IDX"))};
  }

  tarntest::TempDir dir_;
};

TEST_F(TarnBadValuesTest, CreateRefusesDefinitionsItWouldChange) {
  const std::string longName(500, 'N');
  // Each text in said is searched for on its own, so their order in the message is not checked.
  // extra is pasted straight after the fields array and must therefore begin with a comma. In "min
  // above max" the bounds "10" and "5" are in order as texts, so the refusal needs them compared
  // as numbers; "a name twice" pairs "A" with "a", so names must be compared without regard to
  // case.
  const struct {
    const char* name;
    std::string fields;  // the "fields" array
    std::string extra;   // more members of the schema
    std::vector<std::string> said;
  } cases[] = {
      {"no fields", "[]", "", {"# 9492"}},
      {"a string of size 0", R"([{"name": "A", "type": "string", "size": 0}])", "", {"field 1: ", "# 10000"}},
      {"a string of size 251", R"([{"name": "A", "type": "string", "size": 251}])", "", {"field 1: ", "# 10000"}},
      {"a size for a BCD field", R"([{"name": "Price", "type": "bcd", "size": 99}])", "",
       {"field Price: \"size\" applies only to string, bytes and varbytes fields"}},
      {"200 decimals", R"([{"name": "A", "type": "integer"}, {"name": "Price", "type": "bcd", "decimals": 200}])", "",
       {"field 2: ", "# 10000", "Price"}},
      {"decimals for an integer", R"([{"name": "N", "type": "integer", "decimals": 2}])", "",
       {"field N: \"decimals\" applies only to bcd fields"}},
      {"a 500-character name", R"([{"name": ")" + longName + R"(", "type": "integer"}])", "", {"field 1: ", "# 10038"}},
      {"a name twice", R"([{"name": "A", "type": "integer"}, {"name": "a", "type": "word"}])", "",
       {"field 2: ", "# 10038"}},
      {"a name beginning with a digit", R"([{"name": "1A", "type": "integer"}])", "", {"field 1: ", "# 10038"}},
      {"min above max", R"([{"name": "N", "type": "integer", "min": "10", "max": "5"}])", "",
       {"field 1: ", "# 10006", " N "}},
      {"string min above max", R"([{"name": "S", "type": "string", "size": 5, "min": "m", "max": "c"}])", "",
       {"field 1: ", "# 10006"}},
      {"default above max", R"([{"name": "N", "type": "smallint", "max": "5", "default": "9"}])", "",
       {"field 1: ", "# 10006"}},
      {"min that is no number", R"([{"name": "N", "type": "integer", "min": "ten"}])", "", {"field 1: ", "# 10006"}},
      {"a BLOB block size above 65535", R"([{"name": "N", "type": "integer"}])", R"(, "blob_block_size": 70000)",
       {"# 9498"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string schema = WriteSchema(R"({"fields": )" + c.fields + c.extra + "}");
    tarntest::RunResult r = Tarn({"create", dir_.File("T"), "--schema", schema});
    EXPECT_EQ(r.exitCode, 1);
    for (const std::string& part : c.said) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    // The schema is the one file left, so a refused create leaves no part of a table, and the next
    // case can use the name T again.
    EXPECT_EQ(FileNames(), std::set<std::string>{"schema.json"});
  }
  // A definition at the limits is taken.
  std::string schema = WriteSchema(R"({"fields": [{"name": ")" + std::string(30, 'N') +
                                   R"(", "type": "bcd", "decimals": 9, "min": "1", "max": "1", "default": "1"},
                                       {"name": "S", "type": "string", "size": 250}]})");
  // min, max and default are all 1, so both bounds must count as allowed values. The string size
  // of 250 is the neighbour of the refused 251.
  tarntest::RunResult r = Tarn({"create", dir_.File("T"), "--schema", schema});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(TarnBadValuesTest, LoadRefusesValuesNamingLineAndField) {
  std::string schema = WriteSchema(R"({"fields": [
      {"name": "Title", "type": "string", "size": 40}, {"name": "Day", "type": "date"},
      {"name": "N", "type": "smallint"}, {"name": "Price", "type": "bcd", "decimals": 2},
      {"name": "At", "type": "time"}]})");
  ASSERT_EQ(Tarn({"create", dir_.File("T"), "--schema", schema}).exitCode, 0);
  const struct {
    const char* name;
    std::string line;
    std::string said;
  } cases[] = {
      {"a string too long", R"({"Title": ")" + std::string(5000, 'x') + "\"}",
       "line 2: field Title: the text has 5000 characters, more than the field's 40"},
      {"a string with NUL", R"({"Title": "a\u0000b"})", "line 2: field Title: the text holds a NUL character"},
      {"a number for a date", R"({"Day": 20010314})", "line 2: field Day: a date \"YYYY-MM-DD\" is expected"},
      {"a day that does not exist", R"({"Day": "2001-02-30"})", "line 2: field Day: a date"},
      {"a number for a time", R"({"At": 3600000})", "line 2: field At: a time"},
      {"a small integer out of range", R"({"N": 40000})", "line 2: field N: the integer 40000 is out of range"},
      {"a string for a number", R"({"N": "12"})", "line 2: field N: an integer is expected"},
      {"a BCD amount with text", R"({"Price": "4.5x"})", "line 2: field Price: a decimal number"},
      {"an unknown field", R"({"Nope": 1})", "line 2: Tarn Engine Error # 9985"},
  };
  // Fits every field of the schema, so a load that stops can only have stopped at the bad line.
  const std::string good = R"({"Title": "fine", "Day": "2001-03-14", "N": 3, "Price": "4.50", "At": "12:00"})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The refused line alone changes no byte of the table.
    std::vector<std::vector<uint8_t>> before = TableBytes();
    // The empty line in front is skipped but counted, which makes the bad line number 2 with
    // nothing appended before it.
    tarntest::RunResult alone = Tarn({"load", dir_.File("T")}, "\n" + c.line + "\n");
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_NE(alone.err.find(c.said), std::string::npos) << alone.err;
    EXPECT_EQ(TableBytes(), before);
    // Lines before it stay; the load stops there.
    tarntest::RunResult r = Tarn({"load", dir_.File("T")}, good + "\n" + c.line + "\n" + good + "\n");
    // Of the good, bad and good lines only the first is stored: the output reports one record, and
    // the status is 1 although that record was added.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "{\"appended\":1}\n");
  }
  // Each of the nine cases left one record, from its second load, so the count is 9. A record
  // stored from a bad line, or from the good line after it, would raise it.
  EXPECT_EQ(Tarn({"count", dir_.File("T")}).out, std::to_string(std::size(cases)) + "\n");
  EXPECT_EQ(Tarn({"verify", dir_.File("T")}).exitCode, 0);
}

TEST_F(TarnBadValuesTest, TruncateCutsLongStringsOnly) {
  std::string schema = WriteSchema(R"({"fields": [{"name": "Title", "type": "string", "size": 4}]})");
  ASSERT_EQ(Tarn({"create", dir_.File("T"), "--schema", schema}).exitCode, 0);
  // Trailing blanks are never stored, so they do not make a text too long.
  tarntest::RunResult r = Tarn({"load", dir_.File("T")}, "{\"Title\": \"abcd   \"}\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // "abcdefgh" is cut to its first four characters. The NUL in the next load is refused even so,
  // since --truncate deals with length alone.
  r = Tarn({"load", dir_.File("T"), "--truncate"}, "{\"Title\": \"abcdefgh\"}\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = Tarn({"load", dir_.File("T"), "--truncate"}, "{\"Title\": \"a\\u0000b\"}\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("line 1: field Title: the text holds a NUL character"), std::string::npos) << r.err;
  r = Tarn({"dump", dir_.File("T")});
  // Record 1 holds "abcd" as well, from the text with trailing blanks, so the search includes
  // record number 2 to find the one that was cut.
  EXPECT_NE(r.out.find("{\"recno\":2,\"status\":0,\"recordid\":2,\"fields\":{\"Title\":\"abcd\"}}"), std::string::npos)
      << r.out;
  EXPECT_EQ(Tarn({"load", dir_.File("T"), "--cut"}).exitCode, 2);

  // An update refuses the same values, and cuts with --truncate as well.
  std::string schemaWithKey = WriteSchema(
      R"({"fields": [{"name": "ID", "type": "integer"}, {"name": "Title", "type": "string", "size": 4}],
          "indexes": [{"fields": ["ID"]}]})");
  // The update finds its record through --key, so this table has an index on ID, which the first
  // one lacks.
  ASSERT_EQ(Tarn({"create", dir_.File("U"), "--schema", schemaWithKey}).exitCode, 0);
  ASSERT_EQ(Tarn({"load", dir_.File("U")}, "{\"ID\": 1, \"Title\": \"ab\"}\n").exitCode, 0);
  r = Tarn({"update", dir_.File("U"), "--key", "[1]", "--set", R"({"Title": "abcdefgh"})"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("field Title: the text has 8 characters, more than the field's 4"), std::string::npos) << r.err;
  r = Tarn({"update", dir_.File("U"), "--key", "[1]", "--set", R"({"Title": "abcdefgh"})", "--truncate"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(Tarn({"dump", dir_.File("U")}).out.find("\"Title\":\"abcd\""), std::string::npos);
}

}  // namespace
