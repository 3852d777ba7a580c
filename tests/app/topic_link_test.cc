// Topic links: the prefix, compared with letter case significant, and the ID after it.
#include "app/topic_link.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvalo {
namespace {

// Checks which strings count as topic links and which ID is read from them. IsTopicLink looks at
// the start of the string and does not ask for an ID. TopicLinkTarget skips one separator
// character and converts the rest, throwing EConvertError when that is not an int.
TEST(TopicLinkTest, PrefixIsCaseSensitive) {
  EXPECT_TRUE(IsTopicLink("www.tarvalo/26"));
  EXPECT_TRUE(IsTopicLink("www.tarvalo"));
  EXPECT_FALSE(IsTopicLink("WWW.Tarvalo/26"));
  EXPECT_FALSE(IsTopicLink("www.tarval"));
  EXPECT_FALSE(IsTopicLink("http://www.tarvalo/26"));
}

struct TTargetCase {
  const char* link;
  int id;
};

class TopicLinkTargets : public ::testing::TestWithParam<TTargetCase> {};

TEST_P(TopicLinkTargets, ReadsTheIdAfterTheSeparator) {
  EXPECT_EQ(TopicLinkTarget(GetParam().link), GetParam().id);
}

const TTargetCase kTargets[] = {
    {"www.tarvalo/26", 26},           {"www.tarvalo-7", 7},
    {"www.tarvalo/70000", 70000},     {"www.tarvalo/-3", -3},
    {"www.tarvalo/+4", 4},            {"www.tarvalo/2147483647", 2147483647},
    {"www.tarvalo/-2147483648", -2147483647 - 1},
};
INSTANTIATE_TEST_SUITE_P(Links, TopicLinkTargets, ::testing::ValuesIn(kTargets));

class BadTopicLinks : public ::testing::TestWithParam<const char*> {};

TEST_P(BadTopicLinks, RaiseTheInvalidIntegerError) {
  const std::string link = GetParam();
  // The prefix has 11 characters and the separator one, so the number text starts at 12. The bare
  // prefix is shorter than that, and substr(12) on it would throw std::out_of_range.
  const std::string rest = link.size() > 12 ? link.substr(12) : "";
  try {
    TopicLinkTarget(link);
    FAIL() << "no error for " << link;
  } catch (const EConvertError& error) {
    EXPECT_EQ(std::string(error.what()), "'" + rest + "' is not a valid integer value");
  }
}

INSTANTIATE_TEST_SUITE_P(Links, BadTopicLinks,
                         ::testing::Values("www.tarvalo", "www.tarvalo/", "www.tarvalo/12a",
                                           "www.tarvalo/ 12", "www.tarvalo/-",
                                           "www.tarvalo/2147483648", "www.tarvalo/99999999999"));

}  // namespace
}  // namespace tarvalo
