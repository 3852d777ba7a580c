// Arbitrary bytes through the rich-text reader, writer, link detection, JSON and HTML output.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/richtext/document_json.h"
#include "platform/richtext/html_writer.h"
#include "platform/richtext/link_detection.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::richtext;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const RichTextDocument document = ReadRichText(bytes);
  for (const Paragraph& paragraph : document.paragraphs) DetectLinks(paragraph.Text());
  DocumentToJson(document);
  WriteHtml(document);
  // Whatever was read, the writer must give it back exactly.
  if (!(ReadRtf(WriteRtf(document)) == document)) std::abort();
  return 0;
}
