/*
 * Turns the stored values of one topic into plain UTF-8 text, field by field. ReadTopicText reads
 * the tutorial first, then the example and the notes, and passes one shared problem text through
 * all three; the first failure is the one kept. Standard exceptions are caught within each field's
 * reader, so a field that fails does not stop the others.
 */
#include "app/topic_text.h"

#include <cstdint>
#include <exception>
#include <span>
#include <string_view>

#include "content/content_archive.h"
#include "platform/richtext/code_page.h"
#include "platform/richtext/rich_text_document.h"
#include "platform/richtext/rtf_reader.h"

namespace tarvalo {

namespace {

std::string RichTextToPlain(std::string_view bytes) {
  return platform::richtext::PlainText(platform::richtext::ReadRichText(bytes));
}

std::span<const uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The tutorial's plain text; a failure is described in `problem` and leaves the text empty.
std::string TutorialText(const std::optional<std::string>& content, std::string& problem) {
  if (!content) return {};
  try {
    TUnpackResult unpacked = UnpackContent(BytesOf(*content));
    switch (unpacked.kind) {
      case TUnpackKind::Empty:
        // An empty value is not a failure, so problem stays as it was.
        return {};
      case TUnpackKind::Nothing:
        problem = "Content: the archive holds no readable text";
        return {};
      case TUnpackKind::Raw:
      case TUnpackKind::Archive:
        // Both kinds carry their bytes in unpacked.text and are read as rich text below.
        break;
    }
    const std::string_view text(reinterpret_cast<const char*>(unpacked.text.data()),
                                unpacked.text.size());
    return RichTextToPlain(text);
  } catch (const std::exception& error) {
    const std::string message = error.what();
    // Written without looking for an earlier message, which relies on the tutorial being read
    // before the other fields.
    problem = message.empty() ? "Content: the archive cannot be read" : "Content: " + message;
    return {};
  }
}

std::string MemoText(const char* name, const std::optional<std::string>& value,
                     std::string& problem) {
  if (!value) return {};
  try {
    return RichTextToPlain(*value);
  } catch (const std::exception& error) {
    // An earlier field's message wins: when the tutorial and the notes both fail, the tutorial's
    // is reported.
    if (problem.empty()) problem = std::string(name) + ": " + error.what();
    return {};
  }
}

}  // namespace

const char* TopicFieldName(TTopicField field) {
  switch (field) {
    case TTopicField::Title:
      return "title";
    case TTopicField::Tutorial:
      return "tutorial";
    case TTopicField::Example:
      return "example";
    case TTopicField::Notes:
      return "notes";
  }
  // Reached for a value outside the enumeration, which counts as the title; Field falls back the
  // same way.
  return "title";
}

const std::string& TTopicText::Field(TTopicField field) const {
  switch (field) {
    case TTopicField::Title:
      return title;
    case TTopicField::Tutorial:
      return tutorial;
    case TTopicField::Example:
      return example;
    case TTopicField::Notes:
      return notes;
  }
  return title;
}

std::string TitleToUtf8(const std::string& topic) {
  // One converter per thread: threads share no converter state, and it is not built again for each
  // title.
  thread_local platform::richtext::CodePageConverter converter;
  std::string out;
  converter.Decode(platform::richtext::kWindowsLatin1, topic, out);
  return out;
}

TTopicText ReadTopicText(const TTopicValues& values) {
  TTopicText text;
  text.title = TitleToUtf8(values.topic);
  text.tutorial = TutorialText(values.content, text.problem);
  text.example = MemoText("Example", values.example, text.problem);
  text.notes = MemoText("Notes", values.notes, text.problem);
  return text;
}

}  // namespace tarvalo
