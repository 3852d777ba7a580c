// Topic link texts: the links that link detection finds in a text, each read as a topic link
// when it is one, and the text itself read as the number of a topic link.
//
// What must hold: every link found is a piece of the text; reading a number fails only with
// EConvertError; a number that is read is
// the text's own decimal value (the text is that number's decimal form, with at most a plus
// sign and leading zeros added); a topic link made of any 32-bit number names that number.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/topic_link.h"
#include "platform/richtext/link_detection.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// The decimal form a text that reads as a number must have once its sign and leading zeros
// are taken off.
std::string Canonical(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
  if (text == "0") negative = false;
  return (negative ? "-" : "") + std::string(text);
}

void CheckNumber(std::string_view text) {
  int32_t value = 0;
  try {
    value = tarvalo::StrToInt(text);
  } catch (const tarvalo::EConvertError&) {
    return;
  }
  if (Canonical(text) != std::to_string(value))
    Fail("\"" + std::string(text) + "\" read as " + std::to_string(value));
}

void CheckLink(std::string_view link) {
  if (!tarvalo::IsTopicLink(link)) return;
  try {
    tarvalo::TopicLinkTarget(link);
  } catch (const tarvalo::EConvertError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckNumber(text);
  for (const auto& range : platform::richtext::DetectLinks(text)) {
    if (range.start > text.size() || range.length > text.size() - range.start ||
        range.text != text.substr(range.start, range.length))
      Fail("a link found lies outside the text or differs from it");
    CheckLink(range.text);
  }
  if (size >= 4) {
    int32_t number = 0;
    std::memcpy(&number, data, sizeof number);
    const std::string link = std::string(tarvalo::kTopicLinkPrefix) + "/" + std::to_string(number);
    if (!tarvalo::IsTopicLink(link) || tarvalo::TopicLinkTarget(link) != number)
      Fail(link + " does not name topic " + std::to_string(number));
  }
  return 0;
}
