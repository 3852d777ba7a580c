// tarvalo-kb-builder run as a program on folder trees made here and on the sample knowledge
// folders; the tables it writes are read back with `tarn dump`, `tarn info`, `tarn content
// unpack` and `tarn verify`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/richtext/rtf_reader.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

// Builds a small knowledge tree in a temporary folder, runs the builder on it as a separate
// process and checks exit status, messages and the resulting table. The fixture writes the same
// four topics before each test; a test may then edit the tree, calls Build, and looks at the table
// through the tarn program, so Build has to come before DumpLines, Record or Unpack. Source and
// output folder are the state these helpers share. One last test stands outside the fixture and
// runs the builder on the sample folders instead.
void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Each of the four lines ends in a newline, so a test can put another line before or after the
// result, as the cases for an unknown key, a repeated key and a line without "=" do. The title
// goes in unescaped.
std::string Ini(int id, const std::string& title, int status, int sequence) {
  return "id=" + std::to_string(id) + "\ntitle=" + title + "\nstatus=" + std::to_string(status) +
         "\nsequence=" + std::to_string(sequence) + "\n";
}

// A moment at local noon of a day, as a file time.
fs::file_time_type LocalNoon(int year, int month, int day) {
  // tm counts years from 1900 and months from 0, so 2022, 1, 2 becomes 122, 0, 2. Noon lies far
  // enough from midnight that a shift of an hour does not move the time to another date.
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  // A negative value makes mktime work out for itself whether daylight saving time applies on that
  // day; a fixed 0 would put summer dates an hour off in many zones.
  local.tm_isdst = -1;
  auto moment = std::chrono::system_clock::from_time_t(std::mktime(&local));
  // The file clock may count from another epoch than the system clock, so the value is converted
  // and not just cast.
  return std::chrono::file_clock::from_sys(moment);
}

// The link to 7 is followed directly by the control word \b0. The build succeeds with this text,
// so the link has to be taken from the text the RTF stands for: read up to the next blank in the
// raw bytes, it would not end at the 7.
const std::string kLanguagesRtf =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\n"
    "\\viewkind4\\uc1\\pard\\f0\\fs20 Languages, see \\b www.tarvalo/7\\b0  for C++.\\par\n}\n";
// Topic 99 does not exist, yet trees with this tutorial build. The capital T keeps the second
// address from counting as a link to a topic; the same number in lower case is refused in
// BadTreesAreRefusedNamingTheFile.
const std::string kCppTutorial = "C++ in short\n\nSee www.tarvalo/5 and www.Tarvalo/99 too.\n";
const std::string kCppExampleRtf =
    "{\\rtf1\\ansi{\\fonttbl{\\f0\\fmodern Courier New;}}\\f0 int main() \\{\\}\\par\n}\n";
const std::string kCppNotes = "Read the standard.\n";
// Fifty characters more than the Topic field holds. The build is expected to cut the title to its
// first 250 characters and not to fail.
const std::string kLongTitle(300, 'x');

// Two levels: "Languages" (5, RTF tutorial linking to 7) with the children "C" (6) and a new
// topic (7, status 17, plain tutorial linking back, RTF example, notes, a 300-character title);
// then "Tools" (2) at the top level.
class KbBuilderTest : public testing::Test {
 protected:
  // The digits at the start of the folder names fix the order of the records, and tests refer to
  // records by number: 1 is topic 5, 2 is topic 6, 3 is topic 7 and 4 is topic 2. Adding or
  // renaming a folder here shifts those numbers.
  void SetUp() override {
    fs::path lang = source_ / "10-lang";
    WriteText(lang / "topic.ini", Ini(5, "Languages", 1, 10));
    WriteText(lang / "tutorial.rtf", kLanguagesRtf);
    WriteText(lang / "example.txt", "print\n");
    WriteText(lang / "10-c" / "topic.ini", Ini(6, "C", 1, 10));
    WriteText(lang / "10-c" / "tutorial.txt", "C\n");
    WriteText(lang / "10-c" / "example.txt", "int x;\n");
    fs::path cpp = lang / "20-cpp";
    WriteText(cpp / "topic.ini", Ini(7, kLongTitle, 17, 20));
    WriteText(cpp / "tutorial.txt", kCppTutorial);
    WriteText(cpp / "example.rtf", kCppExampleRtf);
    WriteText(cpp / "notes.txt", kCppNotes);
    // The ID is lower than those of the topics before it, so a builder that ordered records by ID
    // would be noticed.
    WriteText(source_ / "20-tools" / "topic.ini", Ini(2, "Tools", 1, 20));
    WriteText(source_ / "20-tools" / "tutorial.txt", "Tools\n");
    WriteText(source_ / "20-tools" / "example.txt", "make\n");
    // A loose file beside the topic folders has to be passed over: the builder still reports four
    // topics.
    WriteText(source_ / "README.md", "not a topic\n");
  }

  // The default options fix the date, which makes the records independent of when SetUp wrote the
  // files. An explicit empty list, Build({}), leaves the option out and lets the file times
  // decide.
  tarntest::RunResult Build(std::vector<std::string> options = {"--modified", "2024-02-29"}) {
    std::vector<std::string> args = {source_.string(), output_.string()};
    args.insert(args.end(), options.begin(), options.end());
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarvalo-kb-builder"), args);
  }

  static tarntest::RunResult Tarn(const std::vector<std::string>& args) {
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), args);
  }

  // The path has no extension because tarn is given the table's name without one. Checks on the
  // file itself or on the builder's messages add ".DAT".
  std::string Table() const { return (output_ / "Teknar-E").string(); }

  // Runs a new dump on each call and returns one string per record, so a result taken before a
  // rebuild stays as it was and can be compared with a later one.
  std::vector<std::string> DumpLines(const std::vector<std::string>& options = {}) const {
    std::vector<std::string> args = {"dump", Table()};
    args.insert(args.end(), options.begin(), options.end());
    tarntest::RunResult r = Tarn(args);
    // ASSERT_EQ returns without a value and so cannot be used in a function that returns one.
    // After a failure here the caller goes on with whatever lines were printed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The dumped line of the record whose ID is `id`.
  std::string Record(int id) const {
    for (const std::string& line : DumpLines()) {
      // The quotes and the comma belong to the search text. With them "ID":5, matches neither a
      // longer number such as 50 nor the "recordid" member, which the same line also holds.
      if (line.find("\"ID\":" + std::to_string(id) + ",") != std::string::npos) return line;
    }
    // The failure is recorded without ending the test; the empty string then fails the caller's
    // own check as well.
    ADD_FAILURE() << "no record with ID " << id;
    return {};
  }

  // Takes a record number, not a topic ID. The field's bytes arrive on standard output and a short
  // description on standard error: "raw" with the size, "archive" with sizes, or "empty".
  tarntest::RunResult Unpack(const std::string& field, int recno) const {
    return Tarn({"content", "unpack", Table(), "--field", field, "--recno", std::to_string(recno)});
  }

  // Has to stay ahead of the two paths below, which are initialised from it in order of
  // declaration. The output folder is not created here, and BadCommandLinesAreUsageErrors relies
  // on that.
  tarntest::TempDir dir_;
  fs::path source_ = fs::path(dir_.path()) / "knowledge";
  fs::path output_ = fs::path(dir_.path()) / "kb";
};

// The JSON is compared in fragments that end in a comma, so further members may follow in the
// output without disturbing the test.
TEST_F(KbBuilderTest, TableHasTheTopicSchema) {
  tarntest::RunResult built = Build();
  ASSERT_EQ(built.exitCode, 0) << built.err;
  tarntest::RunResult info = Tarn({"info", Table()});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  struct TField {
    const char* name;
    int type, subtype, size;
  };
  // The order of the rows matters: the loop below numbers them from 1 and expects the table to
  // give each field that number. Topic alone has a size, the 250 to which long titles are cut.
  const TField kFields[] = {{"Parent", 6, 0, 0},  {"ID", 6, 0, 0},        {"Sequence", 6, 0, 0},
                            {"Status", 6, 0, 0},  {"Topic", 1, 0, 250},   {"Notes", 3, 22, 0},
                            {"Modified", 2, 0, 0}, {"Content", 3, 22, 0}, {"Example", 3, 22, 0},
                            {"Code", 3, 22, 0}};
  int number = 0;
  for (const TField& field : kFields) {
    EXPECT_THAT(info.out, HasSubstr("{\"number\":" + std::to_string(++number) + ",\"name\":\"" +
                                    field.name + "\",\"type\":" + std::to_string(field.type) +
                                    ",\"subtype\":" + std::to_string(field.subtype) +
                                    ",\"size\":" + std::to_string(field.size) + ","));
  }
  // The loop would not notice an eleventh field; the count does.
  EXPECT_THAT(info.out, HasSubstr("\"FieldCount\":10,"));
  // The unnamed index in slot 0 is unique, so an ID can stand for one topic at most.
  EXPECT_THAT(info.out, HasSubstr("{\"slot\":0,\"name\":\"\",\"keylength\":5,\"fields\":"
                                  "[\"ID\"],\"unique\":true,\"descending\":false,"
                                  "\"caseinsensitive\":false,"));
  // Not unique, so two topics under one parent may share a sequence number.
  EXPECT_THAT(info.out, HasSubstr("{\"slot\":1,\"name\":\"ParentTopic\",\"keylength\":14,"
                                  "\"fields\":[\"Parent\",\"Sequence\"],\"unique\":false,"
                                  "\"descending\":false,\"caseinsensitive\":true,"));
  // The index in slot 0 is not part of this count, which is why it is 1 with two indexes in the
  // table.
  EXPECT_THAT(info.out, HasSubstr("\"SecondaryIndexCount\":1,"));
}

TEST_F(KbBuilderTest, RecordsCarryTheTopicFiles) {
  tarntest::RunResult built = Build();
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(built.out, "tarvalo-kb-builder: 4 topics written to " + Table() + ".DAT\n");
  // Parents before children, folders in name order.
  const std::string kExpected[] = {
      "{\"recno\":1,\"status\":0,\"recordid\":1,\"fields\":{\"Parent\":0,\"ID\":5,\"Sequence\":10,"
      "\"Status\":1,\"Topic\":\"Languages\",\"Notes\":null,\"Modified\":\"2024-02-29\",",
      "{\"recno\":2,\"status\":0,\"recordid\":2,\"fields\":{\"Parent\":5,\"ID\":6,\"Sequence\":10,"
      "\"Status\":1,\"Topic\":\"C\",\"Notes\":null,\"Modified\":\"2024-02-29\",",
      "{\"recno\":3,\"status\":0,\"recordid\":3,\"fields\":{\"Parent\":5,\"ID\":7,\"Sequence\":20,"
      "\"Status\":17,\"Topic\":\"" + kLongTitle.substr(0, 250) + "\",\"Notes\":{\"len\":",
      "{\"recno\":4,\"status\":0,\"recordid\":4,\"fields\":{\"Parent\":0,\"ID\":2,\"Sequence\":20,"
      "\"Status\":1,\"Topic\":\"Tools\",\"Notes\":null,\"Modified\":\"2024-02-29\",",
  };
  std::vector<std::string> lines = DumpLines();
  // A fatal check, because the loop below uses the index of a line for kExpected too and would
  // read past its end if there were more lines.
  ASSERT_EQ(lines.size(), std::size(kExpected));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_THAT(lines[i], StartsWith(kExpected[i]));
    // Code is null in each record, and the closing braces show that it is the last member.
    EXPECT_THAT(lines[i], HasSubstr("\"Code\":null}}"));
  }
  // The expected start of this record stops at the length of its notes, so its date is checked on
  // its own.
  EXPECT_THAT(lines[2], HasSubstr("\"Modified\":\"2024-02-29\","));
}

// Entries are ordered by parent and then by sequence. The keys of records 1 to 4 are (0,10),
// (5,10), (5,20) and (0,20), so the top level comes first as 1, 4 and the children of topic 5
// follow as 2, 3.
TEST_F(KbBuilderTest, ParentTopicIndexGivesTheTreeOrder) {
  ASSERT_EQ(Build().exitCode, 0);
  std::vector<std::string> lines = DumpLines({"--index", "ParentTopic"});
  std::vector<std::string> order;
  // Cutting at the first comma leaves just the record number, such as {"recno":1.
  for (const std::string& line : lines) order.push_back(line.substr(0, line.find(',')));
  EXPECT_EQ(order, (std::vector<std::string>{"{\"recno\":1", "{\"recno\":4", "{\"recno\":2",
                                             "{\"recno\":3"}));
}

TEST_F(KbBuilderTest, ContentIsThePackedTutorialRtf) {
  ASSERT_EQ(Build().exitCode, 0);
  // An RTF tutorial is packed as it is.
  tarntest::RunResult rtf = Unpack("Content", 1);
  ASSERT_EQ(rtf.exitCode, 0) << rtf.err;
  EXPECT_EQ(rtf.out, kLanguagesRtf);
  // The first number is the size of the RTF after unpacking. The second depends on the compression
  // and is left open.
  EXPECT_THAT(rtf.err, StartsWith("archive " + std::to_string(kLanguagesRtf.size()) + " "));
  // A plain tutorial becomes RTF that reads back as the same text.
  tarntest::RunResult plain = Unpack("Content", 3);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_THAT(plain.err, StartsWith("archive "));
  EXPECT_THAT(plain.out, StartsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0"));
  EXPECT_THAT(plain.out, HasSubstr("Arial"));
  // The RTF made from plain text may be laid out in more than one way, so the test reads it back
  // and compares the text, blank line and final newline included.
  EXPECT_EQ(platform::richtext::PlainText(platform::richtext::ReadRtf(plain.out)), kCppTutorial);
}

TEST_F(KbBuilderTest, ExampleAndNotesAreRtf) {
  ASSERT_EQ(Build().exitCode, 0);
  tarntest::RunResult rtfExample = Unpack("Example", 3);
  EXPECT_EQ(rtfExample.out, kCppExampleRtf);
  // "raw" shows that an example is stored without an archive, unlike the tutorial in Content, and
  // the size shows that its bytes were not rewritten.
  EXPECT_EQ(rtfExample.err, "raw " + std::to_string(kCppExampleRtf.size()) + "\n");
  tarntest::RunResult plainExample = Unpack("Example", 2);
  EXPECT_THAT(plainExample.out, StartsWith("{\\rtf1"));
  // A plain example is set in Courier New, whereas the plain tutorial in the test above gets
  // Arial.
  EXPECT_THAT(plainExample.out, HasSubstr("Courier New"));
  EXPECT_EQ(platform::richtext::PlainText(platform::richtext::ReadRtf(plainExample.out)), "int x;\n");
  tarntest::RunResult notes = Unpack("Notes", 3);
  EXPECT_THAT(notes.out, StartsWith("{\\rtf1"));
  EXPECT_EQ(platform::richtext::PlainText(platform::richtext::ReadRtf(notes.out)), kCppNotes);
  // Topic 5 has no notes file. That is no error for the builder; the field just stays empty.
  EXPECT_EQ(Unpack("Notes", 1).err, "empty\n");
}

// First brings the whole tree to one old date, then makes one file newer in three of the topics, a
// different kind of file each time: topic.ini, example and notes. Topic 2 is left alone and keeps
// the old date.
TEST_F(KbBuilderTest, ModifiedIsTheDateOfTheNewestFileOfTheTopic) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source_)) {
    if (entry.is_regular_file()) fs::last_write_time(entry.path(), LocalNoon(2021, 3, 4));
  }
  // The subfolders of this topic receive later dates below, yet 2022-01-02 is expected for it.
  // Files of child topics therefore do not count towards their parent.
  fs::last_write_time(source_ / "10-lang" / "topic.ini", LocalNoon(2022, 1, 2));
  fs::last_write_time(source_ / "10-lang" / "10-c" / "example.txt", LocalNoon(2022, 5, 6));
  fs::last_write_time(source_ / "10-lang" / "20-cpp" / "notes.txt", LocalNoon(2023, 7, 8));
  // The empty list drops --modified; with the default options the fixed date would hide the file
  // times.
  tarntest::RunResult built = Build({});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_THAT(Record(5), HasSubstr("\"Modified\":\"2022-01-02\""));
  EXPECT_THAT(Record(6), HasSubstr("\"Modified\":\"2022-05-06\""));
  EXPECT_THAT(Record(7), HasSubstr("\"Modified\":\"2023-07-08\""));
  EXPECT_THAT(Record(2), HasSubstr("\"Modified\":\"2021-03-04\""));
}

TEST_F(KbBuilderTest, FixedDateGivesTheSameRecordsEveryTime) {
  ASSERT_EQ(Build().exitCode, 0);
  // The dump includes the BLOB bytes, so the comparison at the end covers the packed archives too
  // and not just their lengths.
  std::vector<std::string> first = DumpLines({"--blob-data"});
  // Each archive is stamped with midnight of the date: DOS time 0, date (44 << 9 | 2 << 5 | 29).
  for (const std::string& line : first) {
    EXPECT_THAT(line, HasSubstr("\"Content\":{\"len\":"));
    // The date works out as 22528 + 64 + 29 = 22621, or 0x585D, and is stored low byte first as
    // 5d58. The two zero bytes before it are the time. A stamp taken from the clock would make two
    // builds differ.
    EXPECT_THAT(line, HasSubstr(",\"hex\":\"504b03041400000008000000" "5d58"));
  }
  // The table from the first build is still there, so the second one needs --replace.
  ASSERT_EQ(Build({"--modified", "2024-02-29", "--replace"}).exitCode, 0);
  EXPECT_EQ(DumpLines({"--blob-data"}), first);
}

TEST_F(KbBuilderTest, TableIsSound) {
  ASSERT_EQ(Build().exitCode, 0);
  tarntest::RunResult verified = Tarn({"verify", Table()});
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  EXPECT_THAT(verified.out, StartsWith("{\"ok\": true, \"problems\": []"));
}

TEST_F(KbBuilderTest, ExistingTableIsReplacedOnlyWhenAsked) {
  ASSERT_EQ(Build().exitCode, 0);
  // The changed title tells an old table from a new one: after the refusal the record must still
  // say "Tools", and after --replace "Build tools".
  WriteText(source_ / "20-tools" / "topic.ini", Ini(2, "Build tools", 1, 20));
  tarntest::RunResult refused = Build();
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "tarvalo-kb-builder: " + Table() +
                             ".DAT: a table exists already (--replace overwrites it)\n");
  EXPECT_THAT(Record(2), HasSubstr("\"Topic\":\"Tools\""));
  tarntest::RunResult replaced = Build({"--modified", "2024-02-29", "--replace"});
  ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_THAT(Record(2), HasSubstr("\"Topic\":\"Build tools\""));
  // Four and not eight: the new table takes the place of the old one, and nothing is appended to
  // it.
  EXPECT_EQ(DumpLines().size(), 4u);
}

TEST_F(KbBuilderTest, TableFileInAnotherLetterCaseCountsAsExisting) {
  // An empty file is enough, since its name counts and not its content. The message has to give
  // the name as found in the folder, not the spelling the builder would write.
  WriteText(output_ / "teknar-e.dat", "");
  tarntest::RunResult refused = Build();
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr((output_ / "teknar-e.dat").string() + ": a table exists"));
}

// A broken tree is refused as a whole: exit status 1, the file at fault named, no table.
TEST_F(KbBuilderTest, BadTreesAreRefusedNamingTheFile) {
  struct TCase {
    const char* what;
    std::string file;  // relative to the source folder; written with `text`, or removed
    std::optional<std::string> text;
    std::string named;  // relative to the source folder
    // The complete text after the path. Standard error is compared as a whole, so one fault may be
    // reported and no more: without the topic.ini of topic 7 the link from topic 5 leads nowhere
    // too, but the missing file alone is named.
    std::string message;
  };
  const std::string cpp = "10-lang/20-cpp/";
  const TCase kCases[] = {
      {"duplicate id", "20-tools/topic.ini", Ini(7, "Tools", 1, 20), "20-tools/topic.ini",
       "id 7 is already the id of " + (source_ / cpp / "topic.ini").string()},
      {"dangling link", cpp + "tutorial.txt", "See www.tarvalo/99 now.\n", cpp + "tutorial.txt",
       "link www.tarvalo/99 names no topic"},
      {"link with punctuation", cpp + "tutorial.txt", "See www.tarvalo/5.\n", cpp + "tutorial.txt",
       "link www.tarvalo/5. names no topic"},
      {"dangling link in RTF", "10-lang/tutorial.rtf", "{\\rtf1 see www.tarvalo/8\\par}",
       "10-lang/tutorial.rtf", "link www.tarvalo/8 names no topic"},
      {"missing title", cpp + "topic.ini", "id=7\nstatus=1\nsequence=20\n", cpp + "topic.ini",
       "no title"},
      {"empty title", cpp + "topic.ini", "id=7\ntitle=\nstatus=1\nsequence=20\n", cpp + "topic.ini",
       "empty title"},
      {"id not a number", cpp + "topic.ini", "id=seven\ntitle=C++\nstatus=1\nsequence=20\n",
       cpp + "topic.ini", "id \"seven\" is not an integer"},
      {"id 0", cpp + "topic.ini", Ini(0, "C++", 1, 20), cpp + "topic.ini", "id 0 is below 1"},
      {"unknown key", cpp + "topic.ini", Ini(7, "C++", 1, 20) + "colour=red\n", cpp + "topic.ini",
       "unknown key \"colour\""},
      {"repeated key", cpp + "topic.ini", Ini(7, "C++", 1, 20) + "status=17\n", cpp + "topic.ini",
       "key \"status\" given twice"},
      {"line without =", cpp + "topic.ini", "[topic]\n" + Ini(7, "C++", 1, 20), cpp + "topic.ini",
       "line 1 has no \"=\""},
      {"missing topic.ini", cpp + "topic.ini", std::nullopt, cpp + "topic.ini", "missing"},
      {"missing tutorial", "10-lang/tutorial.rtf", std::nullopt, "10-lang",
       "no tutorial.rtf or tutorial.txt"},
      {"two tutorials", cpp + "tutorial.rtf", "{\\rtf1 x}", "10-lang/20-cpp",
       "both tutorial.rtf and tutorial.txt"},
      {"missing example", "20-tools/example.txt", std::nullopt, "20-tools",
       "no example.rtf or example.txt"},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.what);
    tarntest::TempDir scratch;
    fs::path saved = fs::path(scratch.path()) / "saved";
    fs::copy(source_, saved, fs::copy_options::recursive);
    // No value means that the file is removed. An empty string would be something else, a file
    // with nothing in it.
    if (c.text) {
      WriteText(source_ / c.file, *c.text);
    } else {
      fs::remove(source_ / c.file);
    }
    tarntest::RunResult r = Build();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tarvalo-kb-builder: " + (source_ / c.named).lexically_normal().string() +
                         ": " + c.message + "\n");
    // Also a condition for the next case: Build runs without --replace, so a table left behind
    // would turn the following message into one about an existing table.
    EXPECT_FALSE(fs::exists(output_ / "Teknar-E.DAT"));
    // A folder cannot be renamed onto one that still has content, so the broken tree goes first.
    // The rename then moves the saved copy out of the scratch folder before that is deleted.
    fs::remove_all(source_);
    fs::rename(saved, source_);
  }
}

// Wrong arguments end with status 2, in contrast to status 1 for a broken tree or an existing
// table. 2023-02-30 has the right form but is no day of the calendar, while 1.1.2023 has the wrong
// form.
TEST_F(KbBuilderTest, BadCommandLinesAreUsageErrors) {
  const std::vector<std::string> kArguments[] = {
      {source_.string()},
      {source_.string(), output_.string(), "extra"},
      {source_.string(), output_.string(), "--modified"},
      {source_.string(), output_.string(), "--modified", "2023-02-30"},
      {source_.string(), output_.string(), "--modified", "1.1.2023"},
      {source_.string(), output_.string(), "--force"},
  };
  for (const std::vector<std::string>& args : kArguments) {
    tarntest::RunResult r =
        tarntest::RunProgram(tarntest::BuildProgram("tools/tarvalo-kb-builder"), args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_THAT(r.err, StartsWith("tarvalo-kb-builder: ")) << args.back();
  }
  // Checked once after the loop, which is enough because the folder did not exist before: not one
  // of these runs may have created it.
  EXPECT_FALSE(fs::exists(output_));
}

// Here the output folder exists already, which the builder has to accept. The number 43 appears
// twice, in the builder's message and in the count of live records, and both must follow when a
// sample topic is added or removed.
TEST(KbBuilderSamplesTest, SampleKnowledgeBuildsAndVerifies) {
  tarntest::TempDir dir;
  tarntest::RunResult built = tarntest::RunProgram(
      tarntest::BuildProgram("tools/tarvalo-kb-builder"),
      {KNOWLEDGE_SOURCE_DIR, dir.path(), "--modified", "2026-01-01"});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_THAT(built.out, HasSubstr(": 43 topics written to "));
  std::string table = dir.File("Teknar-E");
  tarntest::RunResult verified =
      tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), {"verify", table});
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  EXPECT_THAT(verified.out, StartsWith("{\"ok\": true, \"problems\": []"));
  EXPECT_THAT(verified.out, HasSubstr("\"live\": 43,"));
}

}  // namespace
