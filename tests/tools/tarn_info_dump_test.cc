// `tarn info` and `tarn dump` run as programs on tables of the independent test writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/engine/blob/blob_format_writer.h"
#include "tests/support/table_writer.h"
#include "tests/support/test_support.h"

namespace {

namespace tw = tarntest;

// getline drops each newline, and a newline at the end of the text adds no empty last line, so the
// size is the number of lines printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Declared ahead because WriteEvery in the fixture uses it before its definition.
tw::TableSpec EveryTypeSpec();

class TarnToolTest : public testing::Test {
 protected:
  // The table of EveryTypeSpec and its BLOB file, whose one chain (at 512) is record 1's memo.
  void WriteEvery(const std::string& base) {
    tw::WriteDataFile(dir_.File(base + ".DAT"), EveryTypeSpec());
    // The block size of 512 is what puts the first chain at offset 512, and it has to agree with
    // the Blob(512) cell of record 1 and the BlobBlockSize that info is expected to show.
    tarntest::TBlobFormatWriter blobs(512);
    blobs.AddChain({'m', 'e', 'm', 'o', ' ', 't', 'e', 'x', 't'}, 1);
    tarntest::WriteFileBytes(dir_.File(base + ".BLB"), blobs.Bytes());
  }

  // The input goes to the program's standard input, where --password-stdin reads the password.
  tarntest::RunResult Tarn(const std::vector<std::string>& args, const std::string& input = "") {
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), args, input);
  }

  tarntest::TempDir dir_;
};

tw::TableSpec EveryTypeSpec() {
  tw::TableSpec spec;
  // The order matters: the cells of each row follow it, and the code below reaches Name as
  // fields[1] and Amount as fields[9]. Info numbers fields from 1, so these appear there as 2 and
  // 10.
  spec.fields = {tw::AutoIncField("ID"),
                 tw::StringField("Name", 12),
                 tw::TypedField("Born", tw::kFtDate),
                 tw::TypedField("Memo", tw::kFtBlob, tw::kStMemo),
                 tw::TypedField("Flag", tw::kFtBoolean),
                 tw::TypedField("Small", tw::kFtSmallint),
                 tw::IntegerField("Count"),
                 tw::TypedField("Rate", tw::kFtFloat),
                 tw::TypedField("Cost", tw::kFtFloat, tw::kStCurrency),
                 tw::BCDField("Amount", 2),
                 tw::BytesField("Raw", tw::kFtBytes, 3),
                 tw::TypedField("At", tw::kFtTime),
                 tw::TypedField("Stamp", tw::kFtDateTime),
                 tw::TypedField("Word", tw::kFtWord),
                 tw::BytesField("Var", tw::kFtVarBytes, 2)};
  spec.fields[1].description = "Who \"quoted\"";
  spec.fields[9].defaultValue = "0.5";
  spec.fields[9].required = true;
  spec.description = "Every type";
  // Some cells hold stored forms that the dump has to convert. Day 730120 is 2000-01-01, counting
  // 0001-01-01 as day 1. The time is milliseconds since midnight: 45296789 = 12 h (43200000) + 34
  // min (2040000) + 56.789 s. The timestamp is that day number times 86400000 plus 1000 ms, one
  // second past midnight. The ID cell is null, yet the dump is expected to show 1 there, the same
  // as the record ID.
  spec.rows.push_back({tw::Null(), tw::Str("Ren\xE9\t\"x\""), tw::I32(730120), tw::Blob(512),
                       tw::Bool(true), tw::I16(-7), tw::I32(-100000), tw::F64(0.1),
                       tw::F64(1e21), tw::I64(-52), tw::Raw({0xAB, 0x01, 0xFF}),
                       tw::I32(45296789), tw::F64(730120.0 * 86400000 + 1000), tw::U16(65535),
                       tw::Raw({0, 0x10})});
  std::vector<tw::Cell> blank(spec.fields.size(), tw::Null());
  // Record 2 is deleted (status 1) and record 3 is live with every cell null, so the live records
  // are 1 and 3 with a gap between them. Tests rely on that gap to tell record numbers from line
  // positions.
  spec.rows.emplace_back(blank, 1, 0, 2);
  spec.rows.emplace_back(blank, 0, 3, 3);
  // The free list starts at the deleted record 2, so this has to change together with the rows
  // above.
  spec.firstFreeRecord = 2;
  return spec;
}

TEST_F(TarnToolTest, InfoShowsHeaderAndFields) {
  WriteEvery("Every");
  // The file was written as Every.DAT; the lower-case name shows that the table is found whatever
  // the case of its name.
  tarntest::RunResult r = Tarn({"info", dir_.File("every")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string& out = r.out;
  EXPECT_EQ(Lines(out).size(), 1u);
  // Three slots are in use, deleted one included, so the next record number is 4 and the last
  // record ID is 3.
  EXPECT_NE(out.find("{\"data\":{\"ChangeCount\":0,\"BlobBlockSize\":512,\"FormatVersion\":3,"
                     "\"FirstFreeRecord\":2,\"NextRecordNumber\":4,\"LastRecordID\":3,"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"Description\":\"Every type\",\"Encrypted\":false"), std::string::npos);
  EXPECT_NE(out.find("{\"number\":2,\"name\":\"Name\",\"type\":1,\"subtype\":0,\"size\":12,"
                     "\"decimals\":0,\"physical_size\":13,\"offset\":9,\"required\":false,"
                     "\"min\":\"\",\"max\":\"\",\"default\":\"\","
                     "\"description\":\"Who \\\"quoted\\\"\"}"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"number\":10,\"name\":\"Amount\",\"type\":8,\"subtype\":0,\"size\":0,"
                     "\"decimals\":2,\"physical_size\":8,"),
            std::string::npos);
  EXPECT_NE(out.find("\"required\":true,\"min\":\"\",\"max\":\"\",\"default\":\"0.5\""),
            std::string::npos);
  // RecordCount is 2 because the deleted record is left out. The table defines no index, so the
  // list begins directly with Sys Deleted in slot 31.
  EXPECT_NE(out.find("\"index\":{\"ChangeCounter\":0,\"Version\":3,\"EndOffset\":4096,"
                     "\"SecondaryIndexCount\":0,\"RecordCount\":2,\"NoPrimaryIndex\":true,"
                     "\"indexes\":[{\"slot\":31,\"name\":\"Sys Deleted\",\"keylength\":5,"),
            std::string::npos)
      << out;
}

TEST_F(TarnToolTest, DumpWritesOneObjectPerRecord) {
  WriteEvery("Every");
  tarntest::RunResult r = Tarn({"dump", dir_.File("Every.dat"), "--natural"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  // Three slots but two lines: a plain dump skips the deleted record 2.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // The name's byte E9 comes out as the UTF-8 pair C3 A9, with the tab and quotes escaped for
  // JSON. The memo is shown by its length, 9 for "memo text", and its SHA-256 instead of its text.
  EXPECT_EQ(lines[0],
            "{\"recno\":1,\"status\":0,\"recordid\":1,\"fields\":{\"ID\":1,"
            "\"Name\":\"Ren\xC3\xA9\\t\\\"x\\\"\",\"Born\":\"2000-01-01\",\"Memo\":{\"len\":9,\"sha256\":"
            "\"4502c8b469dfd6a8bcb01a1a1333713b259a9b96f10beb7d004d6d809892b8df\"},"
            "\"Flag\":true,\"Small\":-7,\"Count\":-100000,\"Rate\":0.1,\"Cost\":1e+21,"
            "\"Amount\":\"-0.05\",\"Raw\":\"ab01ff\",\"At\":\"12:34:56.789\","
            "\"Stamp\":\"2000-01-01T00:00:01.000\",\"Word\":65535,\"Var\":\"0010\"}}");
  // A null cell of any type is written as JSON null, not as zero or an empty string. ID is the
  // exception: its cell was null in the spec but 3 is expected.
  EXPECT_EQ(lines[1],
            "{\"recno\":3,\"status\":0,\"recordid\":3,\"fields\":{\"ID\":3,\"Name\":null,"
            "\"Born\":null,\"Memo\":null,\"Flag\":null,\"Small\":null,\"Count\":null,"
            "\"Rate\":null,\"Cost\":null,\"Amount\":null,\"Raw\":null,\"At\":null,"
            "\"Stamp\":null,\"Word\":null,\"Var\":null}}");

  r = Tarn({"dump", dir_.File("Every"), "--include-deleted"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u);
  // The deleted record takes its place in slot order, between records 1 and 3, and is marked by
  // status 1.
  EXPECT_EQ(lines[1].rfind("{\"recno\":2,\"status\":1,\"recordid\":2,", 0), 0u) << lines[1];
}

TEST_F(TarnToolTest, TextsFollowTheTablesCodePage) {
  tw::TableSpec spec;
  spec.fields = {tw::StringField("Text", 4)};
  // Byte 0x80 is a good probe because its meaning depends on the code page: in 1252 it is the euro
  // sign, while without a language it is expected to pass through as U+0080.
  spec.rows.push_back({tw::Str("\x80")});
  tw::WriteDataFile(dir_.File("Plain.DAT"), spec);
  // Set after Plain.DAT is written, so the two files differ in their language and nothing else.
  spec.languageID = 0x0409;  // English (United States): code page 1252
  tw::WriteDataFile(dir_.File("English.DAT"), spec);

  tarntest::RunResult plain = Tarn({"dump", dir_.File("Plain")});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  // C2 80 is U+0080 in UTF-8; E2 82 AC below is U+20AC, the euro sign.
  EXPECT_NE(plain.out.find("\"Text\":\"\xC2\x80\""), std::string::npos) << plain.out;
  tarntest::RunResult english = Tarn({"dump", dir_.File("English")});
  ASSERT_EQ(english.exitCode, 0) << english.err;
  EXPECT_NE(english.out.find("\"Text\":\"\xE2\x82\xAC\""), std::string::npos) << english.out;
}

TEST_F(TarnToolTest, EncryptedTableNeedsItsPassword) {
  tw::TableSpec spec;
  spec.fields = {tw::StringField("Secret", 10)};
  spec.rows.push_back({tw::Str("hidden")});
  spec.password = "Sesame";
  spec.description = "Private";
  tw::WriteDataFile(dir_.File("Locked.DAT"), spec);

  tarntest::RunResult r = Tarn({"info", dir_.File("Locked")});
  EXPECT_EQ(r.exitCode, 1);
  // Without the password not even the header is printed; the single result is the engine's error.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Tarn Engine Error # 10498 ", 0), 0u) << r.err;

  r = Tarn({"info", dir_.File("Locked"), "--password-stdin"}, "Sesame\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"Description\":\"Private\",\"Encrypted\":true"), std::string::npos);
  // The password that was read from standard input must not be repeated in the output.
  EXPECT_EQ(r.out.find("Sesame"), std::string::npos);

  r = Tarn({"dump", dir_.File("Locked"), "--password-stdin"}, "Sesame\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"Secret\":\"hidden\""), std::string::npos);
}

TEST_F(TarnToolTest, FailuresAndUsage) {
  tw::TableSpec damaged = EveryTypeSpec();
  // The extra bytes make the engine refuse the table with error 8961 when info or dump opens it.
  damaged.damage.extraBytes = 3;
  tw::WriteDataFile(dir_.File("X.DAT"), damaged);
  // The table has a memo field, so it gets a BLOB file too, here one without any chain.
  tarntest::WriteFileBytes(dir_.File("X.BLB"), tarntest::TBlobFormatWriter(512).Bytes());
  // Kept to show at the end that the refused runs left the damaged file as it was, with no attempt
  // at repair.
  std::vector<uint8_t> before = tarntest::ReadFileBytes(dir_.File("X.DAT"));
  WriteEvery("Good");

  // Exit code 1 stands for an error from the engine and 2 for a command line that tarn itself
  // rejects. The usage cases name the good table where they name one first, so its condition
  // cannot be the cause.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // start of standard error
  } cases[] = {
      {{"info", dir_.File("X")}, 1,
       "Tarn Engine Error # 8961 Header information corrupt in data file " + dir_.File("X.DAT") + "\n"},
      {{"dump", dir_.File("X")}, 1, "Tarn Engine Error # 8961 "},
      {{"dump", dir_.File("Missing")}, 1, "Tarn Engine Error # 11010 "},
      {{"dump", dir_.File("Good"), "--index", "ByName"}, 1,
       "Tarn Engine Error # 10022 Invalid secondary index name ByName specified for data file " +
           dir_.File("Good.DAT") + "\n"},
      {{"dump"}, 2, "tarn dump: "},
      {{"dump", dir_.File("Good"), "--index"}, 2, "tarn dump: "},
      {{"dump", dir_.File("Good"), "--natural", "--primary"}, 2, "tarn dump: "},
      {{"dump", dir_.File("Good"), "--bogus"}, 2, "tarn dump: "},
      {{"info", dir_.File("Good"), dir_.File("X")}, 2, "tarn info: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    tarntest::RunResult r = Tarn(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    // substr cuts to what is there, so an error text shorter than expected fails the comparison
    // instead of throwing.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    // Exactly one newline: each failure is a single line, with no usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
  EXPECT_EQ(tarntest::ReadFileBytes(dir_.File("X.DAT")), before);
}

TEST_F(TarnToolTest, ReadingNeverChangesTheTable) {
  std::string path = dir_.File("Every.DAT");
  WriteEvery("Every");
  // Both files are read before the first run, since a change made by info would otherwise become
  // part of the reference.
  std::vector<uint8_t> before = tarntest::ReadFileBytes(path);
  std::vector<uint8_t> blobBefore = tarntest::ReadFileBytes(dir_.File("Every.BLB"));
  ASSERT_EQ(Tarn({"info", path}).exitCode, 0);
  // These options make dump go through the deleted record and the memo contents as well, so the
  // comparison covers the widest read. ASSERT keeps a run that failed early from passing as one
  // that changed nothing.
  ASSERT_EQ(Tarn({"dump", path, "--include-deleted", "--blob-data"}).exitCode, 0);
  EXPECT_EQ(tarntest::ReadFileBytes(path), before);
  EXPECT_EQ(tarntest::ReadFileBytes(dir_.File("Every.BLB")), blobBefore);
}

}  // namespace
