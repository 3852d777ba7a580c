#include "engine/base/rollback_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/base/file_faults.h"
#include "engine/base/file_handler.h"

namespace tarn {

namespace {

constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'J', 'N', 'L', 1};
constexpr uint32_t kVersion = 1;
constexpr int32_t kChunk = 65536;
constexpr int64_t kNotCovered = -1;
constexpr int32_t kDataWriteByte = 0x7FFFFFFF;

// The standard CRC-32 (zlib's), through libdeflate's faster one.
uint32_t Crc(uint32_t crc, const uint8_t* bytes, size_t count) { return libdeflate_crc32(crc, bytes, count); }

class TDescriptor {
 public:
  explicit TDescriptor(int fd = -1) : fd_(fd) {}
  ~TDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  TDescriptor(TDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TDescriptor& operator=(TDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int Get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const void* bytes, size_t count, int64_t offset) {
  if (FileFaultHit(TFileFaultKind::kWrite)) return false;
  size_t done = 0;
  while (done < count) {
    ssize_t put = pwrite(fd, static_cast<const uint8_t*>(bytes) + done, count - done,
                         offset + static_cast<int64_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// Bytes read, short at the end of the file; -1 on failure.
int64_t ReadAll(int fd, void* bytes, size_t count, int64_t offset) {
  if (FileFaultHit(TFileFaultKind::kRead)) return -1;
  size_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd, static_cast<uint8_t*>(bytes) + done, count - done,
                        offset + static_cast<int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

// Whether `header` is a whole, valid journal header: the magic, the version and its CRC.
bool HeaderValid(const uint8_t* header, int64_t got) {
  return got >= TRollbackJournal::kHeaderSize && std::memcmp(header, kMagic, sizeof kMagic) == 0 &&
         GetU32(header + 8) == kVersion && GetU32(header + 40) == Crc(0, header, 40);
}

// Whether the journal open on `fd` holds a change to roll back. A read that fails says yes:
// the rollback that follows reports the failure.
bool HeaderValidAt(int fd) {
  uint8_t header[TRollbackJournal::kHeaderSize];
  ssize_t got;
  do {
    got = pread(fd, header, sizeof header, 0);
  } while (got < 0 && errno == EINTR);
  return got < 0 || HeaderValid(header, got);
}

// The magic of the header is zeroed: the journal is empty from then on.
bool Invalidate(int fd) {
  static constexpr uint8_t kZeros[sizeof kMagic] = {};
  return WriteAll(fd, kZeros, sizeof kZeros, 0);
}

// A salt for a change, different from the last one of this journal; never 0, which journals
// written before salts were used carry.
uint32_t NextSalt(uint32_t salt) {
  if (salt == 0) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                 (static_cast<uint64_t>(getpid()) << 40);
    x = (x ^ (x >> 31)) * 0x9E3779B97F4A7C15ull;
    salt = static_cast<uint32_t>(x >> 32);
  } else {
    ++salt;
  }
  return salt == 0 ? 1 : salt;
}

bool SyncData(int fd) { return !FileFaultHit(TFileFaultKind::kSync) && fdatasync(fd) == 0; }

// The directory entry of a removed or created file reaches the disk.
void SyncDirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  TDescriptor fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) fsync(fd.Get());
}

struct TJournalEntry {
  int File = 0;
  int64_t Offset = 0;
  int64_t Length = 0;
  int64_t DataAt = 0;  // where its bytes lie in the journal
};

// The header's lengths and the whole entries of the journal open on `fd`; false when the
// header itself is not whole. A journal this engine cannot have written (a length below -1,
// an empty entry, an entry for a file it does not cover or beyond that file's original length)
// raises 9217: it is damaged, and nothing is rolled back with it.
bool ReadJournal(int fd, const std::string& path, std::array<int64_t, TRollbackJournal::kFileCount>& lengths,
                 std::vector<TJournalEntry>& entries) {
  uint8_t header[TRollbackJournal::kHeaderSize];
  int64_t got = ReadAll(fd, header, sizeof header, 0);
  if (got < 0) RaiseEngineError(errReadFailed, path);
  if (!HeaderValid(header, got)) return false;
  const uint32_t salt = GetU32(header + 12);
  for (int f = 0; f < TRollbackJournal::kFileCount; ++f) {
    lengths[static_cast<size_t>(f)] = static_cast<int64_t>(GetU64(header + 16 + 8 * f));
    if (lengths[static_cast<size_t>(f)] < kNotCovered) RaiseEngineError(errReadFailed, path);
  }
  struct stat info;
  if (fstat(fd, &info) != 0) RaiseEngineError(errReadFailed, path);
  int64_t end = info.st_size;
  std::vector<uint8_t> bytes;
  for (int64_t at = TRollbackJournal::kHeaderSize; at + TRollbackJournal::kEntryHeaderSize <= end;) {
    uint8_t entryHeader[TRollbackJournal::kEntryHeaderSize];
    if (ReadAll(fd, entryHeader, sizeof entryHeader, at) != TRollbackJournal::kEntryHeaderSize)
      RaiseEngineError(errReadFailed, path);
    TJournalEntry entry;
    entry.File = static_cast<int>(GetU32(entryHeader));
    entry.Length = GetU32(entryHeader + 4);
    entry.Offset = static_cast<int64_t>(GetU64(entryHeader + 8));
    entry.DataAt = at + TRollbackJournal::kEntryHeaderSize;
    if (entry.File < 0 || entry.File >= TRollbackJournal::kFileCount || entry.Offset < 0 ||
        entry.DataAt + entry.Length > end || GetU32(entryHeader + 20) != salt) {
      break;
    }
    bytes.resize(static_cast<size_t>(entry.Length));
    if (ReadAll(fd, bytes.data(), bytes.size(), entry.DataAt) != entry.Length)
      RaiseEngineError(errReadFailed, path);
    uint32_t crc = Crc(Crc(0, entryHeader, 16), bytes.data(), bytes.size());
    if (crc != GetU32(entryHeader + 16)) break;
    // The journal never saves an empty region: an entry of none would let the files' reach
    // (below) run to any offset it names.
    int64_t limit = lengths[static_cast<size_t>(entry.File)];
    if (entry.Length == 0 || entry.Offset > limit - entry.Length) RaiseEngineError(errReadFailed, path);
    entries.push_back(entry);
    at = entry.DataAt + entry.Length;
  }
  return true;
}

// Whether the entries of file `f` cover [from, to) without a gap (true when the range is empty).
bool CoversCut(const std::vector<TJournalEntry>& entries, int f, int64_t from, int64_t to) {
  std::vector<std::pair<int64_t, int64_t>> saved;
  for (const TJournalEntry& entry : entries) {
    if (entry.File == f) saved.emplace_back(entry.Offset, entry.Offset + entry.Length);
  }
  std::sort(saved.begin(), saved.end());
  int64_t at = from;
  for (const auto& [start, end] : saved) {
    if (at >= to) break;
    if (start > at) continue;
    at = std::max(at, end);
  }
  return at >= to;
}

// Moves the data file's change counter on, so that every user drops what it cached.
void MoveChangeCounter(int fd, const std::string& name) {
  uint8_t counter[4];
  if (ReadAll(fd, counter, sizeof counter, 0) != 4) return;
  PutI32(counter, GetI32(counter) + 1);
  if (!WriteAll(fd, counter, sizeof counter, 0)) RaiseEngineError(errWriteFailed, name);
}

bool TakeWriteLock(int fd, int64_t start, int64_t length) {
  for (int32_t attempt = 0;; ++attempt) {
    struct flock request{};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = start;
    request.l_len = length;
    if (!FileFaultHit(TFileFaultKind::kLock) && fcntl(fd, F_OFD_SETLK, &request) == 0) return true;
    if (attempt >= TFileHandler::kLockRetries) return false;
    timespec pause{0, static_cast<long>(TFileHandler::kLockRetrySleepMs) * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

TRollbackJournal::~TRollbackJournal() { Detach(); }

std::string TRollbackJournal::JournalName(const std::string& dataFileName) {
  return ForceExtension(dataFileName, ".JNL");
}

bool TRollbackJournal::Pending(const std::string& path) {
  TDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return errno != ENOENT;
  return HeaderValidAt(fd.Get());
}

bool TRollbackJournal::LeftBehind() {
  if (active_ || path_.empty()) return false;
  // A journal this user may not write is looked at by its name each time.
  if (fd_ < 0 && !OpenFile(false)) return errno != ENOENT && Pending(path_);
  return HeaderValidAt(fd_);
}

void TRollbackJournal::Open() {
  for (int f = 0; f < kFileCount; ++f) {
    TFileHandler* file = files_[static_cast<size_t>(f)];
    originalLength_[static_cast<size_t>(f)] = file != nullptr && file->IsOpen() ? file->DiskLength() : kNotCovered;
    saved_[static_cast<size_t>(f)].clear();
  }
  if (fd_ >= 0) {
    // A file that lost its name (removed or replaced by hand) is opened again, so that the
    // journal is always the one at the path.
    struct stat info;
    if (fstat(fd_, &info) != 0 || info.st_nlink == 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  if (fd_ < 0 && !OpenFile(true)) RaiseEngineError(errWriteFailed, path_);
  salt_ = NextSalt(salt_);
  active_ = true;
  headerWritten_ = false;
  size_ = kHeaderSize;
}

// The file stays open from one change to the next, with a shared flock that tells the last
// user closing it that nobody else has it open. A user that removes the file holds the
// exclusive flock meanwhile: an opener that got the file just before finds it without a name
// once it has its shared flock, and opens the new one.
bool TRollbackJournal::OpenFile(bool create) {
  for (int attempt = 0; attempt < TFileHandler::kLockRetries; ++attempt) {
    TDescriptor fd(open(path_.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666));
    if (fd.Get() < 0) return false;
    if (flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
      timespec pause{0, 1000000L};
      nanosleep(&pause, nullptr);
      continue;
    }
    struct stat info;
    if (fstat(fd.Get(), &info) != 0) return false;
    if (info.st_nlink == 0) continue;
    fd_ = fd.Release();
    if (create && sync_) SyncDirectoryOf(path_);
    return true;
  }
  errno = EAGAIN;
  return false;
}

// The header goes out with the change's first entries, at offset 0; later entries follow the
// last one.
void TRollbackJournal::WriteJournal(const std::vector<uint8_t>& bytes) {
  const int64_t at = headerWritten_ ? size_ : 0;
  if (!WriteAll(fd_, bytes.data(), bytes.size(), at)) RaiseEngineError(errWriteFailed, path_);
  size_ = at + static_cast<int64_t>(bytes.size());
  headerWritten_ = true;
}

void TRollbackJournal::AppendHeader(std::vector<uint8_t>& out) const {
  const size_t at = out.size();
  out.resize(at + kHeaderSize);
  uint8_t* header = out.data() + at;
  std::memcpy(header, kMagic, sizeof kMagic);
  PutU32(header + 8, kVersion);
  PutU32(header + 12, salt_);
  for (int f = 0; f < kFileCount; ++f)
    PutU64(header + 16 + 8 * f, static_cast<uint64_t>(originalLength_[static_cast<size_t>(f)]));
  PutU32(header + 40, Crc(0, header, 40));
}

void TRollbackJournal::BeforeWrite(int fileNumber, int64_t offset, int64_t count) {
  const TRegion region{fileNumber, offset, count};
  BeforeWrites(std::span<const TRegion>(&region, 1));
}

void TRollbackJournal::BeforeWrites(std::span<const TRegion> regions) {
  if (path_.empty()) return;
  if (!active_) Open();
  // One buffer, kept from call to call, goes out whenever it holds kBatchBytes.
  std::vector<uint8_t>& out = batch_;
  out.clear();
  if (!headerWritten_) AppendHeader(out);
  bool wrote = false;
  for (const TRegion& region : regions) {
    int64_t limit = originalLength_[static_cast<size_t>(region.FileNumber)];
    int64_t end = region.Count < 0 ? limit : std::min(region.Offset + region.Count, limit);
    if (region.Offset < end) CollectUnsaved(region.FileNumber, region.Offset, end, out);
    if (out.size() >= kBatchBytes) {
      WriteJournal(out);
      out.clear();
      wrote = true;
    }
  }
  if (!out.empty()) {
    WriteJournal(out);
    wrote = true;
  }
  if (out.capacity() > 2 * kBatchBytes) std::vector<uint8_t>().swap(out);
  if (wrote && sync_ && !SyncData(fd_)) RaiseEngineError(errWriteFailed, path_);
}

void TRollbackJournal::CollectUnsaved(int fileNumber, int64_t offset, int64_t end,
                                      std::vector<uint8_t>& out) {
  auto f = static_cast<size_t>(fileNumber);
  // The parts of [offset, end) that are not saved yet.
  std::map<int64_t, int64_t>& saved = saved_[f];
  bool appended = false;
  int64_t at = offset;
  auto next = saved.upper_bound(at);
  if (next != saved.begin() && std::prev(next)->second > at) at = std::prev(next)->second;
  while (at < end) {
    next = saved.upper_bound(at);
    int64_t gapEnd = next == saved.end() ? end : std::min(end, next->first);
    if (gapEnd > at) {
      Append(fileNumber, at, gapEnd - at, out);
      appended = true;
    }
    at = next == saved.end() ? end : std::max(at, next->second);
  }
  if (!appended) return;
  // Merge what was saved into as few intervals as possible.
  int64_t start = offset;
  int64_t stop = end;
  auto first = saved.upper_bound(start);
  if (first != saved.begin() && std::prev(first)->second >= start) --first;
  auto last = first;
  while (last != saved.end() && last->first <= stop) {
    start = std::min(start, last->first);
    stop = std::max(stop, last->second);
    ++last;
  }
  saved.erase(first, last);
  saved.emplace(start, stop);
}

void TRollbackJournal::Append(int fileNumber, int64_t offset, int64_t length,
                              std::vector<uint8_t>& out) {
  TFileHandler& file = *files_[static_cast<size_t>(fileNumber)];
  for (int64_t done = 0; done < length;) {
    auto piece = static_cast<int32_t>(std::min<int64_t>(length - done, kChunk));
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(piece) + kEntryHeaderSize);
    uint8_t* entry = out.data() + at;
    uint8_t* data = entry + kEntryHeaderSize;
    int32_t got = file.ReadOriginal(offset + done, data, piece);
    if (got != piece) RaiseEngineError(errReadFailed, file.FileName());
    PutU32(entry, static_cast<uint32_t>(fileNumber));
    PutU32(entry + 4, static_cast<uint32_t>(piece));
    PutU64(entry + 8, static_cast<uint64_t>(offset + done));
    PutU32(entry + 16, Crc(Crc(0, entry, 16), data, static_cast<size_t>(piece)));
    PutU32(entry + 20, salt_);
    done += piece;
  }
}

// The files hold the whole change: the journal is made empty and stays for the next one.
// When that fails the change stays open, with a valid header, for the caller to roll back.
void TRollbackJournal::Commit() {
  if (!active_) return;
  if (!headerWritten_) {
    EndChange();
    return;
  }
  if (!Invalidate(fd_)) RaiseEngineError(errWriteFailed, path_);
  if (sync_ && !SyncData(fd_)) {
    std::vector<uint8_t> header;
    AppendHeader(header);
    WriteAll(fd_, header.data(), header.size(), 0);
    RaiseEngineError(errWriteFailed, path_);
  }
  EndChange();
}

void TRollbackJournal::Rollback() {
  if (!active_) return;
  const bool written = headerWritten_;
  EndChange();
  if (!written) return;  // nothing of the change reached a file
  std::array<std::string, kFileCount> names;
  for (int f = 0; f < kFileCount; ++f) {
    TFileHandler* file = files_[static_cast<size_t>(f)];
    if (file != nullptr) file->ForgetKnownBytes();  // the rollback writes behind its back
    if (file != nullptr && file->IsOpen()) names[static_cast<size_t>(f)] = file->FileName();
  }
  Restore(path_, names, sync_);
}

void TRollbackJournal::Abandon() noexcept { EndChange(); }

void TRollbackJournal::EndChange() noexcept {
  active_ = false;
  headerWritten_ = false;
  size_ = 0;
  for (auto& saved : saved_) saved.clear();
}

// The last user of the file removes it when it is empty: one that a change left open is
// rolled back by the next user.
void TRollbackJournal::Detach() noexcept {
  EndChange();
  if (fd_ < 0) return;
  struct stat info;
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0 && !HeaderValidAt(fd_) && fstat(fd_, &info) == 0 &&
      info.st_nlink > 0) {
    unlink(path_.c_str());
  }
  close(fd_);
  fd_ = -1;
}

void TRollbackJournal::Restore(const std::string& path,
                               const std::array<std::string, kFileCount>& files, bool sync,
                               bool remove) {
  TDescriptor journal(open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (journal.Get() < 0) {
    if (errno == ENOENT) return;
    RaiseEngineError(errReadFailed, path);
  }
  std::array<int64_t, kFileCount> lengths{};
  std::vector<TJournalEntry> entries;
  if (ReadJournal(journal.Get(), path, lengths, entries)) {
    std::array<TDescriptor, kFileCount> targets;
    for (int f = 0; f < kFileCount; ++f) {
      auto n = static_cast<size_t>(f);
      if (lengths[n] == kNotCovered) continue;
      if (files[n].empty()) RaiseEngineError(errWriteFailed, path);
      std::string name = ResolveFileNameCase(files[n]);
      targets[n] = TDescriptor(open(name.c_str(), O_RDWR | O_CLOEXEC));
      if (targets[n].Get() < 0) RaiseEngineError(errWriteFailed, name);
      // A file only grows during a change, or is cut with the bytes it loses saved: whatever
      // of its original length lies beyond its length now is covered by saved bytes, without
      // a gap. Else the journal would make the file longer than it ever was.
      struct stat info;
      if (fstat(targets[n].Get(), &info) != 0) RaiseEngineError(errReadFailed, name);
      if (!CoversCut(entries, f, info.st_size, lengths[n])) RaiseEngineError(errReadFailed, path);
    }
    std::vector<uint8_t> bytes;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
      auto n = static_cast<size_t>(entry->File);
      if (targets[n].Get() < 0) continue;
      bytes.resize(static_cast<size_t>(entry->Length));
      if (ReadAll(journal.Get(), bytes.data(), bytes.size(), entry->DataAt) != entry->Length)
        RaiseEngineError(errReadFailed, path);
      if (!WriteAll(targets[n].Get(), bytes.data(), bytes.size(), entry->Offset))
        RaiseEngineError(errWriteFailed, files[n]);
    }
    for (int f = 0; f < kFileCount; ++f) {
      auto n = static_cast<size_t>(f);
      if (targets[n].Get() < 0) continue;
      if (FileFaultHit(TFileFaultKind::kWrite) || ftruncate(targets[n].Get(), lengths[n]) != 0)
        RaiseEngineError(errWriteFailed, files[n]);
    }
    if (targets[0].Get() >= 0) MoveChangeCounter(targets[0].Get(), files[0]);
    for (int f = 0; sync && f < kFileCount; ++f) {
      auto n = static_cast<size_t>(f);
      if (targets[n].Get() >= 0 && !SyncData(targets[n].Get())) RaiseEngineError(errWriteFailed, files[n]);
    }
    // Other writers keep the file open: it is emptied, not removed, unless nobody else can.
    if (!Invalidate(journal.Get()) || (sync && !SyncData(journal.Get())))
      RaiseEngineError(errWriteFailed, path);
  }
  if (!remove) return;
  if (unlink(path.c_str()) != 0 && errno != ENOENT) RaiseEngineError(errWriteFailed, path);
  if (sync) SyncDirectoryOf(path);
}

void TRollbackJournal::RestoreUnderWriteLock(const std::string& path,
                                             const std::array<std::string, kFileCount>& files,
                                             bool sync) {
  std::array<TDescriptor, kFileCount> locks;
  for (int f = 0; f < kFileCount; ++f) {
    auto n = static_cast<size_t>(f);
    if (files[n].empty()) continue;
    std::string name = ResolveFileNameCase(files[n]);
    locks[n] = TDescriptor(open(name.c_str(), O_RDWR | O_CLOEXEC));
    if (locks[n].Get() < 0) {
      if (f > 0 && errno == ENOENT) continue;
      RaiseEngineError(errAccessDenied, name);
    }
    bool locked = f == 0 ? TakeWriteLock(locks[n].Get(), kDataWriteByte, 1)
                         : TakeWriteLock(locks[n].Get(), TFileHandler::kLockAreaStart,
                                         TFileHandler::kLockAreaLength);
    if (!locked) RaiseEngineError(errLockFailed, name);
  }
  // Another user may have rolled it back while this one waited.
  if (Pending(path)) Restore(path, files, sync);
}

}  // namespace tarn
