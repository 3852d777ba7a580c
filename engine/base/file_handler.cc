#include "engine/base/file_handler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>
#include <mutex>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/file_faults.h"
#include "engine/base/memory_file.h"
#include "engine/base/rollback_journal.h"

namespace tarn {

namespace {

constexpr int32_t kCopyChunk = 65535;
constexpr int32_t kReadLockTop = 0x7FFFFFFF;
constexpr uint32_t kReadLockSlots = 65535;
// A mapping covers the file and room for it to grow by its own appends: twice its length, at
// least 64 MB more, so that remapping stays rare.
constexpr int64_t kMappingSlack = 64 * 1024 * 1024;

using TMemoryGuard = std::lock_guard<std::recursive_mutex>;

// An owned descriptor for the files a copy opens besides the handler's own.
class TScopedDescriptor {
 public:
  explicit TScopedDescriptor(int fd) : fd_(fd) {}
  ~TScopedDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  TScopedDescriptor(const TScopedDescriptor&) = delete;
  TScopedDescriptor& operator=(const TScopedDescriptor&) = delete;

  int Get() const { return fd_; }
  // Hands the descriptor to the caller, who must close it; the destructor then has nothing left to
  // do.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Opens `path` and takes the sharing lock; -1 with errno set when either is refused. A file
// opened without sharing is only emptied once the lock is held, so a create never truncates
// a file that someone else has open.
int OpenShared(const std::string& path, int flags, bool exclusive, bool truncate) {
  // O_CLOEXEC keeps the descriptor out of programs started by this process; an inherited copy
  // would keep the lock alive after this side closes.
  TScopedDescriptor fd(open(path.c_str(), flags | O_CLOEXEC, 0666));
  if (fd.Get() < 0) return -1;
  // LOCK_NB makes a conflict fail at once with EWOULDBLOCK, which becomes errAccessDenied. The
  // lock belongs to this one open, so a second open within the same process conflicts as well.
  if (flock(fd.Get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return -1;
  if (truncate && ftruncate(fd.Get(), 0) != 0) return -1;
  posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_RANDOM);
  return fd.Release();
}

// Reads up to `count` bytes at `offset`, going on after partial reads; -1 on failure.
int64_t ReadFully(int fd, void* buffer, int32_t count, int64_t offset) {
  if (FileFaultHit(TFileFaultKind::kRead)) return -1;
  int64_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done), offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Writes `count` bytes at `offset`; returns how many reached the file.
int64_t WriteFully(int fd, const void* buffer, int32_t count, int64_t offset) {
  bool shortWrite = false;
  if (FileFaultHit(TFileFaultKind::kWrite, &shortWrite)) {
    int saved = errno;
    int64_t part = shortWrite ? pwrite(fd, buffer, static_cast<size_t>(count / 2), offset) : 0;
    errno = saved;
    return part < 0 ? 0 : part;
  }
  int64_t done = 0;
  while (done < count) {
    ssize_t put = pwrite(fd, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done), offset + done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += put;
  }
  return done;
}

// Writes the pieces one after the other from `offset` with vectored writes; returns whether
// all of them reached the file. A short write fault puts the first half of the bytes in.
bool WriteVectorFully(int fd, std::span<const std::span<const uint8_t>> pieces, int64_t offset) {
  std::vector<iovec> vector;
  size_t total = 0;
  for (std::span<const uint8_t> piece : pieces) {
    if (piece.empty()) continue;
    vector.push_back({const_cast<uint8_t*>(piece.data()), piece.size()});
    total += piece.size();
  }
  bool shortWrite = false;
  if (FileFaultHit(TFileFaultKind::kWrite, &shortWrite)) {
    int saved = errno;
    for (size_t i = 0, left = shortWrite ? total / 2 : 0; i < vector.size() && left > 0; ++i) {
      size_t part = std::min(left, vector[i].iov_len);
      if (pwrite(fd, vector[i].iov_base, part, offset) != static_cast<ssize_t>(part)) break;
      offset += static_cast<int64_t>(part);
      left -= part;
    }
    errno = saved;
    return false;
  }
  size_t first = 0;
  while (first < vector.size()) {
    int count = static_cast<int>(std::min<size_t>(vector.size() - first, IOV_MAX));
    ssize_t put = pwritev(fd, vector.data() + first, count, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    offset += put;
    // Steps over what went out; a piece written in part is taken up where it stopped.
    for (auto done = static_cast<size_t>(put); done > 0;) {
      size_t part = std::min(done, vector[first].iov_len);
      vector[first].iov_base = static_cast<uint8_t*>(vector[first].iov_base) + part;
      vector[first].iov_len -= part;
      done -= part;
      if (vector[first].iov_len == 0) ++first;
    }
  }
  return true;
}

uint64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void SleepMilliseconds(uint32_t milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep stores the unslept time in left, so after a signal only the rest is slept.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

std::vector<uint8_t> CopyBuffer() {
  return WithEngineMemory([] { return std::vector<uint8_t>(kCopyChunk); });
}

TFileSession& Session() { return *GetCurrentFileSession(); }

// A "the file does not exist" failure that must read 11010 whatever the platform says.
bool IsMissing(int osError) { return osError == ENOENT || osError == ENOTDIR; }

// Raised by hand rather than through RaiseEngineError, which clears the whole context, so
// that the message of 11047 can name the operating-system error number.
[[noreturn]] void RaiseOSErrorFor(int osError, std::string_view fileName) {
  uint16_t code = MapErrnoToEngineCode(osError);
  TErrorContext& context = Session().ErrorContext;
  context.Clear();
  context.ErrorCode = code;
  context.OSErrorCode = static_cast<uint16_t>(osError);
  context.ErrorFileName = ShortString(fileName);
  throw ETarnEngineError(code);
}

}  // namespace

TFileHandler::TFileHandler() = default;

// The qualified name bypasses virtual dispatch, since the parts of a derived class are already
// destroyed here.
TFileHandler::~TFileHandler() {
  if (isOpen_) TFileHandler::CloseFile();
}

std::string TFileHandler::MapFileName(const std::string& name) const { return name; }

void TFileHandler::RaiseError(uint16_t code) const { RaiseEngineError(code, fileName_); }

void TFileHandler::RaiseOSError(int osError) const { RaiseOSErrorFor(osError, fileName_); }

void TFileHandler::OpenFile() {
  if (isOpen_) return;
  DropMapping();
  mappingRefused_ = false;
  SetCertain(false, false);
  ForgetKnownBytes();
  if (inMemory_) {
    OpenMemoryFile();
  } else {
    OpenDiskFile();
  }
  isOpen_ = true;
}

void TFileHandler::OpenMemoryFile() {
  readOnlyByAttribute_ = false;
  TMemoryGuard guard(InMemoryLock());
  TMemoryFileOpen opened = Session().MemoryFiles().OpenMemoryFile(fileName_, exclusive_);
  // A negative handle is an engine code with its sign changed: -11013 raises 11013.
  if (opened.Handle < 0) RaiseError(static_cast<uint16_t>(-opened.Handle));
  handle_ = opened.Handle;
  memoryFile_ = std::move(opened.File);
}

void TFileHandler::OpenDiskFile() {
  std::string path = ResolveFileNameCase(fileName_);
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (IsMissing(errno)) RaiseError(errInvalidPath);
    RaiseOSError(errno);
  }
  readOnlyByAttribute_ = false;
  // The read-only attribute: no write permission for this process, or none for anybody
  // (which also holds for a privileged process that could write anyway).
  if (access(path.c_str(), W_OK) != 0 || (info.st_mode & 0222) == 0) {
    // Downgrades the open instead of failing it; LockDiskRange later picks its lock type from the
    // same flag.
    readOnly_ = true;
    readOnlyByAttribute_ = true;
  }
  int flags = (readOnly_ ? O_RDONLY : O_RDWR) | (writeThrough_ ? O_DSYNC : 0);
  int fd = OpenShared(path, flags, exclusive_, false);
  if (fd < 0) RaiseOSError(errno);
  fileName_ = ShortString(path);
  // Stored one higher than the descriptor, because descriptor 0 is valid while handle 0 means that
  // no file is open.
  handle_ = fd + 1;
  position_ = 0;
}

void TFileHandler::CloseFile() {
  if (inMemory_) {
    TMemoryGuard guard(InMemoryLock());
    if (handle_ > 0 && memoryFile_) memoryFile_->CloseHandle(handle_);
    memoryFile_.reset();
  } else if (handle_ > 0) {
    DropMapping();
    close(Descriptor());
  }
  handle_ = 0;
  isOpen_ = false;
  SetCertain(false, false);
  ForgetKnownBytes();
  position_ = 0;
  readLocked_ = false;
  writeLocked_ = false;
  lockedRanges_.clear();
}

void TFileHandler::CreateFile() {
  if (isOpen_) RaiseError(errFileInUse);
  if (!exclusive_) RaiseError(errNeedExclusive);
  DropMapping();
  mappingRefused_ = false;
  SetCertain(false, false);
  ForgetKnownBytes();
  if (inMemory_) {
    CreateMemoryFile();
  } else {
    CreateDiskFile();
  }
  isOpen_ = true;
}

void TFileHandler::CreateMemoryFile() {
  TMemoryGuard guard(InMemoryLock());
  TMemoryFileOpen created = Session().MemoryFiles().CreateMemoryFile(fileName_);
  if (created.Handle < 0) RaiseError(static_cast<uint16_t>(-created.Handle));
  handle_ = created.Handle;
  memoryFile_ = std::move(created.File);
}

void TFileHandler::CreateDiskFile() {
  // An existing file that differs only in case is the same table: it is emptied, not doubled.
  std::string path = ResolveFileNameCase(fileName_);
  int fd = OpenShared(path, O_RDWR | O_CREAT | (writeThrough_ ? O_DSYNC : 0), true, true);
  if (fd < 0) RaiseOSError(errno);
  fileName_ = ShortString(path);
  handle_ = fd + 1;
  position_ = 0;
}

void TFileHandler::DeleteFile() {
  if (isOpen_) RaiseError(errFileInUse);
  bool deleted;
  if (inMemory_) {
    TMemoryGuard guard(InMemoryLock());
    deleted = Session().MemoryFiles().DeleteMemoryFile(fileName_);
  } else {
    deleted = unlink(ResolveFileNameCase(fileName_).c_str()) == 0;
  }
  if (!deleted) RaiseError(errCannotDelete);
}

void TFileHandler::RenameFile(const std::string& newName) {
  if (isOpen_) RaiseError(errFileInUse);
  std::string mapped = ShortString(MapFileName(newName));
  bool renamed;
  if (inMemory_) {
    TMemoryGuard guard(InMemoryLock());
    renamed = Session().MemoryFiles().RenameMemoryFile(fileName_, mapped);
  } else {
    // Like the original platform, a rename never replaces an existing file.
    renamed = !FileFaultHit(TFileFaultKind::kRename) &&
              renameat2(AT_FDCWD, ResolveFileNameCase(fileName_).c_str(), AT_FDCWD, mapped.c_str(),
                        RENAME_NOREPLACE) == 0;
  }
  if (!renamed) RaiseError(errOSError);
  fileName_ = mapped;
}

void TFileHandler::CopyToFile(const std::string& destName) {
  if (!isOpen_) return;
  if (inMemory_) {
    TMemoryGuard guard(InMemoryLock());
    if (!memoryFile_) RaiseError(errReadFailed);
    int32_t result = Session().MemoryFiles().CopyMemoryFileTo(*memoryFile_, handle_, destName);
    if (result < 0) RaiseEngineError(static_cast<uint16_t>(-result), destName);
    return;
  }
  // The handler already holds a lock on its own file, so copying a file onto itself is refused
  // here, before anything is truncated.
  TScopedDescriptor dest(OpenShared(destName, O_WRONLY | O_CREAT, true, true));
  if (dest.Get() < 0) RaiseOSErrorFor(errno, destName);
  std::vector<uint8_t> buffer = CopyBuffer();
  // ReadDisk advances position_, so the copy starts at the beginning and leaves the position at
  // the end of the file.
  position_ = 0;
  int64_t written = 0;
  int32_t got;
  // A file of 100000 bytes is copied as 65535 and 34465 bytes, and the short second chunk ends the
  // loop. A file of exactly 65535 bytes needs a second pass that reads and writes nothing.
  do {
    got = ReadDisk(buffer.data(), kCopyChunk);
    if (WriteFully(dest.Get(), buffer.data(), got, written) != got) RaiseEngineError(errWriteFailed, destName);
    written += got;
  } while (got == kCopyChunk);
}

void TFileHandler::CopyFromFile(const std::string& sourceName) {
  if (!isOpen_) return;
  if (inMemory_) {
    TMemoryGuard guard(InMemoryLock());
    if (!memoryFile_) RaiseError(errWriteFailed);
    int32_t result = Session().MemoryFiles().CopyMemoryFileFrom(*memoryFile_, handle_, sourceName);
    if (result < 0) RaiseEngineError(static_cast<uint16_t>(-result), sourceName);
    return;
  }
  // Asks for an exclusive lock although it only reads, so a source that another handler has open
  // is refused.
  TScopedDescriptor source(OpenShared(ResolveFileNameCase(sourceName), O_RDONLY, true, false));
  if (source.Get() < 0) RaiseOSErrorFor(errno, sourceName);
  std::vector<uint8_t> buffer = CopyBuffer();
  position_ = 0;
  int64_t read = 0;
  int64_t got;
  do {
    got = ReadFully(source.Get(), buffer.data(), kCopyChunk, read);
    if (got < 0) RaiseEngineError(errReadFailed, sourceName);
    if (got > 0) WriteDisk(buffer.data(), static_cast<int32_t>(got));
    read += got;
  } while (got == kCopyChunk);
}

int32_t TFileHandler::ReadBuffer(void* buffer, int32_t count, bool allowShort) {
  if (count < 0) RaiseError(errReadFailed);
  int32_t got;
  if (inMemory_) {
    TMemoryGuard guard(InMemoryLock());
    if (!memoryFile_) RaiseError(errReadFailed);
    got = memoryFile_->Read(handle_, buffer, count);
  } else {
    got = ReadDisk(buffer, count);
  }
  if (!allowShort && got < count) RaiseError(errReadFailed);
  return got;
}

int32_t TFileHandler::ReadDisk(void* buffer, int32_t count) {
  int64_t got = ReadFully(Descriptor(), buffer, count, position_);
  // A failing read is an error even where a short one would be accepted.
  if (got < 0) RaiseError(errReadFailed);
  if (bytesCertain_) NoteRead(position_, static_cast<const uint8_t*>(buffer), got);
  position_ += got;
  return static_cast<int32_t>(got);
}

void TFileHandler::WriteBuffer(const void* buffer, int32_t count) {
  if (count < 0) RaiseError(errWriteFailed);
  if (inMemory_) {
    TMemoryGuard guard(InMemoryLock());
    if (!memoryFile_) RaiseError(errWriteFailed);
    if (memoryFile_->Write(handle_, buffer, count) != count) RaiseError(errWriteFailed);
    return;
  }
  if (count == 0) {
    ++writeEpoch_;
    if (journal_ != nullptr) journal_->BeforeWrite(journalFileNumber_, position_, -1);
    DropKnown(position_, -1);
    DropMapping();  // before the file shrinks: a mapped page past its end must never be read
    if (FileFaultHit(TFileFaultKind::kWrite) || ftruncate(Descriptor(), position_) != 0) {
      NoteWriteFailed();
      RaiseError(errWriteFailed);
    }
    if (knownLength_ >= 0) knownLength_ = position_;
    return;
  }
  WriteDisk(buffer, count);
}

void TFileHandler::WriteDisk(const void* buffer, int32_t count) {
  ++writeEpoch_;
  if (journal_ != nullptr) journal_->BeforeWrite(journalFileNumber_, position_, count);
  DropKnown(position_, count);
  int64_t put = WriteFully(Descriptor(), buffer, count, position_);
  if (put != count) {
    NoteWriteFailed();
    position_ += put;
    RaiseError(errWriteFailed);
  }
  NoteWritten(position_, static_cast<const uint8_t*>(buffer), count);
  position_ += put;
}

void TFileHandler::WriteRuns(const std::vector<TWriteRun>& runs) {
  if (inMemory_) {
    for (const TWriteRun& run : runs) {
      Seek(static_cast<int32_t>(run.Offset), 0);
      for (std::span<const uint8_t> piece : run.Pieces)
        WriteBuffer(piece.data(), static_cast<int32_t>(piece.size()));
    }
    return;
  }
  if (journal_ != nullptr) {
    std::vector<TRollbackJournal::TRegion> regions;
    for (const TWriteRun& run : runs) {
      int64_t count = 0;
      for (std::span<const uint8_t> piece : run.Pieces) count += static_cast<int64_t>(piece.size());
      if (count > 0) regions.push_back({journalFileNumber_, run.Offset, count});
    }
    journal_->BeforeWrites(regions);
  }
  for (const TWriteRun& run : runs) {
    int64_t count = 0;
    for (std::span<const uint8_t> piece : run.Pieces) count += static_cast<int64_t>(piece.size());
    DropKnown(run.Offset, count);
    if (!WriteVectorFully(Descriptor(), run.Pieces, run.Offset)) {
      ++writeEpoch_;  // the file may hold part of the run
      NoteWriteFailed();
      RaiseError(errWriteFailed);
    }
    NoteWritten(run.Offset, nullptr, count);
    position_ = run.Offset + count;
  }
}

void TFileHandler::FlushFile() {
  if (inMemory_ || !isOpen_) return;
  if (FileFaultHit(TFileFaultKind::kSync) || fsync(Descriptor()) != 0) RaiseError(errWriteFailed);
}

bool TFileHandler::KnownOriginal(int64_t offset, uint8_t* buffer, int32_t count) {
  return KnownBytesAt(offset, buffer, count);
}

// ---- Bytes and length known for certain ---------------------------------------------------

void TFileHandler::ForgetKnownBytes() {
  ++writeEpoch_;
  knownBytes_.clear();
  knownBytesTotal_ = 0;
  knownLength_ = -1;
  mappedLength_ = -1;  // measured again before the next read through the mapping
}

void TFileHandler::SetCertain(bool bytes, bool length) {
  bytesCertain_ = bytes && !inMemory_;
  lengthCertain_ = length && !inMemory_;
  if (!lengthCertain_) knownLength_ = -1;
}

bool TFileHandler::KnownBytesAt(int64_t offset, uint8_t* buffer, int32_t count) const {
  if (count <= 0 || knownBytes_.empty()) return false;
  auto next = knownBytes_.upper_bound(offset);
  if (next == knownBytes_.begin()) return false;
  const auto& [start, bytes] = *std::prev(next);
  if (offset + count > start + static_cast<int64_t>(bytes.size())) return false;
  std::memcpy(buffer, bytes.data() + (offset - start), static_cast<size_t>(count));
  return true;
}

// A read inside a region already known must find the same bytes: anything else means the
// file changed behind this handler, and nothing it knew is trusted any more.
void TFileHandler::NoteRead(int64_t offset, const uint8_t* bytes, int64_t count) {
  if (count <= 0 || count > kKnownPieceLimit) return;
  auto next = knownBytes_.upper_bound(offset);
  if (next != knownBytes_.begin()) {
    const auto& [start, known] = *std::prev(next);
    if (offset + count <= start + static_cast<int64_t>(known.size())) {
      if (std::memcmp(known.data() + (offset - start), bytes, static_cast<size_t>(count)) != 0)
        ForgetKnownBytes();
      return;
    }
  }
  DropKnown(offset, count);
  if (knownBytesTotal_ + count > kKnownTotalLimit) {
    knownBytes_.clear();
    knownBytesTotal_ = 0;
  }
  knownBytes_.emplace(offset, std::vector<uint8_t>(bytes, bytes + count));
  knownBytesTotal_ += count;
}

void TFileHandler::NoteReadPieces(int64_t offset, std::span<const iovec> pieces, int64_t count) {
  if (count <= 0 || count > kKnownPieceLimit) return;
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(count));
  for (const iovec& piece : pieces) {
    const auto* at = static_cast<const uint8_t*>(piece.iov_base);
    size_t take = std::min(piece.iov_len, static_cast<size_t>(count) - bytes.size());
    bytes.insert(bytes.end(), at, at + take);
    if (bytes.size() == static_cast<size_t>(count)) break;
  }
  NoteRead(offset, bytes.data(), count);
}

void TFileHandler::DropKnown(int64_t offset, int64_t count) {
  if (knownBytes_.empty()) return;
  const int64_t end = count < 0 ? INT64_MAX : offset + count;
  auto it = knownBytes_.upper_bound(offset);
  if (it != knownBytes_.begin() &&
      std::prev(it)->first + static_cast<int64_t>(std::prev(it)->second.size()) > offset)
    --it;
  while (it != knownBytes_.end() && it->first < end) {
    knownBytesTotal_ -= static_cast<int64_t>(it->second.size());
    it = knownBytes_.erase(it);
  }
}

// `bytes` null: the bytes are not kept (the caller keeps its own, or will note them).
void TFileHandler::NoteWritten(int64_t offset, const uint8_t* bytes, int64_t count) {
  if (knownLength_ >= 0) knownLength_ = std::max(knownLength_, offset + count);
  if (mappedLength_ >= 0) mappedLength_ = std::max(mappedLength_, offset + count);
  if (bytesCertain_ && bytes != nullptr) NoteRead(offset, bytes, count);
}

// The file may hold any part of the write: neither its bytes nor its length are known.
void TFileHandler::NoteWriteFailed() { ForgetKnownBytes(); }

int32_t TFileHandler::ReadOriginal(int64_t offset, void* buffer, int32_t count) {
  if (KnownOriginal(offset, static_cast<uint8_t*>(buffer), count)) {
    ++originalsFromMemory_;
    return count;
  }
  int64_t got = ReadFully(Descriptor(), buffer, count, offset);
  if (got < 0) RaiseError(errReadFailed);
  return static_cast<int32_t>(got);
}

int64_t TFileHandler::DiskLength() const {
  if (lengthCertain_ && knownLength_ >= 0) {
    ++lengthsFromMemory_;
    return knownLength_;
  }
  struct stat info;
  if (fstat(Descriptor(), &info) != 0) RaiseOSError(errno);
  if (lengthCertain_) knownLength_ = static_cast<int64_t>(info.st_size);
  return static_cast<int64_t>(info.st_size);
}

int32_t TFileHandler::Seek(int32_t offset, int origin) {
  if (inMemory_) {
    TMemoryGuard guard(InMemoryLock());
    return memoryFile_ ? memoryFile_->Seek(handle_, offset, origin) : 0;
  }
  switch (origin) {
    case 0: position_ = offset; break;
    case 1: position_ += offset; break;
    case 2: position_ = DiskLength() + offset; break;
    default: break;
  }
  return static_cast<int32_t>(position_);
}

// Leaves the position at the end of the file, so seek again before a plain ReadBuffer or
// WriteBuffer.
int32_t TFileHandler::GetFileSize() { return Seek(0, 2); }

int32_t TFileHandler::ReadAt(int32_t offset, void* buffer, int32_t count, bool allowShort) {
  Seek(offset, 0);
  return ReadBuffer(buffer, count, allowShort);
}

int32_t TFileHandler::ReadMapped(int32_t offset, void* buffer, int32_t count, bool allowShort) {
  if (!exclusive_ || inMemory_ || !isOpen_ || mappingRefused_ || offset < 0 || count < 0 ||
      FileFaultArmed())
    return ReadAt(offset, buffer, count, allowShort);
  if (mappedLength_ < 0) {
    struct stat info;
    // Only a regular file's length says what it holds.
    if (fstat(Descriptor(), &info) != 0 || !S_ISREG(info.st_mode)) {
      mappingRefused_ = true;
      return ReadAt(offset, buffer, count, allowShort);
    }
    mappedLength_ = static_cast<int64_t>(info.st_size);
  }
  // Only bytes the file holds are read: the mapping may reach past its end.
  const int64_t end = std::min(static_cast<int64_t>(offset) + count, mappedLength_);
  if (end > mappingSize_ && !MapAtLeast(mappedLength_)) return ReadAt(offset, buffer, count, allowShort);
  const int32_t got = end > offset ? static_cast<int32_t>(end - offset) : 0;
  if (got > 0) std::memcpy(buffer, mapping_ + offset, static_cast<size_t>(got));
  ++mappedReads_;
  if (bytesCertain_) NoteRead(offset, static_cast<const uint8_t*>(buffer), got);
  position_ = static_cast<int64_t>(offset) + got;
  if (!allowShort && got < count) RaiseError(errReadFailed);
  return got;
}

// A file system that cannot map, or no address space left: the reads go back to pread, and
// stay there until the file is opened again.
bool TFileHandler::MapAtLeast(int64_t length) {
  DropMapping();
  const int64_t page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
  int64_t size = std::max(length * 2, length + kMappingSlack);
  size = (size + page - 1) / page * page;
  void* at = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, Descriptor(), 0);
  if (at == MAP_FAILED) {
    mappingRefused_ = true;
    return false;
  }
  mapping_ = static_cast<const uint8_t*>(at);
  mappingSize_ = size;
  mappedLength_ = length;
  return true;
}

void TFileHandler::DropMapping() noexcept {
  if (mapping_ != nullptr) munmap(const_cast<uint8_t*>(mapping_), static_cast<size_t>(mappingSize_));
  mapping_ = nullptr;
  mappingSize_ = 0;
  mappedLength_ = -1;
}

void TFileHandler::WriteAt(int32_t offset, const void* buffer, int32_t count) {
  Seek(offset, 0);
  WriteBuffer(buffer, count);
}

// ---- Vectored reads and writes ---------------------------------------------------------------

namespace {

int64_t PiecesLength(std::span<const iovec> pieces) {
  int64_t total = 0;
  for (const iovec& piece : pieces) total += static_cast<int64_t>(piece.iov_len);
  return total;
}

// The pieces that remain after `done` bytes of `pieces` (copied into `left`, which the calls
// below may then move on).
void DropDone(std::vector<iovec>& left, size_t& first, size_t done) {
  while (first < left.size() && done >= left[first].iov_len) {
    done -= left[first].iov_len;
    ++first;
  }
  if (done > 0) {
    left[first].iov_base = static_cast<char*>(left[first].iov_base) + done;
    left[first].iov_len -= done;
  }
}

// The first `count` bytes of `pieces`, as pieces.
std::vector<iovec> FirstBytes(std::span<const iovec> pieces, int64_t count) {
  std::vector<iovec> part;
  for (const iovec& piece : pieces) {
    if (count <= 0) break;
    size_t length = std::min<size_t>(piece.iov_len, static_cast<size_t>(count));
    part.push_back(iovec{piece.iov_base, length});
    count -= static_cast<int64_t>(length);
  }
  return part;
}

// Runs preadv or pwritev over all of `pieces` from `offset`, going on after partial transfers.
// Returns the bytes moved; when a call fails, -1 for a read and the bytes moved until then for
// a write.
template <typename Call>
int64_t TransferFully(std::span<const iovec> pieces, int64_t offset, bool isRead, Call call) {
  std::vector<iovec> left(pieces.begin(), pieces.end());
  size_t first = 0;
  int64_t done = 0;
  while (first < left.size()) {
    if (left[first].iov_len == 0) {
      ++first;
      continue;
    }
    int count = static_cast<int>(std::min<size_t>(left.size() - first, IOV_MAX));
    ssize_t moved = call(left.data() + first, count, offset + done);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return isRead ? -1 : done;
    if (moved == 0) break;
    done += moved;
    DropDone(left, first, static_cast<size_t>(moved));
  }
  return done;
}

int64_t ReadVectorFully(int fd, std::span<const iovec> pieces, int64_t offset) {
  if (FileFaultHit(TFileFaultKind::kRead)) return -1;
  return TransferFully(pieces, offset, true, [fd](const iovec* iov, int count, int64_t at) {
    return preadv(fd, iov, count, at);
  });
}

// The bytes that reached the file.
int64_t WriteVectorFully(int fd, std::span<const iovec> pieces, int64_t offset) {
  auto write = [fd](const iovec* iov, int count, int64_t at) { return pwritev(fd, iov, count, at); };
  bool shortWrite = false;
  if (FileFaultHit(TFileFaultKind::kWrite, &shortWrite)) {
    int saved = errno;
    int64_t part = 0;
    if (shortWrite) {
      std::vector<iovec> half = FirstBytes(pieces, PiecesLength(pieces) / 2);
      part = TransferFully(half, offset, false, write);
    }
    errno = saved;
    return part < 0 ? 0 : part;
  }
  return TransferFully(pieces, offset, false, write);
}

}  // namespace

int32_t TFileHandler::ReadVector(int32_t offset, std::span<const iovec> pieces, bool allowShort) {
  int64_t count = PiecesLength(pieces);
  if (offset < 0 || count > INT32_MAX) RaiseError(errReadFailed);
  int64_t got = 0;
  if (inMemory_) {
    TMemoryGuard guard(InMemoryLock());
    if (!memoryFile_) RaiseError(errReadFailed);
    memoryFile_->Seek(handle_, offset, 0);
    for (const iovec& piece : pieces) {
      int32_t length = static_cast<int32_t>(piece.iov_len);
      int32_t read = memoryFile_->Read(handle_, piece.iov_base, length);
      got += read;
      if (read < length) break;
    }
  } else {
    got = ReadVectorFully(Descriptor(), pieces, offset);
    // A failing read is an error even where a short one would be accepted.
    if (got < 0) RaiseError(errReadFailed);
    if (bytesCertain_) NoteReadPieces(offset, pieces, got);
    position_ = offset + got;
  }
  if (!allowShort && got < count) RaiseError(errReadFailed);
  return static_cast<int32_t>(got);
}

void TFileHandler::WriteVector(int32_t offset, std::span<const iovec> pieces) {
  int64_t count = PiecesLength(pieces);
  if (offset < 0 || count > INT32_MAX) RaiseError(errWriteFailed);
  if (count == 0) return;  // unlike WriteBuffer, an empty write never cuts the file
  if (inMemory_) {
    TMemoryGuard guard(InMemoryLock());
    if (!memoryFile_) RaiseError(errWriteFailed);
    memoryFile_->Seek(handle_, offset, 0);
    for (const iovec& piece : pieces) {
      int32_t length = static_cast<int32_t>(piece.iov_len);
      if (length == 0) continue;  // a write of nothing would cut the file
      if (memoryFile_->Write(handle_, piece.iov_base, length) != length) RaiseError(errWriteFailed);
    }
    return;
  }
  ++writeEpoch_;
  if (journal_ != nullptr) journal_->BeforeWrite(journalFileNumber_, offset, count);
  DropKnown(offset, count);
  int64_t put = WriteVectorFully(Descriptor(), pieces, offset);
  position_ = offset + put;
  if (put != count) {
    NoteWriteFailed();
    RaiseError(errWriteFailed);
  }
  NoteWritten(offset, nullptr, count);
  if (bytesCertain_) NoteReadPieces(offset, pieces, count);
}

// ---- Locks ------------------------------------------------------------------------------------

bool TFileHandler::LockRange(int32_t offset, int32_t length, bool doLock) {
  // The exclusive lock from opening already shuts out other handlers, so there is nothing to lock
  // or to record.
  if (exclusive_) return true;
  return inMemory_ ? LockMemoryRange(offset, length, doLock) : LockDiskRange(offset, length, doLock);
}

bool TFileHandler::LockMemoryRange(int32_t offset, int32_t length, bool doLock) {
  TMemoryGuard guard(InMemoryLock());
  if (!memoryFile_) return false;
  return doLock ? memoryFile_->LockRegion(handle_, offset, length) : memoryFile_->UnlockRegion(offset, length);
}

bool TFileHandler::LockDiskRange(int32_t offset, int32_t length, bool doLock) {
  // A length of 0 would lock to the end of all offsets on this platform.
  if (offset < 0 || length <= 0 || handle_ <= 0) return false;
  int64_t last = static_cast<int64_t>(offset) + length - 1;
  auto same = std::find_if(lockedRanges_.begin(), lockedRanges_.end(), [&](const TLockedRange& r) {
    return r.Offset == offset && r.Length == length;
  });
  if (doLock) {
    for (const auto& range : lockedRanges_) {
      if (range.Offset <= last && offset <= static_cast<int64_t>(range.Offset) + range.Length - 1) return false;
    }
  } else if (same == lockedRanges_.end()) {
    return false;
  }
  // A descriptor opened for reading can only hold a read lock. Read locks still conflict with
  // every write lock, which is all a reader's byte of the lock area must guarantee; a table
  // opened read-only never takes the record or write locks that must exclude each other.
  // Only taking a lock is refused: a release that failed would leave the lock held for good.
  if (doLock && FileFaultHit(TFileFaultKind::kLock)) return false;
  short lockType = readOnly_ ? F_RDLCK : F_WRLCK;
  struct flock request{};
  request.l_type = static_cast<short>(doLock ? lockType : F_UNLCK);
  request.l_whence = SEEK_SET;
  request.l_start = offset;
  request.l_len = length;
  if (fcntl(Descriptor(), F_OFD_SETLK, &request) != 0) return false;
  if (doLock) {
    lockedRanges_.push_back(TLockedRange{offset, length});
  } else {
    lockedRanges_.erase(same);
  }
  return true;
}

// Tries once and then up to lockRetries_ more times, sleeping before each retry: 3 retries mean at
// most 4 attempts and 3 sleeps. Failure is returned, not raised.
template <typename Attempt>
bool TFileHandler::RetryLock(Attempt attempt) {
  if (attempt()) return true;
  for (int32_t retry = 0; retry < lockRetries_; ++retry) {
    SleepMilliseconds(lockRetrySleepMs_);
    if (attempt()) return true;
  }
  return false;
}

// writeLocked_ is a flag and not a count, so a nested call returns true without locking and the
// first UnlockForWrite releases the lock.
bool TFileHandler::LockForWrite() {
  if (writeLocked_) return true;
  writeLocked_ = RetryLock([this] { return LockRange(kLockAreaStart, kLockAreaLength, true); });
  return writeLocked_;
}

bool TFileHandler::UnlockForWrite() {
  if (!writeLocked_) return true;
  // On failure writeLocked_ stays set, so the unlock can be tried again.
  if (!LockRange(kLockAreaStart, kLockAreaLength, false)) return false;
  writeLocked_ = false;
  return true;
}

bool TFileHandler::LockForRead() {
  if (readLocked_) return true;
  int32_t slot = 0;
  // Each attempt draws a new slot, because a writable handler locks its byte with a write lock and
  // two readers on one byte would refuse each other.
  readLocked_ = RetryLock([&] {
    slot = static_cast<int32_t>(EngineRandom(kReadLockSlots));
    // Slot 0 is folded into 1, so slots run from 1 to 65534 and the locked byte lies between
    // 0x7FFF0001 and 0x7FFFFFFE.
    if (slot == 0) slot = 1;
    return LockRange(kReadLockTop - slot, 1, true);
  });
  if (readLocked_) readSlot_ = slot;
  return readLocked_;
}

bool TFileHandler::UnlockForRead() {
  if (!readLocked_) return true;
  if (!LockRange(kReadLockTop - readSlot_, 1, false)) return false;
  readLocked_ = false;
  return true;
}

bool TFileHandler::FileExists() const {
  if (inMemory_) {
    TMemoryGuard guard(InMemoryLock());
    return Session().MemoryFiles().MemoryFileExists(fileName_);
  }
  struct stat info;
  return !fileName_.empty() && stat(ResolveFileNameCase(fileName_).c_str(), &info) == 0;
}

void TFileHandler::SetFileName(const std::string& name) {
  if (name == fileName_) return;
  if (isOpen_) RaiseError(errFileInUse);
  fileName_ = ShortString(MapFileName(name));
}

void TFileHandler::SetInMemory(bool value) {
  if (value == inMemory_) return;
  if (isOpen_) RaiseError(errFileInUse);
  inMemory_ = value;
}

void TFileHandler::SetExclusive(bool value) {
  if (value == exclusive_) return;
  // The mode is fixed while the file is open, because LockRange skips its locks on the strength of
  // the lock taken at open.
  if (isOpen_) RaiseError(errFileInUse);
  exclusive_ = value;
}

void TFileHandler::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  if (isOpen_) RaiseError(errFileInUse);
  readOnly_ = value;
}

// Unlike the other setters, this ignores a change on an open file instead of raising.
void TFileHandler::SetWriteThrough(bool value) {
  if (!isOpen_) writeThrough_ = value;
}

// Keeps the thread runnable instead of sleeping. The comparison includes equality because both
// readings are cut to whole milliseconds: with a start at 10.9 ms, a wait of 1 ms would otherwise
// end at 11.0 ms instead of 12.0 ms.
void TFileHandler::SpinWait(uint32_t milliseconds) {
  uint64_t start = MonotonicMilliseconds();
  while (MonotonicMilliseconds() - start <= milliseconds) sched_yield();
}

// Returns the path itself if it exists, otherwise the first directory entry that differs only in
// case, otherwise the path unchanged, which lets a create use it for a new file. Only the last
// part is matched this way; directories must be spelled as they are.
std::string ResolveFileNameCase(const std::string& path) {
  struct stat info;
  if (path.empty() || lstat(path.c_str(), &info) == 0) return path;
  size_t slash = path.rfind('/');
  // For data/A.DAT this gives directory data, prefix data/ and name A.DAT; a slash in first place
  // keeps / as the directory. A bare name searches the current directory but gets no prefix, so
  // the result stays a bare name.
  std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* directory = opendir(dir.c_str());
  if (!directory) return path;
  std::string found = path;
  while (dirent* entry = readdir(directory)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = prefix + entry->d_name;
      break;
    }
  }
  closedir(directory);
  return found;
}

std::string ForceExtension(const std::string& name, const std::string& extension) {
  std::string trimmed = TrimBlanks(name);
  size_t dot = trimmed.rfind('.');
  size_t slash = trimmed.rfind('/');
  // A dot counts only after the last slash: with extension .DAT, dir.x/table becomes
  // dir.x/table.DAT and a.b.old becomes a.b.DAT.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) trimmed.resize(dot);
  return trimmed + extension;
}

}  // namespace tarn
