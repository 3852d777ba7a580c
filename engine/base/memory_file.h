// In-memory files: a file that lives only in process memory, with a name, handles, positions
// and byte-range locks, so that a whole table can live in memory for one engine session.
// Only the file handler calls these, always inside the in-memory lock of engine_session.h.
// Failures come back as negative engine codes (-11010 no such file, -11013 in use).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

// Memory files grow and shrink in steps of this many bytes.
inline constexpr int32_t kMemoryFileBlock = 65535;
// The largest size whose capacity (a multiple of kMemoryFileBlock) still fits 32 bits.
inline constexpr int32_t kMaxMemoryFileSize = 32768 * kMemoryFileBlock;

// Leading and trailing blanks (and control characters) removed.
std::string TrimBlanks(std::string_view text);
// Whether two memory file names are the same: trimmed, compared without regard to case.
bool SameMemoryFileName(std::string_view a, std::string_view b);

// Invariants:
//  - Capacity() is Size() rounded up to a multiple of kMemoryFileBlock (0 when Size() is 0),
//    and data_ holds exactly Capacity() bytes; bytes Size() .. Capacity()-1 are zero;
//  - OpenCount() equals the number of handle entries; handle numbers are distinct and positive;
//  - no two recorded locks overlap.
class TMemoryFile {
 public:
  explicit TMemoryFile(std::string name);
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  int32_t OpenHandle();
  // Removes the handle and the locks it took; an unknown number does nothing.
  void CloseHandle(int32_t handle);
  int32_t Read(int32_t handle, void* buffer, int32_t count);
  int32_t Write(int32_t handle, const void* buffer, int32_t count);
  int32_t Seek(int32_t handle, int32_t offset, int origin);
  void SetSize(int32_t newSize);
  // Refused when the range overlaps any recorded lock, whichever handle took it.
  bool LockRegion(int32_t handle, int32_t offset, int32_t length);
  // Removes the first lock with the same first byte and length.
  bool UnlockRegion(int32_t offset, int32_t length);

  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value) { exclusive_ = value; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  int32_t Size() const { return size_; }
  int32_t Capacity() const { return static_cast<int32_t>(data_.size()); }
  int32_t OpenCount() const { return static_cast<int32_t>(handles_.size()); }
  // The position of a handle, or -1 for an unknown one.
  int32_t PositionOf(int32_t handle) const;
  const uint8_t* Data() const { return data_.data(); }

 private:
  struct THandleEntry {
    int32_t Handle;
    int32_t Position;
  };
  struct TLockEntry {
    int32_t First;
    int32_t Last;
    int32_t Length;
    int32_t Owner;  // the handle that took it; its locks go when it closes
  };

  THandleEntry* FindHandle(int32_t handle);

  bool exclusive_ = false;
  std::string name_;
  int32_t size_ = 0;
  std::vector<uint8_t> data_;
  std::vector<TLockEntry> locks_;
  std::vector<THandleEntry> handles_;
};

// The result of creating or opening a memory file: a handle number, or minus an engine code.
struct TMemoryFileOpen {
  int32_t Handle = 0;
  std::shared_ptr<TMemoryFile> File;
};

// The in-memory files of one engine session, in the order created; lookups take the first
// file whose name matches (see SameMemoryFileName). Files are shared with the handlers that
// have them open, so a handler never holds a freed file even if the session goes first.
//
// Invariants:
//  - every file in the list was created through CreateMemoryFile with a non-empty file part;
//  - a file leaves the list only through DeleteMemoryFile (never while it has open handles)
//    or when the list itself goes.
class TMemoryFileList {
 public:
  TMemoryFileList() = default;
  TMemoryFileList(const TMemoryFileList&) = delete;
  TMemoryFileList& operator=(const TMemoryFileList&) = delete;

  TMemoryFileOpen CreateMemoryFile(const std::string& name);
  TMemoryFileOpen OpenMemoryFile(const std::string& name, bool exclusive);
  bool RenameMemoryFile(const std::string& oldName, const std::string& newName);
  bool DeleteMemoryFile(const std::string& name);
  bool MemoryFileExists(const std::string& name) const;
  int32_t CopyMemoryFileTo(TMemoryFile& file, int32_t handle, const std::string& destName);
  int32_t CopyMemoryFileFrom(TMemoryFile& file, int32_t handle, const std::string& sourceName);

  int32_t Count() const { return static_cast<int32_t>(files_.size()); }

 private:
  std::shared_ptr<TMemoryFile> Find(const std::string& name) const;

  std::vector<std::shared_ptr<TMemoryFile>> files_;
};

}  // namespace tarn
