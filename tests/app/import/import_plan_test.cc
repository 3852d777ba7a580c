// The Devhelp reader, the topic tree an import plans for a book or a folder, and what the links
// and pictures of a page resolve to.
#include "app/import/import_plan.h"
#include "app/import/title_suffix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/import/devhelp_book.h"
#include "app/import/import_error.h"
#include "app/import/page_links.h"
#include "tests/app/import/import_fixture.h"
#include "tests/support/test_support.h"

namespace tarvalo {
namespace {

namespace fs = std::filesystem;
using importtest::Book;
using importtest::WriteText;
using testing::HasSubstr;

// "Title[page](children) ..." of the plan's tree, pages relative to the root.
std::string Shape(const TImportPlan& plan, int32_t parent = 0) {
  // Walks the plan one level at a time: it scans the whole vector for topics with the given parent
  // and calls itself for the children of each. Siblings come out in vector order and Sequence is
  // not read, so ExpectPlanInvariants has to check that the two agree.
  std::string shape;
  for (const TPlannedTopic& topic : plan.Topics) {
    if (topic.Parent != parent) continue;
    if (!shape.empty()) shape += " ";
    shape += topic.Title;
    if (!topic.Page.empty()) shape += "[" + topic.Page.lexically_relative(plan.Root).string() + "]";
    // "=N" marks a topic that shows the page of topic N and holds no page of its own, such as "A
    // again=1". Zero means no such topic, as IDs start at 1.
    if (topic.SamePageAs) shape += "=" + std::to_string(topic.SamePageAs);
    // A leaf gives an empty string and so gets no parentheses.
    std::string children = Shape(plan, topic.ID);
    if (!children.empty()) shape += "(" + children + ")";
  }
  return shape;
}

// Checks what must hold for a plan whatever its source, so each test that inspects a tree can call
// it before comparing shapes. The checks are EXPECTs, so one broken rule does not hide the others.
void ExpectPlanInvariants(const TImportPlan& plan) {
  std::map<int32_t, int32_t> lastSequence;
  std::set<std::string> pages;
  for (size_t i = 0; i < plan.Topics.size(); ++i) {
    const TPlannedTopic& topic = plan.Topics[i];
    EXPECT_EQ(topic.ID, static_cast<int32_t>(i + 1));
    // A parent comes before its children in the vector, which also rules out cycles.
    EXPECT_LT(topic.Parent, topic.ID);
    // Comparing the two conditions tests both directions: the first topic is at the top level, and
    // no later topic is.
    EXPECT_EQ(topic.Parent == 0, i == 0);
    // The map starts a new parent at 0, so its first child must have Sequence 1, the next 2,
    // without gaps and in vector order.
    EXPECT_EQ(topic.Sequence, ++lastSequence[topic.Parent]);
    // Labels and topics with SamePageAs have no page and are skipped. For the rest a page belongs
    // to one topic, otherwise TopicOf would have two answers for the same path.
    if (!topic.Page.empty()) {
      EXPECT_TRUE(pages.insert(topic.Page.string()).second) << topic.Page;
    }
  }
}

// Reads book text as if it came from a file in a temporary folder. The file really exists, because
// DevhelpBookTitle takes a path and no text.
class DevhelpBookTest : public testing::Test {
 protected:
  // The path goes to the reader along with the text: it is the base for links when the book names
  // none, and it opens the message of an EImportError.
  TDevhelpBook Read(const std::string& text) {
    WriteText(file_, text);
    return ReadDevhelpBook(text, file_);
  }
  // Must stay declared before file_, whose initializer calls dir_.path().
  tarntest::TempDir dir_;
  fs::path file_ = fs::path(dir_.path()) / "shelf" / "demo" / "demo.devhelp2";
};

// Covers the kinds of link a chapter can have: a page, a page reached through "..", none, a web
// address and one that leaves the base folder.
TEST_F(DevhelpBookTest, ReadsTitleChaptersAndKeywordsWithLinksBelowTheBase) {
  TDevhelpBook book = Read(Book(
      "title=\"Demo reference\" name=\"demo\" base=\"/srv/docs\" link=\"index.html#top\"",
      "<sub name=\"Intro\" link=\"intro.html\"><sub name=\"Deep\" link=\"a/b/../c.html#x\"/></sub>"
      "<sub name=\"Nowhere\"/><sub name=\"Web\" link=\"https://example.org/x.html\"/>"
      "<sub name=\"Escape\" link=\"../../etc/passwd\"/>",
      "<keyword type=\"function\" name=\"f\" link=\"f.html#f\"/><keyword type=\"macro\" name=\"m\" link=\"f.html\"/>"));
  EXPECT_EQ(book.Title, "Demo reference");
  EXPECT_EQ(book.Name, "demo");
  EXPECT_EQ(book.Base, fs::path("/srv/docs"));
  // The fragment "#top" is dropped, since Page names a file.
  EXPECT_EQ(book.Page, fs::path("/srv/docs/index.html"));
  ASSERT_EQ(book.Chapters.size(), 4u);
  EXPECT_EQ(book.Chapters[0].Page, fs::path("/srv/docs/intro.html"));
  ASSERT_EQ(book.Chapters[0].Children.size(), 1u);
  // The path is normalized as well: a/b/../c.html#x becomes a/c.html below the base.
  EXPECT_EQ(book.Chapters[0].Children[0].Page, fs::path("/srv/docs/a/c.html"));
  // Chapters without a usable page stay in the list with an empty Page, so their titles and
  // children are not lost.
  for (size_t i : {1u, 2u, 3u}) EXPECT_TRUE(book.Chapters[i].Page.empty()) << book.Chapters[i].Name;
  // Keywords of both types count, and repeats are kept here: f.html#f and f.html give the same
  // path twice. Dropping duplicates is left to PlanBookImport.
  EXPECT_EQ(book.KeywordPages, (std::vector<fs::path>{"/srv/docs/f.html", "/srv/docs/f.html"}));
  // ElementsAre asks for exactly one warning, so a missing link and a web address pass silently
  // while the link out of the folder is reported.
  EXPECT_THAT(book.Warnings, testing::ElementsAre(HasSubstr("the link ../../etc/passwd leads out of the book's folder")));
}

// With no base attribute the folder of the book file takes its place, here shelf/demo, giving
// shelf/demo/html/index.html.
TEST_F(DevhelpBookTest, LinksWithoutABaseAreRelativeToTheBookFile) {
  TDevhelpBook book = Read(Book("title=\"T\" name=\"n\" link=\"html/index.html\"", "", ""));
  EXPECT_EQ(book.Page, file_.parent_path() / "html/index.html");
  // Reads the title from the file that Read wrote to disk, not from the parsed book.
  EXPECT_EQ(DevhelpBookTitle(file_), "T");
}

TEST_F(DevhelpBookTest, RefusesWhatIsNoDevhelpBookNamingTheFile) {
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } kCases[] = {
      {"empty", "", "is not an XML file"},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "is not an XML file"},
      {"html", "<html><body><p>x</p></body></html>", "is not a Devhelp book"},
      {"other namespace", "<book xmlns=\"urn:x\" name=\"t\"/>", "is not a Devhelp book"},
      {"cut short", Book("title=\"t\"", "<sub name=\"a\" link=\"a.html\"/>", "").substr(0, 120), "is not an XML file"},
      {"bad nesting", "<book xmlns=\"http://www.devhelp.net/book\"><chapters></book>", "is not an XML file"},
  };
  for (const auto& c : kCases) {
    try {
      Read(c.text);
      // Reached when Read returns instead of throwing. The failure is recorded and the loop goes
      // on to the next case.
      ADD_FAILURE() << c.name << ": read";
    } catch (const EImportError& e) {
      EXPECT_THAT(e.what(), HasSubstr(file_.string() + ": " + c.message)) << c.name;
    }
    // The list of installed books reads only the <book> element.
    if (c.text.find("title") == std::string::npos) {
      // Unlike ReadDevhelpBook, the title lookup answers with an empty string instead of throwing.
      // The cut case is left out by the condition above, because its title stands in the part that
      // survived.
      EXPECT_EQ(DevhelpBookTitle(file_), "") << c.name;
    }
  }
}

TEST(ImportPlanTest, ABookGivesTheChaptersInOrderThenEveryOtherPageUnderItsNearestParent) {
  TDevhelpBook book;
  book.Title = "Ref";
  book.Base = "/b";
  book.Page = "/b/en/cpp.html";
  book.Chapters = {{"Containers", "/b/en/cpp/container.html", {{"vector", "/b/en/cpp/container/vector.html", {}}}},
                   {"Algorithms", "/b/en/cpp/algorithm.html", {}}};
  // The order here is deliberately unhelpful: details.html comes before emplace_back.html, its
  // later parent, and page10 before page9. Neither may affect the tree.
  book.KeywordPages = {"/b/en/cpp/container/vector/push_back.html",
                       "/b/en/cpp/container/vector/push_back.html",  // twice: once in the tree
                       "/b/en/cpp/container/vector/emplace_back/details.html",
                       "/b/en/cpp/container/list/sort.html",  // no list.html: under container.html
                       "/b/en/cpp/container/vector/emplace_back.html",
                       "/b/en/cpp/page10.html",
                       "/b/en/cpp/page9.html",
                       "/b/other/x.html",  // no parent at all
                       "/b/en/cpp.html"};  // the book's own page
  TImportPlan plan = PlanBookImport(book);
  ExpectPlanInvariants(plan);
  // Pages that came from keywords have no title in the plan, so they show as a bare path. Chapters
  // keep their order and come before the added pages, which are in natural order, and what has no
  // parent page is gathered under "More pages".
  EXPECT_EQ(Shape(plan),
            "Ref[en/cpp.html](Containers[en/cpp/container.html](vector[en/cpp/container/vector.html]("
            "[en/cpp/container/vector/emplace_back.html]([en/cpp/container/vector/emplace_back/details.html]) "
            "[en/cpp/container/vector/push_back.html]) "
            "[en/cpp/container/list/sort.html]) "
            "Algorithms[en/cpp/algorithm.html] [en/cpp/page9.html] [en/cpp/page10.html] "
            "More pages([other/x.html]))");
  // IDs run depth first through the chapters: Ref is 1, Containers 2, vector 3. A path that is not
  // in the plan gives 0, which is no topic's ID.
  EXPECT_EQ(plan.TopicOf("/b/en/cpp/container/vector.html"), 3);
  EXPECT_EQ(plan.TopicOf("/b/en/cpp/nothing.html"), 0);
}

TEST(ImportPlanTest, AChapterLinkingToAPageShownAlreadyGetsNoSecondCopyNorACycle) {
  TDevhelpBook book;
  book.Title = "Loop";
  book.Base = "/b";
  book.Page = "/b/a.html";
  // Each chapter links back to its parent's page; the keyword repeats the top page.
  book.Chapters = {{"A again", "/b/a.html", {{"B", "/b/a/b.html", {{"B again", "/b/a/b.html", {}}}}}}};
  book.KeywordPages = {"/b/a.html", "/b/a/b.html"};
  TImportPlan plan = PlanBookImport(book);
  ExpectPlanInvariants(plan);
  // The first topic to name a page owns it. "A again" is topic 2 and refers to topic 1, B is topic
  // 3, and "B again" refers to 3. The repeating chapters keep their title and children, while the
  // repeating keywords add nothing.
  EXPECT_EQ(Shape(plan), "Loop[a.html](A again=1(B[a/b.html](B again=3)))");
}

// The files that must leave no trace are notes.txt, the folder holding just a picture, and the
// hidden folder. The .htm ending counts as HTML.
TEST(ImportPlanTest, AFolderGivesFoldersAndFilesInNaturalOrderWithTheIndexAsTheFolderText) {
  tarntest::TempDir dir;
  fs::path root = fs::path(dir.path()) / "site";
  for (const char* file : {"index.html", "page10.html", "page9.htm", "B.html", "a.html", "notes.txt",
                           "guide/index.html", "guide/step2.html", "guide/step1.html", "empty/pic.png",
                           ".hidden/x.html", "plain/only.html"})
    WriteText(root / file, "<p>x</p>");
  fs::create_directory_symlink(root, root / "guide" / "loop");  // a link back up is not followed
  TImportPlan plan = PlanFolderImport(root, TPageFormat::Html);
  ExpectPlanInvariants(plan);
  // Files and folders are sorted together without regard to case, so B follows a and guide stands
  // before page9. The folder plain has no index, so its topic has children but no page.
  EXPECT_EQ(Shape(plan),
            "site[index.html]([a.html] [B.html] guide[guide/index.html]([guide/step1.html] [guide/step2.html]) "
            "[page9.htm] [page10.html] plain([plain/only.html]))");
  // A folder's path finds its topic with or without an index page. Counting depth first: site 1, a
  // 2, B 3, guide 4, its steps 5 and 6, page9 7, page10 8, plain 9.
  EXPECT_EQ(plan.TopicOf(root / "guide"), 4);
  EXPECT_EQ(plan.TopicOf(root / "plain"), 9);

  WriteText(root / "README.md", "# x");
  WriteText(root / "guide/README.md", "# y");
  WriteText(root / "guide/more.markdown", "z");
  // The same folder planned as Markdown ignores the HTML files. README.md takes the part of the
  // index, and plain disappears because it holds no Markdown page.
  EXPECT_EQ(Shape(PlanFolderImport(root, TPageFormat::Markdown)),
            "site[README.md](guide[guide/README.md]([guide/more.markdown]))");
  // The root has to be a folder; a path to a file is refused.
  EXPECT_THROW(PlanFolderImport(root / "a.html", TPageFormat::Html), EImportError);
}

// An index page that is a contents page gives the tree of its list; one that is not (a link
// out of the folder, an item of plain text, a missing page, a list without links) leaves the
// folder's own tree.
TEST(ImportPlanTest, AnIndexThatIsAContentsPageGivesTheTreeOfItsList) {
  struct TCase {
    const char* name;
    const char* index;
    const char* shape;
  };
  // In the first case c.html becomes the top topic and index.html appears nowhere; d.html and
  // sub/y.html, which the list omits, follow its items, and z.html is not repeated under sub. In
  // the second the list inside nav is passed over although its link leads out of the folder. The
  // second entry for d.html gives no topic, and its child c.html moves up into Part. Linked items
  // bring no title to the plan, but the label Part does.
  const TCase kCases[] = {
      {"one top item: it is the top topic, the other pages after its items",
       "<h1>Book</h1><ul><li><a href=\"c.html\">C</a><ul><li><a href=\"b.html\">B</a>"
       "<ul><li><a href=\"sub/z.html\">Z</a></li></ul></li><li><a href=\"a.html#part\">A</a></li></ul></li></ul>",
       "[c.html]([b.html]([sub/z.html]) [a.html] [d.html] sub([sub/y.html]))"},
      {"several top items and a label under the folder topic showing the index; a page listed twice "
       "once, its items in its place",
       "<nav><ul><li><a href=\"http://example.org/\">home</a></li></ul></nav><p>Intro</p><ol>"
       "<li><a href=\"d.html\">D</a></li><li><b>Part</b><ol><li><a href=\"b.html\">B</a></li>"
       "<li><a href=\"d.html\">D again</a><ol><li><a href=\"./c.html\">C</a></li></ol></li></ol></li></ol>",
       "site[index.html]([d.html] Part([b.html] [c.html]) [a.html] sub([sub/y.html] [sub/z.html]))"},
      {"a link out of the folder", "<ul><li><a href=\"a.html\">A</a></li><li><a href=\"https://x.org/\">X</a></li></ul>",
       nullptr},
      {"an item of plain text", "<ul><li><a href=\"a.html\">A</a></li><li>just words</li></ul>", nullptr},
      {"a missing page", "<ul><li><a href=\"gone.html\">A</a></li></ul>", nullptr},
      {"a link to the index itself", "<ul><li><a href=\"index.html\">Top</a></li></ul>", nullptr},
      {"a first list without links", "<ul><li>alpha</li></ul><ul><li><a href=\"a.html\">A</a></li></ul>", nullptr},
  };
  const std::string kFolderShape =
      "site[index.html]([a.html] [b.html] [c.html] [d.html] sub([sub/y.html] [sub/z.html]))";
  for (const TCase& test : kCases) {
    SCOPED_TRACE(test.name);
    // A new folder for each case keeps one index from affecting the next.
    tarntest::TempDir dir;
    fs::path root = fs::path(dir.path()) / "site";
    for (const char* file : {"a.html", "b.html", "c.html", "d.html", "sub/y.html", "sub/z.html"})
      WriteText(root / file, "<p>x</p>");
    WriteText(root / "index.html", std::string("<html><body>") + test.index + "</body></html>");
    TImportPlan plan = PlanFolderImport(root, TPageFormat::Html);
    ExpectPlanInvariants(plan);
    EXPECT_EQ(Shape(plan), test.shape ? test.shape : kFolderShape);
    // The folder itself stands for the top topic in each case, also when that topic shows c.html
    // instead of the index.
    EXPECT_EQ(plan.TopicOf(root), 1);
  }
}

TEST(PageLinksTest, LinksToPagesOfTheImportBecomeTopicLinksWebLinksStayOthersGo) {
  TDevhelpBook book;
  book.Title = "T";
  book.Base = "/b";
  book.Page = "/b/en/index.html";
  book.Chapters = {{"Vector", "/b/en/cpp/vector.html", {}}, {"My page", "/b/en/my page.html", {}}};
  TImportPlan plan = PlanBookImport(book);
  const fs::path page = "/b/en/cpp/vector.html";
  // Relative links start from the folder of the page, /b/en/cpp, and a leading slash starts from
  // the base, so /en/index.html means /b/en/index.html. Query and fragment are dropped, %20 is
  // decoded and outer blanks are trimmed. Web and mail addresses stay exactly as written,
  // including their case. Everything that gives nullopt loses its link, even a plain "#section"
  // within the page.
  const struct {
    const char* href;
    std::optional<std::string> stored;
  } kCases[] = {
      {"vector.html", "www.tarvalo/2"},
      {"../index.html#top", "www.tarvalo/1"},
      {"./../cpp/vector.html?x=1", "www.tarvalo/2"},
      {"../my%20page.html", "www.tarvalo/3"},
      {"/en/index.html", "www.tarvalo/1"},
      {"  vector.html  ", "www.tarvalo/2"},
      {"https://example.org/a?b#c", "https://example.org/a?b#c"},
      {"HTTP://Example.org/", "HTTP://Example.org/"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {"#section", std::nullopt},
      {"", std::nullopt},
      {"missing.html", std::nullopt},
      {"../../../etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"ftp://example.org/x", std::nullopt},
      {"vector%00.html", std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(ResolvePageLink(plan, page, c.href), c.stored) << c.href;
  // Pictures follow the same path rules: two levels up from /b/en/cpp is /b, "%20" becomes a blank
  // and "?v=2" goes. The test writes no files, so a path is returned whether or not the picture
  // exists.
  EXPECT_EQ(PictureFile(plan, page, "../../common/a%20b.png?v=2"), fs::path("/b/common/a b.png"));
  // Three levels up from /b/en/cpp is above the base, so the picture is refused.
  EXPECT_EQ(PictureFile(plan, page, "../../../elsewhere.png"), std::nullopt);
  EXPECT_EQ(PictureFile(plan, page, "data:image/png;base64,AAAA"), std::nullopt);
  EXPECT_EQ(PictureFile(plan, page, "http://example.org/a.png"), std::nullopt);
}

TEST(TitleSuffixTest, AnEndingMostTitlesShareIsTheSitesName) {
  struct TCase {
    std::vector<std::string> titles;
    std::optional<std::string> suffix;
  };
  // Four of five titles are enough and three of five are not; two titles are too few even when
  // they agree, and three suffice. For "x - y | Site" the split is at the last separator, giving "
  // | Site" and not " - y | Site".
  const TCase kCases[] = {
      {{"a - Site", "b - Site", "c - Site", "d - Site", "e"}, " - Site"},              // 80%
      {{"a - Site", "b - Site", "c - Site", "d", "e"}, std::nullopt},                 // 60%
      {{"a - Site", "b - Site"}, std::nullopt},                                       // too few
      {{"a | Site", "b | Site", "c | Site"}, " | Site"},
      {{"x - y | Site", "b - Site | Site", "c | Site"}, " | Site"},                    // the last separator
      {{"a - Site", "b - Site", "c | Site"}, std::nullopt},                           // not the same ending
      {{" - Site", " - Site", " - Site"}, std::nullopt},                              // nothing before it
      {{"a-Site", "b-Site", "c-Site"}, std::nullopt},                                 // no separator
  };
  for (const TCase& test : kCases) {
    EXPECT_EQ(CommonTitleSuffix(test.titles), test.suffix) << testing::PrintToString(test.titles);
  }
  EXPECT_EQ(WithoutTitleSuffix("std::vector - cppreference.com", " - cppreference.com"), "std::vector");
  // A title without the suffix comes back unchanged.
  EXPECT_EQ(WithoutTitleSuffix("Home", " - cppreference.com"), "Home");
}

TEST(NaturalCompareTest, OrdersDigitRunsByValueAndLettersWithoutCase) {
  // The list is in the expected order. page2 comes before page010 since 2 is less than 10, and
  // page010 before page10b since the numbers are equal and the first name ends there.
  const std::vector<std::string> sorted = {"a", "B", "page2", "page010", "page10b", "page11", "z"};
  for (size_t i = 0; i + 1 < sorted.size(); ++i) {
    EXPECT_TRUE(NaturalCompare(sorted[i], sorted[i + 1]) < 0) << sorted[i] << " " << sorted[i + 1];
    // The reverse comparison must have the opposite sign, as a sort needs a consistent order.
    EXPECT_TRUE(NaturalCompare(sorted[i + 1], sorted[i]) > 0) << sorted[i] << " " << sorted[i + 1];
  }
  EXPECT_TRUE(NaturalCompare("x", "x") == 0);
  EXPECT_TRUE(NaturalCompare("page10", "page010") != 0);  // distinct names never compare equal
}

}  // namespace
}  // namespace tarvalo
