// topic.ini of a topic folder: one key=value per line, no sections, no blanks around "=".
// The keys are id, title, status and sequence, each exactly once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvalo {

struct TTopicIni {
  int32_t ID = 0;  // 1 or more
  std::string Title;  // not empty
  int32_t Status = 0;
  int32_t Sequence = 0;
};

// Raises EKnowledgeSourceError naming `file` for a line without "=", an unknown or repeated
// key, a missing key, an empty title, a value that is no decimal 32-bit integer, or an id
// below 1.
TTopicIni ParseTopicIni(std::string_view text, const std::filesystem::path& file);

}  // namespace tarvalo
