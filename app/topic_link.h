// Topic links: texts in a tutorial that the tutorial view's link detection marks as links and
// that name another topic: the 11-character prefix kTopicLinkPrefix, one separator character
// ("/" in the stored tutorials) and the target topic's ID in decimal ("www.tarvalo/26").
// The prefix is compared with letter case significant: "WWW.Tarvalo/26" is an ordinary web
// link, which the shell opens.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/str_to_int.h"

namespace tarvalo {

inline constexpr std::string_view kTopicLinkPrefix = "www.tarvalo";
static_assert(kTopicLinkPrefix.size() == 11);

bool IsTopicLink(std::string_view link);

// The ID the link names: its text from the 13th character on, read as a decimal integer.
// REQUIRES: IsTopicLink(link). Raises EConvertError when that text is no 32-bit integer.
std::int32_t TopicLinkTarget(std::string_view link);

}  // namespace tarvalo
