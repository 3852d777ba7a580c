/*
 * Writes an export set as linked HTML pages with an index and a style sheet. For each topic,
 * TopicPage assembles the page and has TTopicTextWriter turn each text into HTML, which marks and
 * rewrites the links first and saves pictures to disk while the body is being written. The index
 * is built from the order and depths of the topics alone.
 */
#include "app/export/html_export.h"

#include <string>

#include "app/export/export_files.h"
#include "app/export/export_links.h"
#include "platform/richtext/html_writer.h"

namespace tarvalo {

namespace rt = platform::richtext;
namespace fs = std::filesystem;

namespace {

constexpr const char* kStyleSheet =
    "body{font-family:sans-serif;max-width:50em;margin:1em auto;padding:0 1em;line-height:1.4}\n"
    "nav{margin-bottom:1em}\n"
    "h1{font-size:1.6em}h2{font-size:1.25em;margin-top:1.5em}\n"
    "table{border-collapse:collapse;margin:0.5em 0}\n"
    "img{max-width:100%}\n"
    ".index ul{list-style:none;padding-left:1.2em}\n";

// Leaves <body> open; the caller adds the content and the closing tags. The title is escaped here,
// so callers pass it as plain text.
std::string PageHead(const std::string& title) {
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"generator\" content=\"tarvalo-export\">\n<title>";
  out += rt::EscapeHtml(title);
  out += "</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n<style>";
  out += rt::kHtmlBodyStyle;
  out += "</style>\n</head>\n<body>\n";
  return out;
}

// Writes one text of a topic as HTML, its pictures as files.
class TTopicTextWriter {
 public:
  // Keeps references only, so the set and the folder path must outlive the writer.
  TTopicTextWriter(const TExportSet& set, const fs::path& folder) : set_(set), folder_(folder) {}

  // Takes the document by value because the link steps change it, while the export set must stay
  // as it was read. Links are marked before they are rewritten, since rewriting sees only marked
  // ones.
  std::string Body(rt::RichTextDocument document, int id, const char* field) {
    MarkDetectedLinks(document);
    RewriteTopicLinks(document, set_, [](int target) { return TopicPageName(target, "html"); });
    rt::HtmlWriteOptions options;
    options.linkTarget = [](std::string_view link) -> std::optional<std::string> {
      // Page names set by the rewriting have no scheme, so WebLinkTarget would refuse them; they
      // are let through first.
      if (link.starts_with("topic-")) return std::string(link);
      return WebLinkTarget(link);
    };
    options.pictureSource = [this, id, field](const rt::Picture& picture, int index) {
      const std::string name = PictureFileName(id, field, index, picture);
      // Runs only when a picture is written, so an export without pictures gets no "images" folder
      // from here.
      fs::create_directories(folder_ / "images");
      WriteWholeFile(folder_ / name, picture.data);
      // The same relative name serves as the file's path under the export folder and as the
      // picture's source in the page.
      return name;
    };
    return rt::WriteHtmlBody(document, options);
  }

 private:
  const TExportSet& set_;
  const fs::path& folder_;
};

std::string TopicPage(const TExportTopic& topic, TTopicTextWriter& texts) {
  std::string page = PageHead(topic.title);
  page += "<nav><a href=\"index.html\">Contents</a></nav>\n<h1>";
  page += rt::EscapeHtml(topic.title);
  page += "</h1>\n<div class=\"tutorial\">\n";
  page += texts.Body(topic.tutorial, topic.id, "tutorial");
  page += "</div>\n";
  // The tutorial's section is written even when empty; the example and the notes appear only if
  // they hold text or a picture.
  if (!IsEmptyDocument(topic.example)) {
    page += "<h2>Example</h2>\n<div class=\"example\">\n";
    page += texts.Body(topic.example, topic.id, "example");
    page += "</div>\n";
  }
  if (topic.notes && !IsEmptyDocument(*topic.notes)) {
    page += "<h2>Notes</h2>\n<div class=\"notes\">\n";
    page += texts.Body(*topic.notes, topic.id, "notes");
    page += "</div>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

// The tree as nested lists: each topic is an item, its subtopics a list inside the item.
std::string IndexPage(const TExportSet& set) {
  // Needs at least one topic, which ReadExportTopics provides by always including the requested
  // one.
  const std::string& rootTitle = set.topics.front().title;
  std::string page = PageHead(rootTitle);
  page += "<h1>" + rt::EscapeHtml(rootTitle) + "</h1>\n<div class=\"index\">\n";
  int depth = -1;
  for (const TExportTopic& topic : set.topics) {
    // Depth grows by at most one from a topic to the next, so one new list is enough.
    if (topic.depth > depth) {
      page += depth < 0 ? "<ul>\n" : "\n<ul>\n";
    } else {
      page += "</li>\n";
      // Each step up closes a list and the item around it. For depths 0, 1, 2, 1 the last topic
      // first closes the item at depth 2, then that list and its parent item, and so becomes a
      // sibling at depth 1.
      for (; depth > topic.depth; --depth) page += "</ul>\n</li>\n";
    }
    depth = topic.depth;
    page += "<li><a href=\"" + TopicPageName(topic.id, "html") + "\">" +
            rt::EscapeHtml(topic.title) + "</a>";
  }
  page += "</li>\n";
  // Closes what the last topic left open, down to the outermost list, which the next line ends.
  for (; depth > 0; --depth) page += "</ul>\n</li>\n";
  page += "</ul>\n</div>\n</body>\n</html>\n";
  return page;
}

}  // namespace

void WriteHtmlExport(const TExportSet& set, const fs::path& folder) {
  TTopicTextWriter texts(set, folder);
  for (const TExportTopic& topic : set.topics) {
    WriteWholeFile(folder / TopicPageName(topic.id, "html"), TopicPage(topic, texts));
  }
  WriteWholeFile(folder / "index.html", IndexPage(set));
  WriteWholeFile(folder / "style.css", kStyleSheet);
}

}  // namespace tarvalo
