// TRenameJournal: makes a series of renames in one directory atomic, as the switch-over of a
// full restructure needs (the old files step aside, the new ones take the table's names). The
// whole series is written to the journal ("NAME.RNJ" beside the table) and synced before the
// first rename; the journal is removed once the last step is done. A journal found later
// belongs to a writer that died in the middle: the next user completes the series (every file
// it names is whole before the journal is written, so going forward is always possible) before
// it opens the table.
//
// While a restructure still copies its records, its journal is a series of deletes only (the
// new table's files): should the writer die then, the next user removes what it left. Replace
// turns that series into the switch-over once the new files are complete. A user that finds
// such a series with its writer alive leaves it alone and does not wait: the table is still the
// old one, and the writer holds it open exclusively.
//
// The writer holds an exclusive flock on the journal file from before its first byte until the
// file is removed; a user that finds the journal takes that lock first (retrying while a live
// writer holds it), so that a series is only ever carried on by one process, and only once its
// writer is gone.
//
// Journal file layout (all integers little-endian):
//   0   8  magic "TARNRNJ" followed by the byte 1
//   8   4  format version, 1
//   12  4  number of steps S
//   16     S steps, each: 1 byte kind (0 rename, 1 delete), 2 bytes length of the first name,
//          the name, 2 bytes length of the second name (0 for a delete), the name
//   end 4  CRC-32 of every byte before it
// Names are file names within the journal's directory. A journal that is cut short or fails
// its CRC was being written when its writer died, before anything was renamed: it is removed.
//
// Which steps are done follows from the files: the steps run in order, each rename is atomic and
// names a file that exists only until its step is done, so the done steps are those up to the
// last rename whose first file is gone. Deletes come after every rename; they only remove
// files that are no longer needed, and one that fails leaves the file behind.
//
// Invariants:
//  - fd_ >= 0 exactly while this writer's series is open (between Begin and Finish, or Undo);
//    the journal is then on the disk, complete, and locked by fd_;
//  - steps_[0, done_) have been carried out by Run, and no later step.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarn {

class TRenameJournal {
 public:
  struct TStep {
    std::string From;  // a file name in the journal's directory
    std::string To;    // its new name; empty: From is deleted
  };

  TRenameJournal() = default;
  ~TRenameJournal();  // a series still open stays on disk, to be completed by the next user
  TRenameJournal(const TRenameJournal&) = delete;
  TRenameJournal& operator=(const TRenameJournal&) = delete;

  // Writes the series to `path` and syncs it and its directory. Every file a rename names
  // first must exist, and none it names second. Raises (9218, 10249) with nothing left on
  // disk when it cannot.
  void Begin(const std::string& path, std::vector<TStep> steps);
  // REQUIRES: a series is open and no step of it done. Writes `steps` over it, synced; a
  // crash meanwhile leaves a journal that fails its CRC, which the next user drops.
  void Replace(std::vector<TStep> steps);
  // Carries out the renames not done yet, syncs the directory, then deletes. A rename that
  // fails raises 11047 with the file's name, a failed sync 9218; the journal stays (Undo, or
  // the next user, ends the series). Once the sync returned, nothing raises.
  void Run();
  // Removes the journal: the series is complete.
  void Finish() noexcept;
  // Puts the renames done so far back, last first, and removes the journal; true then. A
  // rename that cannot be put back leaves the journal, which the next user completes: false.
  bool Undo() noexcept;

  // The journal's name for the table whose data file is `dataFileName`.
  static std::string JournalName(const std::string& dataFileName);
  static bool Pending(const std::string& path);
  // Completes the series of a journal left at `path` by a writer that died and removes it;
  // nothing when there is none. Waits for a live writer (up to the file lock's retries), then
  // raises 10249. Raises 11047 or 9218 when a step cannot be done; the journal then stays.
  static void Complete(const std::string& path);

 private:
  void WriteSteps();
  void Close() noexcept;

  std::string path_;
  std::string directory_;  // ends with "/" (or is empty: the working directory)
  std::vector<TStep> steps_;
  int fd_ = -1;
  size_t done_ = 0;
};

}  // namespace tarn
