/*
 * Finds the ending that enough page titles share, such as a site's name, and strips it from a
 * single title. CommonTitleSuffix counts endings that include their separator, so
 * WithoutTitleSuffix can cut its result off unchanged.
 */
#include "app/import/title_suffix.h"

#include <map>
#include <string_view>

namespace tarvalo {

namespace {

// The ending after the last " - " or " | " of `title`, separator included; empty for none.
std::string_view EndingOf(std::string_view title) {
  size_t dash = title.rfind(" - ");
  size_t bar = title.rfind(" | ");
  // The later separator wins: "A | B - C" ends in " - C".
  size_t at = dash == std::string_view::npos ? bar : bar == std::string_view::npos ? dash : std::max(dash, bar);
  if (at == std::string_view::npos || at == 0 || at + 3 >= title.size()) return {};
  return title.substr(at);
}

bool HasText(std::string_view text) { return text.find_first_not_of(" \t") != std::string_view::npos; }

}  // namespace

std::optional<std::string> CommonTitleSuffix(const std::vector<std::string>& titles) {
  // The keys are views into `titles`, which outlives the map.
  std::map<std::string_view, size_t> counts;
  for (const std::string& title : titles) {
    std::string_view ending = EndingOf(title);
    if (!ending.empty() && HasText(std::string_view(title).substr(0, title.size() - ending.size()))) ++counts[ending];
  }
  std::string_view best;
  size_t bestCount = 0;
  for (const auto& [ending, count] : counts) {
    // On a tie the ending that sorts first stays.
    if (count > bestCount) {
      best = ending;
      bestCount = count;
    }
  }
  if (bestCount < kMinSuffixTitles || static_cast<double>(bestCount) < kMinSuffixShare * titles.size())
    return std::nullopt;
  return std::string(best);
}

std::string WithoutTitleSuffix(const std::string& title, const std::string& suffix) {
  if (suffix.empty() || !title.ends_with(suffix)) return title;
  std::string rest = title.substr(0, title.size() - suffix.size());
  // A title that would be left blank is kept whole.
  return HasText(rest) ? rest : title;
}

}  // namespace tarvalo
