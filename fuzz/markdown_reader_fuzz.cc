// Arbitrary bytes through the Markdown reader; the document read must keep the model's
// invariants, which the RTF writer and reader check by giving it back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/richtext/markdown_reader.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::richtext;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  THtmlReadOptions options;
  options.ResolveLink = [](std::string_view href) -> std::optional<std::string> {
    return std::string(href);
  };
  try {
    const THtmlReadResult result = ReadMarkdown(bytes, options);
    if (!(ReadRtf(WriteRtf(result.Document)) == result.Document)) std::abort();
  } catch (const THtmlReadError&) {
  }
  return 0;
}
