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
                         TCase{"example.org/a?b=c", "http://example.org/a?b=c"},
                         TCase{"www.example.org:8080/a", "http://www.example.org:8080/a"},
                         TCase{"localhost:8080", "http://localhost:8080"},
                         TCase{"http://x.org", "http://x.org"},
                         TCase{"HTTPS://x.org", "HTTPS://x.org"},
                         TCase{"mailto:me@x.org", "mailto:me@x.org"},
                         TCase{"mailto:a@example.org?subject=TKB", "mailto:a@example.org?subject=TKB"},
                         TCase{"file:/tmp/a", "file:/tmp/a"},
                         TCase{"file:///tmp/x", "file:///tmp/x"},
                         TCase{"news:comp.lang", "news:comp.lang"},
                         TCase{"", ""}}) {
    EXPECT_EQ(LinkWithScheme(c.link), c.opened) << c.link;
  }
}

}  // namespace
}  // namespace tarvalo
