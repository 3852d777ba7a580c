// The text of a topic as the search index reads it: the title, the tutorial (the Content
// value, raw rich text or a content archive, unpacked and read as rich text), the example and
// the notes, each as plain UTF-8 text.
//
// Reading never fails: a Content value that cannot be unpacked, or a text that cannot be
// read, leaves that field empty and says why in `problem`, so that the topic is still found
// by its title and the indexing goes on.
#pragma once

#include <optional>
#include <string>

namespace tarvalo {

// The stored values of one topic record; texts are the field's bytes (the table's
// single-byte code page for the title), nullopt for a null field.
struct TTopicValues {
  int id = 0;
  int parent = 0;
  std::string topic;
  std::optional<std::string> content;
  std::optional<std::string> example;
  std::optional<std::string> notes;
};

// Which text of a topic a search hit lies in.
enum class TTopicField { Title, Tutorial, Example, Notes };
inline constexpr int kTopicFieldCount = 4;
// "title", "tutorial", "example", "notes".
const char* TopicFieldName(TTopicField field);

struct TTopicText {
  std::string title;
  std::string tutorial;
  std::string example;
  std::string notes;
  // Empty when every field was read; else what went wrong, for the one report of the topic.
  std::string problem;

  const std::string& Field(TTopicField field) const;
};

// The title's bytes in the table's code page (windows-1252) as UTF-8.
std::string TitleToUtf8(const std::string& topic);

TTopicText ReadTopicText(const TTopicValues& values);

}  // namespace tarvalo
