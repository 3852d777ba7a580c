// `tarn repair` run as a program on tables that `tarn create` and `tarn load` made and that
// the test then damaged byte by byte, one kind of damage at a time: the repair reports what it
// dropped and changed, the table then passes `tarn verify`, every record the report does not
// name dumps as it did before the damage, and the table takes new records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <zlib.h>

#include "tests/support/test_support.h"
#include "tools/tarn/json_reader.h"

namespace {

using tarntool::TJsonValue;

// ID autoinc (no bytes), Title string 20 at 9, Price BCD at 31, Day date at 40, Notes memo at
// 45: RecordSize 50 after a header and five descriptors.
constexpr const char* kSchema = R"({
  "fields": [
    {"name": "ID", "type": "autoinc"},
    {"name": "Title", "type": "string", "size": 20},
    {"name": "Price", "type": "bcd", "decimals": 2},
    {"name": "Day", "type": "date"},
    {"name": "Notes", "type": "memo"}
  ],
  "indexes": [{"fields": ["ID"]}, {"name": "ByTitle", "fields": ["Title"], "unique": true}],
  "blob_block_size": 64
})";
constexpr int64_t kDataStart = 127 + 5 * 768;
constexpr int64_t kRecordSize = 50;
constexpr int64_t kTitle = 9, kPrice = 31, kDay = 40, kNotes = 45;
constexpr int64_t kBlockSize = 64;

// Records 1..5; 1, 2 and 3 with notes of three, one and two blocks; record 4 (with notes) is
// deleted, so its slot and block are free.
std::string LoadLines() {
  return R"({"Title": "a", "Price": "4.50", "Day": "2001-03-14", "Notes": ")" + std::string(100, 'x') + "\"}\n" +
         R"({"Title": "b", "Notes": "0123456789"})" "\n" +
         R"({"Title": "c", "Price": "12", "Notes": ")" + std::string(60, 'y') + "\"}\n" +
         R"({"Title": "d", "Notes": "twenty bytes of note"})" "\n" +
         R"({"Title": "e", "Day": "1999-12-31"})" "\n";
}

uint32_t Get32(const std::vector<uint8_t>& f, int64_t at) {
  return static_cast<uint32_t>(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24);
}
void Put32(std::vector<uint8_t>& f, int64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[static_cast<size_t>(at + i)] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& f, int64_t at, int64_t v) {
  for (int i = 0; i < 8; ++i)
    f[static_cast<size_t>(at + i)] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}
int64_t Record(int n) { return kDataStart + (n - 1) * kRecordSize; }

// The table's three files in memory, to be damaged and written back.
struct TFiles {
  std::vector<uint8_t> dat, idx, blb;
  uint32_t NotesOf(int n) const { return Get32(dat, Record(n) + kNotes + 1); }
};

// The dumped lines by record number.
std::map<int64_t, std::string> DumpByRecno(const std::string& out) {
  std::map<int64_t, std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines[tarntool::ParseJson(line).At("recno").AsInt64()] = line;
  return lines;
}

// What a case expects the report to name: dropped record numbers, changed (record, field)
// pairs ("" for the record itself) and changed header items.
struct TExpected {
  std::set<int64_t> dropped;
  std::set<std::pair<int64_t, std::string>> changed;
  std::set<std::string> header;
  int64_t trailingBytes = 0;

  TExpected Dropped(std::set<int64_t> d) && { dropped = std::move(d); return std::move(*this); }
  TExpected Changed(std::set<std::pair<int64_t, std::string>> c) && { changed = std::move(c); return std::move(*this); }
  TExpected Header(std::set<std::string> h) && { header = std::move(h); return std::move(*this); }
  TExpected Trailing(int64_t bytes) && { trailingBytes = bytes; return std::move(*this); }
};

class TarnRepairTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sound_ = new tarntest::TempDir();
    std::string schema = sound_->File("schema.json");
    std::ofstream(schema) << kSchema;
    std::string table = sound_->File("T");
    ASSERT_EQ(Tarn({"create", table, "--schema", schema}).exitCode, 0);
    ASSERT_EQ(Tarn({"load", table}, LoadLines()).exitCode, 0);
    ASSERT_EQ(Tarn({"delete", table, "--key", "[4]"}).exitCode, 0);
    tarntest::RunResult dump = Tarn({"dump", table});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    soundDump_ = new std::map<int64_t, std::string>(DumpByRecno(dump.out));
  }
  static void TearDownTestSuite() {
    delete soundDump_;
    delete sound_;
  }

  static tarntest::RunResult Tarn(const std::vector<std::string>& args, const std::string& input = "") {
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), args, input);
  }

  std::string Table() const { return dir_.File("T"); }

  TFiles SoundFiles() const {
    return {tarntest::ReadFileBytes(sound_->File("T.DAT")), tarntest::ReadFileBytes(sound_->File("T.IDX")),
            tarntest::ReadFileBytes(sound_->File("T.BLB"))};
  }
  void Write(const TFiles& files) const {
    tarntest::WriteFileBytes(dir_.File("T.DAT"), files.dat);
    tarntest::WriteFileBytes(dir_.File("T.IDX"), files.idx);
    tarntest::WriteFileBytes(dir_.File("T.BLB"), files.blb);
  }
  TFiles Read() const {
    return {tarntest::ReadFileBytes(dir_.File("T.DAT")), tarntest::ReadFileBytes(dir_.File("T.IDX")),
            tarntest::ReadFileBytes(dir_.File("T.BLB"))};
  }
  std::set<std::string> FileNames() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.insert(entry.path().filename());
    return names;
  }

  void ExpectVerified() const {
    tarntest::RunResult r = Tarn({"verify", Table()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  // The report against the expectation, and the records against the sound table's dump.
  void ExpectRepaired(const TJsonValue& report, const TExpected& expected) const {
    std::set<int64_t> dropped;
    for (const TJsonValue& d : report.At("dropped").Items()) dropped.insert(d.At("recno").AsInt64());
    std::set<std::pair<int64_t, std::string>> changed;
    for (const TJsonValue& c : report.At("changed").Items())
      changed.insert({c.At("recno").AsInt64(), c.Find("field") ? c.At("field").AsString() : std::string()});
    std::set<std::string> header;
    for (const TJsonValue& h : report.At("header").Items()) header.insert(h.At("item").AsString());
    EXPECT_EQ(dropped, expected.dropped);
    EXPECT_EQ(changed, expected.changed);
    EXPECT_EQ(header, expected.header);
    EXPECT_EQ(report.At("trailingBytes").AsInt64(), expected.trailingBytes);

    ExpectVerified();
    tarntest::RunResult dump = Tarn({"dump", Table()});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    std::map<int64_t, std::string> now = DumpByRecno(dump.out);
    EXPECT_EQ(report.At("kept").At("live").AsInt64(), static_cast<int64_t>(now.size()));
    for (const auto& [recno, line] : *soundDump_) {
      SCOPED_TRACE("record " + std::to_string(recno));
      if (dropped.contains(recno)) {
        EXPECT_FALSE(now.contains(recno));
        continue;
      }
      ASSERT_TRUE(now.contains(recno));
      bool named = false;
      for (const auto& [r, field] : changed) {
        if (r != recno) continue;
        named = true;
        if (!field.empty()) {
          EXPECT_NE(now[recno].find("\"" + field + "\":null"), std::string::npos) << now[recno];
        }
      }
      if (!named) {
        EXPECT_EQ(now[recno], line);
      }
    }
  }

  TJsonValue Repair(const std::vector<std::string>& options = {}) const {
    std::vector<std::string> args = {"repair", Table()};
    args.insert(args.end(), options.begin(), options.end());
    tarntest::RunResult r = Tarn(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return tarntool::ParseJson(r.out);
  }

  static tarntest::TempDir* sound_;
  static std::map<int64_t, std::string>* soundDump_;
  tarntest::TempDir dir_;
};

tarntest::TempDir* TarnRepairTest::sound_ = nullptr;
std::map<int64_t, std::string>* TarnRepairTest::soundDump_ = nullptr;

TEST_F(TarnRepairTest, EachKindOfDamageIsRepairedAsReported) {
  const struct {
    const char* name;
    std::function<void(TFiles&)> damage;
    TExpected expected;
  } cases[] = {
      {"sound table", [](TFiles&) {}, {}},
      {"NextRecordNumber behind the file", [](TFiles& f) { Put32(f.dat, 13, 3); },
       TExpected().Header({"NextRecordNumber"})},
      {"RecordSize wrong", [](TFiles& f) { f.dat[21] = 51; }, TExpected().Header({"RecordSize"})},
      {"FieldCount wrong", [](TFiles& f) { f.dat[23] = 4; }, TExpected().Header({"FieldCount"})},
      {"a whole record after the header's last slot, then a partial one",
       [](TFiles& f) {
         std::vector<uint8_t> extra(f.dat.begin() + Record(5), f.dat.begin() + Record(5) + kRecordSize);
         Put32(extra, 1, 6);
         Put32(extra, 5, 6);
         extra[kTitle + 1] = 'f';
         f.dat.insert(f.dat.end(), extra.begin(), extra.end());
         f.dat.insert(f.dat.end(), 20, 0xAB);
       },
       TExpected().Header({"NextRecordNumber", "LastRecordID"}).Trailing(20)},
      {"BLOB reference past the end of the BLOB file",
       [](TFiles& f) { Put32(f.dat, Record(2) + kNotes + 1, static_cast<uint32_t>(f.blb.size() + 3 * kBlockSize)); },
       TExpected().Changed({{2, "Notes"}})},
      {"BLOB reference into another record's chain",
       [](TFiles& f) { Put32(f.dat, Record(3) + kNotes + 1, f.NotesOf(1)); }, TExpected().Changed({{3, "Notes"}})},
      {"a block in two chains",
       [](TFiles& f) { Put32(f.blb, f.NotesOf(3) + 4, Get32(f.blb, f.NotesOf(1) + 4)); },
       TExpected().Changed({{3, "Notes"}})},
      {"a chain that loops", [](TFiles& f) { Put32(f.blb, Get32(f.blb, f.NotesOf(1) + 4) + 4, f.NotesOf(1)); },
       TExpected().Changed({{1, "Notes"}})},
      {"leaked blocks", [](TFiles& f) { Put32(f.blb, 9, 0); }, {}},
      {"keys that do not match their records",
       [](TFiles& f) { Put32(f.idx, Get32(f.idx, 14 + 120 + 86) + 13 + 22, 2); }, {}},
      {"a broken index page", [](TFiles& f) { std::fill(f.idx.begin() + 4096, f.idx.begin() + 8192, 0xFF); }, {}},
      {"index file header counts", [](TFiles& f) { Put32(f.idx, 3974, 99); }, {}},
      {"a null flag of 255", [](TFiles& f) { f.dat[Record(1) + kPrice] = 255; }, TExpected().Changed({{1, "Price"}})},
      {"bad BCD digits", [](TFiles& f) { Put64(f.dat, Record(1) + kPrice + 1, 171799); },
       TExpected().Changed({{1, "Price"}})},
      {"a day outside the calendar", [](TFiles& f) { Put32(f.dat, Record(1) + kDay + 1, 0); },
       TExpected().Changed({{1, "Day"}})},
      {"RecordLink 0", [](TFiles& f) { Put32(f.dat, Record(2) + 1, 0); }, TExpected().Changed({{2, ""}})},
      {"RecordID of another record", [](TFiles& f) { Put32(f.dat, Record(5) + 5, 2); },
       TExpected().Changed({{5, ""}}).Header({"LastRecordID"})},
      {"a unique key twice", [](TFiles& f) { f.dat[Record(5) + kTitle + 1] = 'a'; },
       TExpected().Dropped({5}).Header({"FirstFreeRecord"})},
      {"a slot that is no record", [](TFiles& f) { f.dat[Record(3)] = 7; }, TExpected().Dropped({3})},
      {"free chain through a live record", [](TFiles& f) { Put32(f.dat, 9, 2); },
       TExpected().Header({"FirstFreeRecord"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFiles files = SoundFiles();
    c.damage(files);
    Write(files);
    // Each damage is one that verify finds.
    if (c.name != std::string("sound table")) {
      EXPECT_EQ(Tarn({"verify", Table()}).exitCode, 1);
    }
    TJsonValue report = Repair();
    EXPECT_FALSE(report.At("dryRun").AsBool());
    ExpectRepaired(report, c.expected);
    // The old files are the backups, byte for byte.
    EXPECT_EQ(tarntest::ReadFileBytes(dir_.File("T.DBK")), files.dat);
    EXPECT_EQ(tarntest::ReadFileBytes(dir_.File("T.IBK")), files.idx);
    EXPECT_EQ(tarntest::ReadFileBytes(dir_.File("T.BBK")), files.blb);
    // The repaired table takes new records, in a freed slot first.
    tarntest::RunResult load = Tarn({"load", Table()}, "{\"Title\": \"new\", \"Notes\": \"fresh\"}\n");
    EXPECT_EQ(load.exitCode, 0) << load.err;
    ExpectVerified();
    EXPECT_EQ(FileNames(), (std::set<std::string>{"T.DAT", "T.IDX", "T.BLB", "T.DBK", "T.IBK", "T.BBK"}));
    for (const std::string& name : FileNames()) std::filesystem::remove(dir_.File(name));
  }
}

// Before a repair, reading a memo whose chain is another record's, and writing a memo where
// the free list or the end of the BLOB file would hand out a block in use, are refused with
// 8963 and change no byte; after the repair both work.
TEST_F(TarnRepairTest, DamagedChainsAreRefusedUntilRepaired) {
  const std::string memoLine = "{\"Title\": \"m\", \"Notes\": \"" + std::string(120, 'm') + "\"}\n";
  const struct {
    const char* name;
    std::function<void(TFiles&)> damage;
    std::vector<std::string> command;
    std::string input;
  } cases[] = {
      {"dump of a memo in another record's chain",
       [](TFiles& f) { Put32(f.dat, Record(3) + kNotes + 1, f.NotesOf(1)); }, {"dump"}, ""},
      {"free list leading to a record's first block", [](TFiles& f) { Put32(f.blb, 9, f.NotesOf(2)); },
       {"load"}, memoLine},
      {"free list leading into a chain", [](TFiles& f) { Put32(f.blb, 9, Get32(f.blb, f.NotesOf(1) + 4)); },
       {"load"}, memoLine},
      {"blocks past the header's end of file",
       [](TFiles& f) { Put32(f.blb, 9, 0), Put32(f.blb, 13, Get32(f.blb, 13) - kBlockSize); }, {"load"}, memoLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFiles files = SoundFiles();
    c.damage(files);
    Write(files);
    std::vector<std::string> args = c.command;
    args.insert(args.begin() + 1, Table());
    tarntest::RunResult r = Tarn(args, c.input);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("# 8963"), std::string::npos) << r.err;
    EXPECT_EQ(Read().dat, files.dat);
    EXPECT_EQ(Read().idx, files.idx);
    EXPECT_EQ(Read().blb, files.blb);

    Repair();
    r = Tarn(args, c.input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ExpectVerified();
    for (const std::string& name : FileNames()) std::filesystem::remove(dir_.File(name));
  }
}

// Enough records for two levels in the primary index, whose root then holds subtree counts.
TEST_F(TarnRepairTest, WrongSubtreeCountsAreRebuilt) {
  std::string schema = dir_.File("schema.json");
  std::ofstream(schema) << R"({"fields": [{"name": "ID", "type": "integer"}], "indexes": [{"fields": ["ID"]}]})";
  ASSERT_EQ(Tarn({"create", Table(), "--schema", schema}).exitCode, 0);
  std::string lines;
  for (int i = 1; i <= 500; ++i) lines += "{\"ID\": " + std::to_string(i) + "}\n";
  ASSERT_EQ(Tarn({"load", Table(), "--exclusive"}, lines).exitCode, 0);
  std::vector<uint8_t> idx = tarntest::ReadFileBytes(dir_.File("T.IDX"));
  uint32_t root = Get32(idx, 14 + 86);
  ASSERT_EQ(idx[root], 0) << "the root is an inner page";
  Put32(idx, root + 13 + 5 + 4, 7);  // the first entry's subtree count (key of 5 bytes, child)
  tarntest::WriteFileBytes(dir_.File("T.IDX"), idx);
  EXPECT_NE(Tarn({"verify", Table()}).exitCode, 0);

  TJsonValue report = Repair();
  EXPECT_TRUE(report.At("dropped").Items().empty());
  EXPECT_TRUE(report.At("changed").Items().empty());
  EXPECT_EQ(report.At("kept").At("live").AsInt64(), 500);
  ExpectVerified();
  EXPECT_EQ(Tarn({"count", Table()}).out, "500\n");
}

TEST_F(TarnRepairTest, DryRunReportsTheSameAndWritesNothing) {
  TFiles files = SoundFiles();
  Put32(files.dat, 13, 3);
  files.dat[Record(1) + kPrice] = 255;
  Put32(files.dat, Record(3) + kNotes + 1, files.NotesOf(1));
  Write(files);
  TJsonValue dry = Repair({"--dry-run"});
  EXPECT_TRUE(dry.At("dryRun").AsBool());
  EXPECT_TRUE(dry.At("backups").Items().empty());
  EXPECT_EQ(Read().dat, files.dat);
  EXPECT_EQ(Read().idx, files.idx);
  EXPECT_EQ(Read().blb, files.blb);
  EXPECT_EQ(FileNames(), (std::set<std::string>{"T.DAT", "T.IDX", "T.BLB"}));

  tarntest::RunResult real = Tarn({"repair", Table()});
  ASSERT_EQ(real.exitCode, 0) << real.err;
  TJsonValue report = tarntool::ParseJson(real.out);
  for (const char* member : {"header", "dropped", "changed", "indexes"})
    EXPECT_EQ(dry.At(member).Items().size(), report.At(member).Items().size()) << member;
  for (const char* count : {"slots", "live", "deleted", "blobs", "blobBytes"})
    EXPECT_EQ(dry.At("kept").At(count).AsInt64(), report.At("kept").At(count).AsInt64()) << count;
  EXPECT_EQ(dry.At("changed").Items().size(), 2u);
  EXPECT_EQ(dry.At("header").Items().size(), 1u);
  ExpectVerified();
}

// The journal a writer left when it died, as that writer wrote it: the header with the files'
// lengths, then the original bytes of the one region its change had begun to overwrite.
std::vector<uint8_t> DeadWritersJournal(const TFiles& before, int64_t offset, int64_t length) {
  std::vector<uint8_t> j(64, 0);
  const char magic[] = "TARNJNL";
  std::copy(magic, magic + 7, j.begin());
  j[7] = 1;
  Put32(j, 8, 1);
  Put64(j, 16, static_cast<int64_t>(before.dat.size()));
  Put64(j, 24, static_cast<int64_t>(before.idx.size()));
  Put64(j, 32, static_cast<int64_t>(before.blb.size()));
  Put32(j, 40, static_cast<uint32_t>(crc32(0, j.data(), 40)));
  std::vector<uint8_t> entry(24, 0);
  Put32(entry, 0, 0);
  Put32(entry, 4, static_cast<uint32_t>(length));
  Put64(entry, 8, offset);
  entry.insert(entry.end(), before.dat.begin() + offset, before.dat.begin() + offset + length);
  uLong crc = crc32(0, entry.data(), 16);
  crc = crc32(crc, entry.data() + 24, static_cast<uInt>(length));
  Put32(entry, 16, static_cast<uint32_t>(crc));
  j.insert(j.end(), entry.begin(), entry.end());
  return j;
}

// A writer died in the middle of a change: its journal is rolled back before the rebuild, so
// the record it was overwriting comes back whole instead of losing its fields; a dry run says
// the journal is there and leaves it.
TEST_F(TarnRepairTest, ADeadWritersJournalIsRolledBackFirst) {
  const TFiles sound = SoundFiles();
  TFiles files = sound;
  files.dat[Record(2) + kPrice] = 255;
  files.dat[Record(2) + kDay] = 255;
  Write(files);
  tarntest::WriteFileBytes(dir_.File("T.JNL"), DeadWritersJournal(sound, Record(2), kRecordSize));

  TJsonValue dry = Repair({"--dry-run"});
  EXPECT_EQ(dry.At("journal").AsString(), "pending");
  EXPECT_TRUE(std::filesystem::exists(dir_.File("T.JNL")));
  EXPECT_EQ(Read().dat, files.dat);

  TJsonValue report = Repair();
  EXPECT_EQ(report.At("journal").AsString(), "rolled back");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("T.JNL")));
  ExpectRepaired(report, TExpected());
}

// Damage that leaves nothing to rebuild from is refused, and the files stay as they were.
TEST_F(TarnRepairTest, WhatCannotBeRepairedIsLeftAlone) {
  const struct {
    const char* name;
    std::function<void(TFiles&)> damage;
    const char* code;
  } cases[] = {
      {"data file version", [](TFiles& f) { f.dat[8] = 9; }, "12035"},
      {"no field descriptors", [](TFiles& f) { Put32(f.dat, 127, 0xFFFF); }, "8961"},
      {"index file header", [](TFiles& f) { f.idx.resize(100); }, "8965"},
      {"a field name that is no name", [](TFiles& f) { f.dat[127 + 768 + 3] = '1'; }, "10038"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFiles files = SoundFiles();
    c.damage(files);
    Write(files);
    tarntest::RunResult r = Tarn({"repair", Table()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(std::string("# ") + c.code), std::string::npos) << r.err;
    EXPECT_EQ(Read().dat, files.dat);
    EXPECT_EQ(Read().idx, files.idx);
    EXPECT_EQ(FileNames(), (std::set<std::string>{"T.DAT", "T.IDX", "T.BLB"}));
  }
}

// An encrypted table is read and rebuilt with its password, which the repair must be given.
TEST_F(TarnRepairTest, EncryptedTableWithItsPassword) {
  std::string schema = dir_.File("schema.json");
  std::ofstream(schema) << R"({"fields": [{"name": "ID", "type": "integer"}, {"name": "Notes", "type": "memo"}],
                              "indexes": [{"fields": ["ID"]}], "blob_block_size": 64, "encrypted": true})";
  ASSERT_EQ(Tarn({"create", Table(), "--schema", schema, "--password-stdin"}, "Key1\n").exitCode, 0);
  std::string lines = "Key1\n";
  for (int i = 1; i <= 4; ++i)
    lines += "{\"ID\": " + std::to_string(i) + ", \"Notes\": \"" + std::string(50 * i, 'n') + "\"}\n";
  ASSERT_EQ(Tarn({"load", Table(), "--password-stdin"}, lines).exitCode, 0);
  tarntest::RunResult sound = Tarn({"dump", Table(), "--blob-data", "--password-stdin"}, "Key1\n");
  ASSERT_EQ(sound.exitCode, 0) << sound.err;
  std::vector<uint8_t> dat = tarntest::ReadFileBytes(dir_.File("T.DAT"));
  Put32(dat, 13, 9);  // the header is not enciphered, apart from its texts
  tarntest::WriteFileBytes(dir_.File("T.DAT"), dat);

  tarntest::RunResult r = Tarn({"repair", Table()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("# 10498"), std::string::npos) << r.err;
  EXPECT_EQ(tarntest::ReadFileBytes(dir_.File("T.DAT")), dat);
  r = Tarn({"repair", Table(), "--password-stdin"}, "Key1\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  TJsonValue report = tarntool::ParseJson(r.out);
  EXPECT_EQ(report.At("kept").At("blobs").AsInt64(), 4);
  EXPECT_EQ(report.At("header").Items().size(), 1u);
  EXPECT_EQ(Tarn({"dump", Table(), "--blob-data", "--password-stdin"}, "Key1\n").out, sound.out);
}

TEST_F(TarnRepairTest, UsageAndATableInUse) {
  EXPECT_EQ(Tarn({"repair"}).exitCode, 2);
  EXPECT_EQ(Tarn({"repair", Table(), "--force"}).exitCode, 2);
  Write(SoundFiles());
  // A program that has the table open keeps the repair out: the load has it open once its
  // first record has changed the data file's ChangeCount.
  auto changeCount = [&] { return Get32(tarntest::ReadFileBytes(dir_.File("T.DAT")), 0); };
  const uint32_t before = changeCount();
  tarntest::ChildProcess writer(tarntest::BuildProgram("tools/tarn"), {"load", Table()});
  writer.WriteLine(R"({"Title": "held"})");
  for (int wait = 0; wait < 2000 && changeCount() == before; ++wait) usleep(10000);
  ASSERT_NE(changeCount(), before);
  tarntest::RunResult r = Tarn({"repair", Table()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("# 11013"), std::string::npos) << r.err;
  EXPECT_EQ(writer.Wait(), 0);
}

}  // namespace
