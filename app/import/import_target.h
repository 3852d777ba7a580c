// TImportTarget: the output folder of an import. The new topic table is written under a
// temporary name beside the table's place and takes the table's names only once it is
// complete, through a rename journal: should the import die while it writes, the next user of
// the table removes the temporary files; should it die between the renames, the next user
// completes them. A table already in the folder is refused unless it is to be replaced; it is
// then held exclusively (no other program may have it open) until the new one has its names.
// Destroyed before Commit, the target removes every file it made and the folder too when it
// made it, so that the folder is as it was.
//
// Invariants:
//   - journal_ is open exactly from the constructor's end until Commit or destruction;
//     while no rename is done it names the temporary files for removal;
//   - held_ holds an exclusive lock on each file of the table being replaced.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/rename_journal.h"

namespace tarvalo {

class TImportTarget {
 public:
  // Creates the folder when it is missing. Raises EImportError naming the folder or the file
  // at fault: a folder that cannot be made, a table there already (without `replace`), a
  // table that another program has open.
  TImportTarget(const std::filesystem::path& folder, bool replace);
  ~TImportTarget();
  TImportTarget(const TImportTarget&) = delete;
  TImportTarget& operator=(const TImportTarget&) = delete;

  // The data file to write the new table to.
  const std::string& TemporaryDataFile() const { return temporary_; }
  // The table's data file once it is in place.
  const std::string& DataFile() const { return final_; }
  // REQUIRES: the new table at TemporaryDataFile is complete and closed. Gives it the table's
  // names (the replaced table's files are removed). Engine errors pass on with the folder as
  // it was.
  void Commit();

 private:
  class THeldFile;
  void HoldExisting(bool replace);
  void RemoveTemporaryFiles() noexcept;

  std::filesystem::path folder_;
  bool madeFolder_ = false;
  std::string final_;
  std::string temporary_;
  std::vector<std::string> existing_;  // the replaced table's files, by their names on disk
  std::vector<std::unique_ptr<THeldFile>> held_;
  tarn::TRenameJournal journal_;
  bool open_ = false;
};

}  // namespace tarvalo
