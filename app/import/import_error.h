// The error of an import that cannot go on: a book file that is not a Devhelp book, a source
// folder that cannot be read, an output folder that holds a table already. The message starts
// with the file or folder at fault.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tarvalo {

class EImportError : public std::runtime_error {
 public:
  EImportError(const std::filesystem::path& where, const std::string& what)
      : std::runtime_error(where.string() + ": " + what) {}
};

// The import was stopped by its caller; nothing of it is left in the output folder.
class EImportCancelled : public std::runtime_error {
 public:
  EImportCancelled() : std::runtime_error("the import was cancelled") {}
};

}  // namespace tarvalo
