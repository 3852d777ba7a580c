// The HTML reader: block structure, lists, tables, code, links, pictures, main text, titles,
// bad input, and documents that the RTF and HTML writers write and read back.
#include "platform/richtext/html_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/richtext/document_json.h"
#include "platform/richtext/html_writer.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

namespace platform::richtext {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using TextRun = platform::richtext::Run;

THtmlReadResult Read(const std::string& html, THtmlReadOptions options = {}) {
  return ReadHtml(html, options);
}

std::vector<std::string> Texts(const RichTextDocument& document) {
  std::vector<std::string> texts;
  for (const Paragraph& paragraph : document.paragraphs) texts.push_back(paragraph.Text());
  return texts;
}

// The label each paragraph shows: its own, else the one the list labels give.
std::vector<std::string> ShownLabels(const RichTextDocument& document) {
  std::vector<std::string> labels = ListLabels(document);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!document.paragraphs[i].format.listLabel.empty())
      labels[i] = document.paragraphs[i].format.listLabel;
  }
  return labels;
}

// The run that holds exactly `text`; a failure and a run of the default format when none does.
const TextRun* RunWithText(const RichTextDocument& document, std::string_view text) {
  for (const Paragraph& paragraph : document.paragraphs) {
    for (const TextRun& run : paragraph.runs) {
      if (run.text == text) return &run;
    }
  }
  ADD_FAILURE() << "no run holds \"" << text << '"';
  static const TextRun kNone{};
  return &kNone;
}

TEST(HtmlReaderTest, HeadingsAreBoldParagraphsOfDecreasingSize) {
  const RichTextDocument document =
      Read("<h1>One</h1><h2>Two</h2><h3>Three</h3><h4>Four</h4><h5>Five</h5><h6>Six</h6>"
           "<p>Body</p>")
          .Document;
  ASSERT_THAT(Texts(document), ElementsAre("One", "Two", "Three", "Four", "Five", "Six", "Body"));
  int previousSize = 1000;
  for (int level = 0; level < 6; ++level) {
    const Paragraph& heading = document.paragraphs[static_cast<std::size_t>(level)];
    ASSERT_EQ(heading.runs.size(), 1u);
    EXPECT_TRUE(heading.runs[0].format.bold) << level;
    EXPECT_EQ(heading.runs[0].format.sizeHalfPoints, kHeadingSizesHalfPoints[level]);
    EXPECT_LT(heading.runs[0].format.sizeHalfPoints, previousSize);
    EXPECT_GT(heading.format.spaceBefore, 0);
    previousSize = heading.runs[0].format.sizeHalfPoints;
  }
  EXPECT_FALSE(document.paragraphs[6].runs[0].format.bold);
  EXPECT_EQ(document.paragraphs[6].runs[0].format.sizeHalfPoints, kHtmlTextSizeHalfPoints);
}

struct TextCase {
  const char* name;
  std::string html;
  std::vector<std::string> texts;
};

void PrintTo(const TextCase& textCase, std::ostream* out) { *out << textCase.name; }

class HtmlTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(HtmlTextTest, ReadsTextAsBrowsersShowIt) {
  EXPECT_EQ(Texts(Read(GetParam().html).Document), GetParam().texts);
}

const TextCase kTextCases[] = {
    {"SpacesCollapse", "<p>  a \n\t b  </p>", {"a b"}},
    {"SpaceBetweenInlineElements", "<p>a<b> b</b> <i>c</i>d</p>", {"a b cd"}},
    {"LineBreakDropsSpaces", "<p>a <br>  b<br></p>", {"a\vb"}},
    {"TwoLineBreaksLeaveAnEmptyLine", "<p>a<br><br>b</p>", {"a\v\vb"}},
    {"BlocksAreParagraphs", "text<div>in div</div>tail<p>p</p>", {"text", "in div", "tail", "p"}},
    {"EmptyBlocksLeaveNothing", "<p> </p><div><p></p></div><p>x</p>", {"x"}},
    {"Entities", "<p>a&amp;b &lt;c&gt; &eacute;&#x263A;&nbsp;</p>", {"a&b <c> \u00e9\u263a\u00a0"}},
    {"ControlCharactersDropped", "<p>a\x07\x0b" "b</p>", {"ab"}},
    {"ObjectCharacterInTextDropped", "<p>a\xEF\xBF\xBC" "b</p>", {"ab"}},
    {"Blockquote", "<p>x</p><blockquote>quoted</blockquote>", {"x", "quoted"}},
    {"ScriptsStylesAndFormsDropped",
     "<p>a<script>var x;</script><style>p{}</style><noscript>n</noscript></p>"
     "<form><input value=v><button>b</button>f</form><p>z</p>",
     {"a", "z"}},
    {"HiddenDropped", "<p>a<span hidden>h</span><span style='display: none'>n</span>b</p>", {"ab"}},
    {"PlainText", "just text", {"just text"}},
    {"StyleSheetKeepsSpaces",
     "<style>/* c */ td, P { white-space: pre-wrap } div.x { white-space: pre }</style>"
     "<p>a  b</p><div class=x>c  d</div><table><tr><td> e  f</td></tr></table>",
     {"a  b", "c d", " e  f"}},
    {"InlineStyleKeepsSpaces", "<p style='white-space:pre'>a  b\nc</p>", {"a  b\vc"}},
    {"UnclosedTags", "<p>one<p>two<li>three", {"one", "two", "three"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, HtmlTextTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HtmlReaderTest, BlockquoteIsIndented) {
  const RichTextDocument document = Read("<p>x</p><blockquote><p>q</p></blockquote>").Document;
  ASSERT_EQ(document.paragraphs.size(), 2u);
  EXPECT_EQ(document.paragraphs[0].format.leftIndent, 0);
  EXPECT_GT(document.paragraphs[1].format.leftIndent, 0);
}

TEST(HtmlReaderTest, NestedListsAreLevelsWithIndents) {
  const RichTextDocument document =
      Read("<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d<p>more of d</p></li></ul>"
           "<p>after</p>")
          .Document;
  ASSERT_THAT(Texts(document), ElementsAre("a", "b", "c", "d", "more of d", "after"));
  const auto& p = document.paragraphs;
  for (int i : {0, 1, 2, 3}) EXPECT_EQ(p[static_cast<std::size_t>(i)].format.list, ListKind::Bullet);
  EXPECT_EQ(p[0].format.listLevel, 0);
  EXPECT_EQ(p[1].format.listLevel, 1);
  EXPECT_EQ(p[2].format.listLevel, 2);
  EXPECT_EQ(p[3].format.listLevel, 0);
  EXPECT_LT(p[0].format.leftIndent, p[1].format.leftIndent);
  EXPECT_LT(p[1].format.leftIndent, p[2].format.leftIndent);
  // The second paragraph of an item is indented text without a bullet.
  EXPECT_EQ(p[4].format.list, ListKind::None);
  EXPECT_EQ(p[4].format.leftIndent, p[3].format.leftIndent);
  EXPECT_EQ(p[5].format.list, ListKind::None);
  EXPECT_EQ(p[5].format.leftIndent, 0);
}

struct NumberingCase {
  const char* name;
  std::string html;
  std::vector<std::string> labels;
};

void PrintTo(const NumberingCase& numberingCase, std::ostream* out) { *out << numberingCase.name; }

class HtmlNumberingTest : public ::testing::TestWithParam<NumberingCase> {};

TEST_P(HtmlNumberingTest, NumbersItemsAsBrowsers) {
  const RichTextDocument document = Read(GetParam().html).Document;
  EXPECT_EQ(ShownLabels(document), GetParam().labels);
  // The labels survive RTF.
  EXPECT_EQ(ShownLabels(ReadRtf(WriteRtf(document))), GetParam().labels);
}

const NumberingCase kNumberingCases[] = {
    {"Decimal", "<ol><li>a<li>b<li>c</ol>", {"1.", "2.", "3."}},
    {"Start", "<ol start=4><li>a<li>b</ol>", {"4.", "5."}},
    {"Types", "<ol type=a><li>a<li>b</ol><ol type=I start=3><li>c</ol>", {"a.", "b.", "III."}},
    {"SecondListStartsAgain", "<ol><li>a<li>b</ol><ol><li>c</ol>", {"1.", "2.", "1."}},
    {"ValueAttribute", "<ol><li>a<li value=10>b<li>c</ol>", {"1.", "10.", "11."}},
    {"ContinuesAfterItemParagraph", "<ol><li>a<p>more</p><li>b</ol>", {"1.", "", "2."}},
    {"NestedCountsOwnLevel",
     "<ol><li>a<ol><li>a1<li>a2</ol><li>b<ol><li>b1</ol></ol>",
     {"1.", "1.", "2.", "2.", "1."}},
    {"BulletsInsideNumbers", "<ol><li>a<ul><li>x</ul><li>b</ol>", {"1.", "\u2022", "2."}},
    {"StyleType", "<ol style='list-style-type: lower-roman'><li>a<li>b</ol>", {"i.", "ii."}},
};
INSTANTIATE_TEST_SUITE_P(Cases, HtmlNumberingTest, ::testing::ValuesIn(kNumberingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HtmlReaderTest, TableRowsWithHeaderCells) {
  const RichTextDocument document =
      Read("<p>before</p><table><caption>Caption</caption>"
           "<thead><tr><th>Name</th><th>Value</th></tr></thead>"
           "<tbody><tr><td>a</td><td><p>one</p><p>two</p></td></tr>"
           "<tr><td colspan=2>wide <b>cell</b></td></tr><tr><td></td><td>x</td></tr></tbody>"
           "</table><p>after</p>")
          .Document;
  ASSERT_THAT(Texts(document), ElementsAre("before", "Caption", "Name\tValue", "a\tone\vtwo",
                                           "wide cell", "\tx", "after"));
  const auto& p = document.paragraphs;
  for (std::size_t i : {2u, 3u, 4u, 5u}) {
    ASSERT_TRUE(p[i].format.tableRow.has_value()) << i;
    EXPECT_EQ(p[i].format.tableRow->cellEdges.size(), CellCount(p[i])) << i;
    EXPECT_TRUE(p[i].format.tableRow->borders);
  }
  EXPECT_FALSE(p[1].format.tableRow.has_value());
  EXPECT_FALSE(p[6].format.tableRow.has_value());
  // A cell spanning two columns ends where the second column ends.
  EXPECT_EQ(p[4].format.tableRow->cellEdges[0], p[2].format.tableRow->cellEdges[1]);
  EXPECT_TRUE(RunWithText(document, "Name\aValue")->format.bold);
  EXPECT_FALSE(RunWithText(document, "wide ")->format.bold);
  EXPECT_TRUE(RunWithText(document, "cell")->format.bold);
}

TEST(HtmlReaderTest, TableInsideCellAndListInsideCellBecomeLines) {
  const RichTextDocument document =
      Read("<table><tr><td><table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table></td>"
           "<td><ul><li>x<li>y</ul></td></tr></table>")
          .Document;
  ASSERT_THAT(Texts(document), ElementsAre("a\tb\vc\t\u2022 x\v\u2022 y"));
  EXPECT_EQ(CellCount(document.paragraphs[0]), 2u);
}

TEST(HtmlReaderTest, PreKeepsSpacesAndLinesInFixedWidthFont) {
  const RichTextDocument document =
      Read("<pre>\nint  main() {\n\treturn 0;  \n}\n</pre><p>text <code>f()</code> <kbd>k</kbd></p>")
          .Document;
  ASSERT_THAT(Texts(document), ElementsAre("int  main() {\v\treturn 0;  \v}", "text f() k"));
  ASSERT_GE(document.fonts.size(), 2u);
  EXPECT_EQ(document.fonts[1], (Font{"Courier New", FontFamily::Modern, 0, 1}));
  EXPECT_EQ(document.paragraphs[0].runs.size(), 1u);
  EXPECT_EQ(document.paragraphs[0].runs[0].format.font, 1);
  EXPECT_EQ(RunWithText(document, "text ")->format.font, 0);
  EXPECT_EQ(RunWithText(document, "f()")->format.font, 1);
}

TEST(HtmlReaderTest, CharacterFormats) {
  const RichTextDocument document =
      Read("<p><b>b</b><strong>s</strong><i>i</i><em>e</em><u>u</u><s>x</s><sub>2</sub>"
           "<sup>3</sup><font color='#ff0000'>red</font><span style='color: rgb(0, 0, 255)'>"
           "blue</span><span style='font-weight:700'>heavy</span>"
           "<b><span style='font-weight: normal'>plain</span></b>"
           "<span style='font-style:italic; font-size: 18pt; background-color: #0f0'>big</span>"
           "</p>")
          .Document;
  EXPECT_TRUE(RunWithText(document, "bs")->format.bold);
  EXPECT_TRUE(RunWithText(document, "ie")->format.italic);
  EXPECT_TRUE(RunWithText(document, "u")->format.underline);
  EXPECT_TRUE(RunWithText(document, "x")->format.strikeOut);
  EXPECT_EQ(RunWithText(document, "2")->format.vertical, VerticalPosition::Subscript);
  EXPECT_EQ(RunWithText(document, "3")->format.vertical, VerticalPosition::Superscript);
  EXPECT_EQ(document.ColorAt(RunWithText(document, "red")->format.textColor), (Color{255, 0, 0}));
  EXPECT_EQ(document.ColorAt(RunWithText(document, "blue")->format.textColor), (Color{0, 0, 255}));
  EXPECT_TRUE(RunWithText(document, "heavy")->format.bold);
  EXPECT_FALSE(RunWithText(document, "plain")->format.bold);
  const TextRun* big = RunWithText(document, "big");
  EXPECT_TRUE(big->format.italic);
  EXPECT_EQ(big->format.sizeHalfPoints, 36);
  EXPECT_EQ(document.ColorAt(big->format.backColor), (Color{0, 255, 0}));
}

TEST(HtmlReaderTest, LinksAreResolvedDroppedOrKeptAsText) {
  std::vector<std::string> asked;
  THtmlReadOptions options;
  options.ResolveLink = [&asked](std::string_view href) -> std::optional<std::string> {
    asked.emplace_back(href);
    if (href == "page.html") return "www.tarvalo/12";
    if (href == "https://example.org/") return std::string(href);
    return std::nullopt;
  };
  const RichTextDocument document =
      Read("<p><a href='page.html'>page</a> <a href=' https://example.org/ '>web <b>bold</b></a> "
           "<a href='missing.html'>missing</a> <a href='#top'>top</a> "
           "<a href='javascript:alert(1)'>script</a> <a name=anchor>anchor</a></p>",
           options)
          .Document;
  EXPECT_THAT(asked, ElementsAre("page.html", "https://example.org/", "missing.html"));
  ASSERT_THAT(Texts(document), ElementsAre("page web bold missing top script anchor"));
  EXPECT_EQ(RunWithText(document, "page")->format.link, "www.tarvalo/12");
  EXPECT_EQ(RunWithText(document, "web ")->format.link, "https://example.org/");
  EXPECT_EQ(RunWithText(document, "bold")->format.link, "https://example.org/");
  for (const TextRun& run : document.paragraphs[0].runs) {
    if (run.text.find("missing") != std::string::npos || run.text.find("top") != std::string::npos) {
      EXPECT_EQ(run.format.link, "") << run.text;
    }
  }
  // Without a resolver the address is kept as written.
  EXPECT_EQ(RunWithText(Read("<a href='b.html'>b</a>").Document, "b")->format.link, "b.html");
}

TEST(HtmlReaderTest, PicturesLoadedOrReplacedByTheirAltText) {
  THtmlReadOptions options;
  options.LoadPicture = [](std::string_view src) {
    THtmlPicture picture;
    if (src == "img/a.png") {
      picture.Kind = PictureKind::Png;
      picture.Bytes = {0x89, 'P', 'N', 'G'};
      picture.WidthPixels = 40;
      picture.HeightPixels = 20;
    } else if (src == "img/b.jpg") {
      picture.Kind = PictureKind::Jpeg;
      picture.Bytes = {0xFF, 0xD8};
      picture.WidthPixels = 100;
      picture.HeightPixels = 50;
    } else {
      picture.Error = "does not decode";
    }
    return picture;
  };
  const THtmlReadResult result =
      Read("<p>A <img src='img/a.png' alt='first'> B <img src='img/c.svg' alt='the diagram'> C "
           "<img src='img/b.jpg' width=50> <a href='x.html'><img src='img/a.png'></a></p>",
           options);
  const RichTextDocument& document = result.Document;
  EXPECT_THAT(result.Warnings, ElementsAre("picture img/c.svg: does not decode"));
  ASSERT_THAT(Texts(document), ElementsAre("A \uFFFC B the diagram C \uFFFC \uFFFC"));
  ASSERT_EQ(document.pictures.size(), 3u);
  const Picture& first = document.pictures[0];
  EXPECT_EQ(first.kind, PictureKind::Png);
  EXPECT_EQ(first.data, std::string("\x89PNG"));
  EXPECT_EQ(first.width, 40);
  EXPECT_EQ(first.height, 20);
  EXPECT_EQ(first.goalWidth, 40 * 15);
  EXPECT_EQ(first.goalHeight, 20 * 15);
  // A width attribute scales the picture, keeping its proportions.
  EXPECT_EQ(document.pictures[1].kind, PictureKind::Jpeg);
  EXPECT_EQ(document.pictures[1].goalWidth, 50 * 15);
  EXPECT_EQ(document.pictures[1].goalHeight, 25 * 15);
  int pictureRuns = 0;
  for (const TextRun& run : document.paragraphs[0].runs) {
    if (run.format.picture == 0) continue;
    ++pictureRuns;
    EXPECT_EQ(run.text, kObjectCharacterUtf8);
  }
  EXPECT_EQ(pictureRuns, 3);
  // A picture that starts a new line of a table cell.
  const RichTextDocument cell =
      Read("<table><tr><td><p>text</p><img src='img/a.png'></td></tr></table>", options).Document;
  ASSERT_THAT(Texts(cell), ElementsAre("text￼"));
  EXPECT_EQ(cell.paragraphs[0].runs.back().text, kObjectCharacterUtf8);
  EXPECT_EQ(ReadRtf(WriteRtf(cell)), cell);
  EXPECT_EQ(document.paragraphs[0].runs.back().format.link, "x.html");
  // Without a loader pictures are their alt text, without a warning.
  const THtmlReadResult plain = Read("<p><img src='a.png' alt='alt'></p>");
  EXPECT_THAT(Texts(plain.Document), ElementsAre("alt"));
  EXPECT_TRUE(plain.Warnings.empty());
}

TEST(HtmlReaderTest, PictureOfAnotherKindOrWithoutSizeIsAWarning) {
  THtmlReadOptions options;
  options.LoadPicture = [](std::string_view src) {
    THtmlPicture picture;
    picture.Bytes = {1, 2, 3};
    picture.Kind = src == "gif" ? PictureKind::Unknown : PictureKind::Png;
    picture.WidthPixels = src == "nosize" ? 0 : 1;
    picture.HeightPixels = 1;
    return picture;
  };
  const THtmlReadResult result = Read("<img src=gif alt=g><img src=nosize alt=n>", options);
  EXPECT_THAT(result.Warnings, ElementsAre("picture gif: not a PNG or JPEG picture",
                                           "picture nosize: no picture size"));
  EXPECT_THAT(Texts(result.Document), ElementsAre("gn"));
  EXPECT_TRUE(result.Document.pictures.empty());
}

constexpr const char* kPage =
    "<html><head><title> Page title - site.example </title></head><body>"
    "<header><h1>Site</h1></header><nav><a href='/'>Home</a></nav>"
    "<div class='t-navbar'>Navigation bar</div>"
    "<div id='content'><p>content</p>"
    "<div id='mw-content-text'><p>Main <span class='editsection'>[edit]</span>text</p>"
    "<div id='toc'>Contents</div><div class='noprint x'>not printed</div></div></div>"
    "<aside>aside</aside><footer>footer</footer></body></html>";

TEST(HtmlReaderTest, MainTextOnlyKeepsTheMainElement) {
  struct Case {
    std::string html;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {kPage, {"Main text"}},
      {"<body><p>outside</p><main><p>in main</p></main><article>article</article></body>",
       {"in main"}},
      {"<body><p>outside</p><div role='main'>role</div><div id='content'>content</div></body>",
       {"role"}},
      {"<body><p>outside</p><article>one</article><article>two</article></body>", {"one"}},
      {"<body><nav>menu</nav><p>body</p><footer>f</footer></body>", {"body"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Texts(Read(c.html).Document), c.texts) << c.html;
}

TEST(HtmlReaderTest, WholeBodyWithoutMainTextOnly) {
  THtmlReadOptions options;
  options.MainTextOnly = false;
  EXPECT_THAT(Texts(Read(kPage, options).Document),
              ElementsAre("Navigation bar", "content", "Main [edit]text", "Contents", "not printed"));
}

TEST(HtmlReaderTest, Titles) {
  struct Case {
    std::string html;
    std::string title;
  };
  const Case cases[] = {
      {kPage, "Page title - site.example"},
      {"<title>\n  Two\n  lines </title><h1>Heading</h1>", "Two lines"},
      {"<title> </title><p>x</p><h1> First <b>heading</b> </h1><h1>Second</h1>", "First heading"},
      {"<p>no title</p>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.html).Title, c.title) << c.html;
}

TEST(HtmlReaderTest, CharsetFromMetaElseUtf8) {
  EXPECT_THAT(Texts(Read("<meta charset='windows-1252'><p>caf\xe9 \x80</p>").Document),
              ElementsAre("caf\u00e9 \u20ac"));
  EXPECT_THAT(Texts(Read("<meta http-equiv='Content-Type' content='text/html; charset=koi8-r'>"
                         "<p>\xf0\xd2\xc9\xd7\xc5\xd4</p>")
                        .Document),
              ElementsAre("\u041f\u0440\u0438\u0432\u0435\u0442"));
  EXPECT_THAT(Texts(Read("<p>caf\xc3\xa9 \xe2\x82\xac</p>").Document), ElementsAre("caf\u00e9 \u20ac"));
}

TEST(HtmlReaderTest, BytesThatDoNotDecodeAreReadOnQuietly) {
  ::testing::internal::CaptureStderr();
  const RichTextDocument document =
      Read("<meta charset='windows-1252'><p>a \x90 b</p><p>c</p>").Document;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The rest of the page is read; the byte windows-1252 leaves undefined is U+0090, as in
  // browsers.
  EXPECT_EQ(PlainText(document), "a \u0090 b\nc\n");
}

TEST(HtmlReaderTest, BytesThatAreNotHtmlAreRefused) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"", "empty"},
      {" \r\n\t", "empty"},
      {std::string("<p>a\0b</p>", 9), "NUL"},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "NUL"},
      {"<!-- only a comment -->", "no HTML element"},
      {"<!DOCTYPE html>", "no HTML element"},
  };
  for (const Case& c : cases) {
    try {
      Read(c.bytes);
      ADD_FAILURE() << "read: " << c.bytes;
    } catch (const THtmlReadError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message));
    }
  }
}

TEST(HtmlReaderTest, DeepNestingDoesNotOverflow) {
  for (const std::string& open : {std::string("<div>"), std::string("<b><i>"),
                                  std::string("<ul><li>"), std::string("<table><tr><td>")}) {
    std::string html = "<p>start</p>";
    for (int i = 0; i < 20000; ++i) html += open;
    html += "deep";
    const RichTextDocument document = Read(html).Document;
    ASSERT_FALSE(document.paragraphs.empty()) << open;
    EXPECT_EQ(document.paragraphs[0].Text(), "start") << open;
    EXPECT_EQ(ReadRtf(WriteRtf(document)), document) << open;
  }
}

TEST(HtmlReaderTest, LargePage) {
  std::string html = "<html><body>";
  for (int i = 0; i < 20000; ++i) html += "<p>Paragraph <b>" + std::to_string(i) + "</b> of text.</p>\n";
  html += "</body></html>";
  const RichTextDocument document = Read(html).Document;
  ASSERT_EQ(document.paragraphs.size(), 20000u);
  EXPECT_EQ(document.paragraphs[19999].Text(), "Paragraph 19999 of text.");
}

// A page with everything the reader knows.
constexpr const char* kRichPage =
    "<html><head><title>Rich</title></head><body>"
    "<h1>Heading</h1><p>Text with <b>bold</b>, <i>italic</i> and <code>code()</code>.</p>"
    "<ul><li>one<ul><li>nested</li></ul></li><li>two</li></ul>"
    "<ol start=3><li>three</li><li>four</li></ol><p>between</p><ol><li>again one</li></ol>"
    "<table><tr><th>H1</th><th>H2</th></tr><tr><td>a</td><td>b<br>c</td></tr></table>"
    "<pre>line 1\n  line 2</pre>"
    "<p><a href='https://example.org/'>link</a> and <img src='a.png'> <font color=red>red</font>"
    " <span style='font-family: Georgia'>serif</span></p>"
    "<blockquote>quoted</blockquote></body></html>";

THtmlReadOptions RichOptions() {
  THtmlReadOptions options;
  options.LoadPicture = [](std::string_view) {
    THtmlPicture picture;
    picture.Kind = PictureKind::Png;
    picture.Bytes = {0x89, 'P', 'N', 'G', 0, 1, 2};
    picture.WidthPixels = 3;
    picture.HeightPixels = 2;
    return picture;
  };
  return options;
}

TEST(HtmlReaderTest, WrittenAsRtfAndReadBackUnchanged) {
  const RichTextDocument document = Read(kRichPage, RichOptions()).Document;
  const RichTextDocument again = ReadRtf(WriteRtf(document));
  EXPECT_EQ(DocumentToJson(again), DocumentToJson(document));
  EXPECT_EQ(again, document);
}

TEST(HtmlReaderTest, WrittenAsHtmlKeepsStructure) {
  const RichTextDocument document = Read(kRichPage, RichOptions()).Document;
  const std::string html = WriteHtml(document);
  EXPECT_THAT(html, HasSubstr("<ul>"));
  EXPECT_THAT(html, HasSubstr("<ol type=\"1\" start=\"3\">"));
  EXPECT_THAT(html, HasSubstr("<table"));
  EXPECT_THAT(html, HasSubstr("<a href=\"https://example.org/\">"));
  EXPECT_THAT(html, HasSubstr("<img src=\"data:image/png;base64,"));
  EXPECT_THAT(html, HasSubstr("font-family:'Courier New'"));
  EXPECT_THAT(html, Not(HasSubstr("<script")));
  // Read again: the same paragraphs, lists, rows, fonts, links and labels.
  THtmlReadOptions options = RichOptions();
  options.LoadPicture = nullptr;
  const RichTextDocument again = Read(html, options).Document;
  EXPECT_EQ(Texts(again).size(), Texts(document).size());
  std::vector<std::string> texts = Texts(document);
  for (std::string& text : texts) {
    // The writer's pictures are data addresses: without a loader they are read as nothing.
    const std::size_t object = text.find(kObjectCharacterUtf8);
    if (object != std::string::npos) text.erase(object, kObjectCharacterUtf8.size());
  }
  EXPECT_EQ(Texts(again), texts);
  EXPECT_EQ(ShownLabels(again), ShownLabels(document));
  for (std::size_t i = 0; i < again.paragraphs.size() && i < document.paragraphs.size(); ++i) {
    const ParagraphFormat& format = again.paragraphs[i].format;
    EXPECT_EQ(format.list, document.paragraphs[i].format.list) << i;
    EXPECT_EQ(format.tableRow.has_value(), document.paragraphs[i].format.tableRow.has_value()) << i;
  }
  EXPECT_EQ(RunWithText(again, "code()")->format.font, 1);
  EXPECT_EQ(RunWithText(again, "link")->format.link, "https://example.org/");
  EXPECT_TRUE(RunWithText(again, "bold")->format.bold);
  EXPECT_EQ(again.fonts[static_cast<std::size_t>(RunWithText(again, "serif")->format.font)].name,
            "Georgia");
}

}  // namespace
}  // namespace platform::richtext
