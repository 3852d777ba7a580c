/*
 * Merges the topics of an export set into one rich-text document and writes it as RTF.
 * CombinedDocument walks the topics in the set's order and feeds a TCombiner, whose Heading and
 * Append add paragraphs to one growing document. Append carries the fonts, colours and pictures
 * over first and then renumbers each run, because a run refers to them by place in its own
 * document's tables.
 */
#include "app/export/combined_document.h"

#include <algorithm>
#include <vector>

#include "app/export/export_files.h"
#include "app/export/export_links.h"
#include "platform/richtext/rtf_writer.h"

namespace tarvalo {

namespace rt = platform::richtext;

namespace {

constexpr int kHeadingFont = 0;  // the combined document's first font

// Finds `value` in `table` or appends it; the 0-based place.
template <typename T>
int Intern(std::vector<T>& table, const T& value) {
  const auto it = std::find(table.begin(), table.end(), value);
  if (it != table.end()) return static_cast<int>(it - table.begin());
  table.push_back(value);
  return static_cast<int>(table.size() - 1);
}

// Holds the set by reference, so the set must outlive it. Take moves the result out and therefore
// comes last.
class TCombiner {
 public:
  // Arial goes in first so that kHeadingFont, place 0, is valid for headings and as the fallback
  // in Append.
  explicit TCombiner(const TExportSet& set) : set_(set) {
    out_.fonts.push_back(rt::Font{"Arial", rt::FontFamily::Swiss, 0, 2});
  }

  rt::RichTextDocument Take() { return std::move(out_); }

  void Heading(const std::string& text, int sizeHalfPoints, int spaceBefore) {
    rt::Paragraph paragraph;
    paragraph.format.spaceBefore = spaceBefore;
    paragraph.format.spaceAfter = 120;
    rt::Run run{text, {}};
    run.format.font = kHeadingFont;
    run.format.bold = true;
    run.format.sizeHalfPoints = sizeHalfPoints;
    // An empty title still yields a paragraph with its spacing, just without a run.
    if (!text.empty()) paragraph.runs.push_back(std::move(run));
    out_.paragraphs.push_back(std::move(paragraph));
  }

  // Takes the document by value, since the link steps and the moves below alter it while the
  // export set must stay as it is.
  void Append(rt::RichTextDocument document) {
    MarkDetectedLinks(document);
    RewriteTopicLinks(document, set_, [](int) { return std::string(); });
    std::vector<int> fonts;
    for (const rt::Font& font : document.fonts) fonts.push_back(Intern(out_.fonts, font));
    std::vector<int> colors;
    // Colour numbers in runs start at 1 and 0 stays 0, hence the + 1 on the 0-based place. A
    // document's colour 1 that lands at place 2 of the merged table becomes 3.
    for (const rt::Color& color : document.colors) colors.push_back(Intern(out_.colors, color) + 1);
    // Must be read before the pictures are appended. With 3 pictures already merged, a run's
    // picture 2 becomes 5; 0 means no picture and stays 0.
    const int pictureBase = static_cast<int>(out_.pictures.size());
    for (rt::Picture& picture : document.pictures) out_.pictures.push_back(std::move(picture));
    // A number outside the document's own table becomes 0 instead of reading past the end of
    // colors.
    const auto color = [&colors](int index) {
      return index >= 1 && static_cast<std::size_t>(index) <= colors.size()
                 ? colors[static_cast<std::size_t>(index - 1)]
                 : 0;
    };
    for (rt::Paragraph& paragraph : document.paragraphs) {
      for (rt::Run& run : paragraph.runs) {
        rt::CharFormat& format = run.format;
        format.font = format.font >= 0 && static_cast<std::size_t>(format.font) < fonts.size()
                          ? fonts[static_cast<std::size_t>(format.font)]
                          : kHeadingFont;
        format.textColor = color(format.textColor);
        format.backColor = color(format.backColor);
        if (format.picture != 0) format.picture += pictureBase;
      }
      out_.paragraphs.push_back(std::move(paragraph));
    }
  }

 private:
  const TExportSet& set_;
  rt::RichTextDocument out_;
};

}  // namespace

// Depths 0, 1 and 2 give 36, 32 and 28; from depth 3 on, the lower bound of 24 holds.
int TitleSizeHalfPoints(int depth) { return std::max(36 - 4 * depth, 24); }

rt::RichTextDocument CombinedDocument(const TExportSet& set) {
  TCombiner combiner(set);
  bool first = true;
  for (const TExportTopic& topic : set.topics) {
    combiner.Heading(topic.title, TitleSizeHalfPoints(topic.depth), first ? 0 : 360);
    first = false;
    combiner.Append(topic.tutorial);
    // An empty example or empty notes get no heading either, while the tutorial is appended in any
    // case.
    if (!IsEmptyDocument(topic.example)) {
      combiner.Heading("Example", rt::kDefaultSizeHalfPoints, 240);
      combiner.Append(topic.example);
    }
    if (topic.notes && !IsEmptyDocument(*topic.notes)) {
      combiner.Heading("Notes", rt::kDefaultSizeHalfPoints, 240);
      combiner.Append(*topic.notes);
    }
  }
  return combiner.Take();
}

// The RTF is built in full before the file is opened, so a failure while combining leaves an
// existing file untouched.
void WriteRtfExport(const TExportSet& set, const std::filesystem::path& file) {
  WriteWholeFile(file, rt::WriteRtf(CombinedDocument(set)));
}

}  // namespace tarvalo
