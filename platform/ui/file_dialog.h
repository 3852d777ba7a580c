// FileDialog: the open and save file dialogs.
#pragma once

#include <optional>
#include <string>

namespace platform {

enum class FileDialogKind { Open, Save };

struct FileDialogOptions {
  std::string title;             // empty: the dialog's own title
  std::string filter;            // "Description|*.ext|Other|*.*"
  std::string defaultExtension;  // added to a name typed without one
  std::string fileName;          // proposed name
  bool fileMustExist = false;
  bool pathMustExist = false;
  bool hideReadOnly = false;
  bool overwritePrompt = false;
  bool createPrompt = false;
  bool operator==(const FileDialogOptions&) const = default;
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // The chosen file's full path; none when the user cancels.
  virtual std::optional<std::string> Execute(FileDialogKind kind,
                                             const FileDialogOptions& options) = 0;
};

}  // namespace platform
