// The folder tree of a knowledge source (samples/knowledge/README.md): every folder under the
// root is a topic, a folder inside a topic folder its child. A topic folder holds topic.ini,
// exactly one of tutorial.rtf and tutorial.txt, exactly one of example.rtf and example.txt,
// and optionally notes.txt; other files are not read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "tools/kb_builder/topic_ini.h"
#include "tools/kb_builder/topic_text.h"

namespace tarvalo {

struct TTopicSource {
  std::filesystem::path Folder;
  TTopicIni Ini;
  int32_t Parent = 0;  // the enclosing topic's id, 0 at the top level
  TTopicText Tutorial;
  TTopicText Example;
  std::optional<TTopicText> Notes;
  std::filesystem::file_time_type NewestChange;  // of the files above and topic.ini
};

// Every topic under `root`, parents before children, sibling folders in name order. Raises
// EKnowledgeSourceError naming the file or folder at fault: a root that is no folder, a topic
// folder without its files, a bad topic.ini, an id that an earlier topic already has.
std::vector<TTopicSource> ReadTopicTree(const std::filesystem::path& root);

// Raises EKnowledgeSourceError naming the tutorial of the first topic link that names no
// topic of `topics`.
void CheckTopicLinks(const std::vector<TTopicSource>& topics);

}  // namespace tarvalo
