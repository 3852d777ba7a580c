#include "engine/base/rename_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/base/file_faults.h"
#include "engine/base/file_handler.h"

namespace tarn {

namespace {

constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'R', 'N', 'J', 1};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
constexpr uint8_t kRename = 0;
constexpr uint8_t kDelete = 1;
constexpr size_t kMaxJournalSize = 1 << 20;
// How often a user that finds the journal gone and a new one in its place looks again.
constexpr int kReopenAttempts = 100;

uint32_t Crc(const uint8_t* bytes, size_t count) {
  return static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(count)));
}

class TDescriptor {
 public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  ~TDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool HasRenames(const std::vector<TRenameJournal::TStep>& steps) {
  for (const TRenameJournal::TStep& step : steps) {
    if (!step.To.empty()) return true;
  }
  return false;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  if (FileFaultHit(TFileFaultKind::kWrite)) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// The renames and removals of the directory reach the disk.
void SyncDirectory(const std::string& directory) {
  std::string name = directory.empty() ? "." : directory;
  TDescriptor fd(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0 || FileFaultHit(TFileFaultKind::kSync) || fsync(fd.Get()) != 0)
    RaiseEngineError(errWriteFailed, name);
}

bool TryLock(int fd) { return !FileFaultHit(TFileFaultKind::kLock) && flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool LockWithRetries(int fd) {
  for (int32_t attempt = 0;; ++attempt) {
    if (TryLock(fd)) return true;
    if (attempt >= TFileHandler::kLockRetries) return false;
    timespec pause{0, static_cast<long>(TFileHandler::kLockRetrySleepMs) * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

// Whether `fd` is still the file at `path` (a writer that finished has removed it).
bool SameFile(int fd, const std::string& path) {
  struct stat open;
  struct stat named;
  return fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

void PutName(std::vector<uint8_t>& bytes, const std::string& name) {
  uint8_t length[2];
  PutU16(length, static_cast<uint16_t>(name.size()));
  bytes.insert(bytes.end(), length, length + 2);
  bytes.insert(bytes.end(), name.begin(), name.end());
}

std::vector<uint8_t> Encode(const std::vector<TRenameJournal::TStep>& steps) {
  std::vector<uint8_t> bytes(kHeaderSize);
  std::memcpy(bytes.data(), kMagic, sizeof kMagic);
  PutU32(bytes.data() + 8, kVersion);
  PutU32(bytes.data() + 12, static_cast<uint32_t>(steps.size()));
  for (const TRenameJournal::TStep& step : steps) {
    bytes.push_back(step.To.empty() ? kDelete : kRename);
    PutName(bytes, step.From);
    PutName(bytes, step.To);
  }
  uint8_t crc[4];
  PutU32(crc, Crc(bytes.data(), bytes.size()));
  bytes.insert(bytes.end(), crc, crc + 4);
  return bytes;
}

// The steps of a whole journal; nothing for one cut short or damaged.
std::optional<std::vector<TRenameJournal::TStep>> Decode(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kHeaderSize + 4 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
      GetU32(bytes.data() + 8) != kVersion ||
      GetU32(bytes.data() + bytes.size() - 4) != Crc(bytes.data(), bytes.size() - 4)) {
    return std::nullopt;
  }
  size_t end = bytes.size() - 4;
  size_t at = kHeaderSize;
  auto name = [&](std::string& out) {
    if (at + 2 > end) return false;
    size_t length = GetU16(bytes.data() + at);
    at += 2;
    if (at + length > end) return false;
    out.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
    // A name of a file of the directory itself, nothing beyond it.
    return out.find('/') == std::string::npos && out.find('\0') == std::string::npos && out != "." && out != "..";
  };
  // Each step takes at least 5 bytes.
  uint32_t count = GetU32(bytes.data() + 12);
  if (count > (end - kHeaderSize) / 5) return std::nullopt;
  std::vector<TRenameJournal::TStep> steps(count);
  for (TRenameJournal::TStep& step : steps) {
    if (at >= end) return std::nullopt;
    uint8_t kind = bytes[at++];
    if (kind > kDelete || !name(step.From) || !name(step.To) || step.From.empty() ||
        (kind == kDelete) != step.To.empty()) {
      return std::nullopt;
    }
  }
  if (at != end) return std::nullopt;
  return steps;
}

std::vector<uint8_t> ReadWhole(int fd, const std::string& path) {
  struct stat info;
  if (fstat(fd, &info) != 0 || static_cast<size_t>(info.st_size) > kMaxJournalSize)
    RaiseEngineError(errReadFailed, path);
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    if (FileFaultHit(TFileFaultKind::kRead)) RaiseEngineError(errReadFailed, path);
    ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseEngineError(errReadFailed, path);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

void RenameStep(const std::string& directory, const std::string& from, const std::string& to) {
  std::string source = directory + from;
  std::string target = directory + to;
  if (FileFaultHit(TFileFaultKind::kRename) ||
      renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    RaiseEngineError(errOSError, source);
  }
}

// A file that cannot be removed stays behind; the series is complete without its removal.
void DeleteStep(const std::string& directory, const std::string& name) {
  unlink((directory + name).c_str());
}

// The renames of steps [from, end), a sync of the directory, then the deletes: until the sync
// has returned every rename can be put back; the deletes cannot and never fail.
void RunSteps(const std::string& directory, const std::vector<TRenameJournal::TStep>& steps, size_t from,
              size_t* done) {
  for (size_t i = from; i < steps.size(); ++i) {
    const TRenameJournal::TStep& step = steps[i];
    if (step.To.empty()) break;
    RenameStep(directory, step.From, step.To);
    if (done != nullptr) *done = i + 1;
  }
  SyncDirectory(directory);
  for (const TRenameJournal::TStep& step : steps) {
    if (step.To.empty()) DeleteStep(directory, step.From);
  }
  if (done != nullptr) *done = steps.size();
}

// The removal of a journal whose series is complete: should it not reach the disk, a journal
// that comes back finds every step done.
void SyncDirectoryAfterRemoval(const std::string& directory) noexcept {
  try {
    SyncDirectory(directory);
  } catch (const ETarnEngineError&) {
    // See above.
  }
}

}  // namespace

TRenameJournal::~TRenameJournal() { Close(); }

std::string TRenameJournal::JournalName(const std::string& dataFileName) {
  return ForceExtension(dataFileName, ".RNJ");
}

bool TRenameJournal::Pending(const std::string& path) { return Exists(path); }

void TRenameJournal::Begin(const std::string& path, std::vector<TStep> steps) {
  if (fd_ >= 0) RaiseEngineError(errFileInUse, path);
  path_ = path;
  directory_ = DirectoryOf(path);
  steps_ = std::move(steps);
  done_ = 0;
  int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) RaiseEngineError(errno == EEXIST ? errLockFailed : errWriteFailed, path_);
  // A user that found the file before its lock was taken holds the lock, or has removed the
  // file already: either way it is not this writer's to use (an empty journal is removed by
  // the next user).
  if (!TryLock(fd) || !SameFile(fd, path_)) {
    close(fd);
    RaiseEngineError(errLockFailed, path_);
  }
  fd_ = fd;
  try {
    WriteSteps();
    SyncDirectory(directory_);
  } catch (...) {
    unlink(path_.c_str());
    Close();
    throw;
  }
}

void TRenameJournal::WriteSteps() {
  std::vector<uint8_t> bytes = Encode(steps_);
  if (!WriteAll(fd_, bytes) || ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0)
    RaiseEngineError(errWriteFailed, path_);
  if (FileFaultHit(TFileFaultKind::kSync) || fdatasync(fd_) != 0) RaiseEngineError(errWriteFailed, path_);
}

void TRenameJournal::Replace(std::vector<TStep> steps) {
  if (fd_ < 0 || done_ != 0) RaiseEngineError(errWriteFailed, path_);
  steps_ = std::move(steps);
  WriteSteps();
}

void TRenameJournal::Run() {
  if (fd_ < 0) return;
  RunSteps(directory_, steps_, done_, &done_);
}

void TRenameJournal::Finish() noexcept {
  if (fd_ < 0) return;
  // A journal that cannot be removed finds every step done when the next user completes it.
  unlink(path_.c_str());
  Close();
  SyncDirectoryAfterRemoval(directory_);
}

bool TRenameJournal::Undo() noexcept {
  if (fd_ < 0) return true;
  for (size_t i = done_; i-- > 0;) {
    const TStep& step = steps_[i];
    if (step.To.empty()) continue;
    try {
      RenameStep(directory_, step.To, step.From);
    } catch (const ETarnEngineError&) {
      Close();  // the journal stays: the next user goes forward from here
      return false;
    }
    done_ = i;
  }
  unlink(path_.c_str());
  Close();
  SyncDirectoryAfterRemoval(directory_);
  return true;
}

void TRenameJournal::Close() noexcept {
  if (fd_ >= 0) close(fd_);  // gives the lock back
  fd_ = -1;
}

void TRenameJournal::Complete(const std::string& path) {
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    TDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
      if (errno == ENOENT) return;
      RaiseEngineError(errAccessDenied, path);
    }
    if (!TryLock(fd.Get())) {
      // A live writer that is only preparing its switch-over is not waited for.
      std::optional<std::vector<TStep>> planned = Decode(ReadWhole(fd.Get(), path));
      if (planned && !HasRenames(*planned)) return;
      if (!LockWithRetries(fd.Get())) RaiseEngineError(errLockFailed, path);
    }
    if (!SameFile(fd.Get(), path)) continue;  // finished meanwhile, or a new series began
    std::string directory = DirectoryOf(path);
    std::optional<std::vector<TStep>> steps = Decode(ReadWhole(fd.Get(), path));
    // A series that names the journal itself is no series this engine writes.
    std::string own = path.substr(directory.size());
    if (steps && std::any_of(steps->begin(), steps->end(),
                             [&own](const TStep& step) { return step.From == own || step.To == own; })) {
      steps.reset();
    }
    if (steps) {
      size_t firstUndone = 0;
      for (size_t i = 0; i < steps->size(); ++i) {
        const TStep& step = (*steps)[i];
        if (!step.To.empty() && !Exists(directory + step.From)) firstUndone = i + 1;
      }
      RunSteps(directory, *steps, firstUndone, nullptr);
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) RaiseEngineError(errCannotDelete, path);
    SyncDirectoryAfterRemoval(directory);
    return;
  }
  RaiseEngineError(errLockFailed, path);
}

}  // namespace tarn
