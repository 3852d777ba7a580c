/*
 * Picks the topic links out of a document's detected links and reads the topic ID from such a
 * link.
 */
#include "tools/kb_builder/topic_links.h"

#include <charconv>

#include "platform/richtext/link_detection.h"

namespace tarvalo {

namespace {

constexpr size_t kTargetStart = kTopicLinkPrefix.size() + 1;

}  // namespace

std::vector<std::string> FindTopicLinks(const platform::richtext::RichTextDocument& document) {
  std::vector<std::string> links;
  for (const auto& paragraph : document.paragraphs) {
    for (auto& link : platform::richtext::DetectLinks(paragraph.Text())) {
      if (link.text.starts_with(kTopicLinkPrefix)) links.push_back(std::move(link.text));
    }
  }
  return links;
}

std::optional<int32_t> LinkedTopicID(std::string_view link) {
  // A link that ends at the separator has no target. The prefix itself is not checked here.
  if (link.size() <= kTargetStart) return std::nullopt;
  std::string_view target = link.substr(kTargetStart);
  int32_t id = 0;
  auto [stop, error] = std::from_chars(target.data(), target.data() + target.size(), id);
  if (error != std::errc() || stop != target.data() + target.size()) return std::nullopt;
  return id;
}

}  // namespace tarvalo
