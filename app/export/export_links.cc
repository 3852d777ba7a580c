/*
 * Turns addresses found in rich-text runs into hyperlinks, then redirects those that name topics.
 * MarkDetectedLinks has to run first, because RewriteTopicLinks looks only at the `link` in each
 * run's format and never searches the text itself. Both rebuild a paragraph's run list and move it
 * back in place. WebLinkTarget works on single links and decides which of the remaining ones may
 * become an href.
 */
#include "app/export/export_links.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "app/str_to_int.h"
#include "app/topic_link.h"
#include "platform/richtext/link_detection.h"

namespace tarvalo {

namespace rt = platform::richtext;

namespace {

// The paragraph's text with the same byte offsets as its runs; cell separators and line
// breaks end a link as blanks do.
std::string LinkSearchText(const rt::Paragraph& paragraph) {
  std::string text;
  for (const rt::Run& run : paragraph.runs) text += run.text;
  std::replace(text.begin(), text.end(), rt::kCellSeparator, ' ');
  std::replace(text.begin(), text.end(), rt::kLineBreak, ' ');
  return text;
}

// The casts matter: std::isspace does not accept negative values, which bytes of 128 and above
// would be where char is signed.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

void MarkParagraph(rt::Paragraph& paragraph) {
  const std::vector<rt::LinkRange> links = rt::DetectLinks(LinkSearchText(paragraph));
  if (links.empty()) return;
  std::vector<rt::Run> runs;
  std::size_t offset = 0;
  for (rt::Run& run : paragraph.runs) {
    const std::size_t begin = offset;
    const std::size_t end = begin + run.text.size();
    offset = end;
    // These runs pass through whole, but their bytes were already added to `offset`, so later runs
    // stay aligned with the link ranges.
    if (!run.format.link.empty() || run.format.picture != 0) {
      runs.push_back(std::move(run));
      continue;
    }
    std::size_t at = begin;
    for (const rt::LinkRange& link : links) {
      const std::size_t linkEnd = link.start + link.length;
      if (linkEnd <= at || link.start >= end) continue;
      const std::size_t from = std::max(link.start, at);
      const std::size_t to = std::min(linkEnd, end);
      if (from > at) runs.push_back(rt::Run{run.text.substr(at - begin, from - at), run.format});
      rt::Run linked{run.text.substr(from - begin, to - from), run.format};
      // Each piece carries the whole address, not its own part of it; RewriteTopicLinks relies on
      // this to gather the pieces again.
      linked.format.link = link.text;
      runs.push_back(std::move(linked));
      at = to;
    }
    if (at < end) runs.push_back(rt::Run{run.text.substr(at - begin), run.format});
  }
  paragraph.runs = std::move(runs);
}

}  // namespace

void MarkDetectedLinks(rt::RichTextDocument& document) {
  for (rt::Paragraph& paragraph : document.paragraphs) MarkParagraph(paragraph);
}

std::optional<int> LinkedTopic(std::string_view link) {
  if (!IsTopicLink(link)) return std::nullopt;
  try {
    return TopicLinkTarget(link);
  } catch (const EConvertError&) {
    // A topic link whose number does not convert is treated like any other link, so
    // RewriteTopicLinks passes its run on unchanged.
    return std::nullopt;
  }
}

void RewriteTopicLinks(rt::RichTextDocument& document, const TExportSet& set,
                       const std::function<std::string(int id)>& placeOf) {
  for (rt::Paragraph& paragraph : document.paragraphs) {
    std::vector<rt::Run> runs;
    for (std::size_t i = 0; i < paragraph.runs.size();) {
      rt::Run& run = paragraph.runs[i];
      const std::optional<int> id = LinkedTopic(run.format.link);
      if (!id) {
        runs.push_back(std::move(run));
        ++i;
        continue;
      }
      // The link's runs: all neighbours with the same link.
      const std::string link = run.format.link;
      std::string text;
      std::size_t end = i;
      for (; end < paragraph.runs.size() && paragraph.runs[end].format.link == link; ++end) {
        text += paragraph.runs[end].text;
      }
      const auto title = set.titles.find(*id);
      const bool known = title != set.titles.end() && !title->second.empty();
      // Empty for an ID without a title and for a topic outside the export; assigning it then
      // removes the link.
      const std::string place = known && set.Contains(*id) ? placeOf(*id) : std::string();
      if (LinkedTopic(Trimmed(text)) != id) {
        // A hyperlink with a text of its own keeps its text and formats; only where it leads
        // changes.
        for (; i < end; ++i) {
          paragraph.runs[i].format.link = place;
          runs.push_back(std::move(paragraph.runs[i]));
        }
        continue;
      }
      // The link's address as its text: the topic's title in its place, in the first run's format.
      rt::Run replaced{std::move(text), run.format};
      replaced.format.link.clear();
      replaced.format.picture = 0;
      if (known) {
        replaced.text = title->second;
        replaced.format.link = place;
      }
      if (!replaced.text.empty()) runs.push_back(std::move(replaced));
      i = end;
    }
    // A replacement may now have the format of a neighbour: merged, so that the runs of the
    // paragraph stay distinct.
    std::vector<rt::Run> merged;
    for (rt::Run& run : runs) {
      if (!merged.empty() && merged.back().format == run.format) {
        merged.back().text += run.text;
      } else {
        merged.push_back(std::move(run));
      }
    }
    paragraph.runs = std::move(merged);
  }
}

std::optional<std::string> WebLinkTarget(std::string_view link) {
  std::string lower(link);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.starts_with("www.")) return "http://" + std::string(link);
  static constexpr std::array<std::string_view, 7> kSchemes{
      "http://", "https://", "ftp://", "mailto:", "news:", "file:", "#"};
  for (std::string_view scheme : kSchemes) {
    if (lower.starts_with(scheme)) return std::string(link);
  }
  return std::nullopt;
}

}  // namespace tarvalo
