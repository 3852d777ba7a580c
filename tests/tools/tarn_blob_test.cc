// `tarn dump`, `tarn info` and `tarn content unpack` on tables with BLOB files, run as programs
// on files of the independent data file and BLOB file writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "content/content_packer.h"
#include "tests/engine/blob/blob_format_writer.h"
#include "tests/support/table_writer.h"
#include "tests/support/test_support.h"

namespace {

namespace tw = tarntest;

// Writes a table with a BLOB file through the test writers and checks what the tarn program prints
// about it, including for a damaged, a partly deleted and an encrypted table. TNotesTable prepares
// the rows and the BLOB bytes in memory; a test may alter them, then stores both files with Write
// and runs Tarn on their common name. Changes made after Write do not reach the program.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// High digit first and in lower case, the form in which dump prints BLOB bytes.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string hex;
  for (uint8_t b : bytes) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

// A newline at the end of the text adds no empty line, so the number of lines equals the number of
// records dumped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Written out as a constant so that the expected value does not come from the hash code that dump
// itself uses.
constexpr const char* kHelloDigest = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

// Record 1: notes "hello" and a picture; 2: notes over many 64-byte blocks; 3: deleted, its
// notes block freed; 4: no BLOB data; 5: notes holding a content archive.
struct TNotesTable {
  tw::TableSpec spec;
  tarntest::TBlobFormatWriter blobs{64};
  std::vector<uint8_t> picture{0x00, 0x01, 0xFE, 0xFF};
  std::vector<uint8_t> longNotes;
  std::vector<uint8_t> archived = Bytes("{\\rtf1 archived text}");
  // Kept so that a test can find the blocks of this chain and damage them.
  uint32_t longAt = 0;
  uint32_t freedAt = 0;

  TNotesTable() {
    for (int i = 0; i < 500; ++i) longNotes.push_back(static_cast<uint8_t>('a' + i % 26));
    // Has to agree with the block size given to the BLOB writer above.
    spec.blobBlockSize = 64;
    spec.fields = {tw::StringField("Title", 12), tw::TypedField("Notes", tw::kFtBlob, tw::kStMemo),
                   tw::IntegerField("Pages"), tw::TypedField("Picture", tw::kFtBlob, 26)};
    // AddChain returns where the value starts, and the rows below store that reference, so the
    // chains have to be added before the rows. The second argument is the number of the record
    // that refers to the chain.
    uint32_t helloAt = blobs.AddChain(Bytes("hello"), 1);
    uint32_t pictureAt = blobs.AddChain(picture, 1);
    longAt = blobs.AddChain(longNotes, 2);
    // Record 3 goes on referring to this block although it is free, as a deleted record does.
    freedAt = blobs.AddFreeBlock();
    uint32_t archiveAt = blobs.AddChain(tarvalo::PackContent(archived), 5);
    spec.rows.push_back({tw::Str("Hello"), tw::Blob(helloAt), tw::I32(1), tw::Blob(pictureAt)});
    spec.rows.push_back({tw::Str("Long"), tw::Blob(longAt), tw::I32(2), tw::Null()});
    spec.rows.emplace_back(std::vector<tw::Cell>{tw::Str("Gone"), tw::Blob(freedAt), tw::I32(3), tw::Null()},
                           1, 0, 3);
    spec.rows.push_back({tw::Str("Plain"), tw::Null(), tw::I32(4), tw::Null()});
    spec.rows.push_back({tw::Str("Packed"), tw::Blob(archiveAt), tw::I32(5), tw::Null()});
    // The position of the deleted row, counted from 1. It has to change if rows are added before
    // that one.
    spec.firstFreeRecord = 3;
  }
};

class TarnBlobTest : public testing::Test {
 protected:
  // The input is passed to the program's standard input, which the encrypted table's test uses for
  // the password.
  tarntest::RunResult Tarn(const std::vector<std::string>& args, const std::string& input = "") {
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), args, input);
  }

  // The two files share a name and differ in extension. A second call replaces both, so a test can
  // go through several variants in a loop.
  void Write(const tw::TableSpec& spec, const std::vector<uint8_t>& blobBytes) {
    tw::WriteDataFile(table_ + ".DAT", spec);
    tarntest::WriteFileBytes(table_ + ".BLB", blobBytes);
  }

  tarntest::TempDir dir_;
  std::string table_ = dir_.File("Notes");
  TNotesTable notes_;
};

TEST_F(TarnBlobTest, DumpShowsLengthAndDigestOfBlobValues) {
  Write(notes_.spec, notes_.blobs.Bytes());
  tarntest::RunResult r = Tarn({"dump", table_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  // Four lines for five records, as the deleted one is left out. The third line is therefore
  // record 4, the one without BLOB data.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_NE(lines[0].find(std::string("\"Notes\":{\"len\":5,\"sha256\":\"") + kHelloDigest + "\"}"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("\"Picture\":{\"len\":4,\"sha256\":"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("\"hex\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"Notes\":{\"len\":500,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"Notes\":null"), std::string::npos) << lines[2];
}

TEST_F(TarnBlobTest, BlobDataAddsTheBytes) {
  Write(notes_.spec, notes_.blobs.Bytes());
  tarntest::RunResult r = Tarn({"dump", table_, "--blob-data", "--include-deleted"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  // With deleted records included, the third line is now record 3.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_NE(lines[0].find(std::string("\"Notes\":{\"len\":5,\"sha256\":\"") + kHelloDigest +
                          "\",\"hex\":\"68656c6c6f\"}"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("\"hex\":\"0001feff\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"hex\":\"" + Hex(notes_.longNotes) + "\""), std::string::npos);
  // A deleted record's BLOBs were freed: only its stale reference is shown.
  EXPECT_NE(lines[2].find("\"Notes\":{\"ref\":" + std::to_string(notes_.freedAt) + "}"), std::string::npos)
      << lines[2];
}

TEST_F(TarnBlobTest, DamagedChainFailsTheDumpAndChangesNothing) {
  // The chain's blocks lie one after another, so the second starts 64 bytes after the first, and
  // its link is 4 bytes in. Position 100 is inside the 512-byte header, where no block can be. The
  // writer's own bytes are changed, so this has to come before Write.
  tw::Le32(notes_.blobs.Bytes(), notes_.longAt + 64 + 4, 100);  // second block's link into the header
  Write(notes_.spec, notes_.blobs.Bytes());
  std::vector<uint8_t> dataBefore = tarntest::ReadFileBytes(table_ + ".DAT");
  std::vector<uint8_t> blobBefore = tarntest::ReadFileBytes(table_ + ".BLB");
  // The damage has to be found without --blob-data as well, since the digest needs the whole value
  // too.
  for (const char* option : {"--natural", "--blob-data"}) {
    tarntest::RunResult r = Tarn({"dump", table_, option});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Tarn Engine Error # 8963 BLOB block buffers corrupt in data file " + table_ + ".BLB\n");
    EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;  // record 1 came before the damage
  }
  // Reading a damaged table must not alter either file.
  EXPECT_EQ(tarntest::ReadFileBytes(table_ + ".DAT"), dataBefore);
  EXPECT_EQ(tarntest::ReadFileBytes(table_ + ".BLB"), blobBefore);
}

// The locale number combines both IDs, with the sort ID in the upper 16 bits: 1 * 65536 + 1031 =
// 66567. With both at 0 there is no ICU locale and null is printed.
TEST_F(TarnBlobTest, InfoShowsTheBlobHeaderAndTheLocale) {
  const struct {
    uint16_t languageID, sortID;
    std::string locale;  // the "LocaleID" and "ICULocale" members
  } cases[] = {
      {0, 0, "\"LocaleID\":0,\"ICULocale\":null"},
      {1031, 0, "\"LocaleID\":1031,\"ICULocale\":\"de_DE\""},
      {1031, 1, "\"LocaleID\":66567,\"ICULocale\":\"de_DE@collation=phonebook\""},
  };
  notes_.blobs.SetChangeCount(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    notes_.spec.languageID = c.languageID;
    notes_.spec.sortID = c.sortID;
    Write(notes_.spec, notes_.blobs.Bytes());
    tarntest::RunResult r = Tarn({"info", table_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"SortID\":" + std::to_string(c.sortID) + "," + c.locale + ","), std::string::npos)
        << r.out;
    // The first free block is the one that record 3 gave up, and the end of file is the size of
    // the bytes just written.
    std::string blob = "\"blob\":{\"ChangeCount\":7,\"Version\":3,\"FirstFreeBlock\":" +
                       std::to_string(notes_.freedAt) + ",\"EndOfFile\":" +
                       std::to_string(notes_.blobs.Bytes().size()) + ",\"BlockSize\":64}";
    EXPECT_NE(r.out.find(blob), std::string::npos) << r.out;
  }

  // A table without BLOB fields has no .BLB file, and info must leave the member out instead of
  // failing.
  tw::TableSpec plain;
  plain.fields = {tw::StringField("Title", 12)};
  tw::WriteDataFile(dir_.File("Plain.DAT"), plain);
  tarntest::RunResult r = Tarn({"info", dir_.File("Plain")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find("\"blob\""), std::string::npos);
}

TEST_F(TarnBlobTest, ContentUnpackReadsAStoredField) {
  Write(notes_.spec, notes_.blobs.Bytes());
  // The lower-case "notes" shows that field names are matched regardless of case. For the archive,
  // 21 is the length of the unpacked text and the number after it the packed size. A null field
  // counts as success with no output.
  const struct {
    std::string field;
    int recno;
    std::string out;
    std::string err;
  } cases[] = {
      {"Notes", 1, "hello", "raw 5\n"},
      {"notes", 5, "{\\rtf1 archived text}", "archive 21 " + std::to_string(tarvalo::PackContent(notes_.archived).size()) + "\n"},
      {"Title", 2, "Long", "raw 4\n"},
      {"Notes", 4, "", "empty\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + " of " + std::to_string(c.recno));
    tarntest::RunResult r = Tarn({"content", "unpack", table_, "--field", c.field, "--recno", std::to_string(c.recno)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Status 1 means that the command was understood but the table cannot supply the value; status 2
// means that the command line is wrong. Record 6 is one past the last and fails in the engine,
// while 0 and "1x" are turned down as arguments.
TEST_F(TarnBlobTest, ContentUnpackFailures) {
  Write(notes_.spec, notes_.blobs.Bytes());
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // start of standard error
  } cases[] = {
      {{"--field", "Notes", "--recno", "3"}, 1, "record 3 is deleted"},
      {{"--field", "Pages", "--recno", "1"}, 1, "field Pages is neither a BLOB nor a string field"},
      {{"--field", "Nope", "--recno", "1"}, 1, "Tarn Engine Error # 9985 "},
      {{"--field", "Notes", "--recno", "6"}, 1, "Tarn Engine Error # 8710 "},
      {{"--field", "Notes"}, 2, "tarn content: usage: content unpack"},
      {{"--field", "Notes", "--recno", "0"}, 2, "tarn content: "},
      {{"--field", "Notes", "--recno", "1x"}, 2, "tarn content: "},
      {{"--recno", "1"}, 2, "tarn content: "},
      {{"--field"}, 2, "tarn content: "},
      {{"--field", "Notes", "--recno", "1", "extra"}, 2, "tarn content: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"content", "unpack", table_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    tarntest::RunResult r = Tarn(args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    // Nothing may reach standard output on failure, or a caller could take it for the field's
    // content.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
}

TEST_F(TarnBlobTest, ContentUnpackOfAnEncryptedTable) {
  notes_.spec.password = "Sesame";
  tw::WriteDataFile(table_ + ".DAT", notes_.spec);
  // A copy, so the plain bytes in the writer stay as they are.
  std::vector<uint8_t> scrambled = notes_.blobs.Bytes();
  for (size_t at = 0; at < scrambled.size();) {  // the header in one piece, blocks in two
    // After the header, 18 and 46 alternate and make up one 64-byte block. At 512 the remainder is
    // 0 and the piece is 18; at 530 it is 18 and the piece is 46, which leads to 576, the next
    // block.
    size_t piece = at == 0 ? 512 : (at - 512) % 64 == 0 ? 18 : 46;
    tw::ScrambleBytes(&scrambled[at], piece, false);
    at += piece;
  }
  tarntest::WriteFileBytes(table_ + ".BLB", scrambled);
  tarntest::RunResult r =
      Tarn({"content", "unpack", table_, "--field", "Notes", "--recno", "1", "--password-stdin"}, "Sesame\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "hello");
}

}  // namespace
