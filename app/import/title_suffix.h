// The name of a site that the pages of a book add to their titles ("std::vector::push_back -
// cppreference.com"): a " - NAME" or " | NAME" ending that most of the titles share.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvalo {

// Titles that must share an ending before it is taken for the site's name: this many at least,
// and this share of all of them.
inline constexpr size_t kMinSuffixTitles = 3;
inline constexpr double kMinSuffixShare = 0.8;

// The ending, separator included (" - cppreference.com"), that at least kMinSuffixShare of
// `titles` and kMinSuffixTitles of them end with after their last " - " or " | "; nothing when
// no ending is shared so widely.
std::optional<std::string> CommonTitleSuffix(const std::vector<std::string>& titles);

// `title` without `suffix` at its end; the title as it is when it does not end so or would be
// left without text.
std::string WithoutTitleSuffix(const std::string& title, const std::string& suffix);

}  // namespace tarvalo
