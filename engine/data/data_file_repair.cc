// Repairing a table: its files are read as they lie, trusting only what can be checked, and
// a new table of the same definition is written beside them slot by slot; the new files then
// take the table's names and the old ones become backups.
//
// What holds:
//  - the old files are opened exclusively and read only; until the new files take the
//    table's names the old table is complete, and a failed repair removes the new files;
//  - the data file's layout comes from its field descriptors (the header's FieldCount,
//    RecordSize and NextRecordNumber are checked against them and the file length, not
//    believed); the index definitions from the index file's header page;
//  - every record slot that the file holds whole keeps its number; a live record keeps its
//    RecordID unless an earlier record has it already;
//  - a BLOB value is kept only when its whole chain lies in the BLOB file, every block of it
//    names the record as its owner, and no block of it belongs to a value kept already: so a
//    block owned twice goes to one owner, and a broken chain leaves its field null;
//  - the new table is written through the engine's own writers, so it keeps the formats.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/base/memory_file.h"
#include "engine/base/rename_journal.h"
#include "engine/base/rollback_journal.h"
#include "engine/base/scrambler.h"
#include "engine/blob/blob_file_format.h"
#include "engine/data/data_file_repair.h"
#include "engine/data/table_files.h"
#include "engine/data/record_verifier.h"
#include "engine/index/index_key.h"

namespace tarn {

namespace {

// Record numbers stay below the record-lock area's limit.
constexpr int32_t kMaxSlots = 100000000 - 1;
// The key stream repeats every 256 bytes: longer pieces are deciphered in chunks of a multiple
// of 256, which gives the result of one continuous run.
constexpr size_t kScrambleChunk = 65280;

void DecipherRun(uint8_t* bytes, size_t length) {
  for (size_t done = 0; done < length; done += kScrambleChunk)
    Scramble(bytes + done, static_cast<uint16_t>(std::min(kScrambleChunk, length - done)), TableDataSeed());
}

std::string BlockText(uint32_t offset) { return "block " + std::to_string(offset); }

// One of the old table's files, opened exclusively (so that nobody else uses the table while
// the repair runs) and read-only.
class TOldFile {
 public:
  TOldFile(const std::string& name, bool inMemory) {
    file_.SetInMemory(inMemory);
    file_.SetExclusive(true);
    file_.SetReadOnly(true);
    file_.SetFileName(name);
  }

  // False, without opening, for a missing file that is not `required`.
  bool Open(bool required) {
    if (!required && !file_.FileExists()) return false;
    file_.OpenFile();
    size_ = file_.GetFileSize();
    return true;
  }
  bool IsOpen() const { return file_.IsOpen(); }
  int64_t Size() const { return size_; }
  const std::string& Name() const { return file_.FileName(); }
  void Close() { file_.CloseFile(); }

  // `count` bytes at `offset`; false when the file ends before them.
  bool Read(int64_t offset, uint8_t* dest, size_t count) {
    if (offset < 0 || offset + static_cast<int64_t>(count) > size_) return false;
    file_.ReadAt(static_cast<int32_t>(offset), dest, static_cast<int32_t>(count), false);
    return true;
  }

 private:
  TFileHandler file_;
  int64_t size_ = 0;
};

// The chains of the old BLOB file. Every whole block of the file counts, also blocks past the
// header's EndOfFile (a writer that died may have written them without the header).
class TOldBlobs {
 public:
  // The bytes of one chain and its blocks, or why it cannot be kept.
  struct TChain {
    std::vector<uint8_t> Bytes;
    std::vector<uint32_t> Blocks;
    std::string Problem;
  };

  TOldBlobs(TOldFile& file, uint32_t blockSize, bool encrypted)
      : file_(file), blockSize_(blockSize), encrypted_(encrypted), block_(blockSize) {
    int64_t blocks = file.IsOpen() && file.Size() > kBlobHeaderSize ? (file.Size() - kBlobHeaderSize) / blockSize : 0;
    end_ = static_cast<uint32_t>(std::min<int64_t>(kBlobHeaderSize + blocks * blockSize, kMaxBlobEndOfFile));
  }

  bool Present() const { return file_.IsOpen(); }

  // The chain from `first` of record `recordNumber`; blocks already kept, or in `pending`
  // (the record's other values), are not given out again.
  TChain Walk(uint32_t first, int32_t recordNumber, const std::unordered_set<uint32_t>& pending) {
    TChain chain;
    const uint32_t dataSize = BlockDataSize(blockSize_);
    uint64_t total = 0;
    for (uint32_t offset = first;;) {
      if (chain.Problem = BlockProblem(offset, pending, chain.Blocks); !chain.Problem.empty()) return chain;
      TBlockHeader header = ReadBlock(offset);
      if (header.OwnerRecord != static_cast<uint32_t>(recordNumber))
        return Fail(chain, BlockText(offset) + " belongs to record " + std::to_string(header.OwnerRecord));
      if (chain.Blocks.empty()) {
        total = header.TotalLength;
        uint64_t capacity = static_cast<uint64_t>(BlockCountOf(blockSize_, end_)) * dataSize;
        if (total == 0) return Fail(chain, "the chain from " + BlockText(offset) + " holds a length of 0");
        if (total > capacity)
          return Fail(chain, "the length " + std::to_string(total) + " is more than the BLOB file holds");
      }
      chain.Blocks.push_back(offset);
      uint64_t missing = total - chain.Bytes.size();
      uint32_t asked = static_cast<uint32_t>(std::min<uint64_t>(dataSize, missing));
      if (header.UsedBytes < asked) break;
      chain.Bytes.insert(chain.Bytes.end(), block_.begin() + kBlockHeaderSize,
                         block_.begin() + kBlockHeaderSize + asked);
      if (chain.Bytes.size() == total) return chain;
      if (header.NextBlock == 0) break;
      offset = header.NextBlock;
    }
    return Fail(chain, "the chain ends after " + std::to_string(chain.Bytes.size()) + " of " + std::to_string(total) +
                           " bytes");
  }

  void Claim(const std::vector<uint32_t>& blocks, int32_t recordNumber) {
    for (uint32_t offset : blocks) claimed_.emplace(offset, recordNumber);
  }

 private:
  static TChain& Fail(TChain& chain, std::string problem) {
    chain.Problem = std::move(problem);
    return chain;
  }

  std::string BlockProblem(uint32_t offset, const std::unordered_set<uint32_t>& pending,
                           const std::vector<uint32_t>& walked) const {
    if (offset < static_cast<uint32_t>(kBlobHeaderSize) || (offset - kBlobHeaderSize) % blockSize_ != 0)
      return BlockText(offset) + " is no block offset";
    if (offset >= end_) return BlockText(offset) + " lies past the end of the BLOB file";
    if (auto owner = claimed_.find(offset); owner != claimed_.end())
      return BlockText(offset) + " is also in a BLOB of record " + std::to_string(owner->second) + ", which keeps it";
    if (pending.contains(offset)) return BlockText(offset) + " is also in another BLOB of this record";
    if (std::find(walked.begin(), walked.end(), offset) != walked.end())
      return "the chain leads back to " + BlockText(offset);
    return {};
  }

  TBlockHeader ReadBlock(uint32_t offset) {
    file_.Read(offset, block_.data(), blockSize_);
    if (encrypted_) ScrambleBlockImage(block_.data(), blockSize_);
    return TBlockHeader::Read(block_.data());
  }

  TOldFile& file_;
  uint32_t blockSize_;
  bool encrypted_;
  uint32_t end_ = kBlobHeaderSize;
  std::vector<uint8_t> block_;
  std::unordered_map<uint32_t, int32_t> claimed_;  // block offset -> the record keeping it
};

// A name for the new table's files that no file of the directory has.
std::string NewTableName(const std::string& tableName, bool inMemory) {
  std::string stem = ForceExtension(tableName, "");
  for (uint32_t n = 0; n <= 0xFFFF; ++n) {
    std::string base = stem + "~repair" + std::to_string(getpid()) + "-" + std::to_string(n);
    bool taken = false;
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      TFileHandler file;
      file.SetInMemory(inMemory);
      file.SetFileName(base + extension);
      taken = taken || file.FileExists();
    }
    if (!taken) return ShortString(base + ".DAT");
  }
  RaiseEngineError(errInvalidPath, ShortString(stem + ".DAT"));
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new, empty directory under $TMPDIR (or /tmp), removed when the scope ends; the files in it
// are removed by their makers first.
class TScratchDirectory {
 public:
  TScratchDirectory(bool wanted, const std::string& forFile) {
    if (!wanted) return;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tarn-repair-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) RaiseEngineError(errInvalidPath, forFile);
    path_ = pattern + "/";
  }
  ~TScratchDirectory() {
    if (!path_.empty()) rmdir(path_.c_str());
  }
  TScratchDirectory(const TScratchDirectory&) = delete;
  TScratchDirectory& operator=(const TScratchDirectory&) = delete;
  bool Active() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A plain handler for deleting and renaming files under their exact names.

}  // namespace

// Repairs one table; see TDataFile::RepairTable.
class TTableRepair {
 public:
  TTableRepair(TDataFile& table, bool dryRun, const TDataFile::TProgressEvent& progress)
      : table_(table),
        dryRun_(dryRun),
        progress_(progress),
        data_(table.FileName(), table.InMemory()),
        index_(ForceExtension(table.FileName(), ".IDX"), table.InMemory()),
        blob_(ForceExtension(table.FileName(), ".BLB"), table.InMemory()) {
    report_.DryRun = dryRun;
  }

  TDataFile::TRepairReport Run();
  void RollBackJournal();

 private:
  void ReadDataHeader();
  void ReadDescriptors();
  void NormalizeDescriptor(TFieldDescriptor& field);
  void ReadIndexDefinitions();
  TTableCreateOptions CreateOptions();
  void CountSlots();
  void ReadSlot(int32_t recordNumber, std::vector<uint8_t>& image);
  int32_t HighestRecordID();
  void CopySlots(TDataFile& target);
  void CopyLiveRecord(TDataFile& target, int32_t recordNumber, std::vector<uint8_t>& image);
  void CopyDeletedSlot(TDataFile& target, int32_t recordNumber, std::vector<uint8_t>& image);
  void SalvageFields(int32_t recordNumber, std::vector<uint8_t>& image);
  std::vector<std::pair<int, TOldBlobs::TChain>> SalvageBlobs(int32_t recordNumber, std::vector<uint8_t>& image);
  void ClearBlobFields(std::vector<uint8_t>& image) const;
  void FinishTarget(TDataFile& target);
  bool HasBlobFields() const {
    return std::any_of(fields_.begin(), fields_.end(), [](const TFieldDescriptor& f) { return f.IsBlob(); });
  }
  void CloseOldFiles() {
    blob_.Close();
    index_.Close();
    data_.Close();
  }
  void ReplaceTableFiles(const std::string& newName, bool newHasBlobs);
  static void DeleteTableFiles(const std::string& dataName, bool inMemory) noexcept;
  void HeaderChange(const std::string& item, int64_t was, int64_t now) {
    if (was != now) report_.HeaderChanges.push_back({item, was, now});
  }
  void Changed(int32_t recordNumber, int32_t recordID, const std::string& field, const std::string& reason) {
    report_.Changed.push_back({recordNumber, recordID, field, reason});
  }
  void Dropped(int32_t recordNumber, int32_t recordID, const std::string& reason) {
    report_.Dropped.push_back({recordNumber, recordID, {}, reason});
  }

  TDataFile& table_;
  bool dryRun_;
  const TDataFile::TProgressEvent& progress_;
  TOldFile data_;
  TOldFile index_;
  TOldFile blob_;
  TDataFile::TRepairReport report_;

  TDataHeader header_;
  bool encrypted_ = false;
  std::vector<TFieldDescriptor> fields_;  // laid out by DeriveLayout
  uint16_t recordSize_ = 0;
  int64_t dataStart_ = 0;
  int32_t slots_ = 0;
  bool hasPrimary_ = true;
  std::vector<TIndexDescriptor> indexes_;  // element 0 the primary index when there is one
  std::vector<int> indexSlots_;            // the new table's index slots
  std::unique_ptr<TOldBlobs> blobs_;
  std::unordered_set<int32_t> liveIDs_;  // of every live slot, as the file holds them
  std::unordered_set<int32_t> usedIDs_;  // of the records kept so far
  int32_t nextID_ = 0;       // the last RecordID given out, by the records or anew
  int32_t freeHead_ = 0;     // the last deleted slot written, head of the new free chain
};

// A journal left by a writer that died holds the bytes its change overwrote: putting them back
// first gives the repair the table as it was before that change, instead of the half-done
// change. The old files are open exclusively here, so nobody else is writing. A dry run only
// reads: it says that a repair will roll the journal back, and looks at the files as they are.
void TTableRepair::RollBackJournal() {
  if (table_.InMemory()) return;
  const std::string journal = TRollbackJournal::JournalName(table_.FileName());
  if (!TRollbackJournal::Pending(journal)) return;
  if (dryRun_) {
    report_.Journal = "pending";
    return;
  }
  TRollbackJournal::Restore(journal, table_.TableFileNames(), table_.WriteThrough(), true);
  report_.Journal = "rolled back";
}

TDataFile::TRepairReport TTableRepair::Run() {
  data_.Open(true);
  RollBackJournal();
  ReadDataHeader();
  ReadDescriptors();
  CountSlots();
  index_.Open(true);
  ReadIndexDefinitions();
  TTableCreateOptions options = CreateOptions();
  if (HasBlobFields()) blob_.Open(false);
  blobs_ = std::make_unique<TOldBlobs>(blob_, options.BlobBlockSize, encrypted_);
  nextID_ = HighestRecordID();

  // A dry run rebuilds in a directory of its own, which goes with the new files.
  bool inMemory = table_.InMemory();
  TScratchDirectory scratch(dryRun_ && !inMemory, data_.Name());
  std::string newName = NewTableName(scratch.Active() ? scratch.Path() + BaseName(data_.Name()) : table_.FileName(),
                                     inMemory);
  TDataFile target;
  target.SetInMemory(inMemory);
  target.SetExclusive(true);
  target.SetFileName(newName);
  bool created = false;
  try {
    std::vector<TFieldDescriptor> fields = fields_;
    target.CreateTableFiles(std::move(fields), indexes_, options);
    created = true;
    bool newHasBlobs = target.header_.BlobFieldCount > 0;
    indexSlots_ = target.TableIndexes();
    CopySlots(target);
    FinishTarget(target);
    target.CloseTable();
    if (dryRun_) {
      DeleteTableFiles(newName, inMemory);
    } else {
      // On disk the old files stay open, and so locked, until the new ones have their names.
      if (inMemory) CloseOldFiles();
      ReplaceTableFiles(newName, newHasBlobs);
    }
  } catch (...) {
    try {
      target.CloseTable();
    } catch (const ETarnEngineError&) {
      // The files are removed below all the same.
    }
    if (created) DeleteTableFiles(newName, inMemory);
    throw;
  }
  return report_;
}

void TTableRepair::ReadDataHeader() {
  uint8_t bytes[kDataHeaderSize];
  if (!data_.Read(0, bytes, kDataHeaderSize)) RaiseEngineError(errHeaderCorrupt, data_.Name());
  header_ = TDataHeader::Read(bytes);
  if (header_.FormatVersion != kDataFormatVersion) RaiseEngineError(errWrongVersion, data_.Name());
  if (header_.Encrypted > 1) RaiseEngineError(errHeaderCorrupt, data_.Name());
  encrypted_ = header_.Encrypted != 0;
  CheckLocaleInstalled(header_.LanguageID, header_.SortID, data_.Name());
  if (!encrypted_) return;
  // As when the table is opened: the password event may teach the session the password.
  std::string password = ScrambleHeaderText(header_.Password);
  while (!GetCurrentFileSession()->HasPassword(password)) {
    if (!table_.passwordCallback_ || !table_.passwordCallback_()) RaiseEngineError(errPasswordRequired, data_.Name());
  }
}

// The descriptors are those that follow the header with their own position as FieldNumber and
// a known type. Of the header's FieldCount and that run, the count whose layout gives the
// header's RecordSize is taken; when neither does, the run.
void TTableRepair::ReadDescriptors() {
  int64_t room = (data_.Size() - kDataHeaderSize) / kFieldDescriptorSize;
  size_t most = static_cast<size_t>(std::clamp<int64_t>(room, 0, kMaxFieldCount));
  std::vector<uint8_t> bytes(most * kFieldDescriptorSize);
  data_.Read(kDataHeaderSize, bytes.data(), bytes.size());
  if (encrypted_) DecipherRun(bytes.data(), bytes.size());
  std::vector<TFieldDescriptor> run;
  for (size_t i = 0; i < most; ++i) {
    TFieldDescriptor field = TFieldDescriptor::Read(bytes.data() + i * kFieldDescriptorSize);
    if (field.FieldNumber != i + 1 || !IsKnownFieldType(field.FieldType)) break;
    run.push_back(field);
  }
  size_t count = run.size();
  if (header_.FieldCount >= 1 && header_.FieldCount < run.size()) {
    std::vector<TFieldDescriptor> fewer(run.begin(), run.begin() + header_.FieldCount);
    if (DeriveLayout(fewer) == header_.RecordSize) count = header_.FieldCount;
  }
  run.resize(count);
  for (TFieldDescriptor& field : run) NormalizeDescriptor(field);
  uint32_t recordSize = DeriveLayout(run);
  if (run.empty() || recordSize > static_cast<uint32_t>(kMaxRecordSize))
    RaiseEngineError(errHeaderCorrupt, data_.Name());
  fields_ = std::move(run);
  recordSize_ = static_cast<uint16_t>(recordSize);
  HeaderChange("FieldCount", header_.FieldCount, static_cast<int64_t>(fields_.size()));
  HeaderChange("RecordSize", header_.RecordSize, recordSize_);
  int blobFields = static_cast<int>(
      std::count_if(fields_.begin(), fields_.end(), [](const TFieldDescriptor& f) { return f.IsBlob(); }));
  HeaderChange("BlobFieldCount", header_.BlobFieldCount, blobFields);
}

// A flag byte of a descriptor holds 0 or 1, and a subtype belongs to its type: a byte of
// another value is damage, set to what the field can still be read as (a BLOB of an unknown
// kind becomes a plain BLOB). A computed field, which only tables made elsewhere have, takes
// no room in the records, and a new table cannot be made with one.
void TTableRepair::NormalizeDescriptor(TFieldDescriptor& field) {
  std::string what = "field " + std::to_string(field.FieldNumber) + " (" + field.FieldName + ") ";
  auto settle = [&](const char* item, uint8_t& value, uint8_t now) {
    HeaderChange(what + item, value, now);
    value = now;
  };
  if (field.Computed != 0) RaiseEngineError(errInvalidFieldDef, data_.Name(), field.FieldName);
  if (field.Required > 1) settle("Required", field.Required, 1);
  if (!IsKnownSubType(field.FieldType, field.FieldSubType)) settle("FieldSubType", field.FieldSubType, kSubNone);
}

// The slots the file holds whole; a partial record after them is not kept.
void TTableRepair::CountSlots() {
  dataStart_ = kDataHeaderSize + static_cast<int64_t>(kFieldDescriptorSize) * static_cast<int64_t>(fields_.size());
  int64_t length = std::max<int64_t>(data_.Size() - dataStart_, 0);
  int64_t whole = std::min<int64_t>(length / recordSize_, kMaxSlots);
  slots_ = static_cast<int32_t>(whole);
  report_.TrailingBytes = length - whole * recordSize_;
  report_.Slots = slots_;
  HeaderChange("NextRecordNumber", header_.NextRecordNumber, static_cast<int64_t>(slots_) + 1);
}

void TTableRepair::ReadIndexDefinitions() {
  std::vector<uint8_t> page(kIndexHeaderSize);
  if (!index_.Read(0, page.data(), page.size())) RaiseEngineError(errIndexBuffersCorrupt, index_.Name());
  if (encrypted_) Scramble(page.data(), static_cast<uint16_t>(page.size()), TableDataSeed());
  if (page[kHdrVersion] != kIndexVersion) RaiseEngineError(errWrongVersion, index_.Name());
  int secondaries = page[kHdrSecondaryCount];
  if (secondaries > kMaxSecondaryIndexes) RaiseEngineError(errIndexBuffersCorrupt, index_.Name());
  hasPrimary_ = page[kHdrNoPrimaryIndex] == 0;
  auto descriptor = [&](int slot) {
    return TIndexDescriptor::Read(page.data() + kHdrDescriptors + slot * kDescriptorSize);
  };
  // A table without primary index keeps no secondary ones either when it is made anew.
  if (!hasPrimary_ && secondaries > 0) RaiseEngineError(errInvalidKeySize, index_.Name(), {}, "Primary");
  if (hasPrimary_) indexes_.push_back(descriptor(kPrimaryIndex));
  for (int slot = 1; slot <= secondaries; ++slot) indexes_.push_back(descriptor(slot));
  for (size_t i = 0; i < indexes_.size(); ++i)
    report_.Indexes.push_back(i == 0 ? std::string("Primary") : TrimBlanks(indexes_[i].Name));
}

TTableCreateOptions TTableRepair::CreateOptions() {
  TTableCreateOptions options;
  options.Description = encrypted_ ? ScrambleHeaderText(header_.Description) : header_.Description;
  options.Password = encrypted_ ? ScrambleHeaderText(header_.Password) : std::string();
  options.LanguageID = header_.LanguageID;
  options.SortID = header_.SortID;
  options.UserWord1 = header_.UserWord1;
  options.UserWord2 = header_.UserWord2;
  uint32_t blockSize = header_.BlobBlockSize == 0 ? kDefaultBlobBlockSize : header_.BlobBlockSize;
  if (!ValidBlobBlockSize(blockSize)) {
    // Without BLOB fields nothing depends on it; with them the BLOB file cannot be read.
    if (HasBlobFields()) RaiseEngineError(errBlobBlockSize, data_.Name());
    HeaderChange("BlobBlockSize", header_.BlobBlockSize, kDefaultBlobBlockSize);
    blockSize = kDefaultBlobBlockSize;
  }
  options.BlobBlockSize = blockSize;
  return options;
}

void TTableRepair::ReadSlot(int32_t recordNumber, std::vector<uint8_t>& image) {
  image.assign(recordSize_, 0);
  data_.Read(dataStart_ + static_cast<int64_t>(recordNumber - 1) * recordSize_, image.data(), recordSize_);
  if (encrypted_) Scramble(image.data(), recordSize_, TableDataSeed());
}

// The highest RecordID of the slots (or the header's LastRecordID when above them): records
// that need a new RecordID get the ones after it.
int32_t TTableRepair::HighestRecordID() {
  int32_t highest = std::max(header_.LastRecordID, 0);
  std::vector<uint8_t> image;
  for (int32_t n = 1; n <= slots_; ++n) {
    ReadSlot(n, image);
    if (image[kRecordStatusOffset] > 1) continue;
    int32_t id = GetI32(image.data() + kRecordIDOffset);
    highest = std::max(highest, id);
    if (image[kRecordStatusOffset] == 0) liveIDs_.insert(id);
  }
  return highest;
}

void TTableRepair::CopySlots(TDataFile& target) {
  std::vector<uint8_t> image;
  for (int32_t n = 1; n <= slots_; ++n) {
    ReadSlot(n, image);
    uint8_t status = image[kRecordStatusOffset];
    if (status == 0) {
      CopyLiveRecord(target, n, image);
    } else {
      if (status != 1)
        Dropped(n, GetI32(image.data() + kRecordIDOffset),
                "RecordStatus " + std::to_string(status) + " is neither 0 nor 1");
      CopyDeletedSlot(target, n, image);
    }
    if (progress_) progress_(n, static_cast<int>(static_cast<int64_t>(n) * 100 / slots_));
  }
}

// Damaged fields become null; the record is dropped only when a unique index holds its key
// already (an earlier record keeps it).
void TTableRepair::CopyLiveRecord(TDataFile& target, int32_t recordNumber, std::vector<uint8_t>& image) {
  const std::vector<uint8_t> original = image;
  const size_t changesBefore = report_.Changed.size();
  int32_t link = GetI32(image.data() + kRecordLinkOffset);
  int32_t id = GetI32(image.data() + kRecordIDOffset);
  if (link != recordNumber) {
    Changed(recordNumber, id, {}, "RecordLink " + std::to_string(link) + " is not the record's own number; set to " +
                                      std::to_string(recordNumber));
    PutI32(image.data() + kRecordLinkOffset, recordNumber);
  }
  if (id <= 0 || usedIDs_.contains(id)) {
    // The next identifier that no live record has (after the highest one, wrapping as the
    // engine's identifiers do).
    int32_t fresh = nextID_;
    do {
      fresh = fresh == std::numeric_limits<int32_t>::max() ? 1 : fresh + 1;
    } while (liveIDs_.contains(fresh) || usedIDs_.contains(fresh));
    Changed(recordNumber, id, {},
            "RecordID " + std::to_string(id) + (id <= 0 ? " is not a RecordID" : " is also that of an earlier record") +
                "; set to " + std::to_string(fresh));
    nextID_ = std::max(nextID_, fresh);
    id = fresh;
    PutI32(image.data() + kRecordIDOffset, id);
  }
  SalvageFields(recordNumber, image);
  std::vector<std::pair<int, TOldBlobs::TChain>> values = SalvageBlobs(recordNumber, image);
  try {
    target.CheckDuplicateKeys(image, indexSlots_);
  } catch (const ETarnEngineError& e) {
    if (e.Code() != errDuplicateKey) throw;
    // What was found wrong in its fields goes with the record.
    report_.Changed.resize(changesBefore);
    Dropped(recordNumber, GetI32(original.data() + kRecordIDOffset),
            "its key is already in the unique index " + GetErrorContextText(2));
    std::vector<uint8_t> slot = original;
    CopyDeletedSlot(target, recordNumber, slot);
    return;
  }
  usedIDs_.insert(id);
  for (auto& [fieldNumber, chain] : values) {
    blobs_->Claim(chain.Blocks, recordNumber);
    target.WriteBlobValue(recordNumber, fieldNumber, image, chain.Bytes);
    ++report_.BlobValues;
    report_.BlobBytes += static_cast<int64_t>(chain.Bytes.size());
  }
  target.InsertKeys(image, recordNumber, indexSlots_);
  if (hasPrimary_) {
    std::vector<uint8_t> key(kKeyBufferSize);
    target.indexFile_->SelectIndex(kSysDeletedIndex);
    BuildDeletedKey(image.data(), key.data());
    target.indexFile_->InsertKey(key.data(), recordNumber);
  }
  target.WriteRecordImage(recordNumber, image);
  target.indexFile_->IncRecordCount();
  ++report_.LiveRecords;
}

// Deleted slots keep their bytes, without BLOB references (their chains were freed), and are
// chained for reuse in the order of their numbers.
void TTableRepair::CopyDeletedSlot(TDataFile& target, int32_t recordNumber, std::vector<uint8_t>& image) {
  image[kRecordStatusOffset] = 1;
  ClearBlobFields(image);
  PutI32(image.data() + kRecordLinkOffset, hasPrimary_ ? freeHead_ : 0);
  if (hasPrimary_) {
    std::vector<uint8_t> key(kKeyBufferSize);
    target.indexFile_->SelectIndex(kSysDeletedIndex);
    BuildDeletedKey(image.data(), key.data());
    target.indexFile_->InsertKey(key.data(), recordNumber);
    freeHead_ = recordNumber;
  }
  target.WriteRecordImage(recordNumber, image);
  ++report_.DeletedSlots;
}

void TTableRepair::ClearBlobFields(std::vector<uint8_t>& image) const {
  for (const TFieldDescriptor& field : fields_) {
    if (field.IsBlob()) std::fill_n(image.begin() + field.FieldOffset, 1 + field.PhysicalSize, 0);
  }
}

void TTableRepair::SalvageFields(int32_t recordNumber, std::vector<uint8_t>& image) {
  int32_t id = GetI32(image.data() + kRecordIDOffset);
  for (const TFieldDescriptor& field : fields_) {
    if (field.IsBlob()) continue;
    std::string problem = CheckFieldValue(field, image);
    if (problem.empty()) continue;
    Changed(recordNumber, id, field.FieldName, problem + "; set to null");
    tarn::SetFieldValue(field, image, nullptr);
  }
}

// The BLOB values of a record that can be kept, by field number; the others become null. A
// value's blocks are claimed only once the record is kept.
std::vector<std::pair<int, TOldBlobs::TChain>> TTableRepair::SalvageBlobs(int32_t recordNumber,
                                                                          std::vector<uint8_t>& image) {
  std::vector<std::pair<int, TOldBlobs::TChain>> values;
  std::unordered_set<uint32_t> pending;
  int32_t id = GetI32(image.data() + kRecordIDOffset);
  for (const TFieldDescriptor& field : fields_) {
    if (!field.IsBlob()) continue;
    uint8_t flag = image[field.FieldOffset];
    int32_t reference = GetI32(image.data() + field.FieldOffset + 1);
    std::string problem;
    TOldBlobs::TChain chain;
    if (flag == 0 && reference == 0) continue;
    if (flag > 1) {
      problem = "null flag " + std::to_string(flag) + " is neither 0 nor 1";
    } else if (flag == 0 || reference == 0) {
      problem = "null flag " + std::to_string(flag) + " with BLOB reference " + std::to_string(reference);
    } else if (reference < 0) {
      problem = "negative BLOB reference " + std::to_string(reference);
    } else if (!blobs_->Present()) {
      problem = "the table has no BLOB file";
    } else {
      chain = blobs_->Walk(static_cast<uint32_t>(reference), recordNumber, pending);
      problem = chain.Problem;
    }
    std::fill_n(image.begin() + field.FieldOffset, 1 + field.PhysicalSize, 0);
    if (!problem.empty()) {
      Changed(recordNumber, id, field.FieldName, problem + "; set to null");
      continue;
    }
    pending.insert(chain.Blocks.begin(), chain.Blocks.end());
    values.emplace_back(field.FieldNumber, std::move(chain));
  }
  return values;
}

void TTableRepair::FinishTarget(TDataFile& target) {
  TDataHeader& header = target.header_;
  header.FirstFreeRecord = freeHead_;
  header.LastRecordID = nextID_;
  target.headerChanged_ = true;
  target.indexFile_->SelectIndex(kPrimaryIndex);
  HeaderChange("FirstFreeRecord", header_.FirstFreeRecord, freeHead_);
  HeaderChange("LastRecordID", header_.LastRecordID, nextID_);
}

// The old files take their backup names, then the new files the table's; a rename that fails
// puts everything back as it was.
// The old files step aside as backups and the new ones take the table's names. On disk the
// renames go through a rename journal, written and synced before the first of them, so that a
// crash in the middle leaves a series that the next open of the table completes: the table is
// then the repaired one, never a mix of old and new files. A rename that fails puts back what
// was done. In memory the files go with the process and are renamed one by one.
void TTableRepair::ReplaceTableFiles(const std::string& newName, bool newHasBlobs) {
  bool inMemory = table_.InMemory();
  const std::string& tableName = data_.Name();
  std::vector<TRenameJournal::TStep> steps;
  std::vector<std::string> backups;
  for (const TFileKind& kind : kFileKinds) {
    std::string current = ForceExtension(tableName, kind.Extension);
    if (!inMemory) current = ResolveFileNameCase(current);
    if (!TTableFileName(current, inMemory).Exists()) continue;
    std::string backup = ForceExtension(tableName, kind.BackupExtension);
    if (TTableFileName(backup, inMemory).Exists()) TTableFileName(backup, inMemory).Delete();
    steps.push_back({current, backup});
    backups.push_back(backup);
  }
  for (const TFileKind& kind : kFileKinds) {
    if (kind.Extension == std::string(".BLB") && !newHasBlobs) continue;
    steps.push_back({ForceExtension(newName, kind.Extension), ForceExtension(tableName, kind.Extension)});
  }
  if (inMemory) {
    RenameInMemory(steps);
  } else {
    for (TRenameJournal::TStep& step : steps) {
      step.From = BaseName(step.From);
      step.To = BaseName(step.To);
    }
    TRenameJournal journal;
    journal.Begin(TRenameJournal::JournalName(table_.FileName()), std::move(steps));
    try {
      journal.Run();
    } catch (...) {
      journal.Undo();
      throw;
    }
    journal.Finish();
  }
  report_.Backups = std::move(backups);
}

void TTableRepair::DeleteTableFiles(const std::string& dataName, bool inMemory) noexcept {
  for (const TFileKind& kind : kFileKinds) {
    try {
      TTableFileName file(ForceExtension(dataName, kind.Extension), inMemory);
      if (file.Exists()) file.Delete();
    } catch (const ETarnEngineError&) {
      // What cannot be removed stays; the table itself is unaffected.
    }
  }
}

void TDataFile::ReadStoredRecord(int32_t recordNumber, std::span<uint8_t> image) {
  if (recordNumber < 1 || recordNumber > SlotCount()) RaiseError(errRecordNotFound);
  if (image.size() < header_.RecordSize) RaiseError(errRecordBuffersCorrupt);
  if (CopyUnwrittenRecord(recordNumber, image)) return;
  ReadAt(static_cast<int32_t>(RecordPosition(recordNumber, header_.FieldCount, header_.RecordSize)), image.data(),
         header_.RecordSize, false);
  EncipherRecord(image);
}

TDataFile::TRepairReport TDataFile::RepairTable(bool dryRun, const TProgressEvent& progress) {
  if (IsOpen()) RaiseError(errFileInUse);
  if (!Exclusive()) RaiseError(errNeedExclusive);
  if (ReadOnly() && !dryRun) RaiseError(errAccessDenied);
  return TTableRepair(*this, dryRun, progress).Run();
}

}  // namespace tarn
