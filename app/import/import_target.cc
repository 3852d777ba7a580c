#include "app/import/import_target.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>

#include "app/import/import_error.h"
#include "app/import/topic_table.h"
#include "engine/base/file_handler.h"
#include "engine/base/rollback_journal.h"

namespace tarvalo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTableExtensions[] = {".DAT", ".IDX", ".BLB"};

std::string NameIn(const std::string& path) { return fs::path(path).filename().string(); }

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// A base name of the folder no file starts with yet: "Teknar-E-import-PID[-N]".
std::string TemporaryBase(const fs::path& folder) {
  std::string stem = folder.string() + "/" + kTopicTableName + "-import-" + std::to_string(getpid());
  for (int attempt = 0;; ++attempt) {
    std::string base = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    bool taken = false;
    for (const char* extension : {".DAT", ".IDX", ".BLB", ".JNL", "-old.DAT", "-old.IDX", "-old.BLB", "-old.JNL"})
      taken = taken || Exists(base + extension);
    if (!taken) return base;
  }
}

}  // namespace

// An exclusive lock on a file of the replaced table: a program that has the table open holds a
// shared one, so the table is refused while it is in use.
class TImportTarget::THeldFile {
 public:
  explicit THeldFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw EImportError(path, "cannot be opened: " + std::error_code(errno, std::generic_category()).message());
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      close(fd_);
      throw EImportError(path, "is open in another program; close the table there first");
    }
  }
  ~THeldFile() { close(fd_); }
  THeldFile(const THeldFile&) = delete;
  THeldFile& operator=(const THeldFile&) = delete;

 private:
  int fd_;
};

TImportTarget::TImportTarget(const fs::path& folder, bool replace) : folder_(folder) {
  std::error_code error;
  if (!fs::exists(folder_, error)) {
    madeFolder_ = fs::create_directories(folder_, error);
    if (error) throw EImportError(folder_, "cannot be created: " + error.message());
  } else if (!fs::is_directory(folder_, error)) {
    throw EImportError(folder_, "is not a folder");
  }
  try {
    final_ = (folder_ / (std::string(kTopicTableName) + ".DAT")).string();
    // A switch-over left by a writer that died is completed before the table is judged.
    tarn::TRenameJournal::Complete(tarn::TRenameJournal::JournalName(final_));
    HoldExisting(replace);
    temporary_ = TemporaryBase(folder_) + ".DAT";
    std::vector<tarn::TRenameJournal::TStep> removals;
    for (const char* extension : {".DAT", ".IDX", ".BLB", ".JNL"})
      removals.push_back({NameIn(tarn::ForceExtension(temporary_, extension)), {}});
    journal_.Begin(tarn::TRenameJournal::JournalName(final_), std::move(removals));
    open_ = true;
  } catch (...) {
    held_.clear();
    if (madeFolder_) fs::remove(folder_, error);
    throw;
  }
}

TImportTarget::~TImportTarget() {
  if (!open_) return;
  RemoveTemporaryFiles();
  journal_.Finish();
  held_.clear();
  std::error_code error;
  if (madeFolder_) fs::remove(folder_, error);
}

void TImportTarget::HoldExisting(bool replace) {
  std::vector<std::string> names;
  for (const char* extension : kTableExtensions) names.push_back(tarn::ForceExtension(final_, extension));
  // The old table's rollback journal goes with it: it must never be applied to the new table.
  names.push_back(tarn::TRollbackJournal::JournalName(final_));
  for (const std::string& name : names) {
    std::string onDisk = tarn::ResolveFileNameCase(name);
    if (Exists(onDisk)) existing_.push_back(onDisk);
  }
  if (existing_.empty()) return;
  if (!replace) throw EImportError(existing_.front(), "a table exists already (--replace overwrites it)");
  for (const std::string& file : existing_) held_.push_back(std::make_unique<THeldFile>(file));
}

void TImportTarget::RemoveTemporaryFiles() noexcept {
  for (const char* extension : {".DAT", ".IDX", ".BLB", ".JNL"}) {
    std::error_code error;
    fs::remove(tarn::ForceExtension(temporary_, extension), error);
  }
}

void TImportTarget::Commit() {
  std::vector<tarn::TRenameJournal::TStep> steps;
  std::vector<std::string> aside;
  for (const std::string& file : existing_) {
    // "Teknar-E-import-PID-old.DAT": the old file steps aside, to be removed at the end.
    std::string extension = fs::path(file).extension().string();
    std::string backup = NameIn(temporary_.substr(0, temporary_.size() - 4) + "-old" + extension);
    steps.push_back({NameIn(file), backup});
    aside.push_back(backup);
  }
  for (const char* extension : kTableExtensions) {
    std::string fresh = tarn::ForceExtension(temporary_, extension);
    if (!Exists(fresh)) continue;
    steps.push_back({NameIn(fresh), NameIn(tarn::ForceExtension(final_, extension))});
  }
  for (const std::string& name : aside) steps.push_back({name, {}});
  journal_.Replace(std::move(steps));
  try {
    journal_.Run();
  } catch (...) {
    // Put back, the journal is gone and only the temporary files remain to be removed; else
    // the journal stays for the next user to complete, and so do the files it names.
    open_ = false;
    if (!journal_.Undo()) throw;
    RemoveTemporaryFiles();
    held_.clear();
    std::error_code error;
    if (madeFolder_) fs::remove(folder_, error);
    throw;
  }
  journal_.Finish();
  held_.clear();
  open_ = false;
}

}  // namespace tarvalo
