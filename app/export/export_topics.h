// Reading the topics an export writes: one topic, or a topic with its whole branch, in tree
// order (each parent before its children, children by Sequence), with their texts read as
// rich-text documents. The topic table is opened read-only and shared, so that a table the
// program has open can be exported.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/richtext/rich_text_document.h"

namespace tarvalo {

// An export that cannot be made: an unknown topic, a text that cannot be read, an output that
// cannot be written. Engine failures pass on as ETarnEngineError.
class EExportError : public std::runtime_error {
 public:
  explicit EExportError(const std::string& message) : std::runtime_error(message) {}
};

struct TExportRequest {
  std::string tablePath;  // the topic table's data file
  int topicID = 0;
  bool branch = false;  // the topic and all its subtopics
  bool notes = false;   // the user's own notes too
};

struct TExportTopic {
  int id = 0;
  int depth = 0;  // 0 for the exported topic, 1 for its children, ...
  std::string title;  // UTF-8
  platform::richtext::RichTextDocument tutorial;
  platform::richtext::RichTextDocument example;
  std::optional<platform::richtext::RichTextDocument> notes;  // only when asked for and stored
};

struct TExportSet {
  std::vector<TExportTopic> topics;  // in tree order; topics[0] is the exported topic
  // The UTF-8 title of every topic of the table, so that a link to a topic outside the export
  // can show its title.
  std::map<int, std::string> titles;

  bool Contains(int id) const;
};

// Reads the topics of the request. Raises EExportError for an unknown topic or a text that
// cannot be read (naming the topic); engine errors pass on.
TExportSet ReadExportTopics(const TExportRequest& request);

// Whether a document holds no visible text and no picture.
bool IsEmptyDocument(const platform::richtext::RichTextDocument& document);

}  // namespace tarvalo
