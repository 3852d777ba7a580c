#include "app/shell_link.h"

#include <gtest/gtest.h>

namespace tarvalo {
namespace {

TEST(ShellLinkTest, OnlyALinkWithoutSchemeGetsHttp) {
  struct TCase {
    const char* link;
    const char* opened;
  };
  for (const TCase& c : {TCase{"www.example.org", "http://www.example.org"},
                         TCase{"www.example.org:8080/a", "http://www.example.org:8080/a"},
                         TCase{"http://x.org", "http://x.org"},
                         TCase{"HTTPS://x.org", "HTTPS://x.org"},
                         TCase{"mailto:me@x.org", "mailto:me@x.org"},
                         TCase{"file:/tmp/a", "file:/tmp/a"},
                         TCase{"news:comp.lang", "news:comp.lang"}}) {
    EXPECT_EQ(LinkWithScheme(c.link), c.opened) << c.link;
  }
}

}  // namespace
}  // namespace tarvalo
