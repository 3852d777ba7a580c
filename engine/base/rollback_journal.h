// TRollbackJournal: makes a change of a table's files atomic. Before a change first
// overwrites a region of the data, index or BLOB file, the region's original bytes go to the
// journal ("NAME.JNL" beside the table); the files' original lengths go there before anything
// else. When the change is complete its header is made invalid (the magic zeroed): the file
// stays, open, for the next change, and a journal without a valid header is empty; the last
// user of the table to close it removes the empty file (each user holds a shared flock on the
// journal it keeps open, so that one that gets the exclusive flock knows it is alone). A valid
// journal found later belongs to a writer that died (a live writer holds the table's write
// lock, or its exclusive open, while its journal is valid): it is rolled back, under the write
// lock, before anything trusts the table's headers, and the data file's change counter moves
// so that every sharer drops its caches.
//
// Journal file layout (all integers little-endian):
//
//   Header, 64 bytes at offset 0:
//     0   8  magic "TARNJNL" followed by the byte 1
//     8   4  format version, 1
//     12  4  salt of the change: every entry of the change carries it
//     16  8  signed length of the data file (.DAT) when the change began; -1: not covered
//     24  8  the same for the index file (.IDX)
//     32  8  the same for the BLOB file (.BLB)
//     40  4  CRC-32 of bytes 0 .. 39
//     44 20  reserved, 0
//   Entries, one after the other from offset 64, each the original bytes of one region:
//     0   4  file: 0 data, 1 index, 2 BLOB
//     4   4  length L of the region
//     8   8  offset of the region in its file
//     16  4  CRC-32 of bytes 0 .. 15 of the entry followed by the L bytes
//     20  4  the salt of its change
//     24  L  the region's bytes as they were before the change
//
// Rolling back writes every whole entry back (the last first) and cuts each covered file to
// its original length. An entry cut short, failing its CRC or carrying another salt ends the
// journal: it was being written when its writer died, so its region was not yet overwritten,
// or it is left over from an earlier, longer change in the same file. A header cut short or
// invalid means nothing was overwritten at all.
//
// The order of a change: the header (with a new salt) and the first entries go out in one
// write before the first table byte is overwritten; further entries follow, each batch before
// the bytes it saves are overwritten; the commit zeroes the magic. So a valid header never
// leads to entries of another change, and an invalid one is never applied.
//
// Invariants:
//  - active_ exactly while a change is open; fd_ >= 0 then, and the header is in the file
//    from the first write of the change on (headerWritten_); fd_ may stay open between changes,
//    on a file whose header is invalid, with this journal's shared flock on it;
//  - saved_[f] lists, as disjoint intervals, every region of file f whose original bytes are in
//    the journal; only bytes below originalLength_[f] are ever saved;
//  - with sync on, the journal is on the disk (fdatasync) before any table byte it covers is
//    overwritten, and its zeroed magic is on the disk before Commit returns; a Commit that
//    fails leaves the change open with its header valid again, for the caller's rollback.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace tarn {

class TFileHandler;

class TRollbackJournal {
 public:
  static constexpr int kFileCount = 3;
  static constexpr int kHeaderSize = 64;
  static constexpr int kEntryHeaderSize = 24;

  TRollbackJournal() = default;
  ~TRollbackJournal();  // an open change stays on disk, to be rolled back by the next user
  TRollbackJournal(const TRollbackJournal&) = delete;
  TRollbackJournal& operator=(const TRollbackJournal&) = delete;

  // REQUIRES: no change open. `path` is the journal's name; files are attached by number.
  void SetPath(std::string path) { path_ = std::move(path); }
  const std::string& Path() const { return path_; }
  void SetFile(int fileNumber, TFileHandler* file) { files_[fileNumber] = file; }
  void SetSync(bool value) { sync_ = value; }

  bool Active() const { return active_; }
  int64_t JournalBytes() const { return active_ ? size_ : 0; }

  // One region a file handler is about to overwrite: `count` bytes at `offset`, or (count < 0)
  // everything from `offset` on, which a cut loses.
  struct TRegion {
    int FileNumber = 0;
    int64_t Offset = 0;
    int64_t Count = 0;
  };
  // Called by a file handler before it writes `count` bytes at `offset`, or (count < 0) cuts
  // the file at `offset`. Opens the change on its first call.
  void BeforeWrite(int fileNumber, int64_t offset, int64_t count);
  // The same for several regions at once: their original bytes reach the journal in one write.
  void BeforeWrites(std::span<const TRegion> regions);
  // REQUIRES: the files hold the whole change (and, with sync on, have it on the disk).
  void Commit();
  // Puts the files back as they were when the change opened, and ends it. Nothing when no
  // change is open.
  void Rollback();
  // Ends an open change without touching the files: the journal stays for the next user.
  void Abandon() noexcept;
  // Ends the journal's use of its file; the last user removes an empty journal. A change
  // still open stays on disk.
  void Detach() noexcept;

  // Whether the journal at `path` (or, for LeftBehind, this journal's file, opened on the
  // first look that finds it) holds a valid header, that is a change to roll back. While this
  // journal's own change is open, LeftBehind is false.
  static bool Pending(const std::string& path);
  bool LeftBehind();
  // Rolls back the journal at `path` onto the table files named (data, index, BLOB) and makes
  // it empty; with `remove` (the caller has the table to itself) the file is removed as well.
  // The caller holds the table's write lock or its exclusive open. Raises 9217 or 9218 with
  // the journal's or the file's name when it cannot; the journal then stays.
  static void Restore(const std::string& path, const std::array<std::string, kFileCount>& files,
                      bool sync, bool remove = false);
  // Restore, taking the table's write lock first (the data write byte, then the index and BLOB
  // files' lock areas) on descriptors of its own; 10249 when it cannot be had.
  static void RestoreUnderWriteLock(const std::string& path,
                                    const std::array<std::string, kFileCount>& files, bool sync);

  // The journal's name for the table whose data file is `dataFileName`.
  static std::string JournalName(const std::string& dataFileName);

 private:
  void Open();
  // Opens the file at the path (creating it when asked) with its shared flock; false with
  // errno set when it cannot.
  bool OpenFile(bool create);
  void AppendHeader(std::vector<uint8_t>& out) const;
  // Adds the entries of the unsaved parts of [offset, end) of file `f` to `out`.
  void CollectUnsaved(int fileNumber, int64_t offset, int64_t end, std::vector<uint8_t>& out);
  void Append(int fileNumber, int64_t offset, int64_t length, std::vector<uint8_t>& out);
  void WriteJournal(const std::vector<uint8_t>& bytes);
  void EndChange() noexcept;

  std::string path_;
  std::array<TFileHandler*, kFileCount> files_{};
  bool sync_ = false;
  int fd_ = -1;
  bool active_ = false;
  bool headerWritten_ = false;
  uint32_t salt_ = 0;
  int64_t size_ = 0;
  static constexpr size_t kBatchBytes = 1 << 20;
  std::vector<uint8_t> batch_;  // the entries of BeforeWrites on their way to the file
  std::array<int64_t, kFileCount> originalLength_{};
  std::array<std::map<int64_t, int64_t>, kFileCount> saved_;  // start -> end
};

}  // namespace tarn
