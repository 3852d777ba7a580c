/*
 * Stands in for the user of the common dialogs: each Execute records its request and then takes
 * the next scripted answer. Only the file dialog processes that answer, completing the name before
 * it checks the path.
 */
#include "platform/ui/headless_dialogs.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace platform {
namespace {

// "*.dat", ".dat" and "dat" all name the extension "dat".
std::string BareExtension(const std::string& extension) {
  // For "" or "*.*" the search gives npos, which min turns into the size, so substr returns an
  // empty text instead of throwing.
  return extension.substr(std::min(extension.find_first_not_of("*."), extension.size()));
}

std::string WithDefaultExtension(const std::string& fileName, const std::string& extension) {
  std::string bare = BareExtension(extension);
  // With "*.dat" the name "report" becomes "report.dat", while "report.txt" stays as it is.
  if (bare.empty() || std::filesystem::path(fileName).has_extension()) return fileName;
  return fileName + "." + bare;
}

}  // namespace

std::optional<std::string> HeadlessFileDialog::Execute(FileDialogKind kind,
                                                       const FileDialogOptions& options) {
  // Recorded before the answer is taken, so cancelled and refused requests are listed too.
  requests_.push_back(Request{kind, options});
  std::optional<std::string> answer = answers_.Next();
  if (!answer) return answer;
  std::string fileName = WithDefaultExtension(*answer, options.defaultExtension);
  std::filesystem::path path(fileName);
  if (options.fileMustExist && !std::filesystem::is_regular_file(path)) {
    throw std::invalid_argument("the dialog would not accept the missing file '" + fileName + "'");
  }
  // A bare name such as "a.dat" has an empty parent path, which stands for the current directory.
  if (options.pathMustExist &&
      !std::filesystem::is_directory(path.parent_path().empty() ? "." : path.parent_path())) {
    throw std::invalid_argument("the dialog would not accept the missing directory of '" +
                                fileName + "'");
  }
  return fileName;
}

std::optional<TextFont> HeadlessFontDialog::Execute(const TextFont& initial,
                                                    const FontDialogOptions& options) {
  requests_.push_back(Request{initial, options});
  return answers_.Next();
}

std::optional<Color> HeadlessColorDialog::Execute(Color initial) {
  requests_.push_back(initial);
  return answers_.Next();
}

bool HeadlessPrintDialog::Execute() {
  ++requests_;
  return answers_.Next();
}

}  // namespace platform
