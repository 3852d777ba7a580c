// Topic links: texts in a tutorial that the tutorial view's link detection marks as links and
// that name another topic: the 11-character prefix kTopicLinkPrefix, one separator character
// ("/" in the stored tutorials) and the target topic's ID in decimal ("www.tarvalo/26").
// The prefix is compared with letter case significant: "WWW.Tarvalo/26" is an ordinary web
// link, which the shell opens.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvalo {

inline constexpr std::string_view kTopicLinkPrefix = "www.tarvalo";
static_assert(kTopicLinkPrefix.size() == 11);

// The runtime's conversion error ("'x' is not a valid integer value").
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

bool IsTopicLink(std::string_view link);

// The ID the link names: its text from the 13th character on, read as a decimal integer.
// REQUIRES: IsTopicLink(link). Raises EConvertError when that text is no 32-bit integer.
std::int32_t TopicLinkTarget(std::string_view link);

// A decimal integer with an optional sign, as the runtime's StrToInt reads it.
std::int32_t StrToInt(std::string_view text);

}  // namespace tarvalo
