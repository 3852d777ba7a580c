/*
 * Loads a topic's text files into pairs of RTF bytes and parsed document. An RTF file keeps its
 * bytes and is parsed from them; for other files the document is built first and the RTF written
 * from it, so both forms carry the same font and size.
 */
#include "tools/kb_builder/topic_text.h"

#include <fstream>
#include <iterator>

#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"
#include "tools/kb_builder/knowledge_error.h"

namespace tarvalo {

namespace {

platform::richtext::RichTextDocument InStyle(platform::richtext::RichTextDocument document,
                                             const TTextStyle& style) {
  document.fonts = {style.Font};
  for (auto& paragraph : document.paragraphs) {
    // Sizes count half points: the 20 of kProseStyle gives 10-point text.
    for (auto& run : paragraph.runs) run.format.sizeHalfPoints = style.SizeHalfPoints;
  }
  return document;
}

}  // namespace

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw EKnowledgeSourceError(file, "cannot be opened");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EKnowledgeSourceError(file, "cannot be read");
  return bytes;
}

TTopicText ReadTopicText(const std::filesystem::path& file, const TTextStyle& plainStyle) {
  TTopicText text;
  text.File = file;
  std::string bytes = ReadFileBytes(file);
  if (file.extension() == ".rtf") {
    text.Document = platform::richtext::ReadRichText(bytes);
    // The move empties `bytes`, so it has to follow the parse above.
    text.Rtf = std::move(bytes);
  } else {
    text.Document = InStyle(platform::richtext::ReadPlainText(bytes), plainStyle);
    text.Rtf = platform::richtext::WriteRtf(text.Document);
  }
  return text;
}

}  // namespace tarvalo
