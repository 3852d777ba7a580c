/*
 * Stages an export beside its target and swaps it in by renaming. The constructor checks the
 * target and creates the temporary, the caller fills it, and Commit moves it into place. Until
 * `committed_` is set, the destructor treats the temporary as abandoned and removes it, so a
 * caller that leaves early needs no cleanup of its own.
 */
#include "app/export/export_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "app/export/export_topics.h"

namespace tarvalo {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// A name beside `target` that nothing uses: ".NAME.KIND-XXXXXXXX".
fs::path SiblingName(const fs::path& target, const char* kind) {
  static std::mt19937_64 random{std::random_device{}()};
  for (;;) {
    const std::string suffix = std::to_string(random() % 100000000);
    fs::path candidate = target.parent_path() / ("." + target.filename().string() + "." + kind + "-" + suffix);
    std::error_code error;
    // symlink_status looks at the link itself, so a symbolic link that leads nowhere still counts
    // as a used name.
    if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
  }
}

// A folder that cannot be read counts as not empty, so it is not replaced without `replace`.
bool IsEmptyFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_empty(path, error) && !error;
}

}  // namespace

TExportOutput::TExportOutput(fs::path target, TOutputKind kind, bool replace)
    : target_(std::move(target)), kind_(kind) {
  // A path with a trailing slash has no file name: "out/" becomes "out".
  if (target_.filename().empty()) target_ = target_.parent_path();
  if (target_.empty()) throw EExportError("no output path was given");
  // A bare "out" becomes "./out", so that the folder check and the sibling names below have a
  // parent folder to work with.
  if (!target_.has_parent_path()) target_ = fs::path(".") / target_;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(target_, error);
  if (fs::exists(status)) {
    const bool isFolder = fs::is_directory(status);
    if (kind_ == TOutputKind::File && isFolder) {
      throw EExportError("the output " + Quoted(target_) + " is a folder, not a file");
    }
    const bool emptyFolder = isFolder && kind_ == TOutputKind::Folder && IsEmptyFolder(target_);
    if (!replace && !emptyFolder) {
      throw EExportError("the output " + Quoted(target_) +
                         " exists already (give --replace to replace it)");
    }
  }
  const fs::path folder = target_.parent_path();
  if (!fs::is_directory(folder, error)) {
    throw EExportError("the output's folder " + Quoted(folder) + " does not exist");
  }
  temporary_ = SiblingName(target_, "partial");
  if (kind_ == TOutputKind::Folder) {
    if (!fs::create_directory(temporary_, error)) {
      temporary_.clear();
      throw EExportError("cannot write in " + Quoted(folder) + ": " + error.message());
    }
  } else {
    // O_EXCL makes the call fail if a file of this name has appeared since SiblingName tested it.
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Saved at once, since later calls may overwrite errno.
      const int code = errno;
      temporary_.clear();
      throw EExportError("cannot write in " + Quoted(folder) + ": " + std::strerror(code));
    }
    ::close(fd);
  }
}

TExportOutput::~TExportOutput() {
  if (committed_ || temporary_.empty()) return;
  std::error_code error;
  // The overload with an error code is used because an exception must not leave a destructor.
  fs::remove_all(temporary_, error);
}

void TExportOutput::Commit() {
  std::error_code error;
  fs::path old;
  if (fs::exists(fs::symlink_status(target_, error))) {
    // The old output is moved aside, not overwritten, because a rename cannot replace a folder
    // that has contents.
    old = SiblingName(target_, "old");
    fs::rename(target_, old, error);
    if (error) {
      throw EExportError("cannot replace " + Quoted(target_) + ": " + error.message());
    }
  }
  fs::rename(temporary_, target_, error);
  if (error) {
    // The message is taken before the rename back, which reuses `error`.
    const std::string message = error.message();
    if (!old.empty()) fs::rename(old, target_, error);
    throw EExportError("cannot write " + Quoted(target_) + ": " + message);
  }
  // Set before the old output is removed: the new one is in place by then, and a failed removal
  // does not make the export fail.
  committed_ = true;
  if (!old.empty()) fs::remove_all(old, error);
}

}  // namespace tarvalo
