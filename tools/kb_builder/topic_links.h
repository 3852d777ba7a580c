// Topic links in tutorials: a link text (as the tutorial view's link detection finds it) whose
// first 11 characters are kTopicLinkPrefix; the view skips the 12th character ("/") and reads
// the rest as the target topic's ID.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/richtext/rich_text_document.h"

namespace tarvalo {

inline constexpr std::string_view kTopicLinkPrefix = "www.tarvalo";

// The topic links of `document`, in text order. The prefix is compared case-sensitively: a
// link that differs in letter case is an ordinary web link.
std::vector<std::string> FindTopicLinks(const platform::richtext::RichTextDocument& document);

// The ID that `link` names; nothing when its part from the 13th character on is no decimal
// integer, which the application could not follow.
std::optional<int32_t> LinkedTopicID(std::string_view link);

}  // namespace tarvalo
