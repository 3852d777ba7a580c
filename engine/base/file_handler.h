// TFileHandler: the engine's only road to a file. The data, index and BLOB file classes derive
// from it. It opens, creates, closes, deletes, renames and copies its file, reads and writes at
// the current position, seeks, flushes and locks byte ranges, on disk or (in-memory mode) on a
// file of the current engine session's in-memory file list. Every failure is raised as an
// engine error with the handler's file name.
//
// Platform mapping:
//  - sharing modes are flock(LOCK_SH | LOCK_NB) for shared opens and flock(LOCK_EX | LOCK_NB)
//    for exclusive opens, taken at open; a refused flock is the sharing violation (11013);
//  - byte-range locks are open file description locks (F_OFD_SETLK), which belong to one open
//    file as a Windows handle does: two handlers in one process conflict like two processes;
//  - the read-only attribute is "the file is not writable for this process";
//  - write-through is O_DSYNC;
//  - a file whose exact name is missing is found by a case-insensitive match in its directory.
//
// Invariants:
//  - settings (name, in-memory, exclusive, read-only, write-through) change only while closed;
//  - Handle is 0 exactly when the file is closed; IsOpen() says the same;
//  - a lock is only ever taken in the area just below 2 GB, never on bytes that hold data;
//  - on disk, lockedRanges_ lists exactly the byte-range locks this handler holds; closing
//    drops them all, and with them the read and write lock flags;
//  - memoryFile_ is set exactly while the file is open in memory mode;
//  - writeEpoch_ moves on with every change of the file other than WriteRuns;
//  - knownBytes_ holds disjoint regions, each exactly the bytes the file holds there: taken
//    only from reads and writes of this handler while bytesCertain_, and dropped wherever
//    this handler writes or cuts (before the journal has seen the region, never), on any
//    failed or short write and on ForgetKnownBytes; their bytes add up to knownBytesTotal_;
//  - knownLength_ is the file's length only while lengthCertain_ (else -1);
//  - mapping_ is set only while the file is open exclusively on disk; mappedLength_ is then
//    the file's exact length (else -1), measured once and moved by this handler's writes and
//    cuts, and no byte at or past it is ever read through the mapping (past the file's end a
//    mapped page faults). A cut drops the mapping before the file shrinks; anything that may
//    change the file behind this handler (ForgetKnownBytes, a failed write) forgets the length.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"

namespace tarn {

class TMemoryFile;
class TRollbackJournal;

class TFileHandler {
 public:
  TFileHandler();
  virtual ~TFileHandler();  // closes the file if open
  TFileHandler(const TFileHandler&) = delete;
  TFileHandler& operator=(const TFileHandler&) = delete;

  // Subclasses force their extension (".DAT", ".IDX", ".BLB"): trim blanks, drop the extension
  // (the text from the last "." when it comes after the last "/"), append theirs. The base
  // returns the name unchanged.
  virtual std::string MapFileName(const std::string& name) const;

  virtual void OpenFile();
  virtual void CloseFile();
  virtual void CreateFile();  // create-always; needs Exclusive (10253); the file is left open
  void DeleteFile();          // needs the file closed; 9220 when refused
  void RenameFile(const std::string& newName);  // needs the file closed; 11047 when refused
  void CopyToFile(const std::string& destName);  // needs the file open; else does nothing
  void CopyFromFile(const std::string& sourceName);  // overwrites from position 0, never shortens

  // Reads at the current position; fewer bytes than count raise 9217 unless allowShort.
  int32_t ReadBuffer(void* buffer, int32_t count, bool allowShort);
  // Writes at the current position; count 0 truncates the file there. Short writes raise 9218.
  void WriteBuffer(const void* buffer, int32_t count);
  void FlushFile();

  // Bytes that lie one after the other in the file from Offset: the pieces in their order.
  struct TWriteRun {
    int64_t Offset = 0;
    std::vector<std::span<const uint8_t>> Pieces;
  };
  // Writes every run with one vectored write (pwritev) each, in the order given; the journal
  // first saves the original bytes of all of them at once. Each run's write is one write for
  // fault injection, which may fail or go in part; anything short raises 9218. The position
  // is left after the last run.
  void WriteRuns(const std::vector<TWriteRun>& runs);

  // Origin 0 from the start, 1 from the current position, 2 from the end.
  int32_t Seek(int32_t offset, int origin);
  int32_t GetFileSize();  // leaves the position at the end

  // Convenience: Seek(offset, 0) followed by ReadBuffer / WriteBuffer.
  int32_t ReadAt(int32_t offset, void* buffer, int32_t count, bool allowShort);
  // ReadAt, for the records of a data file: on a disk file open exclusively (nobody else can
  // write it), the bytes are copied from a read-only shared mapping of the file instead of
  // read with a system call. The same bytes, the same short reads and errors, the position
  // left the same. While a fault is armed, or where the file cannot be mapped, it is ReadAt.
  int32_t ReadMapped(int32_t offset, void* buffer, int32_t count, bool allowShort);
  // How many reads ReadMapped served from the mapping, and whether a mapping is held now.
  int64_t MappedReads() const { return mappedReads_; }
  bool HoldsMapping() const { return mapping_ != nullptr; }
  void WriteAt(int32_t offset, const void* buffer, int32_t count);

  // ---- Vectored reads and writes ----
  // One region of the file from `offset`, scattered into (ReadVector) or gathered from
  // (WriteVector) the pieces in order, in one system call where the pieces allow (preadv /
  // pwritev). For fault injection each call is one read or one write, which fails or (a write)
  // goes in part as a whole; the journal sees one write of the whole region. Both leave the
  // position after the last byte moved. A read returns the bytes read, fewer than the pieces
  // hold only at the end of the file (9217 then unless allowShort; 9217 when the read
  // fails); a write that does not put every byte raises 9218.
  int32_t ReadVector(int32_t offset, std::span<const iovec> pieces, bool allowShort);
  void WriteVector(int32_t offset, std::span<const iovec> pieces);

  // Locks or unlocks bytes offset .. offset+length-1. Exclusive handlers return true at once
  // without locking. A refused lock returns false; the caller decides what to raise. As with
  // the handle locks of the original platform, a lock that overlaps one this handler already
  // holds is refused, and an unlock must name exactly a range this handler locked.
  bool LockRange(int32_t offset, int32_t length, bool doLock);

  // The shared/exclusive file lock of index and BLOB files over 0x7FFF0000 .. 0x7FFFFFFE:
  // a reader takes one random byte, a writer the whole area; 8192 retries 3 ms apart.
  bool LockForRead();
  bool UnlockForRead();
  bool LockForWrite();
  bool UnlockForWrite();
  bool HoldsReadLock() const { return readLocked_; }
  bool HoldsWriteLock() const { return writeLocked_; }

  bool FileExists() const;

  void SetFileName(const std::string& name);  // no-op when equal; 10031 while open
  void SetInMemory(bool value);
  void SetExclusive(bool value);
  void SetReadOnly(bool value);
  void SetWriteThrough(bool value);  // ignored while open

  const std::string& FileName() const { return fileName_; }
  bool InMemory() const { return inMemory_; }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return readOnly_; }
  bool ReadOnlyByAttribute() const { return readOnlyByAttribute_; }
  bool IsOpen() const { return isOpen_; }
  bool WriteThrough() const { return writeThrough_; }
  int32_t Handle() const { return handle_; }

  // While a journal is set, every write and cut of a disk file first hands the original bytes
  // of the region to it (as file `fileNumber` of the journal). Null: none.
  void SetJournal(TRollbackJournal* journal, int fileNumber) {
    journal_ = journal;
    journalFileNumber_ = fileNumber;
  }
  // For the journal: reads at `offset` without moving the position (short at the end of the
  // file; 9217 when the read fails), and the file's length on disk.
  int32_t ReadOriginal(int64_t offset, void* buffer, int32_t count);
  int64_t DiskLength() const;

  // Moves on with every write of this handler other than WriteRuns, every open, close and
  // cut, and whenever the file may have changed behind it (ForgetKnownBytes: a rollback,
  // another user's change). Bytes a subclass knows from a read or a WriteRuns of this handler
  // are the file's own only while the epoch is the one they were known in.
  uint64_t WriteEpoch() const { return writeEpoch_; }
  void ForgetKnownBytes();
  int64_t OriginalsFromMemory() const { return originalsFromMemory_; }

  // Set by the table while it holds the lock that keeps every other writer out (a shared
  // table's write lock), after anything left behind was rolled back. With `bytes`, the bytes
  // of this handler's reads and writes are kept, a few at a time, as the file's own, for the
  // journal's originals; they outlive the lock, and the table forgets them (ForgetKnownBytes)
  // whenever it finds the file changed by another user. With `length`, the file's length,
  // once measured, follows this handler's writes instead of being asked for again; turning it
  // off forgets it.
  void SetCertain(bool bytes, bool length);
  int64_t LengthsFromMemory() const { return lengthsFromMemory_; }

 protected:
  // Fills `buffer` with the `count` bytes at `offset` exactly as the file holds them, when
  // they are known without a read; false (the journal reads them) when not certain. The base
  // looks in the bytes kept while certain (SetCertain).
  virtual bool KnownOriginal(int64_t offset, uint8_t* buffer, int32_t count);

 public:

  // Spins on the monotonic millisecond clock until more than `milliseconds` have passed.
  static void SpinWait(uint32_t milliseconds);

  // The lock area of index and BLOB files and the data file's lock bytes.
  static constexpr int32_t kLockAreaStart = 0x7FFF0000;
  static constexpr int32_t kLockAreaLength = 0xFFFF;
  static constexpr int32_t kLockRetries = 8192;
  static constexpr uint32_t kLockRetrySleepMs = 3;

 protected:
  // The retry rule of LockForRead and LockForWrite; only tests that must not wait change it.
  void SetLockRetryRule(int32_t retries, uint32_t sleepMs) {
    lockRetries_ = retries;
    lockRetrySleepMs_ = sleepMs;
  }

  // Raises `code` with this handler's file name.
  [[noreturn]] void RaiseError(uint16_t code) const;
  // Maps the last operating-system error (errno) and raises it with this handler's file name.
  [[noreturn]] void RaiseOSError(int osError) const;

 private:
  struct TLockedRange {
    int32_t Offset;
    int32_t Length;
  };

  int Descriptor() const { return handle_ - 1; }
  void OpenDiskFile();
  void OpenMemoryFile();
  void CreateDiskFile();
  void CreateMemoryFile();
  int32_t ReadDisk(void* buffer, int32_t count);
  void WriteDisk(const void* buffer, int32_t count);
  // The known bytes and length around this handler's own reads and writes.
  void NoteRead(int64_t offset, const uint8_t* bytes, int64_t count);
  void NoteReadPieces(int64_t offset, std::span<const iovec> pieces, int64_t count);
  void DropKnown(int64_t offset, int64_t count);  // count < 0: everything from offset on
  void NoteWritten(int64_t offset, const uint8_t* bytes, int64_t count);
  void NoteWriteFailed();
  bool KnownBytesAt(int64_t offset, uint8_t* buffer, int32_t count) const;
  // The mapping of ReadMapped: made to cover `length` bytes of the file and more, for growth.
  bool MapAtLeast(int64_t length);
  void DropMapping() noexcept;
  bool LockDiskRange(int32_t offset, int32_t length, bool doLock);
  bool LockMemoryRange(int32_t offset, int32_t length, bool doLock);
  // Tries `attempt` until it succeeds or the retries run out, sleeping between tries.
  template <typename Attempt>
  bool RetryLock(Attempt attempt);

  bool inMemory_ = false;
  std::shared_ptr<TMemoryFile> memoryFile_;
  std::string fileName_;
  int32_t handle_ = 0;  // descriptor + 1 on disk (so 0 means closed), memory handle number
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool readOnlyByAttribute_ = false;
  bool isOpen_ = false;
  bool writeThrough_ = false;
  int64_t position_ = 0;  // disk position is kept here and used with pread/pwrite
  bool readLocked_ = false;
  bool writeLocked_ = false;
  int32_t readSlot_ = 0;
  std::vector<TLockedRange> lockedRanges_;  // disk ranges this handler holds
  TRollbackJournal* journal_ = nullptr;
  int journalFileNumber_ = 0;
  uint64_t writeEpoch_ = 1;
  int64_t originalsFromMemory_ = 0;
  static constexpr int64_t kKnownPieceLimit = 64 * 1024;
  static constexpr int64_t kKnownTotalLimit = 1024 * 1024;
  bool bytesCertain_ = false;
  bool lengthCertain_ = false;
  std::map<int64_t, std::vector<uint8_t>> knownBytes_;  // offset -> the bytes there
  int64_t knownBytesTotal_ = 0;
  mutable int64_t knownLength_ = -1;
  mutable int64_t lengthsFromMemory_ = 0;
  const uint8_t* mapping_ = nullptr;
  int64_t mappingSize_ = 0;     // bytes of address space mapped, often past the file's end
  int64_t mappedLength_ = -1;   // the file's length while known for the mapping, else -1
  bool mappingRefused_ = false;  // mmap failed once since the open: pread from then on
  int64_t mappedReads_ = 0;
  int32_t lockRetries_ = kLockRetries;
  uint32_t lockRetrySleepMs_ = kLockRetrySleepMs;
};

// Finds `path` on disk: the exact name when it exists, else the first entry of its directory
// whose name matches case-insensitively; returns the exact path when neither exists.
std::string ResolveFileNameCase(const std::string& path);

// Drops the extension of `name` (a "." after the last "/"), trims blanks, appends `extension`.
std::string ForceExtension(const std::string& name, const std::string& extension);

}  // namespace tarn
