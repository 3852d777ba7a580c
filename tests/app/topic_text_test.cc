// The text of a topic: its tutorial from raw rich text or a content archive, its example and
// notes as plain text, and a tutorial that cannot be read.
#include "app/topic_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/content_packer.h"

namespace tarvalo {
namespace {

std::string Rtf(const std::string& text) {
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\pard\\f0 " + text +
         "\\par\n}";
}

std::string Archive(const std::string& text) {
  const std::vector<uint8_t> packed =
      PackContent({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, TDosDateTime{});
  return {packed.begin(), packed.end()};
}

TEST(TopicTextTest, ReadsEachFieldAsPlainText) {
  struct Case {
    const char* what;
    std::optional<std::string> content;
    std::string tutorial;
    std::string problem;
  };
  std::string flipped = Archive(Rtf("gone"));
  flipped[40] = static_cast<char>(flipped[40] ^ 0x10);
  std::string cut = Archive(Rtf("gone"));
  cut.resize(cut.size() - 25);
  const Case cases[] = {
      {"null", std::nullopt, "", ""},
      {"empty", std::string(), "", ""},
      {"raw rich text", Rtf("Raw {\\b bold} text"), "Raw bold text\n", ""},
      {"raw plain text", std::string("plain words"), "plain words\n", ""},
      {"archive", Archive(Rtf("Packed caf\\'e9")), "Packed caf\xC3\xA9\n", ""},
      {"damaged deflate data", flipped, "", "Content: the archive holds no readable text"},
      {"no end record", cut, "", "Content: Incomplete Zip File"},
  };
  for (const Case& c : cases) {
    TTopicValues values;
    values.id = 3;
    values.topic = "Caf\xE9 topics";
    values.content = c.content;
    values.example = "int main() {}";
    values.notes = Rtf("my {\\i notes}");
    const TTopicText text = ReadTopicText(values);
    EXPECT_EQ(text.tutorial, c.tutorial) << c.what;
    EXPECT_EQ(text.problem, c.problem) << c.what;
    // The other fields are read whatever became of the tutorial.
    EXPECT_EQ(text.title, "Caf\xC3\xA9 topics") << c.what;
    EXPECT_EQ(text.example, "int main() {}\n") << c.what;
    EXPECT_EQ(text.notes, "my notes\n") << c.what;
  }
}

}  // namespace
}  // namespace tarvalo
