// The files of one table by name, on disk or among the engine's in-memory files: what a
// restructure and a repair need to set the old files aside and give the new ones the table's
// names.
#pragma once

#include <string>
#include <vector>

#include "engine/base/file_handler.h"
#include "engine/base/rename_journal.h"

namespace tarn {

// One file of a table by its name, without opening it.
class TTableFileName {
 public:
  TTableFileName(const std::string& name, bool inMemory) {
    file_.SetInMemory(inMemory);
    file_.SetFileName(name);
  }
  bool Exists() const { return file_.FileExists(); }
  void Delete() { file_.DeleteFile(); }
  void DeleteIfExists() {
    if (Exists()) Delete();
  }
  void RenameTo(const std::string& newName) { file_.RenameFile(newName); }
  const std::string& Name() const { return file_.FileName(); }

 private:
  TFileHandler file_;
};

// The extensions of a table's three files and of their backups.
struct TFileKind {
  const char* Extension;
  const char* BackupExtension;
};
inline constexpr TFileKind kFileKinds[] = {{".DAT", ".DBK"}, {".IDX", ".IBK"}, {".BLB", ".BBK"}};

// The renames of a switch-over among the in-memory files, which go with the process and so
// need no journal; a rename that fails puts back the ones done before it.
void RenameInMemory(const std::vector<TRenameJournal::TStep>& steps);

}  // namespace tarn
