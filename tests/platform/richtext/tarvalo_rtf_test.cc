// The tarvalo-rtf command, run as a program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/richtext/rtf_reader.h"
#include "tests/support/test_support.h"

namespace platform::richtext {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the command-line program through RunTool on fixture files and checks its exit code,
// standard output and error text. Each command gets its own test: text, json, rtf, links and html.
// Output is compared exactly where it is short and by distinctive parts where it is long. The last
// test covers the failure codes, 1 for a file that cannot be read and 2 for wrong usage.
const std::string kFixtures = RICHTEXT_FIXTURE_DIR;

tarntest::RunResult RunTool(const std::vector<std::string>& args) {
  return tarntest::RunProgram(TARVALO_RTF_PROGRAM, args);
}

TEST(TarvaloRtfTest, PrintsText) {
  const tarntest::RunResult result = RunTool({"text", kFixtures + "/richedit_table.rtf"});
  EXPECT_EQ(result.exitCode, 0);
  // In plain text a cell boundary becomes a tab and each row ends its own line, like an ordinary
  // paragraph.
  EXPECT_EQ(result.out, "Name\tType\tSize\nID\tInteger\t4\nTopic\tString\t80\nThree fields.\n");
}

TEST(TarvaloRtfTest, PrintsPlainTextFileAsUtf8) {
  const tarntest::RunResult result = RunTool({"text", kFixtures + "/plain_notes.txt"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.out, HasSubstr("Caf\u00e9 \u20ac 5\n"));
}

TEST(TarvaloRtfTest, PrintsJson) {
  const tarntest::RunResult result = RunTool({"json", kFixtures + "/richedit_table.rtf"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.out, StartsWith("{\"fonts\":[{\"name\":\"Tahoma\",\"family\":\"swiss\","
                                     "\"charset\":0,\"pitch\":0}],\"colors\":[]"));
  EXPECT_THAT(result.out, HasSubstr("\"tableRow\":{\"left\":-108,\"gap\":108,"
                                    "\"cellEdges\":[1500,3000,4500],\"borders\":false}"));
  // Cell ends are their own character in the model.
  EXPECT_THAT(result.out, HasSubstr("\"runs\":[{\"text\":\"Name\\u0007Type\\u0007Size\",\"font\":0,"
                                    "\"size\":20,\"bold\":false"));
}

TEST(TarvaloRtfTest, RewritesRtf) {
  const std::string path = kFixtures + "/richedit_tutorial.rtf";
  const tarntest::RunResult result = RunTool({"rtf", path});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.out, StartsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl"));
  const std::vector<uint8_t> original = tarntest::ReadFileBytes(path);
  // The two models are compared, not the bytes, because the writer has its own fixed form and need
  // not repeat the source's spelling. Building the string from iterators keeps any zero bytes.
  EXPECT_EQ(ReadRtf(result.out), ReadRtf(std::string(original.begin(), original.end())));
}

TEST(TarvaloRtfTest, PrintsLinks) {
  const tarntest::RunResult result = RunTool({"links", kFixtures + "/richedit_tutorial.rtf"});
  EXPECT_EQ(result.exitCode, 0);
  // The exact match pins order and spelling: targets come one per line, including one without a
  // scheme and one ending in a full stop.
  EXPECT_EQ(result.out,
            "www.tarvalo.org/17\nhttp://en.wikipedia.org/wiki/Quicksort.\nmailto:kb@tarvalo.org\n");
}

TEST(TarvaloRtfTest, PrintsHtml) {
  const tarntest::RunResult result =
      RunTool({"html", kFixtures + "/handwritten_pictures_and_links.rtf"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.out, StartsWith("<!DOCTYPE html>\n<html>"));
  // Lengths are converted from RTF units: 20 twips to a point, so 18pt stands for 360 twips, and
  // two half-points to a point, so 12pt stands for \fs24.
  EXPECT_THAT(result.out, HasSubstr("<ul>\n<li style=\"margin-left:18pt;\"><span style=\"font-family:"
                                    "'Arial';font-size:12pt;\">builds a heap in place</span></li>"));
  EXPECT_THAT(result.out, HasSubstr("<a href=\"http://www.tarvalo.org/heap\"><span style=\"font-family:"
                                    "'Arial';font-size:12pt;text-decoration:underline;color:#0000ff;\">"
                                    "the heap page</span></a>"));
  // The soft hyphen, U+00AD, is written as a named entity, which keeps it visible in the source.
  EXPECT_THAT(result.out, HasSubstr("hea&shy;p"));
  // Pictures are embedded as data URLs, so the page needs no files beside it.
  EXPECT_THAT(result.out, HasSubstr("<img src=\"data:image/png;base64,iVBORw0KGgo"));
  EXPECT_THAT(result.out, HasSubstr("<ol type=\"a\" start=\"1\">"));
  // The 5.4pt side padding corresponds to a cell gap of 108 twips, as 108 / 20 = 5.4.
  EXPECT_THAT(result.out, HasSubstr("<table style=\"border-collapse:collapse\">\n<tr><td style=\""
                                    "width:100pt;padding:0 5.4pt;border:1px solid #000;\">"));
  EXPECT_THAT(result.out, HasSubstr("while (n &gt; 1)"));
  // The table must be closed before the next paragraph opens, or that paragraph would land inside
  // it.
  EXPECT_THAT(result.out, HasSubstr("</table>\n<p>"));
}

TEST(TarvaloRtfTest, FailsOnUnreadableFileAndBadUsage) {
  const tarntest::RunResult missing = RunTool({"text", kFixtures + "/no_such_file.rtf"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr("cannot read"));
  EXPECT_TRUE(missing.out.empty());
  // On Linux a directory can be opened for reading and fails only at the read itself, so a check
  // of the open alone would miss this case.
  EXPECT_EQ(RunTool({"text", kFixtures}).exitCode, 1);  // a directory
  // Usage errors exit with 2 and name the commands.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"print", kFixtures + "/plain_notes.txt"},
        std::vector<std::string>{"text"}, std::vector<std::string>{}}) {
    const tarntest::RunResult usage = RunTool(args);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_THAT(usage.err, HasSubstr("usage: tarvalo-rtf text|json|rtf|links|html FILE"));
  }
}

}  // namespace
}  // namespace platform::richtext
