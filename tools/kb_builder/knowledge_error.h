// The error of a knowledge source that cannot become a topic table: a folder without its
// files, a bad topic.ini, a duplicate id, a dangling topic link. The message starts with the
// file or folder at fault.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tarvalo {

class EKnowledgeSourceError : public std::runtime_error {
 public:
  EKnowledgeSourceError(const std::filesystem::path& where, const std::string& what)
      : std::runtime_error(where.string() + ": " + what) {}
};

}  // namespace tarvalo
