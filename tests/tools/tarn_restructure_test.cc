// `tarn restructure` run as a program on tables made and filled by `tarn create` and `tarn
// load`; what it leaves is read back with `tarn dump` and checked with `tarn verify`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// A newline at the end of the text adds no empty last line, so for a dump the size is the number
// of records.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Cuts the value of "fields" out of a dumped line. The key is 9 characters, and the length leaves
// out one more for the brace that closes the record: {"fields":{}} has 13 characters with the key
// at 1, which gives 2 characters from 10, {}. This holds as long as "fields" is the last member of
// the line.
std::string FieldsOf(const std::string& line) {
  size_t at = line.find("\"fields\":");
  if (at == std::string::npos) return "";
  return line.substr(at + 9, line.size() - at - 10);
}

// The tests make variants by finding and replacing exact pieces of this text with fixed lengths.
// After a change in spacing find would return npos and replace would throw, so change both
// together.
constexpr const char* kShelfSchema = R"({
  "fields": [
    {"name": "ID", "type": "autoinc"},
    {"name": "Title", "type": "string", "size": 40},
    {"name": "Pages", "type": "integer"},
    {"name": "Notes", "type": "memo"},
    {"name": "Old", "type": "string", "size": 10}
  ],
  "indexes": [{"fields": ["ID"]}]
})";

// Title becomes Name (cut to 5 characters), Pages becomes Leaves, Old is dropped and Added is
// new.
constexpr const char* kRenamedSchema = R"({
  "fields": [
    {"name": "ID", "type": "autoinc"},
    {"name": "Name", "from": "Title", "type": "string", "size": 5},
    {"name": "Leaves", "from": "pages", "type": "integer"},
    {"name": "Notes", "type": "memo"},
    {"name": "Added", "type": "integer", "default": "7"}
  ],
  "indexes": [{"fields": ["ID"]}]
})";

class TarnRestructureTest : public testing::Test {
 protected:
  tarntest::RunResult Tarn(const std::vector<std::string>& args, const std::string& input = "") {
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), args, input);
  }

  // Every call overwrites the same file, so a path returned earlier then leads to the newer
  // schema. The temporary stream is closed at the end of its statement, which puts the whole text
  // on disk before a program reads it.
  std::string WriteSchema(const std::string& text) {
    std::string path = dir_.File("schema.json");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), 0600);
    return path;
  }

  // The records get IDs 1 to 3 from the autoinc field. Emma and Ivanhoe share 474 pages on
  // purpose, for the unique index test, and Ivanhoe has neither Notes nor Old. A failed ASSERT
  // leaves this method, not the test that called it.
  void CreateShelf() {
    ASSERT_EQ(Tarn({"create", Table(), "--schema", WriteSchema(kShelfSchema)}).exitCode, 0);
    // The newlines are ordinary literals joined to the raw strings, because a raw string would
    // keep the backslash and the n as two characters.
    tarntest::RunResult r = Tarn({"load", Table()},
                                 R"({"Title":"Dune Messiah","Pages":256,"Notes":"sand","Old":"x"})" "\n"
                                 R"({"Title":"Emma","Pages":474,"Old":"y"})" "\n"
                                 R"({"Title":"Ivanhoe","Pages":474})" "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  tarntest::RunResult Restructure(const std::string& schema, std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"restructure", Table(), "--schema", WriteSchema(schema)};
    args.insert(args.end(), options.begin(), options.end());
    return Tarn(args);
  }

  // The line the command prints.
  std::string Expected(const char* kind, int copied, int indexed, int lost) const {
    // Standard output is compared with this as a whole, so the order of the members and the path
    // with .DAT are part of what is tested.
    return "{\"restructured\":\"" + Table() + ".DAT\",\"kind\":\"" + kind + "\",\"records_copied\":" +
           std::to_string(copied) + ",\"records_indexed\":" + std::to_string(indexed) +
           ",\"records_lost\":" + std::to_string(lost) + "}\n";
  }

  // Run after each restructure that succeeds, because a correct summary line does not show that
  // the data, index and BLOB files still agree.
  void ExpectVerified() {
    tarntest::RunResult r = Tarn({"verify", Table()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("{\"ok\": true,", 0), 0u) << r.out;
  }

  bool Exists(const char* extension) { return std::filesystem::exists(Table() + extension); }
  std::string Table() const { return dir_.File("Shelf"); }

  tarntest::TempDir dir_;
};

TEST_F(TarnRestructureTest, FieldsAreRenamedDroppedAndAddedByAFullRebuild) {
  CreateShelf();
  tarntest::RunResult r = Restructure(kRenamedSchema);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, Expected("full rebuild", 3, 0, 0));
  // The same line is expected three times for three records, Ivanhoe included, although it was
  // loaded without Old. The number in it stays the same from line to line, so it is not a running
  // count. Cutting Title to 5 characters is not reported at all.
  std::string dropped = "{\"data_lost\":3,\"reason\":\"field dropped\",\"context\":\"Old\"}\n";
  EXPECT_EQ(r.err, dropped + dropped + dropped);
  std::vector<std::string> dumped = Lines(Tarn({"dump", Table()}).out);
  ASSERT_EQ(dumped.size(), 3u);
  // "Dune Messiah" cut to 5 characters is "Dune" and a blank, and the blank does not show in the
  // dump. The text stops after the memo's length, 4 for "sand", to leave out the digest.
  EXPECT_EQ(FieldsOf(dumped[0]).rfind(R"({"ID":1,"Name":"Dune","Leaves":256,"Notes":{"len":4,)", 0), 0u) << dumped[0];
  EXPECT_NE(FieldsOf(dumped[0]).find(R"(},"Added":7})"), std::string::npos) << dumped[0];
  // Leaves takes its value from "pages" in the schema, which finds the field Pages without regard
  // to case. Added gets its default in records that existed before the field did.
  EXPECT_EQ(FieldsOf(dumped[2]), R"({"ID":3,"Name":"Ivanh","Leaves":474,"Notes":null,"Added":7})");
  // Backups are made unless --no-backups is given; a full rebuild leaves all three.
  EXPECT_TRUE(Exists(".DBK"));
  EXPECT_TRUE(Exists(".IBK"));
  EXPECT_TRUE(Exists(".BBK"));
  ExpectVerified();
}

TEST_F(TarnRestructureTest, EachKindOfChangeIsReported) {
  CreateShelf();
  std::string withIndex = kShelfSchema;
  // 31 is the length of the text being replaced, the whole "indexes" member.
  withIndex.replace(withIndex.find(R"("indexes": [{"fields": ["ID"]}])"), 31,
                    R"("indexes": [{"fields": ["ID"]}, {"name": "ByPages", "fields": ["Pages"]}])");
  tarntest::RunResult r = Restructure(withIndex, {"--no-backups"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, Expected("index rebuild", 0, 3, 0));
  // Has to be checked here, as the later runs do not pass --no-backups.
  EXPECT_FALSE(Exists(".IBK"));
  ExpectVerified();

  // The same schema again: the table already has ByPages from the run before, so nothing is copied
  // or indexed.
  r = Restructure(withIndex);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, Expected("rewrite in place", 0, 0, 0));
  EXPECT_EQ(r.err, "");
  ExpectVerified();

  // A unique index over values that repeat gives up the second record of the pair.
  std::string unique = withIndex;
  // With its closing brace this 20-character text occurs just once, in ByPages; the new text
  // closes the object again.
  unique.replace(unique.find(R"("fields": ["Pages"]})"), 20, R"("fields": ["Pages"], "unique": true})");
  r = Restructure(unique);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Pages are 256, 474 and 474, so two records are indexed and one is lost.
  EXPECT_EQ(r.out, Expected("index rebuild", 0, 2, 1));
  EXPECT_EQ(r.err, "{\"data_lost\":1,\"reason\":\"duplicate key\",\"context\":\"ByPages\"}\n");
  EXPECT_TRUE(Exists(".IBK"));
  EXPECT_EQ(Lines(Tarn({"dump", Table()}).out).size(), 2u);
  ExpectVerified();
}

TEST_F(TarnRestructureTest, FailuresExitWithOneAndChangeNothing) {
  CreateShelf();
  // The reference for all the cases, which run one after another on the same table; each must
  // leave it untouched for the next.
  std::vector<uint8_t> data = tarntest::ReadFileBytes(Table() + ".DAT");
  struct TCase {
    const char* what;
    std::string schema;
    const char* message;
  };
  std::string badFrom = kRenamedSchema;
  // Leaves is the new name of the field, and "from" has to name a field the table has now.
  badFrom.replace(badFrom.find(R"("from": "pages")"), 15, R"("from": "Leaves")");
  std::string badIndex = kShelfSchema;
  badIndex.replace(badIndex.find(R"(["ID"])"), 6, R"([])");
  const std::vector<TCase> cases = {
      {"\"from\" names no field", badFrom, "\"from\" names no field of the table"},
      {"primary index without fields", badIndex, "Tarn Engine Error # 10026"},
      {"string too long", std::string(kShelfSchema).replace(std::string(kShelfSchema).find("40"), 2, "251"),
       "Tarn Engine Error # 10000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    tarntest::RunResult r = Restructure(c.schema);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(tarntest::ReadFileBytes(Table() + ".DAT"), data);
    // No backup either: the refusal comes before any file is put aside.
    EXPECT_FALSE(Exists(".DBK"));
  }
  tarntest::RunResult r = Tarn({"restructure", dir_.File("Missing"), "--schema", WriteSchema(kShelfSchema)});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Tarn Engine Error # 11010"), std::string::npos) << r.err;
  // Without --schema the command line itself is wrong, hence 2 and not 1.
  EXPECT_EQ(Tarn({"restructure", Table()}).exitCode, 2);
}

}  // namespace
