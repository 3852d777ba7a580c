// tarvalo-kb-builder's imports run as a program: a Devhelp book and folders of HTML and
// Markdown pages, what it prints at the end, its warnings and refusals, and its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::MatchesRegex;

// The parent folders are made first, since std::ofstream does not create a missing folder. The
// stream is a temporary, so the file is closed at the end of the statement, before a test starts
// the program that reads it.
void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

class KbBuilderImportTest : public testing::Test {
 protected:
  // The book links three pages, index.html, one.html and gone.html, but gone.html is never
  // written. A book import therefore gives one warning and still counts 3 topics, while a plain
  // folder import of the same pages counts 2. Adding a page or a link here changes those numbers
  // in the tests.
  KbBuilderImportTest() {
    WriteText(Src("book/demo.devhelp2"),
              "<?xml version=\"1.0\"?>\n<book xmlns=\"http://www.devhelp.net/book\" title=\"Demo\" name=\"demo\" "
              "link=\"index.html\"><chapters><sub name=\"One\" link=\"one.html\"/>"
              "<sub name=\"Gone\" link=\"gone.html\"/></chapters><functions/></book>\n");
    WriteText(Src("book/index.html"), "<html><head><title>Home</title></head><body><p><a href=\"one.html\">one</a></p></body></html>");
    WriteText(Src("book/one.html"), "<html><body><p>One</p></body></html>");
  }
  fs::path Src(const std::string& name) const { return fs::path(dir_.path()) / name; }
  std::string Out() const { return dir_.File("out"); }
  tarntest::RunResult Run(const std::vector<std::string>& args) {
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarvalo-kb-builder"), args);
  }

  tarntest::TempDir dir_;
};

TEST_F(KbBuilderImportTest, ImportsABookAndPrintsTopicsTimeRateAndSize) {
  tarntest::RunResult run = Run({"--devhelp", Src("book/demo.devhelp2").string(), "--out", Out()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("3 topics written to " + Out() + "/Teknar-E.DAT"));
  // MatchesRegex must match the whole output, so the first group swallows the earlier lines and
  // the summary has to be the last line.
  EXPECT_THAT(run.out, MatchesRegex("(.|\n)*[0-9.]+ seconds, [0-9]+ topics per second, table [0-9]+ bytes "
                                    "\\([0-9.]+ MiB\\), 1 warnings\n"));
  EXPECT_THAT(run.err, HasSubstr("warning: " + Src("book/gone.html").string() + ": the page is missing"));
  tarntest::RunResult verify = tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), {"verify", Out() + "/Teknar-E.DAT"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;

  // The table of the first run is still there, so the same command is now refused with status 1,
  // and --replace lets it through.
  tarntest::RunResult again = Run({"--devhelp", Src("book/demo.devhelp2").string(), "--out", Out()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_THAT(again.err, HasSubstr("a table exists already (--replace overwrites it)"));
  EXPECT_EQ(Run({"--devhelp", Src("book/demo.devhelp2").string(), "--out", Out(), "--replace"}).exitCode, 0);
}

TEST_F(KbBuilderImportTest, ABookFileThatIsNotXmlStopsWithTheFileNamed) {
  WriteText(Src("bad.devhelp2"), "this is not XML");
  tarntest::RunResult run = Run({"--devhelp", Src("bad.devhelp2").string(), "--out", Out()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr(Src("bad.devhelp2").string() + ": is not an XML file"));
  // The fixture never makes this folder, so its absence shows that the book was refused before any
  // output was made.
  EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(KbBuilderImportTest, ImportsFoldersOfHtmlAndMarkdown) {
  WriteText(Src("md/README.md"), "# Top\n\n[a](a.md)\n");
  WriteText(Src("md/a.md"), "# A\n");
  // Each import gets a folder of its own under Out(), so neither can meet a table the other wrote.
  tarntest::RunResult html = Run({"--html", Src("book").string(), "--out", Out() + "/html"});
  EXPECT_EQ(html.exitCode, 0) << html.err;
  EXPECT_THAT(html.out, HasSubstr("2 topics written to"));
  tarntest::RunResult markdown = Run({"--markdown", Src("md").string(), "--out", Out() + "/md"});
  EXPECT_EQ(markdown.exitCode, 0) << markdown.err;
  EXPECT_THAT(markdown.out, HasSubstr("2 topics written to"));
}

TEST_F(KbBuilderImportTest, UsageErrorsAndHelp) {
  // Status 2 sets a wrong command line apart from the 1 of an import that failed. In turn: no
  // --out, two sources at once, a stray argument, --modified with a Markdown import, and two plain
  // arguments together with --out.
  const std::vector<std::vector<std::string>> kBad = {
      {"--devhelp", "x.devhelp2"},
      {"--devhelp", "x.devhelp2", "--html", "y", "--out", "z"},
      {"--html", "y", "--out", "z", "extra"},
      {"--markdown", "y", "--out", "z", "--modified", "2020-01-01"},
      {"a", "b", "--out", "z"},
  };
  for (const auto& args : kBad) EXPECT_EQ(Run(args).exitCode, 2) << testing::PrintToString(args);
  tarntest::RunResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, HasSubstr("--devhelp BOOK.devhelp2 --out DIR [--replace]"));
  EXPECT_THAT(help.out, HasSubstr("--markdown DIR --out DIR"));
}

}  // namespace
