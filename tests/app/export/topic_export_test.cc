// The export over a small topic table: the HTML and Markdown folders (shape, index nesting,
// links inside and outside the export, pictures as files, notes only when asked for), the
// RTF document read back, and the output's safety (no half-written or replaced output after
// a failure, an existing output refused unless it may be replaced, a table in use by another
// program).
#include <cmark.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "app/export/combined_document.h"
#include "app/export/export_links.h"
#include "app/export/markdown_export.h"
#include "app/export/topic_export.h"
#include "platform/richtext/rtf_reader.h"
#include "tests/app/app_test_support.h"
#include "tests/app/export/export_fixture.h"
#include "tests/support/test_support.h"

namespace tarvalo {
namespace {

namespace fs = std::filesystem;
namespace rt = platform::richtext;
using ::testing::HasSubstr;
using ::testing::Not;

// Reads in binary so that pictures compare byte for byte. A file that cannot be opened gives "",
// so a check that some text is absent says nothing unless another check shows the page was
// written.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files below `folder`, relative to it.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Folders count only through their files, as in "images/topic-1-tutorial-1.png"; an empty
    // folder would not appear in the set.
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  }
  return files;
}

// Lets the tests compare nested lists as one string, wherever the writer breaks its lines.
std::string WithoutNewlines(std::string text) {
  std::erase(text, '\n');
  return text;
}

std::string MarkdownToHtml(const std::string& markdown) {
  // cmark hands over a buffer from malloc, so the pointer releases it with std::free. The returned
  // string is copied out before that happens.
  std::unique_ptr<char, decltype(&std::free)> html(
      cmark_markdown_to_html(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT), &std::free);
  return html.get();
}

// Each test gets its own table and exports into an "out" folder beside it. SetUp does not create
// that folder: a test must do so before exporting, because a missing parent folder is an error,
// and before OutEntries, because directory_iterator throws on a missing one.
class TopicExportTest : public ::testing::Test {
 protected:
  void SetUp() override { table_ = testing::WriteExportFixture(dir_.path() + "/"); }

  // The defaults mean topic 1 with its whole branch and no notes, which is the four topics 1, 3, 2
  // and 4. Replacing is not set here, so a job refuses an existing output unless the test allows
  // it.
  TExportJob Job(TExportFormat format, const std::string& out, int topic = 1, bool branch = true,
                 bool notes = false) {
    TExportJob job;
    job.request = {table_, topic, branch, notes};
    job.format = format;
    job.output = Out(out);
    return job;
  }
  fs::path Out(const std::string& name) const { return fs::path(dir_.path()) / "out" / name; }
  void MakeOutFolder() { fs::create_directories(Out("")); }
  // Whatever lies in the output folder: the export leaves nothing there but its result.
  std::set<std::string> OutEntries() const {
    std::set<std::string> names;
    // Looks at the top level only, which is enough to show a temporary file or folder left beside
    // the result.
    for (const auto& entry : fs::directory_iterator(Out(""))) names.insert(entry.path().filename());
    return names;
  }

  tarntest::TempDir dir_;
  std::string table_;
};

TEST_F(TopicExportTest, HtmlFolderHasIndexPagesPicturesAndStyle) {
  MakeOutFolder();
  // The count is of topics, so the index page and the style sheet are not in it.
  EXPECT_EQ(RunExport(Job(TExportFormat::Html, "site")), 4u);
  EXPECT_EQ(FilesIn(Out("site")),
            (std::set<std::string>{"index.html", "style.css", "topic-1.html", "topic-2.html",
                                   "topic-3.html", "topic-4.html",
                                   "images/topic-1-tutorial-1.png"}));
  EXPECT_EQ(ReadText(Out("site/images/topic-1-tutorial-1.png")), testing::FixturePng());
  EXPECT_EQ(OutEntries(), std::set<std::string>{"site"});

  // The tree in order (Child B has the lower Sequence), each subtree inside its parent's item.
  EXPECT_THAT(WithoutNewlines(ReadText(Out("site/index.html"))),
              HasSubstr("<ul><li><a href=\"topic-1.html\">Root &lt;&amp;&gt; &quot;one&quot;</a>"
                        "<ul><li><a href=\"topic-3.html\">Child B</a></li>"
                        "<li><a href=\"topic-2.html\">Child A</a>"
                        "<ul><li><a href=\"topic-4.html\">Grandchild</a></li></ul></li></ul>"
                        "</li></ul>"));
  for (const char* page : {"index.html", "topic-1.html", "topic-4.html"}) {
    EXPECT_THAT(ReadText(Out("site") / page), HasSubstr("<link rel=\"stylesheet\" href=\"style.css\">"))
        << page;
  }
}

TEST_F(TopicExportTest, HtmlPageRewritesLinksAndShowsTexts) {
  MakeOutFolder();
  RunExport(Job(TExportFormat::Html, "site"));
  const std::string page = ReadText(Out("site/topic-1.html"));
  EXPECT_THAT(page, HasSubstr("<h1>Root &lt;&amp;&gt; &quot;one&quot;</h1>"));
  EXPECT_THAT(page, HasSubstr("<title>Root &lt;&amp;&gt; &quot;one&quot;</title>"));
  // Inside the export: the title, linked to its page.
  EXPECT_THAT(page, HasSubstr("<a href=\"topic-2.html\"><span style=\"font-family:'Arial';font-size:10pt;\">Child A</span></a>"));
  // Outside: the title as text; an ID no topic has keeps its text without a link.
  EXPECT_THAT(page, HasSubstr(" then Outside and www.tarvalo/999 or "));
  EXPECT_THAT(page, Not(HasSubstr("www.tarvalo/9 ")));
  EXPECT_THAT(page, Not(HasSubstr("topic-9")));
  EXPECT_THAT(page, HasSubstr("www.tarvalo/999"));
  // No topic address may survive as a link target, neither for a rewritten link nor for one that
  // lost its link.
  EXPECT_THAT(page, Not(HasSubstr("href=\"www.tarvalo")));
  EXPECT_THAT(page, HasSubstr("<a href=\"http://www.example.org/a?b=1&amp;c=2\">"));
  EXPECT_THAT(page, HasSubstr("<img src=\"images/topic-1-tutorial-1.png\""));
  // The picture must be a file the page refers to, not data embedded in it.
  EXPECT_THAT(page, Not(HasSubstr("data:image")));
  EXPECT_THAT(page, HasSubstr("<h2>Example</h2>"));
  EXPECT_THAT(page, HasSubstr("root example"));
  // The root topic does have notes, so their absence here comes from the job not asking for them.
  EXPECT_THAT(page, Not(HasSubstr("my own note")));
  EXPECT_THAT(page, Not(HasSubstr("Notes")));
  // Child B is stored as a content archive, so finding its words shows that the text was unpacked
  // before conversion.
  EXPECT_THAT(ReadText(Out("site/topic-3.html")), HasSubstr("child B packed text"));
  EXPECT_THAT(ReadText(Out("site/topic-2.html")), HasSubstr("<a href=\"topic-1.html\">"));
}

TEST_F(TopicExportTest, NotesOnlyWhenAskedFor) {
  MakeOutFolder();
  for (TExportFormat format : {TExportFormat::Html, TExportFormat::Markdown}) {
    const std::string name = ExportFormatName(format);
    // Exports the root alone with notes on; it is the only fixture topic that has any.
    RunExport(Job(format, name, 1, false, true));
    const std::string page =
        ReadText(Out(name) / (format == TExportFormat::Html ? "topic-1.html" : "topic-1.md"));
    EXPECT_THAT(page, HasSubstr("Notes")) << name;
    EXPECT_THAT(page, HasSubstr("my own note")) << name;
  }
  RunExport(Job(TExportFormat::Rtf, "with.rtf", 1, false, true));
  // The RTF is read back and compared as plain text, so control words between the heading and the
  // note do not matter.
  EXPECT_THAT(rt::PlainText(rt::ReadRtf(ReadText(Out("with.rtf")))), HasSubstr("Notes\nmy own note\n"));
  RunExport(Job(TExportFormat::Rtf, "without.rtf", 1, false, false));
  EXPECT_THAT(rt::PlainText(rt::ReadRtf(ReadText(Out("without.rtf")))), Not(HasSubstr("my own note")));
}

TEST_F(TopicExportTest, OneTopicAloneLinksNoOtherPage) {
  MakeOutFolder();
  // Topic 2 links to the root, which is not exported here. The link therefore has to become the
  // root's title as text, as there is no page to lead to.
  EXPECT_EQ(RunExport(Job(TExportFormat::Html, "one", 2, false)), 1u);
  EXPECT_EQ(FilesIn(Out("one")), (std::set<std::string>{"index.html", "style.css", "topic-2.html"}));
  const std::string page = ReadText(Out("one/topic-2.html"));
  EXPECT_THAT(page, HasSubstr("back to Root &lt;&amp;&gt; &quot;one&quot; .</span>"));
  EXPECT_THAT(page, Not(HasSubstr("topic-1.html")));
}

// "kb/Teknar-E.DAT" from the folder above: a table named by a path relative to the current
// folder is found as the user means it.
TEST_F(TopicExportTest, ATableNamedByARelativePathIsExported) {
  // The current folder belongs to the whole process, so it is kept and put back for the tests that
  // follow.
  const fs::path was = fs::current_path();
  fs::current_path(fs::path(dir_.path()).parent_path());
  // With the parent of the temporary folder as current folder, the path is that folder's own name
  // followed by the file.
  const std::string relative = (fs::path(dir_.path()).filename() / "Teknar-E.DAT").string();
  std::size_t topics = 0;
  // EXPECT_NO_THROW catches an exception, so the line that restores the folder is reached even
  // when the table is not found.
  EXPECT_NO_THROW(topics = ReadExportTopics({relative, 1, true, false}).topics.size());
  fs::current_path(was);
  EXPECT_EQ(topics, 4u);
}

TEST_F(TopicExportTest, MarkdownKeepsStructureAndEscapes) {
  MakeOutFolder();
  EXPECT_EQ(RunExport(Job(TExportFormat::Markdown, "md")), 4u);
  EXPECT_EQ(FilesIn(Out("md")),
            (std::set<std::string>{"index.md", "topic-1.md", "topic-2.md", "topic-3.md",
                                   "topic-4.md", "images/topic-1-tutorial-1.png"}));
  const std::string markdown = ReadText(Out("md/topic-1.md"));
  // Rendering the Markdown checks what a reader would see. "*stars*" keeps its asterisks only if
  // the writer escaped them; otherwise it would come back as emphasis.
  const std::string html = MarkdownToHtml(markdown);
  EXPECT_THAT(html, HasSubstr("<h1>Root &lt;&amp;&gt; &quot;one&quot;</h1>"));
  // In the source this is only a bold paragraph at 16 points (\fs32 counts half points), so the
  // heading is derived from its look.
  EXPECT_THAT(html, HasSubstr("<h2>Getting started</h2>"));
  EXPECT_THAT(html, HasSubstr("Use *stars* and see <a href=\"topic-2.md\">Child A</a> then Outside"));
  EXPECT_THAT(html, HasSubstr("www.tarvalo/999 or <a href=\"http://www.example.org/a?b=1&amp;c=2\">"));
  EXPECT_THAT(html, HasSubstr("<li>first item</li>\n<li>second item</li>"));
  // The two Courier New paragraphs must join into one code block, with the line break and the
  // indent kept.
  EXPECT_THAT(html, HasSubstr("<pre><code>int main() {\n  return 0; }\n</code></pre>"));
  EXPECT_THAT(html, HasSubstr("<img src=\"images/topic-1-tutorial-1.png\""));
  EXPECT_THAT(html, HasSubstr("<h2>Example</h2>"));
  // Tables are checked in the Markdown source, because CommonMark, which cmark renders, has no
  // table syntax. The first row serves as header, and the pipe inside a cell is escaped so that it
  // does not split the cell.
  EXPECT_THAT(markdown, HasSubstr("| Name | Value\\|pipe |\n| --- | --- |\n| size | 42 |\n"));

  EXPECT_THAT(WithoutNewlines(MarkdownToHtml(ReadText(Out("md/index.md")))),
              HasSubstr("<ul><li><a href=\"topic-1.md\">Root &lt;&amp;&gt; &quot;one&quot;</a>"
                        "<ul><li><a href=\"topic-3.md\">Child B</a></li>"
                        "<li><a href=\"topic-2.md\">Child A</a>"
                        "<ul><li><a href=\"topic-4.md\">Grandchild</a></li></ul></li></ul>"
                        "</li></ul>"));
}

// A link whose text is its address shows the topic's title; a hyperlink with a text of its
// own (an imported page's "size()" in code type) keeps its text and formats wherever it leads.
TEST(ExportLinksTest, OnlyALinkShowingItsAddressGetsTheTitle) {
  struct TCase {
    std::vector<rt::Run> runs;
    std::vector<rt::Run> expected;
  };
  rt::CharFormat plain;
  rt::CharFormat code;
  // A different font number is enough to tell this format from plain, so a lost format shows up
  // when the runs are compared.
  code.font = 1;
  auto linked = [](rt::CharFormat format, std::string link) {
    format.link = std::move(link);
    return format;
  };
  // Three targets are tried: 2 is exported and gets a page link, 9 has a title but no page and
  // loses its link, 77 is unknown and loses its link too. Only text equal to the address turns
  // into the title. In the fourth case one link covers two runs, "size" and "()", and each keeps
  // its own text and format.
  const TCase kCases[] = {
      {{{"www.tarvalo/2", linked(plain, "www.tarvalo/2")}}, {{"Two", linked(plain, "page-2")}}},
      {{{"www.tarvalo/9", linked(plain, "www.tarvalo/9")}}, {{"Nine", plain}}},
      {{{"www.tarvalo/77", linked(plain, "www.tarvalo/77")}}, {{"www.tarvalo/77", plain}}},
      {{{"the ", plain}, {"size", linked(code, "www.tarvalo/2")}, {"()", linked(plain, "www.tarvalo/2")}},
       {{"the ", plain}, {"size", linked(code, "page-2")}, {"()", linked(plain, "page-2")}}},
      {{{"size()", linked(code, "www.tarvalo/9")}, {" here", plain}}, {{"size()", code}, {" here", plain}}},
      {{{"gone", linked(plain, "www.tarvalo/77")}}, {{"gone", plain}}},
  };
  TExportSet set;
  // The topics are those being exported, 1 and 2, while titles also knows 9. That difference
  // decides between a link and bare text.
  set.topics.resize(2);
  set.topics[0].id = 1;
  set.topics[1].id = 2;
  set.titles = {{1, "One"}, {2, "Two"}, {9, "Nine"}};
  for (const TCase& test : kCases) {
    rt::RichTextDocument document;
    document.paragraphs.push_back({{}, test.runs});
    // The callback turns an ID into a page address, so 2 becomes "page-2" without depending on any
    // real file name.
    RewriteTopicLinks(document, set, [](int id) { return "page-" + std::to_string(id); });
    EXPECT_EQ(document.paragraphs[0].runs, test.expected) << document.paragraphs[0].Text();
  }
}

TEST(MarkdownWriterTest, ListLevelsNestInTheItemAbove) {
  rt::RichTextDocument document;
  struct TItem {
    const char* text;
    rt::ListKind kind;
    int level;
  };
  // The levels run 0, 1, 2, 1, 0. Item d returns to level 1 and must join b's list as its second
  // item, not open a new one, and e starts a separate numbered list.
  for (const TItem& item : {TItem{"a", rt::ListKind::Bullet, 0}, TItem{"b", rt::ListKind::Bullet, 1},
                            TItem{"c", rt::ListKind::Bullet, 2}, TItem{"d", rt::ListKind::Bullet, 1},
                            TItem{"e", rt::ListKind::Numbered, 0}}) {
    rt::Paragraph paragraph;
    paragraph.format.list = item.kind;
    paragraph.format.listLevel = item.level;
    // Set on each item, though only the numbered one shows it, as start="3"; the bullets must
    // ignore it.
    paragraph.format.listStart = 3;
    paragraph.runs.push_back(rt::Run{item.text, {}});
    document.paragraphs.push_back(paragraph);
  }
  // cmark parts two neighbouring lists with a comment line.
  const std::string html = WithoutNewlines(MarkdownToHtml(WriteMarkdown(document, {})));
  // Start and end are matched apart, so the text that separates the two lists is left open.
  EXPECT_THAT(html, ::testing::StartsWith("<ul><li>a<ul><li>b<ul><li>c</li></ul></li><li>d</li></ul></li></ul>"));
  EXPECT_THAT(html, ::testing::EndsWith("<ol start=\"3\"><li>e</li></ol>"));
}

TEST_F(TopicExportTest, RtfHoldsTheTopicsInTreeOrderWithTheirFormats) {
  MakeOutFolder();
  RunExport(Job(TExportFormat::Rtf, "all.rtf"));
  const rt::RichTextDocument document = rt::ReadRtf(ReadText(Out("all.rtf")));
  const std::string text = rt::PlainText(document);
  // Each search begins where the last match began, so the texts must occur in this order. The
  // newline in "Child A\n" picks the title, not the earlier mention in "see Child A then".
  std::size_t at = 0;
  for (const char* expected : {testing::kRootTitle, "Getting started",
                               "see Child A then Outside and www.tarvalo/999", "Name\tValue|pipe",
                               "int main() {", "red text", "Example\nroot example", "Child B\n",
                               "child B packed text", "Child A\n", "back to Root", "Grandchild\n",
                               "grandchild text"}) {
    const std::size_t found = text.find(expected, at);
    // Stops the test on a miss, since the next search would otherwise start from npos and fail for
    // that reason alone.
    ASSERT_NE(found, std::string::npos) << expected << " after " << at << " in\n" << text;
    at = found;
  }
  // Only the text of topic 9 is ruled out. Its title does appear, in place of the root's link to
  // it.
  EXPECT_THAT(text, Not(HasSubstr("outside text")));

  // Titles are headings by depth; the texts keep their fonts, colours and picture.
  std::map<std::string, int> sizes;
  for (const rt::Paragraph& paragraph : document.paragraphs) {
    // Collects paragraphs that begin in bold, which takes in "Getting started" as well as the
    // titles. A title that is not bold is missing from the map and reads as size 0 below.
    if (!paragraph.runs.empty() && paragraph.runs.front().format.bold) {
      sizes[paragraph.Text()] = paragraph.runs.front().format.sizeHalfPoints;
    }
  }
  EXPECT_EQ(sizes[testing::kRootTitle], TitleSizeHalfPoints(0));
  EXPECT_EQ(sizes["Child A"], TitleSizeHalfPoints(1));
  EXPECT_EQ(sizes["Grandchild"], TitleSizeHalfPoints(2));
  EXPECT_GT(TitleSizeHalfPoints(0), TitleSizeHalfPoints(1));
  bool red = false, courier = false;
  for (const rt::Paragraph& paragraph : document.paragraphs) {
    for (const rt::Run& run : paragraph.runs) {
      // The whole run must be exactly "red text". If the writer merged it with its neighbours, the
      // flag would stay false and the test would fail.
      if (run.text == "red text") red = document.ColorAt(run.format.textColor) == rt::Color{255, 0, 0};
      // Font numbers may change on the way through the export, so the name is looked up in the
      // document that was read back.
      if (run.text.starts_with("int main()")) courier = document.fonts.at(run.format.font).name == "Courier New";
    }
  }
  EXPECT_TRUE(red);
  EXPECT_TRUE(courier);
  // Stops here when the count is wrong, as the next line reads the first picture.
  ASSERT_EQ(document.pictures.size(), 1u);
  EXPECT_EQ(document.pictures[0].data, testing::FixturePng());
}

TEST_F(TopicExportTest, ExistingOutputIsRefusedUnlessItMayBeReplaced) {
  MakeOutFolder();
  struct TCase {
    TExportFormat format;
    const char* name;
    bool folder;
  };
  for (const TCase& c : {TCase{TExportFormat::Html, "site", true},
                         TCase{TExportFormat::Markdown, "md", true},
                         TCase{TExportFormat::Rtf, "doc.rtf", false}}) {
    SCOPED_TRACE(c.name);
    const fs::path target = Out(c.name);
    // For the folder formats a file of the user's own stands inside the folder; for RTF the old
    // file is the target itself.
    const fs::path old = c.folder ? target / "mine.txt" : target;
    if (c.folder) fs::create_directories(target);
    tarntest::WriteFileBytes(old.string(), {'o', 'l', 'd'});
    TExportJob job = Job(c.format, c.name);
    EXPECT_THROW(RunExport(job), EExportError);
    // The refusal must come before anything is touched, so the old content is still there after
    // the error.
    EXPECT_EQ(ReadText(old), "old");
    job.replace = true;
    RunExport(job);
    // Replacing takes the place of the whole folder and does not merge into it, so "mine.txt" has
    // to be gone. For RTF the first operand is false, because the new file has the old one's path.
    EXPECT_FALSE(c.folder && fs::exists(old));
    EXPECT_NE(ReadText(c.folder ? target / (c.format == TExportFormat::Html ? "index.html" : "index.md")
                                : target),
              "old");
  }
  // Nothing may remain beside the three results, such as a backup of what was replaced.
  EXPECT_EQ(OutEntries(), (std::set<std::string>{"site", "md", "doc.rtf"}));
}

TEST_F(TopicExportTest, EmptyFolderIsFilledAndFileTargetMustNotBeAFolder) {
  fs::create_directories(Out("empty"));
  // A folder that exists but is empty is accepted without replace, as there is nothing in it to
  // lose.
  RunExport(Job(TExportFormat::Html, "empty"));
  EXPECT_TRUE(fs::exists(Out("empty/index.html")));
  fs::create_directories(Out("folder.rtf"));
  TExportJob job = Job(TExportFormat::Rtf, "folder.rtf");
  // Replacing is allowed here, so the refusal can only come from the target being a folder and not
  // from its existing.
  job.replace = true;
  try {
    RunExport(job);
    // Reached only when no error is thrown. It records a failure and lets the test go on to check
    // that the folder is still there.
    ADD_FAILURE() << "a folder was taken for the RTF file";
  } catch (const EExportError& error) {
    EXPECT_THAT(error.what(), HasSubstr("is a folder"));
  }
  EXPECT_TRUE(fs::is_directory(Out("folder.rtf")));
}

TEST_F(TopicExportTest, FailuresLeaveNoOutput) {
  MakeOutFolder();
  struct TCase {
    const char* what;
    TExportJob job;
    const char* message;
  };
  // The parent folder "no/such" is missing, and the export must report that instead of creating
  // it.
  TExportJob missingFolder = Job(TExportFormat::Html, "no/such/site");
  TExportJob unknown = Job(TExportFormat::Html, "site", 77);
  // Job() fills in only the request, the format and the output path, and a PDF job with no more
  // than that has to end in an error.
  TExportJob pdfless = Job(TExportFormat::Pdf, "doc.pdf");
  for (const TCase& c : {TCase{"unknown topic", unknown, "there is no topic with ID 77"},
                         TCase{"missing folder", missingFolder, "does not exist"},
                         TCase{"no PDF writer", pdfless, "cannot write PDF"}}) {
    SCOPED_TRACE(c.what);
    try {
      RunExport(c.job);
      ADD_FAILURE() << "no error";
    } catch (const EExportError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message));
    }
    // Checked after each case, so a leftover is reported under the case that made it.
    EXPECT_TRUE(OutEntries().empty());
  }
}

TEST_F(TopicExportTest, DamagedTutorialNamesTheTopicAndLeavesNoOutput) {
  // Placed below the root so that the default branch export includes it, and last among its
  // children by Sequence: 5, 10, 30.
  testing::TTopicData damaged = testing::Topic(5, 1, 30);
  damaged.topic = "Damaged";
  // The length is given because the bytes contain zeros, at which the string would otherwise end:
  // 10 bytes of header and 7 letters make 17.
  damaged.content = std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00garbage", 17);
  testing::AppendTopics(dir_.path() + "/", "Teknar-E.DAT", {damaged});
  MakeOutFolder();
  for (TExportFormat format : {TExportFormat::Html, TExportFormat::Rtf}) {
    try {
      RunExport(Job(format, format == TExportFormat::Html ? "site" : "doc.rtf"));
      ADD_FAILURE() << "a damaged tutorial was exported";
    } catch (const EExportError& error) {
      // The message must give both ID and title, so the user can find the one topic that stops the
      // export.
      EXPECT_THAT(error.what(), HasSubstr("topic 5 (\"Damaged\")"));
    }
    EXPECT_TRUE(OutEntries().empty());
  }
}

TEST_F(TopicExportTest, TableInUseByAnotherProgramIsExported) {
  // The lock is held by a separate process, which is how another program using the table would
  // look to the export.
  tarntest::ChildProcess other(tarntest::BuildProgram("tests/engine/dataset/dataset_record_lock_helper"),
                               {table_});
  other.WriteLine("lock 1");
  std::string answer;
  // Waiting for "ok" makes sure the lock is held before the export starts; without it the export
  // might finish first and prove nothing.
  ASSERT_TRUE(other.ReadLine(answer));
  ASSERT_EQ(answer, "ok");
  MakeOutFolder();
  // All four topics are expected, so a record locked elsewhere must be neither skipped nor an
  // error.
  EXPECT_EQ(RunExport(Job(TExportFormat::Rtf, "doc.rtf")), 4u);
  EXPECT_THAT(ReadText(Out("doc.rtf")), HasSubstr("Getting started"));
}

}  // namespace
}  // namespace tarvalo
