// The Markdown reader: CommonMark through libcmark into the document, raw HTML left out.
#include "platform/richtext/markdown_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

namespace platform::richtext {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> Texts(const RichTextDocument& document) {
  std::vector<std::string> texts;
  for (const Paragraph& paragraph : document.paragraphs) texts.push_back(paragraph.Text());
  return texts;
}

TEST(MarkdownReaderTest, HeadingsListsCodeAndLinks) {
  THtmlReadOptions options;
  // Stands in for a caller that maps known files to its own addresses and passes other targets
  // through unchanged.
  options.ResolveLink = [](std::string_view href) -> std::optional<std::string> {
    if (href == "other.md") return "www.tarvalo/7";
    return std::string(href);
  };
  const THtmlReadResult result = ReadMarkdown(
      "# Title\n\nSome *emphasis* and `code`.\n\n## Part\n\n"
      "- one\n- two\n  1. nested\n\n"
      "```cpp\nint  x;\n  y();\n```\n\n"
      "See [other](other.md) and <https://example.org/>.\n",
      options);
  EXPECT_EQ(result.Title, "Title");
  const RichTextDocument& document = result.Document;
  // The fenced block becomes one paragraph: its line end turns into \v, and the double spaces and
  // indentation survive.
  ASSERT_THAT(Texts(document), ElementsAre("Title", "Some emphasis and code.", "Part", "one", "two",
                                           "nested", "int  x;\v  y();",
                                           "See other and https://example.org/."));
  const auto& p = document.paragraphs;
  EXPECT_EQ(p[0].runs[0].format.sizeHalfPoints, kHeadingSizesHalfPoints[0]);
  EXPECT_EQ(p[2].runs[0].format.sizeHalfPoints, kHeadingSizesHalfPoints[1]);
  // The paragraph splits into "Some ", "emphasis", " and ", "code" and ".", so the formatted runs
  // are 1 and 3.
  EXPECT_TRUE(p[1].runs[1].format.italic);
  EXPECT_EQ(p[1].runs[3].text, "code");
  EXPECT_EQ(p[1].runs[3].format.font, 1);
  EXPECT_EQ(p[3].format.list, ListKind::Bullet);
  EXPECT_EQ(p[5].format.list, ListKind::Numbered);
  // List levels count from zero, so an item nested once is at level 1.
  EXPECT_EQ(p[5].format.listLevel, 1);
  EXPECT_EQ(p[6].runs[0].format.font, 1);
  EXPECT_EQ(document.fonts[1].name, "Courier New");
  EXPECT_EQ(p[7].runs[1].text, "other");
  EXPECT_EQ(p[7].runs[1].format.link, "www.tarvalo/7");
  EXPECT_EQ(p[7].runs[3].format.link, "https://example.org/");
  // Writing to RTF and reading back must give an equal document, so the Markdown reader may
  // produce only what the RTF pair can carry.
  EXPECT_EQ(ReadRtf(WriteRtf(document)), document);
}

TEST(MarkdownReaderTest, RawHtmlAndScriptLinksLeftOut) {
  std::vector<std::string> asked;
  THtmlReadOptions options;
  options.ResolveLink = [&asked](std::string_view href) -> std::optional<std::string> {
    asked.emplace_back(href);
    return std::string(href);
  };
  const THtmlReadResult result = ReadMarkdown(
      "<script>alert(1)</script>\n\nText <b>raw</b> <img src=x onerror=alert(1)>\n\n"
      "[click](javascript:alert(1)) [file](file:///etc/passwd)\n\n<div>block html</div>\n",
      options);
  // Links with the javascript: and file: schemes are refused before the callback is consulted, so
  // even a callback that accepts everything cannot let them in.
  EXPECT_TRUE(asked.empty());
  // HTML blocks vanish with their contents, while inline tags lose just the tag: "raw" stays but
  // is not bold, and a refused link keeps its text.
  EXPECT_THAT(Texts(result.Document), ElementsAre("Text raw", "click file"));
  for (const Paragraph& paragraph : result.Document.paragraphs) {
    for (const auto& run : paragraph.runs) {
      EXPECT_EQ(run.format.link, "");
      EXPECT_FALSE(run.format.bold);
    }
  }
}

TEST(MarkdownReaderTest, EmptyTextIsAnEmptyDocumentAndBinaryIsRefused) {
  EXPECT_TRUE(ReadMarkdown("", {}).Document.paragraphs.empty());
  EXPECT_TRUE(ReadMarkdown("\n\n  \n", {}).Document.paragraphs.empty());
  try {
    // The explicit length matters: built from the literal alone, the string would end at the NUL
    // and hold just "a".
    ReadMarkdown(std::string("a\0b", 3), {});
    // Reached when nothing was thrown; without it the test would pass on a reader that accepts the
    // text.
    ADD_FAILURE() << "binary text read";
  } catch (const THtmlReadError& error) {
    EXPECT_THAT(error.what(), HasSubstr("NUL"));
  }
  // Malformed UTF-8 becomes the replacement character.
  EXPECT_THAT(Texts(ReadMarkdown("caf\xe9\n", {}).Document), ElementsAre("caf\uFFFD"));
}

}  // namespace
}  // namespace platform::richtext
