/*
 * Builds one small document holding two links and a picture and checks the HTML it turns into,
 * first with default options and then with callbacks. Both tests start from the same
 * LinksAndPicture value, so their differences come from the options and from WriteHtml against
 * WriteHtmlBody.
 */
#include "platform/richtext/html_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform::richtext {
namespace {

Run LinkRun(std::string text, std::string link) {
  Run run{std::move(text), {}};
  run.format.link = std::move(link);
  return run;
}

RichTextDocument LinksAndPicture() {
  RichTextDocument document;
  Paragraph paragraph;
  paragraph.runs.push_back(LinkRun("inside", "www.tarvalo/2"));
  paragraph.runs.push_back(Run{" and ", {}});
  paragraph.runs.push_back(LinkRun("outside", "www.tarvalo/9"));
  // The picture's place in the text is an object character. Its format.picture counts from one, so
  // 1 means pictures[0].
  Run picture{std::string(kObjectCharacterUtf8), {}};
  picture.format.picture = 1;
  paragraph.runs.push_back(picture);
  document.paragraphs.push_back(paragraph);
  document.pictures.push_back(Picture{.kind = PictureKind::Png, .data = "\x89PNG"});
  return document;
}

TEST(HtmlWriterTest, WithoutOptionsKeepsLinksAndDataUrls) {
  const std::string html = WriteHtml(LinksAndPicture());
  EXPECT_NE(html.find("<a href=\"www.tarvalo/2\">"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"www.tarvalo/9\">"), std::string::npos);
  EXPECT_NE(html.find("src=\"data:image/png;base64,"), std::string::npos);
}

TEST(HtmlWriterTest, LinkCallbackRewritesOrDropsLinksAndPicturesBecomeFiles) {
  HtmlWriteOptions options;
  options.linkTarget = [](std::string_view link) -> std::optional<std::string> {
    // The ampersand and quotes check that the callback's answer is escaped as an attribute value.
    if (link == "www.tarvalo/2") return "topic-2.html?a=1&b=\"2\"";
    return std::nullopt;
  };
  options.pictureSource = [](const Picture&, int index) {
    return "images/p" + std::to_string(index) + ".png";
  };
  const std::string body = WriteHtmlBody(LinksAndPicture(), options);
  // Refusing a link drops the anchor but keeps its text, here "outside".
  EXPECT_EQ(body,
            "<p><a href=\"topic-2.html?a=1&amp;b=&quot;2&quot;\"><span style=\"font-size:12pt;\">"
            "inside</span></a><span style=\"font-size:12pt;\"> and </span>"
            "<span style=\"font-size:12pt;\">outside</span><img src=\"images/p1.png\" alt=\"\">"
            "</p>\n");
}

}  // namespace
}  // namespace platform::richtext
