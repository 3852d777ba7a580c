// Link detection as the rich edit control marks links.
#include "platform/richtext/link_detection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::richtext {
namespace {

// An expected LinkRange holds the byte offset, the byte length and the matched text. Ranges are
// listed in order of appearance, since the vectors are compared element by element.
struct LinkCase {
  const char* name;
  std::string text;
  std::vector<LinkRange> links;
};

void PrintTo(const LinkCase& linkCase, std::ostream* out) { *out << linkCase.name; }

class LinkDetectionTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkDetectionTest, FindsLinks) { EXPECT_EQ(DetectLinks(GetParam().text), GetParam().links); }

const LinkCase kLinkCases[] = {
    {"EveryPrefix",
     "http://a https://b ftp://c file:d mailto:e news:f www.g",
     {{0, 8, "http://a"},
      {9, 9, "https://b"},
      {19, 7, "ftp://c"},
      {27, 6, "file:d"},
      {34, 8, "mailto:e"},
      {43, 6, "news:f"},
      {50, 5, "www.g"}}},
    {"RunsToBlank", "see www.tarvalo.org/17, then\tmore", {{4, 19, "www.tarvalo.org/17,"}}},
    {"RunsToLineBreak", "http://x/y\vnext", {{0, 10, "http://x/y"}}},
    {"AnyLetterCase",
     "WWW.Tarvalo.org HTTP://X",
     {{0, 15, "WWW.Tarvalo.org"}, {16, 8, "HTTP://X"}}},
    {"AfterPunctuation", "(http://x)", {{1, 9, "http://x)"}}},
    {"NotInsideWord", "xwww.a mywww.b filemailto:c", {}},
    {"PrefixAlone", "www. http:// end", {}},
    {"ByteOffsetsAfterUnicode", "\u00e9 www.\u00e9", {{3, 6, "www.\u00e9"}}},
    {"NoLinks", "plain text", {}},
    {"Empty", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkDetectionTest, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::richtext
