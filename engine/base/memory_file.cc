/*
 * Keeps files as byte vectors in memory and gives them disk-like behaviour: numbered handles with
 * their own positions, region locks, exclusive or shared opening, and copying. The list finds a
 * file by name, checks whether it may be opened and returns a handle together with a shared
 * pointer; reads, writes and seeks then go to the file itself with that handle. Content, size and
 * locks are shared by all handles of a file, while the position belongs to one handle. Closing the
 * last handle keeps the content, because the list still owns the file until it is deleted by name.
 */
#include "engine/base/memory_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/base/engine_error.h"

namespace tarn {

namespace {

// Errors are returned in place of a handle as negated codes; real handles start at 1, so the sign
// alone tells them apart.
constexpr int32_t kNotFound = -static_cast<int32_t>(errInvalidPath);
constexpr int32_t kInUse = -static_cast<int32_t>(errAccessDenied);

// Control characters count as blanks too. The cast keeps bytes from 0x80 up from comparing as
// negative and being trimmed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The file part of a path without its extension, trimmed: a memory file needs one.
bool HasFilePart(const std::string& name) {
  // For "dir/.dat" the slash cut leaves ".dat" and the dot cut leaves nothing, so the name is
  // refused; "a.b.dat" keeps "a.b". The slash must go first, or a dot in a directory name could be
  // taken for the extension.
  std::string_view file = name;
  if (size_t slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  if (size_t dot = file.rfind('.'); dot != std::string_view::npos) file = file.substr(0, dot);
  return !TrimBlanks(file).empty();
}

// Size 0 needs no block, size 1 needs one, and kMemoryFileBlock + 1 needs two. The sum is 64-bit
// so that rounding up cannot overflow on the way.
int32_t RoundUpToBlock(int32_t size) {
  int64_t blocks = (static_cast<int64_t>(size) + kMemoryFileBlock - 1) / kMemoryFileBlock;
  return static_cast<int32_t>(blocks * kMemoryFileBlock);
}

// Closes a handle of a memory file when the scope ends, also when a copy fails.
class THandleCloser {
 public:
  THandleCloser(TMemoryFile& file, int32_t handle) : file_(file), handle_(handle) {}
  ~THandleCloser() { file_.CloseHandle(handle_); }
  THandleCloser(const THandleCloser&) = delete;
  THandleCloser& operator=(const THandleCloser&) = delete;

 private:
  TMemoryFile& file_;
  int32_t handle_;
};

// Copies everything readable from (from, fromHandle) into (to, toHandle), chunk by chunk,
// until a read returns less than a full chunk.
void CopyChunks(TMemoryFile& from, int32_t fromHandle, TMemoryFile& to, int32_t toHandle) {
  // A source of exactly two blocks takes three reads: the third returns 0 and ends the loop
  // without a write.
  std::vector<uint8_t> buffer = WithEngineMemory([] { return std::vector<uint8_t>(kMemoryFileBlock); });
  int32_t got;
  do {
    got = from.Read(fromHandle, buffer.data(), kMemoryFileBlock);
    if (got > 0) to.Write(toHandle, buffer.data(), got);
  } while (got == kMemoryFileBlock);
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool SameMemoryFileName(std::string_view a, std::string_view b) {
  std::string left = TrimBlanks(a);
  std::string right = TrimBlanks(b);
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

TMemoryFile::TMemoryFile(std::string name) : name_(std::move(name)) {}

int32_t TMemoryFile::OpenHandle() {
  // One above the highest open handle: with 1 and 3 open the next is 4, and once 3 is closed, 3
  // can be given out again.
  int32_t highest = 0;
  for (const auto& entry : handles_) highest = std::max(highest, entry.Handle);
  WithEngineMemory([&] { handles_.push_back(THandleEntry{highest + 1, 0}); });
  return highest + 1;
}

void TMemoryFile::CloseHandle(int32_t handle) {
  auto entry = std::find_if(handles_.begin(), handles_.end(),
                            [handle](const THandleEntry& e) { return e.Handle == handle; });
  if (entry == handles_.end()) return;
  handles_.erase(entry);
  // The locks go with their handle; left behind, they would block the region and pass to a later
  // handle that gets the same number.
  std::erase_if(locks_, [handle](const TLockEntry& lock) { return lock.Owner == handle; });
}

TMemoryFile::THandleEntry* TMemoryFile::FindHandle(int32_t handle) {
  for (auto& entry : handles_) {
    if (entry.Handle == handle) return &entry;
  }
  return nullptr;
}

int32_t TMemoryFile::PositionOf(int32_t handle) const {
  for (const auto& entry : handles_) {
    if (entry.Handle == handle) return entry.Position;
  }
  return -1;
}

int32_t TMemoryFile::Read(int32_t handle, void* buffer, int32_t count) {
  THandleEntry* entry = FindHandle(handle);
  // A position may lie behind the end after a seek or after another handle shrank the file; that
  // reads as end of file and leaves the position alone.
  if (!entry || entry->Position < 0 || entry->Position > size_ || count <= 0) return 0;
  // With size 10, position 7 and count 5, three bytes are read and the position becomes 10.
  int32_t got = std::min(count, size_ - entry->Position);
  if (got > 0) std::memcpy(buffer, data_.data() + entry->Position, static_cast<size_t>(got));
  entry->Position += got;
  return got;
}

int32_t TMemoryFile::Write(int32_t handle, const void* buffer, int32_t count) {
  THandleEntry* entry = FindHandle(handle);
  if (!entry || entry->Position < 0 || count < 0) return 0;
  // Writing zero bytes sets the file's end to the current position: at position 100 a 300-byte
  // file is cut to 100, and a 50-byte file grows to 100.
  if (count == 0) {
    if (entry->Position <= kMaxMemoryFileSize) SetSize(entry->Position);
    return 0;
  }
  int64_t end = static_cast<int64_t>(entry->Position) + count;
  // A write is done whole or not at all; past the limit, neither content nor position changes.
  if (end > kMaxMemoryFileSize) return 0;
  if (end > size_) SetSize(static_cast<int32_t>(end));
  std::memcpy(data_.data() + entry->Position, buffer, static_cast<size_t>(count));
  entry->Position = static_cast<int32_t>(end);
  return count;
}

// Origin 0 counts from the start, 1 from the current position, 2 from the end: size 100 with
// offset -10 gives 90. The result is not clamped, and seeking behind the end does not grow the
// file; only a later write does.
int32_t TMemoryFile::Seek(int32_t handle, int32_t offset, int origin) {
  THandleEntry* entry = FindHandle(handle);
  if (!entry) return 0;
  switch (origin) {
    case 0: entry->Position = offset; break;
    case 1: entry->Position += offset; break;
    case 2: entry->Position = size_ + offset; break;
    default: break;
  }
  return entry->Position;
}

void TMemoryFile::SetSize(int32_t newSize) {
  newSize = std::clamp(newSize, 0, kMaxMemoryFileSize);
  int32_t capacity = RoundUpToBlock(newSize);
  // Bytes behind the old end read as zero once the file grows again, as on disk.
  if (newSize < size_) std::fill(data_.begin() + newSize, data_.begin() + size_, uint8_t{0});
  // Storage is reallocated only when the number of blocks changes, so small appends within a block
  // cost nothing.
  if (capacity != Capacity()) {
    WithEngineMemory([&] {
      data_.resize(static_cast<size_t>(capacity), 0);
      data_.shrink_to_fit();
    });
  }
  size_ = newSize;
}

bool TMemoryFile::LockRegion(int32_t handle, int32_t offset, int32_t length) {
  int64_t last = static_cast<int64_t>(offset) + length - 1;
  for (const auto& lock : locks_) {
    // Two regions overlap when either one's first byte lies inside the other. With 10 to 19
    // locked, a request for 15 to 24 meets the first test and one for 5 to 12 the second. The
    // owner is not compared, so a handle's own locks conflict as well.
    if ((lock.First <= offset && offset <= lock.Last) || (offset <= lock.First && lock.First <= last))
      return false;
  }
  WithEngineMemory([&] {
    locks_.push_back(TLockEntry{offset, static_cast<int32_t>(last), length, handle});
  });
  return true;
}

bool TMemoryFile::UnlockRegion(int32_t offset, int32_t length) {
  auto lock = std::find_if(locks_.begin(), locks_.end(), [&](const TLockEntry& e) {
    // Only the exact offset and length of an earlier lock match; part of a region cannot be
    // released.
    return e.First == offset && e.Length == length;
  });
  if (lock == locks_.end()) return false;
  locks_.erase(lock);
  return true;
}

std::shared_ptr<TMemoryFile> TMemoryFileList::Find(const std::string& name) const {
  for (const auto& file : files_) {
    if (SameMemoryFileName(file->Name(), name)) return file;
  }
  return nullptr;
}

TMemoryFileOpen TMemoryFileList::CreateMemoryFile(const std::string& name) {
  if (!HasFilePart(name)) return TMemoryFileOpen{kNotFound, nullptr};
  std::shared_ptr<TMemoryFile> file = Find(name);
  if (file) {
    if (file->OpenCount() > 0) return TMemoryFileOpen{kInUse, nullptr};
    // A closed file of that name is emptied and reused, keeping its object and its stored spelling
    // of the name.
    file->SetSize(0);
  } else {
    file = WithEngineMemory([&] {
      auto created = std::make_shared<TMemoryFile>(name);
      files_.push_back(created);
      return created;
    });
  }
  file->SetExclusive(true);
  return TMemoryFileOpen{file->OpenHandle(), file};
}

TMemoryFileOpen TMemoryFileList::OpenMemoryFile(const std::string& name, bool exclusive) {
  std::shared_ptr<TMemoryFile> file = Find(name);
  if (!file) return TMemoryFileOpen{kNotFound, nullptr};
  if (file->OpenCount() == 0) {
    // The first opener sets the mode; later ones get in only when both the file and their own
    // request are shared.
    file->SetExclusive(exclusive);
  } else if (file->Exclusive() || exclusive) {
    return TMemoryFileOpen{kInUse, nullptr};
  }
  return TMemoryFileOpen{file->OpenHandle(), file};
}

bool TMemoryFileList::RenameMemoryFile(const std::string& oldName, const std::string& newName) {
  std::shared_ptr<TMemoryFile> file = Find(oldName);
  if (!file || file->OpenCount() > 0) return false;
  file->SetName(newName);
  return true;
}

bool TMemoryFileList::DeleteMemoryFile(const std::string& name) {
  std::shared_ptr<TMemoryFile> file = Find(name);
  if (!file || file->OpenCount() > 0) return false;
  std::erase(files_, file);
  return true;
}

bool TMemoryFileList::MemoryFileExists(const std::string& name) const { return Find(name) != nullptr; }

int32_t TMemoryFileList::CopyMemoryFileTo(TMemoryFile& file, int32_t handle, const std::string& destName) {
  TMemoryFileOpen dest = CreateMemoryFile(destName);
  if (dest.Handle < 0) return dest.Handle;
  // Declared after dest, so the handle is closed before the shared pointer lets go of the file.
  THandleCloser closer(*dest.File, dest.Handle);
  file.Seek(handle, 0, 0);
  CopyChunks(file, handle, *dest.File, dest.Handle);
  return 0;
}

int32_t TMemoryFileList::CopyMemoryFileFrom(TMemoryFile& file, int32_t handle,
                                            const std::string& sourceName) {
  // Exclusive opening fails while the source has any open handle, so nothing else has it open when
  // the copy starts.
  TMemoryFileOpen source = OpenMemoryFile(sourceName, true);
  if (source.Handle < 0) return source.Handle;
  THandleCloser closer(*source.File, source.Handle);
  file.Seek(handle, 0, 0);
  CopyChunks(*source.File, source.Handle, file, handle);
  return 0;
}

}  // namespace tarn
