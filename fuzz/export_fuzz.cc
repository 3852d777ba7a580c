// Arbitrary bytes read as a topic's tutorial, example and notes through what an export does
// with them: links marked and rewritten, the Markdown text, the combined document (whose runs
// must name fonts, colours and pictures it has) and its RTF.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/export/combined_document.h"
#include "app/export/export_links.h"
#include "app/export/markdown_export.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

namespace {

namespace rt = platform::richtext;

// Aborts on the first run whose format points outside the document's own tables, which the fuzzer
// reports as a crash.
void CheckInvariants(const rt::RichTextDocument& document) {
  for (const rt::Paragraph& paragraph : document.paragraphs) {
    for (const rt::Run& run : paragraph.runs) {
      const rt::CharFormat& format = run.format;
      // Fonts count from 0, so with two fonts only 0 and 1 pass, and a run in a document without
      // fonts aborts.
      if (format.font < 0 || static_cast<std::size_t>(format.font) >= document.fonts.size()) std::abort();
      for (int color : {format.textColor, format.backColor}) {
        // Colours and pictures may equal the table size: with three colours 0 to 3 pass, and 0
        // passes even when the table is empty.
        if (color < 0 || static_cast<std::size_t>(color) > document.colors.size()) std::abort();
      }
      if (format.picture < 0 || static_cast<std::size_t>(format.picture) > document.pictures.size()) {
        std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvalo;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TExportSet set;
  // Topic 3 has a title but is never added to the topics.
  set.titles = {{1, "One"}, {2, "Two *<&>"}, {3, "Three"}};
  TExportTopic topic;
  topic.id = 1;
  topic.title = "One";
  topic.tutorial = rt::ReadRichText(bytes);
  topic.example = topic.tutorial;
  topic.notes = topic.tutorial;
  set.topics.push_back(topic);
  // The child repeats the parent's three texts, so the combined document has to merge several
  // copies of the same input.
  TExportTopic child = topic;
  child.id = 2;
  child.depth = 1;
  child.title = "Two *<&>";
  set.topics.push_back(child);

  // Works on a copy, so the combined document below still starts from unmarked text. Marking comes
  // first so that rewriting also sees the detected links.
  rt::RichTextDocument marked = topic.tutorial;
  MarkDetectedLinks(marked);
  RewriteTopicLinks(marked, set, [](int id) { return "topic-" + std::to_string(id) + ".md"; });
  TMarkdownOptions options;
  options.linkTarget = WebLinkTarget;
  options.pictureSource = [](const rt::Picture&, int index) { return "p" + std::to_string(index) + ".png"; };
  WriteMarkdown(marked, options);

  const rt::RichTextDocument combined = CombinedDocument(set);
  CheckInvariants(combined);
  // The reread document is not compared; an exception from either call would escape and end the
  // run.
  rt::ReadRtf(rt::WriteRtf(combined));
  return 0;
}
