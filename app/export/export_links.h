// Links in exported texts. The tutorial view finds topic links ("www.tarvalo/26") and web
// addresses in the text by itself; an export marks them as hyperlinks in the document first,
// then rewrites topic links: a link to an exported topic points at the topic's place in the
// export, a link to any other topic is no link. A link whose text is its address
// ("www.tarvalo/26") shows the topic's title instead (an ID no topic has keeps its text); a
// hyperlink with a text of its own (an imported page's "size()") keeps its text and formats.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/export/export_topics.h"
#include "platform/richtext/rich_text_document.h"

namespace tarvalo {

// Gives the runs of every link that the link detection finds in a paragraph the link as
// their format's `link` (runs that already belong to a hyperlink keep theirs).
void MarkDetectedLinks(platform::richtext::RichTextDocument& document);

// The topic a link names, or nothing for a link that is no topic link or names no number.
std::optional<int> LinkedTopic(std::string_view link);

// Rewrites the topic links of `document` (marked already): each link to a topic of `set`
// leads to `placeOf(id)` (empty: no link), links to other topics lose their link; the runs of
// a link whose text is its address become one run with the topic's title.
void RewriteTopicLinks(platform::richtext::RichTextDocument& document, const TExportSet& set,
                       const std::function<std::string(int id)>& placeOf);

// The href of a web link in an exported page: an address the link detection found without a
// scheme ("www.example.org") gets "http://"; links with a scheme other than http, https, ftp,
// mailto, news and file (a "javascript:" target in an imported text) are written as text.
std::optional<std::string> WebLinkTarget(std::string_view link);

}  // namespace tarvalo
