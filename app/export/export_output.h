// Where an export is written: under a temporary name beside the target, renamed into place
// only when it is complete, so that a failed export leaves no half-written output and the
// old output (when it may be replaced) stays until the new one is whole.
//
// Invariants:
//   - the temporary lies in the target's folder (a rename never crosses file systems);
//   - until Commit, the target is untouched; after a failed Commit it is as it was;
//   - the temporary is removed by the destructor unless it was committed.
#pragma once

#include <filesystem>

namespace tarvalo {

enum class TOutputKind { Folder, File };

class TExportOutput {
 public:
  // Checks the target and makes the temporary (an empty folder, or an empty file). Raises
  // EExportError when the target is an existing file or non-empty folder and `replace` is
  // false, when a file target is a folder (or a folder target a file, without `replace`), or
  // when the target's folder is missing or cannot be written.
  TExportOutput(std::filesystem::path target, TOutputKind kind, bool replace);
  ~TExportOutput();
  TExportOutput(const TExportOutput&) = delete;
  TExportOutput& operator=(const TExportOutput&) = delete;

  const std::filesystem::path& Target() const { return target_; }
  // Where to write: the folder to fill, or the file to write.
  const std::filesystem::path& Temporary() const { return temporary_; }

  // Puts the temporary in the target's place (the old target, if any, is removed once the
  // new one is there). Raises EExportError when the rename fails.
  void Commit();

 private:
  std::filesystem::path target_;
  TOutputKind kind_;
  std::filesystem::path temporary_;
  bool committed_ = false;
};

}  // namespace tarvalo
