// `tarn create`, `tarn load` and `tarn delete` run as programs; what they made is read back
// with `tarn info`, `tarn dump` and `tarn verify`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Splits program output into lines without their newline characters. A newline at the end adds no
// empty element, so "a\nb\n" gives two lines and empty text gives none. The tests rely on this
// when they take the number of lines of a dump as the number of records.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The "fields" object of a dumped record line.
std::string FieldsOf(const std::string& line) {
  // Expects "fields" to be the last member of the line's object: the 9 characters of the label are
  // skipped and the last character, the brace that closes the whole line, is dropped. For
  // {"n":1,"fields":{"A":2}} the label is found at 7 and the line has 24 characters, so 7
  // characters from 16 are taken: {"A":2}. A new member printed after "fields" would end up in the
  // result.
  size_t at = line.find("\"fields\":");
  // A line without the member gives an empty text, which matches no expected object, so the
  // calling test fails with a readable difference.
  if (at == std::string::npos) return "";
  return line.substr(at + 9, line.size() - at - 10);
}

// Every field type, with a two-field unique secondary index and a compressed one.
constexpr const char* kEveryTypeSchema = R"({
  "fields": [
    {"name": "ID", "type": "integer", "required": true},
    {"name": "Name", "type": "string", "size": 20, "default": "nobody", "description": "who"},
    {"name": "Born", "type": "date"},
    {"name": "Data", "type": "blob"},
    {"name": "Notes", "type": "memo"},
    {"name": "Styled", "type": "fmtmemo"},
    {"name": "Picture", "type": "graphic"},
    {"name": "Typed", "type": "typedbinary"},
    {"name": "Active", "type": "boolean"},
    {"name": "Small", "type": "smallint", "min": "-5", "max": "500"},
    {"name": "Seq", "type": "autoinc"},
    {"name": "Ratio", "type": "float"},
    {"name": "Price", "type": "currency"},
    {"name": "Amount", "type": "bcd", "decimals": 2},
    {"name": "Raw", "type": "bytes", "size": 4},
    {"name": "Alarm", "type": "time"},
    {"name": "Stamp", "type": "datetime"},
    {"name": "Count", "type": "word"},
    {"name": "Var", "type": "varbytes", "size": 6}
  ],
  "indexes": [
    {"name": "ignored", "fields": ["ID"]},
    {"name": "ByName", "fields": ["Name"], "caseinsensitive": true, "compression": 3},
    {"name": "ByBorn", "fields": ["Born", "Small"], "descending": true, "unique": true}
  ],
  "blob_block_size": 1024,
  "description": "Every type",
  "user_words": [7, 9]
})";

// People: a composite primary key over a string and a small integer, a memo and bytes.
constexpr const char* kPeopleSchema = R"({
  "fields": [
    {"name": "Family", "type": "string", "size": 12},
    {"name": "Rank", "type": "smallint"},
    {"name": "Notes", "type": "memo"},
    {"name": "Raw", "type": "bytes", "size": 3},
    {"name": "Born", "type": "date"}
  ],
  "indexes": [{"fields": ["Family", "Rank"]}]
})";

// `count` string fields of 250 characters: 251 bytes each in a record.
std::string WideSchema(int count) {
  // The text is joined by hand, with a comma before each field but the first. It has no "indexes"
  // member, so a table made from it would have no primary key.
  std::string schema = R"({"fields": [)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) schema += ",";
    schema += R"({"name": "S)" + std::to_string(i) + R"(", "type": "string", "size": 250})";
  }
  return schema + "]}";
}

// GoogleTest builds a new fixture object for each test, so each test works in its own directory
// and may reuse table names such as "People" freely. Within one test the files stay from call to
// call, and each helper runs the program as a separate process. State therefore passes between
// steps only through the files on disk.
class TarnWriteTest : public testing::Test {
 protected:
  tarntest::RunResult Tarn(const std::vector<std::string>& args, const std::string& input = "") {
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), args, input);
  }

  // Each call overwrites the same schema.json, so a schema is valid only until the next call. The
  // default mode keeps the file private because `tarn create` refuses a schema that holds a
  // password and can be read by others; tests of that rule pass 0644.
  std::string WriteSchema(const std::string& text, mode_t mode = 0600) {
    std::string path = dir_.File("schema.json");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its mode is changed and before the program reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // The mode is set explicitly because the one a new file gets depends on the umask, and
    // reopening an existing file keeps its old mode. Without this line a 0644 call followed by a
    // 0600 call would leave the file readable by others.
    chmod(path.c_str(), mode);
    return path;
  }

  // Makes a table that the rest of a test builds on. A failed ASSERT here leaves only this helper,
  // not the calling test, so the test runs on and may report further failures that follow from the
  // first one.
  void Create(const std::string& table, const std::string& schema) {
    tarntest::RunResult r = Tarn({"create", dir_.File(table), "--schema", WriteSchema(schema)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.out, "{\"created\":\"" + dir_.File(table) + ".DAT\"}\n");
  }

  // Returns the raw output, one line per record, with BLOB contents in hexadecimal. `input` is for
  // the password line of an encrypted table, and `options` go after the fixed arguments, for
  // example {"--index", "ByRank"}. The exit code is checked with EXPECT because ASSERT can't be
  // used in a function that returns a value.
  std::string Dump(const std::string& table, const std::string& input = "",
                   std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"dump", dir_.File(table), "--blob-data"};
    args.insert(args.end(), options.begin(), options.end());
    tarntest::RunResult r = Tarn(args, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  // Runs the program's own consistency check, which the tests use after loads and deletes to catch
  // damage that a dump alone might not show.
  void ExpectVerified(const std::string& table) {
    tarntest::RunResult r = Tarn({"verify", dir_.File(table)});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The counts that follow it may vary from table to table.
    EXPECT_EQ(r.out.rfind("{\"ok\": true,", 0), 0u) << r.out;
  }

  // The names in the temporary directory besides the schema file.
  std::vector<std::string> TableFiles() {
    // The directory iterator gives names in no specified order. Callers may compare the result
    // with an empty list or look at its size, but must sort it before comparing several names.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::string name = entry.path().filename().string();
      if (name != "schema.json") names.push_back(name);
    }
    return names;
  }

  tarntest::TempDir dir_;
};

// Checks the schema's way into the table and back: `create` writes it and a separate `info`
// process reads it from disk. The output is searched for fragments, so members that are not listed
// here may change without breaking the test.
TEST_F(TarnWriteTest, CreateMakesEveryTypeAndIndexThatInfoShows) {
  Create("Every", kEveryTypeSchema);
  tarntest::RunResult r = Tarn({"info", dir_.File("Every")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string& out = r.out;
  struct TExpected {
    const char* name;
    int type;
    int subtype;
  };
  // Type and subtype together tell the kinds apart: memo, fmtmemo, graphic and typedbinary all
  // have type 3 like a plain blob, and autoinc and currency are an integer (6) and a float (7)
  // with a subtype. The order must be that of the schema, because the position gives the field
  // number.
  const TExpected kTypes[] = {
      {"ID", 6, 0},      {"Name", 1, 0},     {"Born", 2, 0},   {"Data", 3, 0},   {"Notes", 3, 22},
      {"Styled", 3, 24}, {"Picture", 3, 26}, {"Typed", 3, 28}, {"Active", 4, 0}, {"Small", 5, 0},
      {"Seq", 6, 29},    {"Ratio", 7, 0},    {"Price", 7, 21}, {"Amount", 8, 0}, {"Raw", 9, 0},
      {"Alarm", 10, 0},  {"Stamp", 11, 0},   {"Count", 12, 0}, {"Var", 15, 0},
  };
  for (size_t i = 0; i < std::size(kTypes); ++i) {
    // Field numbers start at 1. The comma at the end closes the subtype, so an expected 2 could
    // not match a 22.
    std::string field = "{\"number\":" + std::to_string(i + 1) + ",\"name\":\"" + kTypes[i].name +
                        "\",\"type\":" + std::to_string(kTypes[i].type) +
                        ",\"subtype\":" + std::to_string(kTypes[i].subtype) + ",";
    EXPECT_NE(out.find(field), std::string::npos) << field << "\n" << out;
  }
  // The physical size is 21 for a declared size of 20: a string takes one byte more than its
  // characters. The default and the description must come back from the schema, and the limits
  // that were not given show as empty texts.
  EXPECT_NE(out.find("\"name\":\"Name\",\"type\":1,\"subtype\":0,\"size\":20,\"decimals\":0,"
                     "\"physical_size\":21,\"offset\":14,\"required\":false,\"min\":\"\",\"max\":\"\","
                     "\"default\":\"nobody\",\"description\":\"who\"}"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"name\":\"Amount\",\"type\":8,\"subtype\":0,\"size\":0,\"decimals\":2,"),
            std::string::npos);
  EXPECT_NE(out.find("\"name\":\"Small\",\"type\":5,\"subtype\":0,\"size\":0,\"decimals\":0,"
                     "\"physical_size\":2,"),
            std::string::npos);
  EXPECT_NE(out.find("\"min\":\"-5\",\"max\":\"500\""), std::string::npos);
  EXPECT_NE(out.find("\"BlobBlockSize\":1024,"), std::string::npos) << out;
  // Counts the five fields of type 3: Data, Notes, Styled, Picture and Typed.
  EXPECT_NE(out.find("\"BlobFieldCount\":5,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"Description\":\"Every type\",\"Encrypted\":false,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"UserWord1\":7,\"UserWord2\":9,"), std::string::npos) << out;
  // The schema lists three indexes. The first one is the primary index and is not counted here.
  EXPECT_NE(out.find("\"SecondaryIndexCount\":2,"), std::string::npos) << out;
  // The schema calls this index "ignored", yet the primary index in slot 0 has an empty name: a
  // name given to the first index is dropped without an error.
  EXPECT_NE(out.find("{\"slot\":0,\"name\":\"\",\"keylength\":5,\"fields\":[\"ID\"],"), std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"slot\":1,\"name\":\"ByName\",\"keylength\":26,\"fields\":[\"Name\"],"
                     "\"unique\":false,\"descending\":false,\"caseinsensitive\":true,\"compression\":3,"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"slot\":2,\"name\":\"ByBorn\",\"keylength\":8,\"fields\":[\"Born\",\"Small\"],"
                     "\"unique\":true,\"descending\":true,\"caseinsensitive\":false,\"compression\":0,"),
            std::string::npos)
      << out;
  ExpectVerified("Every");
}

// Loads two records, one with nearly every field and one with few, and compares the whole "fields"
// object of each. Most values come back as given; the expected texts below show where a stored
// form differs from the input.
TEST_F(TarnWriteTest, LoadedRecordsDumpInTheFormsTheyWereGiven) {
  Create("Every", kEveryTypeSchema);
  // Each line is the "fields" object that the dump gives back, less the autoincrement field.
  const std::vector<std::string> records = {
      R"({"ID":1,"Name":"Ann","Born":"1990-05-17","Notes":"two\nlines, caf\u00e9","Active":true,)"
      R"("Small":-5,"Ratio":0.25,"Price":12.5,"Amount":"1234.57","Raw":"0a0bfe00","Alarm":"07:30:15.250",)"
      R"("Stamp":"2000-01-01T00:00:00.000","Count":65535,"Var":"ff"})",
      R"({"ID":-2,"Data":{"hex":"00ff7f"},"Typed":"","Active":false,"Small":500,"Amount":"-0.05"})",
  };
  std::string input;
  for (const std::string& record : records) input += record + "\n";
  tarntest::RunResult r = Tarn({"load", dir_.File("Every")}, input);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\"appended\":2}\n");
  // The dump without --index gives the records as they were loaded: ID 1 comes before ID -2,
  // although ID is the primary key.
  std::vector<std::string> dumped = Lines(Dump("Every"));
  ASSERT_EQ(dumped.size(), 2u);
  // The memo holds one byte per character, so "two\nlines, café" has length 15 and ends in e9. The
  // varbytes value ff is filled up with zeros to its size of 6 bytes. Seq was not in the input;
  // the table gave it the value 1.
  EXPECT_EQ(
      FieldsOf(dumped[0]),
      R"({"ID":1,"Name":"Ann","Born":"1990-05-17","Data":null,)"
      R"("Notes":{"len":15,"sha256":"65f740d1c29468a02df032d11e7f63e0b320f9df3338e1f75486bd91e4a7a76e",)"
      R"("hex":"74776f0a6c696e65732c20636166e9"},"Styled":null,"Picture":null,"Typed":null,)"
      R"("Active":true,"Small":-5,"Seq":1,"Ratio":0.25,"Price":12.5,"Amount":"1234.57","Raw":"0a0bfe00",)"
      R"("Alarm":"07:30:15.250","Stamp":"2000-01-01T00:00:00.000","Count":65535,"Var":"ff0000000000"})");
  // Fields left out take their defaults; an empty BLOB value is blank.
  EXPECT_EQ(
      FieldsOf(dumped[1]),
      R"({"ID":-2,"Name":"nobody","Born":null,)"
      R"("Data":{"len":3,"sha256":"cb6dc5bd1968e27d552fd0332443db15e05fe7517cb9db8b446a60a747d03818","hex":"00ff7f"},)"
      R"("Notes":null,"Styled":null,"Picture":null,"Typed":null,"Active":false,"Small":500,"Seq":2,)"
      R"("Ratio":null,"Price":null,"Amount":"-0.05","Raw":null,"Alarm":null,"Stamp":null,"Count":null,)"
      R"("Var":null})");
  ExpectVerified("Every");
}

// Each case loads two good records, a bad one and another good one into a new table. The first two
// must stay, the bad one must leave nothing that a dump or `verify` shows, and the last must not
// be reached. Some bad records give a memo before the point of failure, so the cleanup of BLOB
// data is tested as well.
TEST_F(TarnWriteTest, FailingRecordStopsTheLoadAndKeepsTheEarlierOnes) {
  struct TCase {
    const char* label;
    std::string badLine;
    std::string error;  // stderr of the load
  };
  const std::string kData = dir_.File("People.DAT");
  // Some cases fail in the engine, which reports an error number, others while the program reads
  // the line or converts a value. FAMILY counts as a second Family because field names ignore
  // case, and the message uses the schema's spelling. The text {"Family":"Cole" has 16 bytes,
  // hence the offset 16 at its end. 40000 is above 32767, the largest 16-bit signed integer.
  const TCase kCases[] = {
      {"duplicate primary key", R"({"Family":"Ames","Rank":1,"Notes":"a memo that is never stored"})",
       "line 4: Tarn Engine Error # 9729 Duplicate key found in index Primary of data file " + kData + "\n"},
      {"unknown field", R"({"Family":"Cole","Age":3})",
       "line 4: Tarn Engine Error # 9985 Invalid field number or name Age specified for data file " + kData +
           "\n"},
      {"value of the wrong kind", R"({"Notes":"text first","Family":"Cole","Rank":"one"})",
       "line 4: field Rank: an integer is expected\n"},
      {"small integer out of range", R"({"Family":"Cole","Rank":40000})",
       "line 4: field Rank: the integer 40000 is out of range\n"},
      {"bytes too long", R"({"Family":"Cole","Raw":"01020304"})",
       "line 4: field Raw: too many or odd hexadecimal digits\n"},
      {"bad BLOB value", R"({"Family":"Cole","Notes":{"hex":"0g"}})",
       "line 4: field Notes: \"hex\" must hold hexadecimal digits\n"},
      {"not an object", R"(["Cole", 1])", "line 4: a record must be a JSON object\n"},
      {"field given twice", R"({"Family":"Cole","FAMILY":"Dorn"})", "line 4: field Family is given twice\n"},
      {"not JSON", R"({"Family":"Cole")",
       "line 4: expected ',' or '}' in an object, found the end of the text at byte offset 16\n"},
  };
  const std::string kGood = R"({"Family":"Ames","Rank":1,"Notes":"first"})"
                            "\n\n"
                            R"({"Family":"Bell","Rank":2,"Raw":"abcdef"})"
                            "\n";
  for (const char* mode : {"--exclusive", "--password-stdin"}) {
    for (const TCase& c : kCases) {
      SCOPED_TRACE(std::string(c.label) + " " + mode);
      // `create` refuses a table that exists, so the files of the previous case must go first. On
      // the first pass there are none, and remove() then just returns false.
      std::filesystem::remove(dir_.File("People.DAT"));
      std::filesystem::remove(dir_.File("People.IDX"));
      std::filesystem::remove(dir_.File("People.BLB"));
      Create("People", kPeopleSchema);
      // Without a password the first line is empty: a table that is not encrypted needs none.
      std::string input = std::string(mode) == "--password-stdin" ? "\n" : "";
      // The record after the bad line is valid on purpose. If the load went on after an error, it
      // would be appended and the count of 2 would be wrong.
      input += kGood + c.badLine + "\n" +
               R"({"Family":"Dorn","Rank":4})"
               "\n";
      tarntest::RunResult r = Tarn({"load", dir_.File("People"), mode}, input);
      EXPECT_EQ(r.exitCode, 1);
      // The count is printed even though the load fails, so a caller can tell how many records
      // were kept.
      EXPECT_EQ(r.out, "{\"appended\":2}\n");
      EXPECT_EQ(r.err, c.error);
      std::vector<std::string> dumped = Lines(Dump("People"));
      ASSERT_EQ(dumped.size(), 2u);
      EXPECT_EQ(
          FieldsOf(dumped[0]),
          R"({"Family":"Ames","Rank":1,"Notes":{"len":5,)"
          R"("sha256":"a7937b64b8caa58f03721bb6bacf5c78cb235febe0e70b1b84cd99541461a08e","hex":"6669727374"},)"
          R"("Raw":null,"Born":null})");
      EXPECT_EQ(FieldsOf(dumped[1]), R"({"Family":"Bell","Rank":2,"Notes":null,"Raw":"abcdef","Born":null})");
      ExpectVerified("People");
    }
  }
}

TEST_F(TarnWriteTest, AutoincrementValuesAreHandedOutByTheTable) {
  Create("Every", kEveryTypeSchema);
  tarntest::RunResult r = Tarn({"load", dir_.File("Every")},
                               "{\"ID\":1,\"Small\":0,\"Seq\":null}\n{\"ID\":2,\"Small\":0,\"Seq\":5}\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "{\"appended\":1}\n");
  EXPECT_EQ(r.err, "line 2: field Seq: autoincrement values are handed out by the table\n");
  EXPECT_NE(Dump("Every").find("\"Seq\":1,"), std::string::npos);
}

// Covers mistakes that the program finds in the schema text as well as those that the engine finds
// while making the table. In each case the exit code is 1, nothing goes to standard output and no
// file stays behind.
TEST_F(TarnWriteTest, BadSchemasCreateNothing) {
  struct TCase {
    const char* label;
    std::string schema;
    std::string error;  // a part of stderr
  };
  const std::string kData = dir_.File("Bad.DAT");
  // Limits are checked in two places: size 300 fails the program's range of 0 to 255, while 251
  // passes it and is refused by the engine. The index names X and x clash because case is ignored.
  // The key over five strings needs at least 5 * 251 = 1255 bytes, and the 262 wide fields add up
  // to 262 * 251 = 65762 bytes per record.
  const TCase kCases[] = {
      {"unknown type", R"({"fields": [{"name": "A", "type": "text"}]})",
       "field A: unknown type \"text\" (the types are string, date, blob, memo, fmtmemo, graphic, "
       "typedbinary, boolean, smallint, integer, autoinc, float, currency, bcd, bytes, time, datetime, "
       "word, varbytes)\n"},
      {"key too long",
       R"({"fields": [{"name": "A", "type": "string", "size": 250}, {"name": "B", "type": "string", "size": 250},)"
       R"({"name": "C", "type": "string", "size": 250}, {"name": "D", "type": "string", "size": 250},)"
       R"({"name": "E", "type": "string", "size": 250}],)"
       R"("indexes": [{"fields": ["A", "B", "C", "D", "E"]}]})",
       "Tarn Engine Error # 10026 Invalid key size specified in index Primary for data file " + kData + "\n"},
      {"duplicate field name",
       R"({"fields": [{"name": "Title", "type": "integer"}, {"name": "TITLE", "type": "date"}]})",
       "Tarn Engine Error # 10038 "},
      {"duplicate index name",
       R"({"fields": [{"name": "A", "type": "integer"}], "indexes": [{"fields": ["A"]},)"
       R"({"name": "X", "fields": ["A"]}, {"name": "x", "fields": ["A"]}]})",
       "Tarn Engine Error # 10027 The secondary index x already exists for data file " + kData + "\n"},
      {"BLOB field in an index",
       R"({"fields": [{"name": "A", "type": "memo"}], "indexes": [{"fields": ["A"]}]})",
       "Tarn Engine Error # 12292 "},
      {"string too long", R"({"fields": [{"name": "A", "type": "string", "size": 251}]})",
       "Tarn Engine Error # 10000 "},
      {"bad default", R"({"fields": [{"name": "A", "type": "smallint", "default": "70000"}]})",
       "Tarn Engine Error # 10006 "},
      {"index on an unknown field",
       R"({"fields": [{"name": "A", "type": "integer"}], "indexes": [{"fields": ["B"]}]})",
       "primary index: no field named \"B\"\n"},
      {"unknown member", R"({"fields": [{"name": "A", "type": "integer", "sise": 4}]})",
       "field 1: unknown member \"sise\"\n"},
      {"missing type", R"({"fields": [{"name": "A"}]})", "field A: \"type\" is missing\n"},
      {"no fields", R"({"indexes": []})", "schema: \"fields\" is missing\n"},
      {"name beyond Latin-1", R"({"fields": [{"name": "\u03a9", "type": "integer"}]})",
       "field 1: \"name\": the text has characters beyond Latin-1\n"},
      {"locale not installed", R"({"fields": [{"name": "A", "type": "integer"}], "locale": 9999})",
       "Tarn Engine Error # 15878 "},
      {"size out of range", R"({"fields": [{"name": "A", "type": "string", "size": 300}]})",
       "field A: \"size\" must be an integer from 0 to 255\n"},
      {"blob block size", R"({"fields": [{"name": "A", "type": "memo"}], "blob_block_size": 32})",
       "Tarn Engine Error # 9498 "},
      {"encrypted without password", R"({"fields": [{"name": "A", "type": "integer"}], "encrypted": true})",
       "Tarn Engine Error # 10015 Password provided for data file " + kData + " is invalid\n"},
      {"password without encryption", R"({"fields": [{"name": "A", "type": "integer"}], "password": "x"})",
       "a password is given for a table that is not encrypted"},
      {"not JSON", R"({"fields": [)", "schema file " + dir_.File("schema.json") + ": "},
      {"record too large", WideSchema(262), "Tarn Engine Error # 9477 "},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.label);
    tarntest::RunResult r = Tarn({"create", dir_.File("Bad"), "--schema", WriteSchema(c.schema)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // Checked after every case, as all of them use the table name Bad: a file left by one would
    // disturb the next.
    EXPECT_EQ(TableFiles(), std::vector<std::string>{});
  }
}

// Names and texts go in and come out as UTF-8 but are stored in the code page of the locale. The
// record spells the field "größe" while the schema has "Größe", so the lookup must ignore case,
// and the dump must show the schema's spelling. The table's own name also has a letter outside
// ASCII.
TEST_F(TarnWriteTest, TableWithALocaleKeepsItsTextsInItsCodePage) {
  Create("Maße", R"({"fields": [{"name": "Größe", "type": "string", "size": 5}], "locale": 1031,)"
                 R"("description": "Maß"})");
  tarntest::RunResult r = Tarn({"load", dir_.File("Maße")}, R"({"größe": "Öl"})"
                                                            "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // at() throws if the dump is empty, so the test then fails cleanly instead of reading past the
  // end of the vector.
  EXPECT_EQ(FieldsOf(Lines(Dump("Maße")).at(0)), R"({"Größe":"Öl"})");
  r = Tarn({"info", dir_.File("Maße")});
  EXPECT_NE(r.out.find("\"Description\":\"Maß\","), std::string::npos) << r.out;
  // Windows-1252, the code page of German (Germany): one byte per character.
  std::vector<uint8_t> data = tarntest::ReadFileBytes(dir_.File("Maße.DAT"));
  // The name is stored with its length in front. In the code page it has 5 bytes, with F6 for ö
  // and DF for ß; in UTF-8 it would have 7, so this sequence shows that the text was converted.
  const std::vector<uint8_t> kName = {5, 'G', 'r', 0xF6, 0xDF, 'e'};
  EXPECT_NE(std::search(data.begin(), data.end(), kName.begin(), kName.end()), data.end());
  ExpectVerified("Maße");
}

// The second `create` asks for "people" while the files are named "People". The table must still
// be found, and the message gives the name as it is on disk. The record is loaded first so that an
// overwritten table would differ in its bytes.
TEST_F(TarnWriteTest, ExistingTableIsNeverOverwritten) {
  Create("People", kPeopleSchema);
  ASSERT_EQ(Tarn({"load", dir_.File("People")}, R"({"Family":"Ames","Rank":1})"
                                                "\n")
                .exitCode,
            0);
  std::vector<uint8_t> before = tarntest::ReadFileBytes(dir_.File("People.DAT"));
  tarntest::RunResult r = Tarn({"create", dir_.File("people"), "--schema", WriteSchema(kPeopleSchema)});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "the table " + dir_.File("People.DAT") + " already exists\n");
  EXPECT_EQ(tarntest::ReadFileBytes(dir_.File("People.DAT")), before);
}

// The key is a JSON array with one value per field of the primary index, in the order of the
// index: Family, then Rank. Two records share the family Ames, so the delete must use both parts
// to pick the right one.
TEST_F(TarnWriteTest, DeleteFindsTheRecordByItsPrimaryKey) {
  Create("People", kPeopleSchema);
  ASSERT_EQ(Tarn({"load", dir_.File("People")}, R"({"Family":"Ames","Rank":1,"Notes":"gone soon"})"
                                                "\n"
                                                R"({"Family":"Ames","Rank":2,"Born":"2001-02-03"})"
                                                "\n"
                                                R"({"Family":"Bell","Rank":1})"
                                                "\n")
                .exitCode,
            0);
  tarntest::RunResult r = Tarn({"delete", dir_.File("People"), "--key", R"(["Ames", 1])"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\"deleted\":1}\n");
  r = Tarn({"delete", dir_.File("People"), "--key", R"(["Bell", 1])", "--exclusive"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The number printed is that of the record, not a count: Bell was the third record loaded, and
  // only one record is deleted here.
  EXPECT_EQ(r.out, "{\"deleted\":3}\n");
  std::vector<std::string> dumped = Lines(Dump("People"));
  ASSERT_EQ(dumped.size(), 1u);
  EXPECT_EQ(FieldsOf(dumped[0]), R"({"Family":"Ames","Rank":2,"Notes":null,"Raw":null,"Born":"2001-02-03"})");
  ExpectVerified("People");
  // The freed slots are taken again by new records.
  ASSERT_EQ(Tarn({"load", dir_.File("People")}, R"({"Family":"Cole","Rank":1})"
                                                "\n")
                .exitCode,
            0);
  EXPECT_EQ(Lines(Dump("People")).size(), 2u);
  ExpectVerified("People");
}

// A key that is well formed but finds nothing gets the engine's error 8708; a key of the wrong
// shape or kind is refused with a message of the program itself. Neither may change the data file,
// which is compared byte for byte after all the cases.
TEST_F(TarnWriteTest, DeleteRefusesKeysThatFindNoRecord) {
  Create("People", kPeopleSchema);
  ASSERT_EQ(Tarn({"load", dir_.File("People")}, R"({"Family":"Ames","Rank":1})"
                                                "\n")
                .exitCode,
            0);
  const std::string kData = dir_.File("People.DAT");
  struct TCase {
    const char* key;
    std::string error;
  };
  // "ames" does not find "Ames", as the primary index of this schema is case sensitive. The text
  // "1" is not converted to a number for Rank. The unclosed array has 10 bytes, which gives the
  // offset in its message.
  const TCase kCases[] = {
      {R"(["Ames", 2])",
       "Tarn Engine Error # 8708 Key not found in index Primary of data file " + kData + "\n"},
      {R"(["ames", 1])",
       "Tarn Engine Error # 8708 Key not found in index Primary of data file " + kData + "\n"},
      {R"(["Ames"])", "the primary key has 2 field(s); the key gives 1\n"},
      {R"(["Ames", "1"])", "field Rank: an integer is expected\n"},
      {R"({"Family": "Ames"})", "a key must be a JSON array of field values\n"},
      {R"(["Ames", 1)",
       "--key: expected ',' or ']' in an array, found the end of the text at byte offset 10\n"},
  };
  std::vector<uint8_t> before = tarntest::ReadFileBytes(kData);
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.key);
    tarntest::RunResult r = Tarn({"delete", dir_.File("People"), "--key", c.key});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.error);
  }
  EXPECT_EQ(tarntest::ReadFileBytes(kData), before);
}

// A schema without "indexes" makes a table that can be loaded and dumped, but `delete` has no key
// to look up and must refuse, leaving the record in place.
TEST_F(TarnWriteTest, DeleteNeedsAPrimaryIndex) {
  Create("Loose", R"({"fields": [{"name": "A", "type": "integer"}]})");
  ASSERT_EQ(Tarn({"load", dir_.File("Loose")}, "{\"A\": 1}\n").exitCode, 0);
  tarntest::RunResult r = Tarn({"delete", dir_.File("Loose"), "--key", "[1]"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "the table has no primary index to find a key in\n");
  EXPECT_EQ(Lines(Dump("Loose")).size(), 1u);
}

// With --password-stdin the first line of standard input is the password, and for `load` the
// records follow in the same stream. The schema asks for encryption but holds no password, so
// `create` accepts it even with mode 0644.
TEST_F(TarnWriteTest, EncryptedTableTakesItsPasswordFromStandardInput) {
  const std::string kSchema =
      R"({"fields": [{"name": "A", "type": "integer"}, {"name": "M", "type": "memo"}],)"
      R"("indexes": [{"fields": ["A"]}], "encrypted": true, "description": "secret"})";
  tarntest::RunResult r = Tarn(
      {"create", dir_.File("Vault"), "--schema", WriteSchema(kSchema, 0644), "--password-stdin"}, "s3crét\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Without the password even the structure of the table can't be shown: `info` fails with an
  // error of the engine.
  r = Tarn({"info", dir_.File("Vault")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Tarn Engine Error # 10498 "), std::string::npos) << r.err;
  r = Tarn({"load", dir_.File("Vault"), "--password-stdin"}, "s3crét\n{\"A\":5,\"M\":\"hidden\"}\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The delete without a password must fail and change nothing; the dump that follows still finds
  // the record.
  EXPECT_EQ(Tarn({"delete", dir_.File("Vault"), "--key", "[5]"}).exitCode, 1);
  std::vector<std::string> dumped = Lines(Dump("Vault", "s3crét\n", {"--password-stdin"}));
  ASSERT_EQ(dumped.size(), 1u);
  EXPECT_NE(dumped[0].find("\"A\":5,\"M\":{\"len\":6,"), std::string::npos) << dumped[0];
  std::vector<uint8_t> data = tarntest::ReadFileBytes(dir_.File("Vault.DAT"));
  EXPECT_EQ(std::search(data.begin(), data.end(), std::begin("s3crét"), std::end("s3crét") - 1), data.end());
  r = Tarn({"delete", dir_.File("Vault"), "--key", "[5]", "--password-stdin"}, "s3crét\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Goes through the ways to give a password with the schema: refused when others may read the file,
// refused when standard input gives one too, and accepted from a private file alone. After each
// refusal no table file may exist, which also lets the next step use the name Vault again.
TEST_F(TarnWriteTest, SchemaPasswordIsTakenOnlyFromAPrivateFile) {
  const std::string kSchema =
      R"({"fields": [{"name": "A", "type": "integer"}], "encrypted": true, "password": "s3crét"})";
  tarntest::RunResult r = Tarn({"create", dir_.File("Vault"), "--schema", WriteSchema(kSchema, 0644)});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("holds a password but others may read it"), std::string::npos) << r.err;
  EXPECT_EQ(TableFiles(), std::vector<std::string>{});
  r = Tarn({"create", dir_.File("Vault"), "--schema", WriteSchema(kSchema, 0600), "--password-stdin"},
           "other\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "the password is given both in the schema and on standard input\n");
  EXPECT_EQ(TableFiles(), std::vector<std::string>{});
  r = Tarn({"create", dir_.File("Vault"), "--schema", WriteSchema(kSchema, 0600)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Shows that the password in the schema is the one that the table was encrypted with.
  r = Tarn({"info", dir_.File("Vault"), "--password-stdin"}, "s3crét\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"Encrypted\":true,"), std::string::npos);
}

// Errors in the command line exit with 2, while the failures of schemas, records and keys in the
// other tests exit with 1. The message starts with the command and its usage text.
TEST_F(TarnWriteTest, UsageErrorsExitWithTwo) {
  Create("People", kPeopleSchema);
  const std::string table = dir_.File("People");
  // The calls lack a table, a schema or a key, leave an option without its value, give two tables,
  // use an unknown option or repeat --key. People exists, so the calls that name it can fail only
  // for their arguments.
  const std::vector<std::vector<std::string>> kCalls = {
      {"create", dir_.File("New")},
      {"create", "--schema", dir_.File("schema.json")},
      {"create", dir_.File("New"), "--schema"},
      {"create", dir_.File("New"), dir_.File("Other"), "--schema", dir_.File("schema.json")},
      {"load"},
      {"load", table, "--append"},
      {"delete", table},
      {"delete", table, "--key", "[1]", "--key", "[2]"},
  };
  for (const std::vector<std::string>& call : kCalls) {
    tarntest::RunResult r = Tarn(call);
    EXPECT_EQ(r.exitCode, 2) << call[0] << " " << call.size();
    EXPECT_EQ(r.err.rfind("tarn " + call[0] + ": " + call[0] + " TABLE", 0), 0u) << r.err;
  }
  // The three files are those of People: data, indexes and BLOBs. None of the failed `create`
  // calls added a file for New or Other.
  EXPECT_EQ(TableFiles().size(), 3u);
}

}  // namespace

namespace {

// An exclusive load into an empty table builds its secondary index from the kept keys at the
// end; a refused line (a primary key given twice) ends it with the lines before it kept, and a
// second load into the loaded table inserts its keys into the trees already there.
TEST_F(TarnWriteTest, ExclusiveLoadBuildsTheIndexesOfAnEmptyTable) {
  Create("Staff", R"({"fields": [{"name": "Family", "type": "string", "size": 30},
                                 {"name": "Rank", "type": "smallint"}, {"name": "Notes", "type": "memo"}],
                      "indexes": [{"fields": ["Family", "Rank"]},
                                  {"name": "ByRank", "fields": ["Rank"]}]})");
  // 100003 is prime and 7919 is not a multiple of it, so every n used here gives a different
  // family, and the keys arrive out of order: n = 1 gives F7919, n = 13 gives F2944. Only a
  // repeated n makes a duplicate key. Rank runs from 0 to 12, so many records share a key in
  // ByRank.
  auto lines = [](int first, int last) {
    std::string text;
    for (int n = first; n <= last; ++n)
      text += R"({"Family":"F)" + std::to_string(n * 7919 % 100003) + R"(","Rank":)" + std::to_string(n % 13) +
              R"(,"Notes":"n)" + std::to_string(n) + "\"}\n";
    return text;
  };
  tarntest::RunResult r = Tarn({"load", dir_.File("Staff"), "--exclusive"}, lines(1, 2499) + lines(7, 7) + lines(2501, 3000));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "{\"appended\":2499}\n");
  EXPECT_NE(r.err.find("line 2500: "), std::string::npos) << r.err;
  EXPECT_EQ(Lines(Dump("Staff")).size(), 2499u);
  ExpectVerified("Staff");
  r = Tarn({"load", dir_.File("Staff"), "--exclusive"}, lines(2501, 3000));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\"appended\":500}\n");
  // Reading through ByRank shows that the secondary index holds the records of both loads: 2499 +
  // 500 = 2999, since n = 2500 was never given. The first record must have the lowest rank, 0, and
  // the last one the highest, 12.
  std::vector<std::string> byRank = Lines(Dump("Staff", "", {"--index", "ByRank"}));
  ASSERT_EQ(byRank.size(), 2999u);
  EXPECT_NE(byRank.front().find("\"Rank\":0,"), std::string::npos) << byRank.front();
  EXPECT_NE(byRank.back().find("\"Rank\":12,"), std::string::npos) << byRank.back();
  ExpectVerified("Staff");
}

}  // namespace
