// Whole imports of small books and folders written here: the table's tree, titles, days and
// texts (links, pictures, tables and code), the warnings of bad pages and pictures, and what a
// refused, cancelled or failed import leaves in the output folder (nothing).
#include "app/import/book_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <chrono>
#include <ctime>
#include <map>

#include "app/import/import_error.h"
#include "app/import/picture_file.h"
#include "content/content_archive.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "platform/richtext/rtf_reader.h"
#include "tests/app/app_test_support.h"
#include "tests/app/import/import_fixture.h"
#include "tests/support/test_support.h"

namespace tarvalo {
namespace {

namespace fs = std::filesystem;
namespace rt = platform::richtext;
using importtest::Book;
using importtest::Page;
using importtest::WriteText;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::AllOf;

// Encodes a plain red picture in memory. The picture test calls it again with the same size to get
// the bytes it expects back, so equal arguments have to give equal bytes.
std::string PngBytes(int width, int height, const char* format = "PNG") {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// Its declared size of 40 by 30 is what the picture test expects of the PNG rendered from it.
const std::string kSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
    "<rect width=\"40\" height=\"30\" fill=\"blue\"/></svg>";

// A moment at local noon of a day.
fs::file_time_type LocalNoon(int year, int month, int day) {
  // std::tm counts years from 1900 and months from 0, so 2021, 3, 14 is stored as 121, 2, 14.
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  // Noon is far from both midnights, so a clock change of an hour could not move the moment to a
  // neighbouring day.
  local.tm_hour = 12;
  // A negative value lets mktime find out whether summer time holds on that day. A fixed 0 or 1
  // could put the moment an hour off.
  local.tm_isdst = -1;
  // mktime reads the fields as local time. The result goes through the system clock to the file
  // clock, because that is the clock fs::last_write_time takes.
  return std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&local)));
}

// Every file below `folder` with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  // A missing folder gives an empty map, just as an empty folder does. A test that must tell the
  // two apart has to ask fs::exists as well.
  if (!fs::exists(folder, error)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Directories are entries too, with no bytes, so a temporary directory left behind changes
    // both the size and the comparison of two snapshots.
    std::vector<uint8_t> bytes = entry.is_regular_file() ? tarntest::ReadFileBytes(entry.path()) : std::vector<uint8_t>{};
    // The keys are paths relative to the folder, and the map keeps them sorted, so names taken
    // from a snapshot come out in a fixed order.
    files[entry.path().lexically_relative(folder).string()] = std::string(bytes.begin(), bytes.end());
  }
  return files;
}

// Where a topic stands in the tree and what it is called. Tests compare whole rows, so a wrong
// parent, a wrong place among siblings and a wrong title all fail the same check.
struct TTopicRow {
  int id, parent, sequence;
  std::string title;
  bool operator==(const TTopicRow&) const = default;
};

// GoogleTest finds this by argument lookup and uses it in failure messages. Topic 5, third child
// of topic 2, prints as "5<2#3 Step one".
void PrintTo(const TTopicRow& row, std::ostream* out) {
  *out << row.id << "<" << row.parent << "#" << row.sequence << " " << row.title;
}

// GoogleTest makes a new fixture object for each test, so a test starts with its own folder, a
// freshly written demo book and no output folder. Tests may therefore change the sources or the
// output without disturbing one another.
class BookImportTest : public ::testing::Test {
 protected:
  // Writes a book with faults on purpose: a chapter whose page does not exist, one whose page is
  // binary, a picture that cannot be decoded and a link to a page outside the book. Tests count on
  // the exact IDs and warnings this gives, so a chapter, keyword or page added here changes the
  // expected rows, the progress total of 8 and the 3 warnings.
  BookImportTest() {
    // The demo book: no base, so its links are relative to the book file's folder.
    WriteText(Src("demo.devhelp2"),
              Book("title=\"Demo reference\" name=\"demo\" link=\"html/index.html\"",
                   "<sub name=\"Guide\" link=\"html/guide.html#intro\">"
                   "  <sub name=\"Missing\" link=\"html/missing.html\"/>"
                   "  <sub name=\"Binary\" link=\"html/binary.html\"/>"
                   "</sub>"
                   "<sub name=\"Home again\" link=\"html/index.html\"/>",
                   "<keyword type=\"function\" name=\"step\" link=\"html/guide/step.html\"/>"
                   "<keyword type=\"function\" name=\"lonely\" link=\"html/lonely/x.html\"/>"
                   "<keyword type=\"function\" name=\"step\" link=\"html/guide/step.html#again\"/>"));
    // The link inside nav lies outside main and must not reach the topic, while the guide link
    // with its fragment must still find the guide's topic. The page's own title, "Demo home", is
    // not used, since the book's title names the top topic.
    WriteText(Src("html/index.html"),
              Page("Demo home", "<nav><a href=\"guide.html\">nav</a></nav><main><h1>Welcome</h1>"
                                "<p>Read the <a href=\"guide.html#intro\">guide</a> or "
                                "<a href=\"https://example.org/doc\">the web</a> or "
                                "<a href=\"unknown.html\">a page not in the book</a>.</p>"
                                "<table><tr><th>Name</th><th>Use</th></tr><tr><td>push</td><td>adds</td></tr></table>"
                                "<pre>int main() { return 0; }</pre></main>"));
    WriteText(Src("html/guide.html"),
              Page("Guide page", "<main><p>Back <a href=\"index.html\">home</a>, on to "
                                 "<a href=\"guide/step.html\">the step</a>.</p>"
                                 "<p><img src=\"img/dot.png\" alt=\"a dot\"> <img src=\"img/shape.svg\" alt=\"a shape\"> "
                                 "<img src=\"img/broken.png\" alt=\"broken picture\"></p></main>"));
    // The keywords name this page, not the chapters. It lies in html/guide/, beside the chapter
    // page html/guide.html, and becomes a child of that chapter.
    WriteText(Src("html/guide/step.html"), Page("Step one", "<main><p>Back to <a href=\"../guide.html\">guide</a>.</p></main>"));
    // With an empty title the topic falls back on the file name and is called "x". No chapter has
    // a page near html/lonely/, so the topic ends up under "More pages".
    WriteText(Src("html/lonely/x.html"), Page("", "<main><p>alone</p></main>"));
    // The length is given because the zero bytes would otherwise end the string after "ELF". The
    // literal is split after \x7f because E is a hex digit and would be read as part of the
    // escape.
    WriteText(Src("html/binary.html"), std::string("\x7f" "ELF\0\0\0\x01\x02", 9));
    WriteText(Src("html/img/dot.png"), PngBytes(3, 2));
    WriteText(Src("html/img/shape.svg"), kSvg);
    // The first bytes are a true PNG signature and the rest is text, so the picture fails on its
    // contents and not on its name or first bytes.
    WriteText(Src("html/img/broken.png"), "\x89PNG\r\n\x1a\nthis is no picture");
    // This has to follow the writing of the page, since a write sets the file's time anew. The
    // first test expects this day as the topic's modified date.
    fs::last_write_time(Src("html/guide.html"), LocalNoon(2021, 3, 14));
  }

  fs::path Src(const std::string& name) const { return fs::path(dir_.path()) / "src" / name; }
  // The fixture does not create this folder. Tests of refused and cancelled imports rely on that
  // to show that the import did not create it either.
  fs::path Out() const { return fs::path(dir_.path()) / "out"; }

  // Replace, Progress and Warning keep their defaults, and a test that needs one of them sets it
  // on the returned request.
  TImportRequest Request(TImportSource source, const fs::path& path) {
    TImportRequest request;
    request.Source = source;
    request.Path = path;
    request.OutputFolder = Out();
    request.LoadPicture = LoadPictureFile;
    return request;
  }
  // Runs the import without catching anything, so a test can expect the exception from this call.
  // Unless replace is true, a table already in Out() makes it throw EImportError.
  TImportResult ImportDemo(bool replace = false) {
    TImportRequest request = Request(TImportSource::DevhelpBook, Src("demo.devhelp2"));
    request.Replace = replace;
    return RunImport(request);
  }

  // Reads the finished table back from disk, so the tests check what was stored and not what the
  // import reported. The rows follow the order of ReadTopicIDs, and Rows().at(4) is topic 5 of the
  // demo book.
  std::vector<TTopicRow> Rows() const {
    std::vector<TTopicRow> rows;
    for (int id : testing::ReadTopicIDs(Out().string() + "/")) {
      auto topic = testing::ReadTopic(Out().string() + "/", id);
      rows.push_back({topic->id, topic->parent, topic->sequence, topic->topic});
    }
    return rows;
  }

  // The tutorial of topic `id` as the tutorial view reads it.
  rt::RichTextDocument Tutorial(int id) const {
    auto topic = testing::ReadTopic(Out().string() + "/", id);
    // This copy has to stay alive while the text is unpacked, because the span below points into
    // it and owns nothing.
    std::string stored = topic->content.value_or("");
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
    TUnpackResult text = UnpackContent(bytes);
    return rt::ReadRtf(std::string(text.text.begin(), text.text.end()));
  }

  // Lists link targets in reading order. A link may be split over several runs, so a target equal
  // to the last one listed is skipped: runs linking to A, A, B, A give A, B, A. Two separate links
  // to one target with no other link between them also count once, even across paragraphs.
  static std::vector<std::string> Links(const rt::RichTextDocument& document) {
    std::vector<std::string> links;
    for (const rt::Paragraph& paragraph : document.paragraphs) {
      for (const rt::Run& run : paragraph.runs) {
        if (!run.format.link.empty() && (links.empty() || links.back() != run.format.link)) links.push_back(run.format.link);
      }
    }
    return links;
  }

  // Lets the tarn program check the table from outside this process. Its output is shown when the
  // exit code is not 0, and the test goes on after a failure.
  static void ExpectVerified(const std::string& dataFile) {
    tarntest::RunResult verify = tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), {"verify", dataFile});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  }

  // Members are built before the constructor's body runs, so this exists when PngBytes draws the
  // first picture. Being declared first, it is also destroyed after dir_.
  TPictureEnvironment pictures_;
  tarntest::TempDir dir_;
};

// The book's title and its four chapters give five topics. The keywords add two pages, not three,
// because both "step" entries lead to step.html and differ only in the fragment. The group "More
// pages", made for the page without a near chapter, is the eighth.
TEST_F(BookImportTest, TheTreeHasTheChaptersInOrderThenThePagesByNearestParentThenMorePages) {
  TImportResult result = ImportDemo();
  EXPECT_EQ(result.Topics, 8u);
  EXPECT_EQ(result.DataFile, (Out() / "Teknar-E.DAT").string());
  EXPECT_THAT(Rows(), ElementsAre(TTopicRow{1, 0, 1, "Demo reference"}, TTopicRow{2, 1, 1, "Guide"},
                                  TTopicRow{3, 2, 1, "Missing"}, TTopicRow{4, 2, 2, "Binary"},
                                  TTopicRow{5, 2, 3, "Step one"}, TTopicRow{6, 1, 2, "Home again"},
                                  TTopicRow{7, 1, 3, "More pages"}, TTopicRow{8, 7, 1, "x"}));
  EXPECT_EQ(Snapshot(Out()).size(), 3u) << "only the table's three files";
  ExpectVerified(result.DataFile);
  // The day the page was changed (2021-03-14 is day 44269 of the date type).
  EXPECT_EQ(testing::ReadTopic(Out().string() + "/", 2)->modified, 44269.0);
}

TEST_F(BookImportTest, LinksToPagesOfTheBookBecomeTopicLinksAndWebLinksStay) {
  ImportDemo();
  // The top page: the guide (by its fragment-less page), the web; the unknown page is text.
  rt::RichTextDocument home = Tutorial(1);
  // The nav link is gone, guide.html#intro has become topic 2 without its fragment, and the web
  // address is unchanged. The link to unknown.html has lost its target but kept its words, as the
  // next check shows.
  EXPECT_THAT(Links(home), ElementsAre("www.tarvalo/2", "https://example.org/doc"));
  EXPECT_THAT(rt::PlainText(home), HasSubstr("a page not in the book"));
  EXPECT_THAT(rt::PlainText(home), ::testing::Not(HasSubstr("nav"))) << "only the main text";
  EXPECT_THAT(Links(Tutorial(2)), ElementsAre("www.tarvalo/1", "www.tarvalo/5"));
  // The link ../guide.html is resolved from the page's own folder, html/guide/, which leads to
  // html/guide.html and so to topic 2.
  EXPECT_THAT(Links(Tutorial(5)), ElementsAre("www.tarvalo/2"));
  // A chapter whose page the top topic shows points there.
  EXPECT_THAT(Links(Tutorial(6)), ElementsAre("www.tarvalo/1"));
}

TEST_F(BookImportTest, TablesCodeAndPicturesAreKept) {
  ImportDemo();
  rt::RichTextDocument home = Tutorial(1);
  bool table = false;
  bool code = false;
  for (const rt::Paragraph& paragraph : home.paragraphs) {
    // Paragraph::Text() parts the cells of a row with tabs, so finding "push\tadds" in a table row
    // shows that the two cells are still separate and side by side.
    if (paragraph.format.tableRow && paragraph.Text().find("push\tadds") != std::string::npos) table = true;
    for (const rt::Run& run : paragraph.runs) {
      if (run.text.find("int main()") == std::string::npos) continue;
      // A run holds an index into the document's font table. at() throws on an index outside the
      // table, which fails the test instead of reading beyond the end.
      const rt::Font& font = home.fonts.at(static_cast<size_t>(run.format.font));
      // Either sign of a fixed-width font is enough: the modern family, or the pitch value 1,
      // which means fixed pitch in RTF.
      code = font.family == rt::FontFamily::Modern || font.pitch == 1;
    }
  }
  EXPECT_TRUE(table) << rt::PlainText(home);
  EXPECT_TRUE(code) << "the code is in a fixed-width font";

  rt::RichTextDocument guide = Tutorial(2);
  // The page names three pictures, but broken.png leaves just its alt text, so two remain. The
  // check must stop the test when it fails, because the lines below index both pictures.
  ASSERT_EQ(guide.pictures.size(), 2u);
  EXPECT_EQ(guide.pictures[0].kind, rt::PictureKind::Png);
  EXPECT_EQ(guide.pictures[0].data, PngBytes(3, 2)) << "a PNG is kept as it is";
  EXPECT_EQ(guide.pictures[1].kind, rt::PictureKind::Png) << "the SVG drawing is rendered to PNG";
  QImage rendered = QImage::fromData(QByteArray::fromStdString(guide.pictures[1].data), "PNG");
  EXPECT_EQ(rendered.size(), QSize(40, 30));
  EXPECT_THAT(rt::PlainText(guide), HasSubstr("broken picture"));
}

// The demo book has three faults, and each gives one warning while the rest is imported. The
// callback has to hear the same warnings, in the same order, as the result lists.
TEST_F(BookImportTest, BadPagesAndPicturesAreWarningsNamingTheFileAndTheImportGoesOn) {
  std::vector<std::string> told;
  TImportRequest request = Request(TImportSource::DevhelpBook, Src("demo.devhelp2"));
  request.Warning = [&told](const std::string& warning) { told.push_back(warning); };
  TImportResult result = RunImport(request);
  EXPECT_EQ(told, result.Warnings);
  EXPECT_THAT(result.Warnings, Contains(HasSubstr(Src("html/missing.html").string() + ": the page is missing")));
  EXPECT_THAT(result.Warnings, Contains(HasSubstr(Src("html/binary.html").string() + ": is not HTML")));
  // A bad picture is reported with the page that shows it and the address written there, so both
  // parts are looked for in one warning.
  EXPECT_THAT(result.Warnings, Contains(AllOf(HasSubstr(Src("html/guide.html").string()), HasSubstr("img/broken.png"))));
  // The exact count shows that nothing else is warned about, in particular not the link to
  // unknown.html.
  EXPECT_EQ(result.Warnings.size(), 3u);
  // A page that could not be read still has its topic, and the topic's text says what was wrong.
  // The tree and the IDs after it therefore do not shift.
  EXPECT_THAT(rt::PlainText(Tutorial(3)), HasSubstr("is missing"));
  EXPECT_THAT(rt::PlainText(Tutorial(4)), HasSubstr("not HTML"));
  ExpectVerified(result.DataFile);
}

TEST_F(BookImportTest, ABookFileThatIsNoBookStopsWithNothingWritten) {
  WriteText(Src("bad.devhelp2"), "<book><chapters>");
  WriteText(Src("page.devhelp2"), Page("x", "y"));
  // Three ways to be no book: XML that breaks off, an HTML page under a book's name, and a file
  // that does not exist.
  for (const char* file : {"bad.devhelp2", "page.devhelp2", "absent.devhelp2"}) {
    // The exception is caught by hand because its message is checked too: it must name the file.
    // An exception of another type leaves the test and fails it.
    try {
      RunImport(Request(TImportSource::DevhelpBook, Src(file)));
      ADD_FAILURE() << file;
    } catch (const EImportError& e) {
      EXPECT_THAT(e.what(), HasSubstr(file));
    }
    // Not even an empty output folder may appear, so the book file has to be read before the
    // folder is made.
    EXPECT_FALSE(fs::exists(Out())) << file;
  }
}

TEST_F(BookImportTest, AnExistingTableIsRefusedUnlessReplacedAndThenReplacedWhole) {
  ImportDemo();
  WriteText(Out() / "notes.txt", "mine");
  auto before = Snapshot(Out());
  // Without Replace the import must stop before it touches anything, so the snapshot taken before
  // has to match byte for byte.
  EXPECT_THROW(ImportDemo(), EImportError);
  EXPECT_EQ(Snapshot(Out()), before);
  WriteText(Src("html/guide/step.html"), Page("Step two", "<p>new</p>"));
  ImportDemo(true);
  // Index 4 is topic 5, the changed page. Its new title shows that the table was built again from
  // the sources.
  EXPECT_EQ(Rows().at(4).title, "Step two");
  // The three table files and notes.txt: replacing the table leaves a foreign file in the folder
  // alone.
  EXPECT_EQ(Snapshot(Out()).size(), 4u);
  ExpectVerified((Out() / "Teknar-E.DAT").string());
}

TEST_F(BookImportTest, ACancelledImportLeavesTheOutputFolderAsItWas) {
  // The order matters. The first round needs an output folder that does not exist yet, and the
  // second creates it with a finished table and a foreign file.
  for (bool existing : {false, true}) {
    if (existing) {
      ImportDemo();
      WriteText(Out() / "notes.txt", "mine");
    }
    auto before = Snapshot(Out());
    // Cancels at the first call, in the middle, and after the last topic. With 8 the callback
    // first returns false when Done equals Total, so the import must still ask once everything is
    // counted and must still be able to undo its work then.
    for (size_t stopAt : {0u, 3u, 8u}) {
      TImportRequest request = Request(TImportSource::DevhelpBook, Src("demo.devhelp2"));
      request.Replace = existing;
      request.Progress = [stopAt](const TImportProgress& at) {
        EXPECT_EQ(at.Total, 8u);
        return at.Done < stopAt;
      };
      EXPECT_THROW(RunImport(request), EImportCancelled) << stopAt;
      EXPECT_EQ(Snapshot(Out()), before) << existing << " " << stopAt;
      // Snapshot gives the same empty map for a missing and an empty folder, so the folder itself
      // is checked here.
      EXPECT_EQ(fs::exists(Out()), existing);
    }
  }
}

TEST_F(BookImportTest, ATableOpenInAnotherProgramIsNotReplaced) {
  ImportDemo();
  auto before = Snapshot(Out());
  // Declared before the table, so the engine session outlasts it when the test ends.
  tarn::TEngineScope engine;
  tarn::TDataFile open;
  open.SetFileName((Out() / "Teknar-E.DAT").string());
  open.OpenTable();
  try {
    // Replacing is allowed here, so the refusal can come only from the table being open.
    ImportDemo(true);
    ADD_FAILURE() << "replaced";
  } catch (const EImportError& e) {
    EXPECT_THAT(e.what(), HasSubstr("is open in another program"));
  }
  // The table is closed before the folder is compared, so the snapshot is taken with nothing held
  // open.
  open.CloseTable();
  EXPECT_EQ(Snapshot(Out()), before);
}

TEST_F(BookImportTest, WhatAnImportThatDiedLeftIsRemovedByTheNextOne) {
  fs::create_directories(Out());
  // The import runs in a child process, because it has to die halfway without ending the test
  // program.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TImportRequest request = Request(TImportSource::DevhelpBook, Src("demo.devhelp2"));
    request.Progress = [](const TImportProgress& at) {
      // _exit ends the process without running destructors, so the import has no chance to clean
      // up. Half of the eight topics are done by then.
      if (at.Done == 4) _exit(0);
      return true;
    };
    RunImport(request);
    // Reached when the import ends without passing 4. The status 1 then fails the parent's check,
    // and the child does not run on into the rest of the test.
    _exit(1);
  }
  int status = 0;
  // The parent has to wait for the child's end before it looks at the folder, or it could see
  // files still being written.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(Snapshot(Out()).size(), 3u) << "the temporary table and the journal";
  // Replace is false here, so the import must not take the dead import's remains for an existing
  // table.
  ImportDemo();
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Snapshot(Out())) names.push_back(name);
  EXPECT_THAT(names, ElementsAre("Teknar-E.BLB", "Teknar-E.DAT", "Teknar-E.IDX"));
}

TEST_F(BookImportTest, AFolderOfHtmlPagesBecomesATreeWithLinksBetweenItsFiles) {
  fs::path site = Src("site");
  // The link "part/" names a folder and has to lead to that folder's index page, which is topic 3.
  WriteText(site / "index.html", Page("Site home", "<p>See <a href=\"part/\">the part</a> and <a href=\"b.html\">b</a>.</p>"));
  WriteText(site / "b.html", "<html><body><h1>Bee</h1><p><a href=\"index.html\">up</a></p></body></html>");
  WriteText(site / "part/index.html", Page("", "<p>part text</p>"));
  // page2 must come before page10, so numbers in file names count by value. Compared letter by
  // letter, page10 would be first.
  WriteText(site / "part/page2.html", Page("", "<p>2</p>"));
  WriteText(site / "part/page10.html", Page("Ten", "<p>10</p>"));
  TImportResult result = RunImport(Request(TImportSource::HtmlFolder, site));
  EXPECT_TRUE(result.Warnings.empty());
  // A folder and its index page make one topic named after the folder, even though the top page
  // has the title "Site home". Other pages take their title, then their first heading as in "Bee",
  // then their file name as in "page2".
  EXPECT_THAT(Rows(), ElementsAre(TTopicRow{1, 0, 1, "site"}, TTopicRow{2, 1, 1, "Bee"},
                                  TTopicRow{3, 1, 2, "part"}, TTopicRow{4, 3, 1, "page2"},
                                  TTopicRow{5, 3, 2, "Ten"}));
  EXPECT_THAT(Links(Tutorial(1)), ElementsAre("www.tarvalo/3", "www.tarvalo/2"));
  EXPECT_THAT(Links(Tutorial(2)), ElementsAre("www.tarvalo/1"));
  EXPECT_THAT(rt::PlainText(Tutorial(3)), HasSubstr("part text"));
  ExpectVerified(result.DataFile);
}

TEST_F(BookImportTest, TheSiteNameMostPagesOfABookEndTheirTitlesWithIsLeftOut) {
  WriteText(Src("site/book.devhelp2"),
            Book("title=\"Site book\" name=\"site\" link=\"index.html\"",
                 "<sub name=\"Guide - Site\" link=\"guide.html\"/>",
                 "<keyword type=\"function\" name=\"a\" link=\"guide/a.html\"/>"
                 "<keyword type=\"function\" name=\"b\" link=\"guide/b.html\"/>"
                 "<keyword type=\"function\" name=\"c\" link=\"guide/c.html\"/>"
                 "<keyword type=\"function\" name=\"d\" link=\"guide/d.html\"/>"));
  WriteText(Src("site/index.html"), Page("Home - Site", "<p>home</p>"));
  WriteText(Src("site/guide.html"), Page("The guide - Site", "<p>guide</p>"));
  WriteText(Src("site/guide/a.html"), Page("a() - Site", "<p>a</p>"));
  WriteText(Src("site/guide/b.html"), Page("b() - Site", "<p>b</p>"));
  // The one page with another ending. It must keep its title whole, while "a() - Site" becomes
  // "a()".
  WriteText(Src("site/guide/c.html"), Page("c() | Other", "<p>c</p>"));
  WriteText(Src("site/guide/d.html"), Page("d() - Site", "<p>d</p>"));
  TImportResult result = RunImport(Request(TImportSource::DevhelpBook, Src("site/book.devhelp2")));
  EXPECT_TRUE(result.Warnings.empty());
  // The chapter "Guide - Site" keeps its ending because its name comes from the book file. The
  // shortening applies to titles read from the pages.
  EXPECT_THAT(Rows(), ElementsAre(TTopicRow{1, 0, 1, "Site book"}, TTopicRow{2, 1, 1, "Guide - Site"},
                                  TTopicRow{3, 2, 1, "a()"}, TTopicRow{4, 2, 2, "b()"},
                                  TTopicRow{5, 2, 3, "c() | Other"}, TTopicRow{6, 2, 4, "d()"}));
  ExpectVerified(result.DataFile);
}

// Only a page that says it comes from our export is read by its sections: elsewhere a
// "tutorial" class is just part of the page.
TEST_F(BookImportTest, OnlyAPageOfOurExportIsReadByItsSections) {
  fs::path site = Src("site");
  // Both pages below get this same body, so any difference between their topics comes from the
  // generator mark in the head.
  const std::string body =
      "<h1>Heading</h1><div class=\"tutorial\"><p>tutorial text</p></div><h2>Example</h2>"
      "<div class=\"example\"><p>example text</p></div><p>after</p>";
  WriteText(site / "index.html", Page("Site", "<p>home</p>"));
  WriteText(site / "ours.html",
            "<html><head><meta name=\"generator\" content=\"tarvalo-export\"><title>Tab title</title></head><body>" +
                body + "</body></html>");
  WriteText(site / "theirs.html", Page("Their title", body));
  TImportResult result = RunImport(Request(TImportSource::HtmlFolder, site));
  EXPECT_TRUE(result.Warnings.empty());
  EXPECT_THAT(Rows(), ElementsAre(TTopicRow{1, 0, 1, "site"}, TTopicRow{2, 1, 1, "Heading"},
                                  TTopicRow{3, 1, 2, "Their title"}));
  // The comparison is exact: the heading has become the title, and neither the example nor the
  // text after the sections has slipped into the tutorial.
  EXPECT_EQ(rt::PlainText(Tutorial(2)), "tutorial text\n");
  EXPECT_EQ(rt::PlainText(rt::ReadRtf(testing::ReadTopic(Out().string() + "/", 2)->example.value_or(""))),
            "example text\n");
  EXPECT_FALSE(testing::ReadTopic(Out().string() + "/", 2)->notes.has_value());
  // In the unmarked page the whole body stays in the tutorial, heading and example included.
  EXPECT_THAT(rt::PlainText(Tutorial(3)), AllOf(HasSubstr("Heading"), HasSubstr("tutorial text"),
                                                HasSubstr("example text"), HasSubstr("after")));
}

TEST_F(BookImportTest, AFolderOfMarkdownPagesBecomesATreeWithLinksBetweenItsFiles) {
  fs::path notes = Src("notes");
  WriteText(notes / "README.md", "# Notes\n\nSee [the guide](guide.md) and [the web](https://example.org/).\n");
  // The link back has a fragment, which is dropped when README.md is looked up among the files.
  WriteText(notes / "guide.md", "# Guide title\n\n```\nint x = 1;\n```\n\nBack [home](README.md#top).\n");
  WriteText(notes / "sub/plain.md", "no heading here\n");
  TImportResult result = RunImport(Request(TImportSource::MarkdownFolder, notes));
  EXPECT_TRUE(result.Warnings.empty());
  // README.md serves as the folder's own page, so its heading "Notes" does not name the topic. The
  // folder sub has no such page and still gets a topic to hold plain.md, which is named after its
  // file for want of a heading.
  EXPECT_THAT(Rows(), ElementsAre(TTopicRow{1, 0, 1, "notes"}, TTopicRow{2, 1, 1, "Guide title"},
                                  TTopicRow{3, 1, 2, "sub"}, TTopicRow{4, 3, 1, "plain"}));
  EXPECT_THAT(Links(Tutorial(1)), ElementsAre("www.tarvalo/2", "https://example.org/"));
  EXPECT_THAT(Links(Tutorial(2)), ElementsAre("www.tarvalo/1"));
  EXPECT_THAT(rt::PlainText(Tutorial(2)), HasSubstr("int x = 1;"));
  ExpectVerified(result.DataFile);
}

}  // namespace
}  // namespace tarvalo
