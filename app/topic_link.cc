/*
 * Recognises a topic link by its prefix and has StrToInt read the text after the separator.
 */
#include "app/topic_link.h"

namespace tarvalo {

bool IsTopicLink(std::string_view link) { return link.starts_with(kTopicLinkPrefix); }

std::int32_t TopicLinkTarget(std::string_view link) {
  constexpr std::size_t kIdStart = kTopicLinkPrefix.size() + 1;  // the separator is skipped
  // A link too short to hold an ID passes an empty text, for which StrToInt throws.
  return StrToInt(link.size() > kIdStart ? link.substr(kIdStart) : std::string_view());
}

}  // namespace tarvalo
