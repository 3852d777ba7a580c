// Arbitrary bytes through the HTML reader, in both main-text modes, with links resolved and
// pictures loaded, and sections read apart in one; every document read must keep the model's
// invariants, which the RTF writer and reader check by giving it back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/richtext/html_reader.h"
#include "platform/richtext/html_writer.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::richtext;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  THtmlReadOptions options;
  options.ResolveLink = [](std::string_view href) -> std::optional<std::string> {
    if (href.size() % 3 == 0) return std::nullopt;
    return std::string(href);
  };
  options.LoadPicture = [](std::string_view src) {
    THtmlPicture picture;
    if (src.size() % 2 == 0) {
      picture.Error = "does not decode";
      return picture;
    }
    picture.Kind = PictureKind::Png;
    picture.Bytes.assign(src.begin(), src.end());
    picture.WidthPixels = static_cast<int>(src.size());
    picture.HeightPixels = 1;
    return picture;
  };
  for (const bool mainTextOnly : {true, false}) {
    options.MainTextOnly = mainTextOnly;
    // The sections of an exported page are read apart in one of the modes.
    if (mainTextOnly) options.SectionClasses = {"tutorial", "example", "notes"};
    else options.SectionClasses.clear();
    try {
      const THtmlReadResult result = ReadHtml(bytes, options);
      WriteHtml(result.Document);
      if (!(ReadRtf(WriteRtf(result.Document)) == result.Document)) std::abort();
      for (const auto& [name, section] : result.Sections) {
        if (!(ReadRtf(WriteRtf(section)) == section)) std::abort();
      }
    } catch (const THtmlReadError&) {
    }
  }
  return 0;
}
