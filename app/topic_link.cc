/*
 * Recognises topic links by their prefix and reads the text behind the separator as a 32-bit ID,
 * reporting malformed text as EConvertError.
 */
#include "app/topic_link.h"

#include <limits>

#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"

namespace tarvalo {

bool IsTopicLink(std::string_view link) { return link.starts_with(kTopicLinkPrefix); }

std::int32_t StrToInt(std::string_view text) {
  auto fail = [&]() -> std::int32_t {
    throw EConvertError(platform::FormatMessage(platform::SInvalidIntegerValue, {text}));
  };
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return fail();
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return fail();
    value = value * 10 + (text[at] - '0');
    // Lets 2147483648 through, one above the maximum, so that -2147483648 can be read; testing
    // after each digit also keeps the 64-bit value from overflowing.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return fail();
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return fail();
  return static_cast<std::int32_t>(value);
}

std::int32_t TopicLinkTarget(std::string_view link) {
  constexpr std::size_t kIdStart = kTopicLinkPrefix.size() + 1;  // the separator is skipped
  return StrToInt(link.size() > kIdStart ? link.substr(kIdStart) : std::string_view());
}

}  // namespace tarvalo
