// Checking a table definition and restructuring a table: a full rebuild that copies every
// record into a temporary table of the new structure and then takes its place, an index
// rebuild inside the table's own index file, or a rewrite of names and descriptions in place.
//
// What holds:
//  - every check of the definition runs before any file is touched;
//  - a full rebuild reads the old files only; until the new files take the table's name the
//    old table is complete, and a stopped or failed rebuild removes the temporary files; the
//    switch-over from the old files to the new ones is one rename journal, so that a crash at
//    any moment leaves either the old table or (once the next user completed the journal) the
//    new one;
//  - an index rebuild first copies the index file to ".IBK"; a stopped or failed rebuild
//    copies it back. Records an index rebuild gives up are deleted only once every index is
//    built, so a stopped rebuild leaves the data and BLOB files unchanged.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/base/locale_formats.h"
#include "engine/base/file_faults.h"
#include "engine/base/memory_file.h"
#include "engine/base/rename_journal.h"
#include "engine/base/value_helpers.h"
#include "engine/blob/blob_file_format.h"
#include "engine/data/table_definition.h"
#include "engine/data/table_files.h"
#include "engine/index/index_key.h"

namespace tarn {

namespace {

constexpr size_t kMaxPasswordLength = 15;
constexpr size_t kMaxFieldNameLength = 30;
constexpr size_t kMaxIndexCount = kMaxSecondaryIndexes + 1;

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperAscii(x) == UpperAscii(y);
         });
}

bool StartsWithLetter(const std::string& name) {
  char first = name.empty() ? '\0' : name[0];
  return (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
}

// What makes a field need a copy of every record: anything of its stored form or its checks.
bool FieldStructureDiffers(const TFieldDescriptor& old, const TFieldDescriptor& now) {
  return old.FieldNumber != now.FieldNumber || old.FieldType != now.FieldType ||
         old.FieldSubType != now.FieldSubType || old.PhysicalSize != now.PhysicalSize ||
         old.PhysicalDecimals != now.PhysicalDecimals || old.Required != now.Required ||
         old.Reserved93 != now.Reserved93 || !SameTextIgnoringCase(old.DefaultValue, now.DefaultValue) ||
         !SameTextIgnoringCase(old.MaxValue, now.MaxValue) ||
         !SameTextIgnoringCase(old.MinValue, now.MinValue) || old.Computed != now.Computed ||
         old.ComputedExpression != now.ComputedExpression;
}

// What makes an index need new keys. `now` names its fields by position. The per-field sort
// order of the key fields counts too: it decides the keys as much as the descending byte.
bool IndexStructureDiffers(const TIndexDescriptor& old, const TIndexDescriptor& now) {
  if (old.KeyLength != now.KeyLength || old.FieldCount != now.FieldCount ||
      old.Descending != now.Descending || old.CaseInsensitive != now.CaseInsensitive ||
      old.Unique != now.Unique || old.Compression != now.Compression) {
    return true;
  }
  for (int i = 0; i < std::min<int>(now.FieldCount, kMaxIndexFields); ++i) {
    if (old.FieldNumbers[i] != now.FieldNumbers[i] || old.FieldDescending[i] != now.FieldDescending[i])
      return true;
  }
  return false;
}

// A file that cannot be read or written ends the restructure, which leaves the table as it
// was: the records are sound, so none of them is given up for it.
bool IsFileFailure(uint16_t code) { return code == errReadFailed || code == errWriteFailed; }

TIndexDescriptor SysDeletedDescriptor() {
  TIndexDescriptor descriptor;
  descriptor.Name = kSysDeletedName;
  descriptor.KeyLength = kSysDeletedKeyLength;
  return descriptor;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseNameOf(const std::string& path) { return path.substr(DirectoryOf(path).size()); }

// A new file of a full rebuild during the switch-over: its bytes are on the disk before it
// takes the table's name, and it is locked as an exclusive open locks it, so that nobody opens
// it (and with it a mix of old and new files) before the switch-over is complete.
class THeldNewFile {
 public:
  explicit THeldNewFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    bool held = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0 && !FileFaultHit(TFileFaultKind::kSync) &&
                fsync(fd_) == 0;
    if (!held) {
      if (fd_ >= 0) close(fd_);
      RaiseEngineError(errWriteFailed, path);
    }
  }
  ~THeldNewFile() { close(fd_); }
  THeldNewFile(const THeldNewFile&) = delete;
  THeldNewFile& operator=(const THeldNewFile&) = delete;

 private:
  int fd_;
};

// The data-lost event with its rules: no call once the handler asked for none.
class TDataLossReport {
 public:
  explicit TDataLossReport(const TDataFile::TDataLostEvent& event) : event_(event) {}

  // Whether the restructure goes on.
  bool Report(int cause, const std::string& context) {
    if (!event_ || !asking_) return true;
    bool continueRestructure = true;
    bool stopAsking = false;
    event_(cause, context, continueRestructure, stopAsking);
    if (stopAsking) {
      asking_ = false;
      return true;
    }
    return continueRestructure;
  }

  // The cause of an engine error raised while a record was written, with its context.
  bool ReportWriteError(uint16_t code) {
    switch (code) {
      case errDuplicateKey: return Report(kLostDuplicateKey, GetErrorContextText(2));
      case errBelowMinimum:
      case errAboveMaximum:
      case errValueRequired: return Report(kLostValueCheck, GetErrorContextText(0));
      default: return Report(kLostWriteError, {});
    }
  }

 private:
  const TDataFile::TDataLostEvent& event_;
  bool asking_ = true;
};

// While the copy writes an encrypted table, the session knows its password.
class TSessionPasswordScope {
 public:
  explicit TSessionPasswordScope(const std::string& password)
      : session_(GetCurrentFileSession()), password_(password.substr(0, kMaxPasswordLength)) {
    added_ = !password_.empty() && !session_->HasPassword(password_);
    if (added_) session_->AddPassword(password_);
  }
  ~TSessionPasswordScope() {
    if (added_) session_->RemovePassword(password_);
  }
  TSessionPasswordScope(const TSessionPasswordScope&) = delete;
  TSessionPasswordScope& operator=(const TSessionPasswordScope&) = delete;

 private:
  TFileSession* session_;
  std::string password_;
  bool added_ = false;
};

// The definition's indexes naming their fields by position instead of by FieldNumber.
// REQUIRES: the definition passed ValidateDefinition.
std::vector<TIndexDescriptor> IndexesByPosition(const TDataFile::TTableDefinition& definition) {
  std::vector<TIndexDescriptor> indexes = definition.Indexes;
  for (TIndexDescriptor& index : indexes) {
    for (int k = 0; k < index.FieldCount; ++k) {
      uint16_t& number = index.FieldNumbers[static_cast<size_t>(k)];
      auto named = std::find_if(definition.Fields.begin(), definition.Fields.end(),
                                [number](const TFieldDescriptor& f) { return f.FieldNumber == number; });
      number = static_cast<uint16_t>(named - definition.Fields.begin() + 1);
    }
  }
  return indexes;
}

}  // namespace

// Restructures one table; see RestructureTable.
// REQUIRES: the table is closed, exclusive and writable.
class TTableRestructure {
 public:
  TTableRestructure(TDataFile& table, const TDataFile::TTableDefinition& definition,
                    const TDataFile::TProgressEvent& progress, const TDataFile::TDataLostEvent& dataLost)
      : table_(table), definition_(definition), progress_(progress), loss_(dataLost) {}

  TDataFile::TRestructureResult Run();

 private:
  // A record an index rebuild could not index, and the rebuilt indexes that already hold its
  // key.
  struct TLostRecord {
    int32_t RecordNumber;
    std::vector<int> KeyedIndexes;
  };

  TRestructureKind DecideKind() const;
  int OldIndexCount() const;
  TIndexDescriptor OldIndex(int slot) const;
  void ReportProgress(int32_t recordNumber, int32_t slots) const;

  void FullRebuild();
  std::string TemporaryTableName() const;
  bool CopyRecords(TDataFile& target);
  bool CopyRecord(int32_t recordNumber, std::span<const uint8_t> image, TDataFile& target,
                  std::vector<uint8_t>& fresh);
  bool CopyField(int32_t recordNumber, std::span<const uint8_t> image, const TFieldDescriptor& old,
                 TDataFile& target, std::vector<uint8_t>& fresh);
  void ReplaceTableFiles(TRenameJournal& journal, const std::string& temporaryName, bool newHasBlobs);
  static void DeleteTableFiles(const std::string& dataName, bool inMemory) noexcept;

  void IndexRebuild();
  std::vector<int> ApplyIndexDefinitions();
  void ClearIndex(int slot);
  bool BuildIndexes(const std::vector<int>& marked, std::vector<TLostRecord>& lost);
  void DeleteLostRecord(const TLostRecord& lost, const std::vector<int>& marked);
  void ChainDeletedSlots();
  void RestoreIndexFile(const std::string& backupName);

  void RewriteInPlace();

  TDataFile& table_;
  const TDataFile::TTableDefinition& definition_;
  const TDataFile::TProgressEvent& progress_;
  TDataLossReport loss_;
  TDataFile::TTableDefinition checked_;        // the definition as ValidateDefinition left it
  std::vector<TIndexDescriptor> indexesByPosition_;  // checked_.Indexes naming fields by position
  TDataFile::TRestructureResult result_;
  bool switchOverLeft_ = false;  // a failed switch-over left its rename journal
};

// --- checking a definition ---------------------------------------------------------------

void TDataFile::ValidateDefinition(TTableDefinition& definition) const {
  const TTableCreateOptions& options = definition.Options;
  std::vector<TFieldDescriptor>& fields = definition.Fields;
  if (!options.Password.empty()) {
    std::string trimmed = TrimBlanks(options.Password);
    if (trimmed.empty() || trimmed.size() > kMaxPasswordLength) RaiseError(errInvalidPassword);
  }
  CheckLocaleInstalled(options.LanguageID, options.SortID, FileName());
  if (fields.empty() || fields.size() > static_cast<size_t>(kMaxFieldCount)) RaiseError(errFieldLimits);
  if (definition.Indexes.size() > kMaxIndexCount) {
    RaiseEngineError(errIndexLimits, FileName(), {}, TrimBlanks(definition.Indexes[kMaxIndexCount].Name));
  }
  if (!ValidBlobBlockSize(options.BlobBlockSize)) RaiseError(errBlobBlockSize);
  {
    TFormatScope formats(GetTableFormats(options.LanguageID, options.SortID));
    TLanguageDriver driver(options.LanguageID, options.SortID, FileName());
    int blobFields = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      TFieldDescriptor& field = fields[i];
      std::string name = TrimBlanks(field.FieldName).substr(0, kMaxFieldNameLength);
      auto sameName = [&](const TFieldDescriptor& other) { return SameTextIgnoringCase(other.FieldName, name); };
      if (!StartsWithLetter(name) || std::any_of(fields.begin(), fields.begin() + i, sameName))
        RaiseEngineError(errInvalidFieldName, FileName(), name);
      auto sameNumber = [&](const TFieldDescriptor& other) { return other.FieldNumber == field.FieldNumber; };
      if (std::any_of(fields.begin(), fields.begin() + i, sameNumber))
        RaiseEngineError(errInvalidFieldDef, FileName(), name);
      field.Computed = 0;
      ValidateNewField(field, std::span(fields.data(), i), driver);
      blobFields += field.IsBlob() ? 1 : 0;
    }
    if (blobFields > kMaxBlobFieldCount) RaiseError(errTooManyBlobs);
  }
  if (DeriveLayout(fields) > static_cast<uint32_t>(kMaxRecordSize)) RaiseError(errMaxRecordSize);

  // The index checks work on fields by position; the definition keeps its field numbers.
  for (size_t i = 0; i < definition.Indexes.size(); ++i) {
    TIndexDescriptor& index = definition.Indexes[i];
    TIndexDescriptor byPosition = index;
    std::string errorName = i == 0 ? std::string("Primary") : TrimBlanks(index.Name);
    if (index.FieldCount <= kMaxIndexFields) {
      for (int k = 0; k < index.FieldCount; ++k) {
        uint16_t number = index.FieldNumbers[static_cast<size_t>(k)];
        auto named = std::find_if(fields.begin(), fields.end(),
                                  [number](const TFieldDescriptor& f) { return f.FieldNumber == number; });
        if (number == 0 || named == fields.end())
          RaiseEngineError(errInvalidIndexField, FileName(), std::to_string(number), errorName);
        byPosition.FieldNumbers[static_cast<size_t>(k)] = static_cast<uint16_t>(named - fields.begin() + 1);
      }
    }
    ValidateNewIndex(byPosition, static_cast<int>(i), fields);
    for (size_t j = 1; j < i; ++j) {
      if (SameTextIgnoringCase(definition.Indexes[j].Name, byPosition.Name))
        RaiseEngineError(errIndexExists, FileName(), {}, byPosition.Name);
    }
    byPosition.FieldNumbers = index.FieldNumbers;
    index = byPosition;
  }
}

// --- the decision ------------------------------------------------------------------------

TDataFile::TRestructureResult TDataFile::RestructureTable(const TTableDefinition& definition,
                                                          const TProgressEvent& progress,
                                                          const TDataLostEvent& dataLost) {
  if (IsOpen()) RaiseError(errFileInUse);
  if (!Exclusive()) RaiseError(errNeedExclusive);
  if (ReadOnly()) RaiseError(errAccessDenied);
  TTableRestructure restructure(*this, definition, progress, dataLost);
  return restructure.Run();
}

TDataFile::TRestructureResult TTableRestructure::Run() {
  table_.OpenTable();
  try {
    if (table_.ReadOnlyByAttribute()) table_.RaiseError(errAccessDenied);
    checked_ = definition_;
    table_.ValidateDefinition(checked_);
    indexesByPosition_ = IndexesByPosition(checked_);
    result_.Kind = DecideKind();
    switch (result_.Kind) {
      case TRestructureKind::kFullRebuild: FullRebuild(); break;
      case TRestructureKind::kIndexRebuild: IndexRebuild(); break;
      case TRestructureKind::kRewriteInPlace:
        RewriteInPlace();
        table_.CloseTable();
        break;
    }
  } catch (...) {
    try {
      table_.CloseTable();
    } catch (const ETarnEngineError&) {
      // The error that ended the restructure is the one the caller sees.
    }
    throw;
  }
  return result_;
}

TRestructureKind TTableRestructure::DecideKind() const {
  const TDataHeader& header = table_.header_;
  const TTableCreateOptions& options = checked_.Options;
  bool encrypted = !options.Password.empty();
  if (encrypted != (header.Encrypted != 0) || options.BlobBlockSize != table_.TableBlobBlockSize() ||
      options.LanguageID != header.LanguageID || options.SortID != header.SortID ||
      checked_.Fields.size() != table_.physicalFields_.size()) {
    return TRestructureKind::kFullRebuild;
  }
  for (size_t i = 0; i < checked_.Fields.size(); ++i) {
    if (FieldStructureDiffers(table_.physicalFields_[i], checked_.Fields[i])) return TRestructureKind::kFullRebuild;
  }
  if (static_cast<size_t>(OldIndexCount()) != indexesByPosition_.size()) return TRestructureKind::kIndexRebuild;
  for (size_t i = 0; i < indexesByPosition_.size(); ++i) {
    if (IndexStructureDiffers(OldIndex(static_cast<int>(i)), indexesByPosition_[i]))
      return TRestructureKind::kIndexRebuild;
  }
  return TRestructureKind::kRewriteInPlace;
}

// The primary index (an empty slot 0 when a table made elsewhere has secondary indexes but no
// primary one) and the secondary indexes.
int TTableRestructure::OldIndexCount() const {
  const TIndexFile& index = table_.IndexFile();
  int count = index.GetSecondaryIndexCount();
  return index.GetNoPrimaryIndex() && count == 0 ? 0 : count + 1;
}

TIndexDescriptor TTableRestructure::OldIndex(int slot) const {
  const TIndexFile& index = table_.IndexFile();
  if (slot == kPrimaryIndex && index.GetNoPrimaryIndex()) return TIndexDescriptor();
  return index.GetIndexDescriptor(slot);
}

void TTableRestructure::ReportProgress(int32_t recordNumber, int32_t slots) const {
  if (progress_) progress_(recordNumber, static_cast<int>(static_cast<int64_t>(recordNumber) * 100 / slots));
}

// --- full rebuild ------------------------------------------------------------------------

// The new table is made beside the old one (in the session's private directory for an
// in-memory table), so that its files can take the table's name by a rename.
void TTableRestructure::FullRebuild() {
  bool inMemory = table_.InMemory();
  std::string temporaryName = TemporaryTableName();
  TDataFile target;
  target.SetInMemory(inMemory);
  target.SetExclusive(true);
  target.SetFileName(temporaryName);
  // Should this process die while it copies, the next user of the table removes the new files.
  TRenameJournal journal;
  if (!inMemory) {
    std::vector<TRenameJournal::TStep> removals;
    for (const char* extension : {".DAT", ".IDX", ".BLB", ".JNL"})
      removals.push_back({BaseNameOf(ForceExtension(temporaryName, extension)), {}});
    journal.Begin(TRenameJournal::JournalName(table_.FileName()), std::move(removals));
  }
  try {
    std::vector<TFieldDescriptor> fields = checked_.Fields;
    target.CreateTableFiles(std::move(fields), indexesByPosition_, checked_.Options);
    bool completed;
    bool newHasBlobs = target.header_.BlobFieldCount > 0;
    {
      TSessionPasswordScope password(checked_.Options.Password);
      target.SetCopyMode(true);
      completed = CopyRecords(target);
      target.SetCopyMode(false);
      if (completed) {
        target.header_.LastRecordID = table_.header_.LastRecordID;
        target.headerChanged_ = true;
      }
      target.CloseTable();
    }
    if (!completed) {
      table_.CloseTable();
      result_.Stopped = true;
      DeleteTableFiles(temporaryName, inMemory);
      journal.Finish();
      return;
    }
    ReplaceTableFiles(journal, temporaryName, newHasBlobs);
  } catch (...) {
    try {
      target.CloseTable();
    } catch (const ETarnEngineError&) {
      // The files are removed below all the same.
    }
    // A switch-over that could not be put back is completed by the next user, from the new
    // files: they stay. Else none of the new table's names was taken before it was made.
    if (!switchOverLeft_) {
      DeleteTableFiles(temporaryName, inMemory);
      journal.Finish();
    }
    throw;
  }
}

// The thread's first five digits and a counter, as temporary tables are named, with none of
// the names the rebuild uses taken.
std::string TTableRestructure::TemporaryTableName() const {
  bool inMemory = table_.InMemory();
  std::string directory = inMemory ? TrimBlanks(GetPrivateDirectory()) : DirectoryOf(table_.FileName());
  if (!directory.empty() && directory.back() != '/') directory += '/';
  std::string stem = directory + std::to_string(std::llabs(static_cast<long long>(gettid()))).substr(0, 5);
  for (uint32_t n = 0; n <= 0xFFFF; ++n) {
    std::string base = stem + std::to_string(n);
    bool taken = false;
    for (const TFileKind& kind : kFileKinds) {
      taken = taken || TTableFileName(base + kind.Extension, inMemory).Exists() ||
              TTableFileName(base + kind.BackupExtension, inMemory).Exists();
    }
    if (!taken) return ShortString(base + ".DAT");
  }
  RaiseEngineError(errInvalidPath, ShortString(stem + ".DAT"));
}

bool TTableRestructure::CopyRecords(TDataFile& target) {
  int32_t slots = table_.SlotCount();
  std::vector<uint8_t> image(table_.RecordImageSize());
  std::vector<uint8_t> fresh;
  for (int32_t recordNumber = 1; recordNumber <= slots; ++recordNumber) {
    table_.ReadRecord(recordNumber, image);
    if (image[kRecordStatusOffset] == 0 && !CopyRecord(recordNumber, image, target, fresh)) return false;
    ReportProgress(recordNumber, slots);
  }
  return true;
}

// False when the data-lost event stopped the copy.
bool TTableRestructure::CopyRecord(int32_t recordNumber, std::span<const uint8_t> image,
                                   TDataFile& target, std::vector<uint8_t>& fresh) {
  target.InitRecord(fresh);
  bool goOn = true;
  {
    TFormatScope formats(target.languageDriver_->Formats());
    for (const TFieldDescriptor& old : table_.logicalFields_) {
      goOn = CopyField(recordNumber, image, old, target, fresh);
      if (!goOn) break;
    }
  }
  if (goOn) {
    std::copy_n(image.begin() + kRecordIDOffset, 4, fresh.begin() + kRecordIDOffset);
    try {
      target.AppendRecord(fresh);
      ++result_.RecordsCopied;
      return true;
    } catch (const ETarnEngineError& e) {
      if (target.blobFile_->IsOpen()) target.blobFile_->CloseAllBlobs();
      if (IsFileFailure(e.Code())) throw;
      ++result_.RecordsLost;
      return loss_.ReportWriteError(e.Code());
    }
  }
  if (target.blobFile_->IsOpen()) target.blobFile_->CloseAllBlobs();
  return false;
}

// Carries one old field's value into the new record. False when the data-lost event stopped.
// REQUIRES: the new table's formats are installed.
bool TTableRestructure::CopyField(int32_t recordNumber, std::span<const uint8_t> image,
                                  const TFieldDescriptor& old, TDataFile& target,
                                  std::vector<uint8_t>& fresh) {
  const std::vector<TFieldDescriptor>& fields = target.logicalFields_;
  auto place = std::find_if(checked_.Fields.begin(), checked_.Fields.end(),
                            [&old](const TFieldDescriptor& f) { return f.FieldNumber == old.FieldNumber; });
  if (place == checked_.Fields.end()) return loss_.Report(kLostField, old.FieldName);
  const TFieldDescriptor& now = fields[static_cast<size_t>(place - checked_.Fields.begin())];
  if (old.Computed != 0) return true;
  TRawFieldValue value = GetFieldValue(old, image);
  if (value.Blank) return true;
  if (old.IsBlob()) {
    if (!now.IsBlob()) return loss_.Report(kLostConversion, old.FieldName);
    std::vector<uint8_t> bytes = table_.ReadBlobValue(recordNumber, old.FieldNumber, image);
    if (!bytes.empty()) target.SetBlobValue(now.FieldNumber, fresh, bytes);
    return true;
  }
  // A value is never taken for a BLOB reference.
  if (now.IsBlob()) return loss_.Report(kLostConversion, old.FieldName);
  uint8_t buffer[kFieldValueBufferSize] = {};
  std::copy_n(value.Bytes.begin(), std::min(value.Bytes.size(), sizeof buffer), buffer);
  bool converted = ConvertFieldValue(old.FieldType, old.PhysicalSize, buffer, now.FieldDecimals,
                                     now.PhysicalSize, now.FieldType);
  SetFieldValue(now, fresh, buffer);
  return converted || loss_.Report(kLostConversion, old.FieldName);
}

// The old files step aside (under their backup names, or under names of the temporary table
// when they are to go), the new files take the table's names, and then the old files that are
// to go are deleted. On disk the series replaces the rename journal's removals of the new files;
// it is synced before the first rename. The new files are synced first, and every file that
// goes by the table's names during the switch-over is locked exclusively: the old ones by the
// old table, still open, the new ones by THeldNewFile.
// A rename that fails puts everything back as it was.
// REQUIRES: the new table is closed; the old one is open, and is closed here.
void TTableRestructure::ReplaceTableFiles(TRenameJournal& journal, const std::string& temporaryName,
                                          bool newHasBlobs) {
  bool inMemory = table_.InMemory();
  bool keepBackups = !checked_.NoBackups && !inMemory;
  const std::string tableName = table_.FileName();
  std::vector<TRenameJournal::TStep> steps;
  std::vector<std::string> aside;
  for (const TFileKind& kind : kFileKinds) {
    std::string current = ForceExtension(tableName, kind.Extension);
    if (!TTableFileName(current, inMemory).Exists()) continue;
    if (!inMemory) current = ResolveFileNameCase(current);
    std::string backup = keepBackups ? ForceExtension(tableName, kind.BackupExtension)
                                     : ForceExtension(temporaryName, kind.BackupExtension);
    if (keepBackups) TTableFileName(backup, inMemory).DeleteIfExists();
    steps.push_back({current, backup});
    if (!keepBackups) aside.push_back(backup);
  }
  std::vector<std::unique_ptr<THeldNewFile>> held;
  for (const TFileKind& kind : kFileKinds) {
    if (kind.Extension == std::string(".BLB") && !newHasBlobs) continue;
    std::string fresh = ForceExtension(temporaryName, kind.Extension);
    if (!inMemory) held.push_back(std::make_unique<THeldNewFile>(fresh));
    steps.push_back({fresh, ForceExtension(tableName, kind.Extension)});
  }
  if (inMemory) {
    table_.CloseTable();
    RenameInMemory(steps);
    for (const std::string& name : aside) TTableFileName(name, inMemory).Delete();
    return;
  }
  // The new table lies in the table's directory (TemporaryTableName): the journal names files
  // of that directory.
  for (TRenameJournal::TStep& step : steps) {
    step.From = BaseNameOf(step.From);
    step.To = BaseNameOf(step.To);
  }
  for (const std::string& name : aside) steps.push_back({BaseNameOf(name), {}});
  // The old table stays open (and locked) until the new one has its names.
  journal.Replace(std::move(steps));
  try {
    journal.Run();
  } catch (...) {
    switchOverLeft_ = !journal.Undo();
    throw;
  }
  journal.Finish();
  try {
    table_.CloseTable();
  } catch (const ETarnEngineError&) {
    // Its files are backups or gone by now; the table is the new one, whole.
  }
}

void TTableRestructure::DeleteTableFiles(const std::string& dataName, bool inMemory) noexcept {
  for (const char* extension : {".DAT", ".IDX", ".BLB", ".JNL"}) {
    if (inMemory && extension == std::string(".JNL")) continue;
    try {
      TTableFileName(ForceExtension(dataName, extension), inMemory).DeleteIfExists();
    } catch (const ETarnEngineError&) {
      // What cannot be removed stays; the table itself is unaffected.
    }
  }
}

// --- index rebuild -----------------------------------------------------------------------

void TTableRestructure::IndexRebuild() {
  TIndexFile& index = table_.IndexFile();
  std::string backupName = ForceExtension(index.FileName(), ".IBK");
  TTableFileName backup(backupName, table_.InMemory());
  backup.DeleteIfExists();
  index.CopyToFile(backupName);
  try {
    table_.SetCopyMode(true);
    std::vector<int> marked = ApplyIndexDefinitions();
    table_.SetCopyMode(false);
    index.SetNoPrimaryIndex(indexesByPosition_.empty());
    index.SetSecondaryIndexCount(static_cast<uint8_t>(std::max<size_t>(indexesByPosition_.size(), 1) - 1));
    std::vector<TLostRecord> lost;
    if (!BuildIndexes(marked, lost)) {
      result_.Stopped = true;
      RestoreIndexFile(backupName);
      table_.CloseTable();
      backup.Delete();
      return;
    }
    if (std::find(marked.begin(), marked.end(), kSysDeletedIndex) != marked.end()) ChainDeletedSlots();
    for (const TLostRecord& record : lost) DeleteLostRecord(record, marked);
    RewriteInPlace();
    index.SelectIndex(kPrimaryIndex);
  } catch (...) {
    table_.SetCopyMode(false);
    try {
      RestoreIndexFile(backupName);
      table_.CloseTable();
      backup.Delete();
    } catch (const ETarnEngineError&) {
      // The backup stays beside the table; the first failure is the one the caller sees.
    }
    throw;
  }
  table_.CloseTable();
  if (checked_.NoBackups) backup.Delete();
}

// Drops the surplus indexes (highest first), gives changed and new slots their new
// descriptors, and returns the slots whose keys must be built. "Sys Deleted" is among them when
// the table gains a primary index, since it is kept only while there is one.
std::vector<int> TTableRestructure::ApplyIndexDefinitions() {
  TIndexFile& index = table_.IndexFile();
  int oldCount = OldIndexCount();
  int newCount = static_cast<int>(indexesByPosition_.size());
  bool hadPrimary = !index.GetNoPrimaryIndex();
  std::vector<int> marked;
  for (int slot = oldCount - 1; slot >= newCount; --slot) {
    index.SelectIndex(slot);
    index.DropIndex(true);
  }
  for (int slot = oldCount; slot < newCount; ++slot) {
    ClearIndex(slot);
    index.SetIndexDescriptor(slot, indexesByPosition_[static_cast<size_t>(slot)]);
    marked.push_back(slot);
  }
  for (int slot = 0; slot < std::min(oldCount, newCount); ++slot) {
    if (!IndexStructureDiffers(OldIndex(slot), indexesByPosition_[static_cast<size_t>(slot)])) continue;
    ClearIndex(slot);
    index.SetIndexDescriptor(slot, indexesByPosition_[static_cast<size_t>(slot)]);
    marked.push_back(slot);
  }
  bool hasPrimary = newCount > 0;
  if (hadPrimary != hasPrimary) {
    ClearIndex(kSysDeletedIndex);
    index.SetIndexDescriptor(kSysDeletedIndex, SysDeletedDescriptor());
    if (hasPrimary) marked.push_back(kSysDeletedIndex);
  }
  std::sort(marked.begin(), marked.end());
  index.SelectIndex(kPrimaryIndex);
  return marked;
}

// Releases the pages of the index in `slot`, if it has any.
void TTableRestructure::ClearIndex(int slot) {
  TIndexFile& index = table_.IndexFile();
  if (index.RootOf(slot) == 0) return;
  bool noPrimary = index.GetNoPrimaryIndex();
  if (slot == kPrimaryIndex) index.SetNoPrimaryIndex(false);
  index.SelectIndex(slot);
  index.DropIndex(false);
  index.SetNoPrimaryIndex(noPrimary);
  index.SelectIndex(kPrimaryIndex);
}

// Every live record gets its keys in the marked indexes: first every unique key is checked,
// then the keys are inserted. A record that cannot be indexed is remembered for deletion.
// False when the data-lost event stopped the rebuild.
bool TTableRestructure::BuildIndexes(const std::vector<int>& marked, std::vector<TLostRecord>& lost) {
  TIndexFile& index = table_.IndexFile();
  int32_t slots = table_.SlotCount();
  if (marked.empty()) return true;
  std::vector<uint8_t> image(table_.RecordImageSize());
  std::vector<uint8_t> key(kKeyBufferSize);
  bool sysDeleted = std::find(marked.begin(), marked.end(), kSysDeletedIndex) != marked.end();
  for (int32_t recordNumber = 1; recordNumber <= slots; ++recordNumber) {
    table_.ReadRecord(recordNumber, image);
    if (sysDeleted) {
      index.SelectIndex(kSysDeletedIndex);
      BuildDeletedKey(image.data(), key.data());
      index.InsertKey(key.data(), recordNumber);
    }
    if (image[kRecordStatusOffset] == 0) {
      TLostRecord record{recordNumber, {}};
      try {
        for (int slot : marked) {
          if (slot == kSysDeletedIndex) continue;
          index.SelectIndex(slot);
          index.BuildKey(image.data(), key.data());
          index.CheckDuplicateKey(key.data());
        }
        for (int slot : marked) {
          if (slot == kSysDeletedIndex) continue;
          index.SelectIndex(slot);
          index.BuildKey(image.data(), key.data());
          index.InsertKey(key.data(), recordNumber);
          record.KeyedIndexes.push_back(slot);
        }
        ++result_.RecordsIndexed;
      } catch (const ETarnEngineError& e) {
        if (IsFileFailure(e.Code())) throw;
        lost.push_back(record);
        ++result_.RecordsLost;
        bool goOn = e.Code() == errDuplicateKey ? loss_.Report(kLostDuplicateKey, GetErrorContextText(2))
                                                : loss_.Report(kLostWriteError, {});
        if (!goOn) return false;
      }
    }
    ReportProgress(recordNumber, slots);
  }
  index.SelectIndex(kPrimaryIndex);
  return true;
}

// A record the rebuild gave up leaves every index that holds its key, its BLOB values are
// freed and its slot heads the chain of free records.
void TTableRestructure::DeleteLostRecord(const TLostRecord& lost, const std::vector<int>& marked) {
  TIndexFile& index = table_.IndexFile();
  std::vector<uint8_t> image = table_.ReadRecord(lost.RecordNumber);
  std::vector<uint8_t> key(kKeyBufferSize);
  for (int slot : table_.TableIndexes()) {
    bool rebuilt = std::find(marked.begin(), marked.end(), slot) != marked.end();
    if (rebuilt && std::find(lost.KeyedIndexes.begin(), lost.KeyedIndexes.end(), slot) == lost.KeyedIndexes.end())
      continue;
    index.SelectIndex(slot);
    index.BuildKey(image.data(), key.data());
    index.DeleteKey(key.data());
  }
  std::vector<uint8_t> deleted = image;
  deleted[kRecordStatusOffset] = 1;
  if (!index.GetNoPrimaryIndex()) {
    std::vector<uint8_t> newKey(kKeyBufferSize);
    index.SelectIndex(kSysDeletedIndex);
    BuildDeletedKey(image.data(), key.data());
    BuildDeletedKey(deleted.data(), newKey.data());
    index.ReplaceKey(key.data(), newKey.data(), lost.RecordNumber);
  }
  index.SelectIndex(kPrimaryIndex);
  index.DecRecordCount();
  table_.FreeBlobValues(lost.RecordNumber, image);
  PutI32(deleted.data() + kRecordLinkOffset, table_.header_.FirstFreeRecord);
  table_.header_.FirstFreeRecord = lost.RecordNumber;
  table_.headerChanged_ = true;
  table_.WriteRecordImage(lost.RecordNumber, deleted);
}

// A table that gains a primary index reuses deleted slots from now on, so every deleted slot
// must be on the free chain (which a table without primary index does not keep).
void TTableRestructure::ChainDeletedSlots() {
  int32_t head = 0;
  std::vector<uint8_t> image(table_.RecordImageSize());
  for (int32_t recordNumber = 1; recordNumber <= table_.SlotCount(); ++recordNumber) {
    table_.ReadRecord(recordNumber, image);
    if (image[kRecordStatusOffset] != 1) continue;
    if (GetI32(image.data() + kRecordLinkOffset) != head) {
      PutI32(image.data() + kRecordLinkOffset, head);
      table_.WriteRecordImage(recordNumber, image);
    }
    head = recordNumber;
  }
  if (table_.header_.FirstFreeRecord != head) {
    table_.header_.FirstFreeRecord = head;
    table_.headerChanged_ = true;
  }
}

// The pages in the cache are forgotten, the backup's bytes replace the file's (which may have
// grown meanwhile and is cut to the backup's length) and the header is read again.
void TTableRestructure::RestoreIndexFile(const std::string& backupName) {
  TIndexFile& index = table_.IndexFile();
  index.DiscardPages();
  index.CopyFromFile(backupName);
  index.WriteBuffer(nullptr, 0);
  index.ReadHeader();
  index.SelectIndex(kNaturalOrder);
  index.SelectIndex(kPrimaryIndex);
}

// --- rewrite in place --------------------------------------------------------------------

// Names, descriptions and the texts of the header; the stored structure is that of the new
// definition already.
void TTableRestructure::RewriteInPlace() {
  TIndexFile& index = table_.IndexFile();
  for (size_t slot = 0; slot < indexesByPosition_.size(); ++slot)
    index.SetIndexNameAndFields(static_cast<int>(slot), indexesByPosition_[slot]);
  for (size_t i = 0; i < checked_.Fields.size(); ++i) {
    TFieldDescriptor& field = table_.physicalFields_[i];
    const TFieldDescriptor& now = checked_.Fields[i];
    field.FieldNumber = static_cast<uint16_t>(i + 1);
    field.FieldName = now.FieldName;
    field.FieldSubType = now.FieldSubType;
    field.FieldDescription = now.FieldDescription;
    field.Required = now.Required;
    field.MinValue = now.MinValue;
    field.MaxValue = now.MaxValue;
    field.DefaultValue = now.DefaultValue;
  }
  table_.logicalFields_ = table_.physicalFields_;
  table_.ComputeDescriptorFlags();
  table_.WriteFieldDescriptors();
  TDataHeader texts = table_.NewHeader(table_.physicalFields_, checked_.Options);
  TDataHeader& header = table_.header_;
  header.Description = texts.Description;
  header.Password = texts.Password;
  header.UserWord1 = texts.UserWord1;
  header.UserWord2 = texts.UserWord2;
  table_.headerChanged_ = true;
}

}  // namespace tarn
