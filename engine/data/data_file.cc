#include "engine/data/data_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/base/locale_formats.h"
#include "engine/base/scrambler.h"
#include "engine/base/text_conversions.h"
#include "engine/base/value_codec.h"
#include "engine/base/value_helpers.h"

namespace tarn {

namespace {

constexpr size_t kMaxPasswordLength = 15;
constexpr size_t kMaxFieldNameLength = 30;
constexpr uint8_t kMaxFieldSize = 250;
// The key stream repeats every 256 bytes, so pieces longer than one call can take are
// scrambled in chunks of a multiple of 256: the result is that of one continuous run.
constexpr size_t kScrambleChunk = 65280;

void ScrambleRun(uint8_t* bytes, size_t length, TScrambleSeed seed) {
  for (size_t done = 0; done < length; done += kScrambleChunk) {
    Scramble(bytes + done, static_cast<uint16_t>(std::min(kScrambleChunk, length - done)), seed);
  }
}

std::string TrimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return upper(x) == upper(y);
         });
}

// The header's LastWriteTime: the local date and time as days since 30 December 1899, minus
// 693594.0, as the format has always stored it.
double LastWriteTimeNow() {
  double delphiNow = static_cast<double>(CurrentDay() - codec::kDelphiEpochDay) +
                     static_cast<double>(CurrentTimeOfDay()) / codec::kMsPerDay;
  return delphiNow - static_cast<double>(codec::kDelphiEpochDay);
}

}  // namespace

std::string ScrambleHeaderText(std::string_view text) {
  std::string result(text);
  Scramble(result.data(), static_cast<uint16_t>(result.size()), PasswordSeed());
  return result;
}

TDataFile::TDataFile() : blobFile_(std::make_unique<TBlobFile>(*this, *this)) {}

TDataFile::~TDataFile() {
  try {
    CloseTable();
  } catch (const ETarnEngineError&) {
    // A destructor cannot report; CloseTable's callers see its errors.
  }
}

std::string TDataFile::MapFileName(const std::string& name) const {
  return ForceExtension(name, ".DAT");
}

void TDataFile::OpenTable() {
  if (TableOpen()) return;
  OpenFile();
  try {
    OpenChecked();
  } catch (...) {
    ResetTableState();
    CloseFiles();
    throw;
  }
}

void TDataFile::OpenChecked() {
  ReadHeader();
  CheckVersion();
  CheckLocale();
  if (header_.Encrypted != 0) CheckPassword();
  ReadFieldDescriptors();
  CheckLayout();
  CheckFileLength();
  languageDriver_ = std::make_unique<TLanguageDriver>(header_.LanguageID, header_.SortID, FileName());
  OpenBlobFile();
}

void TDataFile::CloseTable() {
  if (!IsOpen()) return;
  bool flush = TableOpen() && Exclusive() && !ReadOnly() && !ReadOnlyByAttribute();
  try {
    if (flush) {
      WriteHeader(false);
      if (blobFile_->IsOpen()) {
        blobFile_->UnpinAllBlocks();
        blobFile_->WriteDirtyBlocks();
        blobFile_->WriteHeader(false);
      }
    }
    EndRead();
  } catch (...) {
    ResetTableState();
    CloseFiles();
    throw;
  }
  ResetTableState();
  CloseFiles();
}

// The BLOB file is closed before the data file, whose name and header it was opened from.
void TDataFile::CloseFiles() {
  readLockHeld_ = false;
  blobFile_->CloseFile();
  CloseFile();
}

// The BLOB file takes the data file's name with ".BLB" and is used in the same way.
void TDataFile::PrepareBlobFile() {
  blobFile_->SetFileName(blobFile_->MapFileName(FileName()));
  blobFile_->SetInMemory(InMemory());
  blobFile_->SetExclusive(Exclusive());
  blobFile_->SetReadOnly(ReadOnly());
  blobFile_->SetWriteThrough(WriteThrough());
}

void TDataFile::OpenBlobFile() {
  if (header_.BlobFieldCount == 0) return;
  PrepareBlobFile();
  blobFile_->OpenFile();
}

// A new BLOB file is its header alone, written at once like the data file's header, so that
// the table's files are complete even before the table is closed.
void TDataFile::CreateBlobFile() {
  if (header_.BlobFieldCount == 0) return;
  PrepareBlobFile();
  blobFile_->CreateFile();
  blobFile_->WriteHeader(false);
}

void TDataFile::SetStrictChangeDetection(bool value) {
  if (value == strictChangeDetection_) return;
  if (IsOpen()) RaiseError(errFileInUse);
  strictChangeDetection_ = value;
}

bool TDataFile::BeginRead() {
  if (readLockHeld_ || Exclusive() || ReadOnlyByAttribute()) return false;
  // A file that is read-only on disk is never locked by anyone.
  bool lockBlob = blobFile_->IsOpen() && !blobFile_->ReadOnlyByAttribute();
  if (lockBlob && !blobFile_->LockForRead()) RaiseError(errLockFailed);
  readLockHeld_ = true;
  return CheckForChanges();
}

void TDataFile::EndRead() {
  if (!readLockHeld_) return;
  readLockHeld_ = false;
  if (blobFile_->IsOpen() && !blobFile_->UnlockForRead()) RaiseError(errLockFailed);
}

// Compares the change counters on disk with the ones last read. A change of memo values
// alone writes the data and BLOB headers and leaves the index header as it was, so the BLOB
// counter is compared whenever the check runs: stale blocks never outlive another user's
// change.
bool TDataFile::CheckForChanges() {
  bool changed = false;
  uint8_t counter[4];
  ReadAt(0, counter, sizeof counter, false);
  if (GetI32(counter) != header_.ChangeCount) {
    ReadHeader();
    changed = true;
  }
  if (blobFile_->IsOpen() && blobFile_->HeaderChanged()) {
    blobFile_->InvalidateBlocks();
    changed = true;
  }
  return changed;
}

std::vector<uint8_t> TDataFile::ReadBlobValue(int32_t recordNumber, int fieldNumber,
                                              std::span<const uint8_t> image) {
  const TFieldDescriptor& field = FieldDescriptorOf(fieldNumber);
  if (!field.IsBlob()) RaiseEngineError(errInvalidBlobField, FileName(), field.FieldName);
  TRawFieldValue value = tarn::GetFieldValue(field, image);
  uint32_t firstBlock = GetU32(value.Bytes.data());
  if (value.Blank || firstBlock == 0) return {};
  // A header that counts no BLOB fields has no BLOB file to read from.
  if (!blobFile_->IsOpen()) RaiseEngineError(errInvalidBlobField, FileName(), field.FieldName);
  bool ownRead = !readLockHeld_;
  try {
    if (strictChangeDetection_) BeginRead();
    std::vector<uint8_t> bytes = LoadBlobValue(firstBlock, fieldNumber, recordNumber);
    if (ownRead) EndRead();
    return bytes;
  } catch (...) {
    if (ownRead) ReleaseReadAfterFailure();
    throw;
  }
}

// Through an open BLOB of its own, closed again whatever happens.
std::vector<uint8_t> TDataFile::LoadBlobValue(uint32_t firstBlock, int fieldNumber,
                                              int32_t recordNumber) {
  auto check = [this](uint16_t code) {
    if (code != errNone) RaiseEngineError(code, blobFile_->FileName());
  };
  TBlobHandle handle = 0;
  check(blobFile_->OpenBlob(firstBlock, static_cast<uint16_t>(fieldNumber),
                            static_cast<uint32_t>(recordNumber), kBlobOpenRead, handle));
  struct TCloseBlob {
    TBlobFile& file;
    TBlobHandle handle;
    ~TCloseBlob() {
      uint32_t ignored = 0;
      file.CloseBlob(handle, ignored);  // a handle just opened is always known
    }
  } closeBlob{*blobFile_, handle};
  int32_t length = 0;
  check(blobFile_->GetBlobLength(handle, length));
  std::vector<uint8_t> bytes =
      WithEngineMemory([&] { return std::vector<uint8_t>(static_cast<size_t>(length)); });
  int32_t read = 0;
  check(blobFile_->ReadBlob(handle, 0, length, bytes.data(), read));
  return bytes;
}

void TDataFile::WriteBlobValue(int32_t recordNumber, int fieldNumber, std::span<uint8_t> image,
                               std::span<const uint8_t> bytes) {
  if (!Exclusive()) RaiseError(errNeedExclusive);
  if (ReadOnly() || ReadOnlyByAttribute()) RaiseError(errAccessDenied);
  const TFieldDescriptor& field = FieldDescriptorOf(fieldNumber);
  if (!field.IsBlob() || !blobFile_->IsOpen())
    RaiseEngineError(errInvalidBlobField, FileName(), field.FieldName);
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) RaiseError(errInvalidBlobLength);
  auto check = [this](uint16_t code) {
    if (code != errNone) RaiseEngineError(code, blobFile_->FileName());
  };
  TRawFieldValue old = tarn::GetFieldValue(field, image);
  uint32_t oldFirst = old.Blank ? 0 : GetU32(old.Bytes.data());
  TBlobHandle handle = 0;
  check(blobFile_->OpenBlob(oldFirst, static_cast<uint16_t>(fieldNumber),
                            static_cast<uint32_t>(recordNumber), kBlobOpenWrite, handle));
  uint32_t firstBlock = 0;
  try {
    check(blobFile_->TruncateBlob(handle, 0));
    check(blobFile_->WriteBlob(handle, 0, static_cast<int32_t>(bytes.size()), bytes.data()));
    blobFile_->SaveBlobs();
  } catch (...) {
    blobFile_->CloseBlob(handle, firstBlock);
    throw;
  }
  check(blobFile_->CloseBlob(handle, firstBlock));
  uint8_t reference[4];
  PutU32(reference, firstBlock);
  tarn::SetFieldValue(field, image, reference);
}

// The failure that ended the read is the one the caller sees. A read lock that cannot be given
// back now goes with the file when the table closes.
void TDataFile::ReleaseReadAfterFailure() noexcept {
  try {
    EndRead();
  } catch (const ETarnEngineError&) {
    // EndRead has already marked the read as ended.
  }
}

void TDataFile::ResetTableState() {
  physicalFields_.clear();
  logicalFields_.clear();
  languageDriver_.reset();
  headerChanged_ = false;
  hasValidityChecks_ = hasDefaults_ = hasComputedFields_ = false;
}

void TDataFile::ReadHeader() {
  uint8_t bytes[kDataHeaderSize];
  ReadAt(0, bytes, kDataHeaderSize, false);
  header_ = TDataHeader::Read(bytes);
  headerChanged_ = false;
}

void TDataFile::WriteHeader(bool force) {
  if (!headerChanged_ && !force) return;
  header_.HeaderDirty = headerChanged_ ? 1 : 0;
  ++header_.ChangeCount;
  header_.LastWriteTime = LastWriteTimeNow();
  uint8_t bytes[kDataHeaderSize];
  header_.Write(bytes);
  WriteAt(0, bytes, kDataHeaderSize);
  headerChanged_ = false;
}

void TDataFile::CheckVersion() const {
  if (header_.FormatVersion != kDataFormatVersion) RaiseError(errWrongVersion);
}

void TDataFile::CheckLocale() { CheckLocaleInstalled(header_.LanguageID, header_.SortID, FileName()); }

void TDataFile::CheckPassword() {
  std::string password = ScrambleHeaderText(header_.Password);
  while (!GetCurrentFileSession()->HasPassword(password)) {
    if (!passwordCallback_ || !passwordCallback_()) RaiseError(errPasswordRequired);
  }
}

void TDataFile::ReadFieldDescriptors() {
  if (header_.FieldCount > kMaxFieldCount) RaiseError(errHeaderCorrupt);
  size_t length = static_cast<size_t>(kFieldDescriptorSize) * header_.FieldCount;
  std::vector<uint8_t> bytes(length);
  ReadAt(kDataHeaderSize, bytes.data(), static_cast<int32_t>(length), false);
  if (header_.Encrypted != 0) ScrambleRun(bytes.data(), length, TableDataSeed());
  physicalFields_.clear();
  for (size_t i = 0; i < header_.FieldCount; ++i) {
    physicalFields_.push_back(TFieldDescriptor::Read(bytes.data() + i * kFieldDescriptorSize));
  }
  logicalFields_ = physicalFields_;
  ComputeDescriptorFlags();
}

void TDataFile::WriteFieldDescriptors() {
  size_t length = static_cast<size_t>(kFieldDescriptorSize) * physicalFields_.size();
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < physicalFields_.size(); ++i) {
    physicalFields_[i].Write(bytes.data() + i * kFieldDescriptorSize);
  }
  if (header_.Encrypted != 0) ScrambleRun(bytes.data(), length, TableDataSeed());
  WriteAt(kDataHeaderSize, bytes.data(), static_cast<int32_t>(length));
}

void TDataFile::ComputeDescriptorFlags() {
  hasValidityChecks_ = hasDefaults_ = hasComputedFields_ = false;
  for (const TFieldDescriptor& field : logicalFields_) {
    hasValidityChecks_ |= field.Required != 0 || !field.MinValue.empty() || !field.MaxValue.empty();
    hasDefaults_ |= !field.DefaultValue.empty();
    hasComputedFields_ |= field.Computed != 0;
  }
}

// PhysicalSize is recomputed from the type, never taken on trust; the stored offsets must be
// exactly those of the recomputed layout.
void TDataFile::CheckLayout() {
  std::vector<TFieldDescriptor> derived = physicalFields_;
  uint32_t recordSize = DeriveLayout(derived);
  for (size_t i = 0; i < derived.size(); ++i) {
    const TFieldDescriptor& stored = physicalFields_[i];
    if (stored.FieldNumber != i + 1 || stored.FieldOffset != derived[i].FieldOffset) {
      RaiseError(errHeaderCorrupt);
    }
  }
  if (recordSize != header_.RecordSize) RaiseError(errHeaderCorrupt);
  physicalFields_ = std::move(derived);
  logicalFields_ = physicalFields_;
}

void TDataFile::CheckFileLength() {
  int64_t dataStart = RecordPosition(1, header_.FieldCount, header_.RecordSize);
  int64_t dataLength = static_cast<int64_t>(GetFileSize()) - dataStart;
  if (header_.NextRecordNumber < 1 || dataLength < 0 || dataLength % header_.RecordSize != 0 ||
      dataLength / header_.RecordSize + 1 != header_.NextRecordNumber) {
    RaiseError(errHeaderCorrupt);
  }
}

void TDataFile::CreateTableFiles(std::vector<TFieldDescriptor> fields,
                                 const TTableCreateOptions& options) {
  if (!Exclusive()) RaiseError(errNeedExclusive);
  ValidateNewTable(fields, options);
  // While the password is needed for the creation, the session knows it.
  TFileSession* session = GetCurrentFileSession();
  std::string password = options.Password.substr(0, kMaxPasswordLength);
  bool addedPassword = !password.empty() && !session->HasPassword(password);
  if (addedPassword) session->AddPassword(password);
  struct TPasswordGuard {
    TFileSession* session;
    const std::string& password;
    bool added;
    ~TPasswordGuard() {
      if (added) session->RemovePassword(password);
    }
  } passwordGuard{session, password, addedPassword};

  CloseTable();
  CreateFile();
  try {
    header_ = NewHeader(fields, options);
    physicalFields_ = std::move(fields);
    logicalFields_ = physicalFields_;
    ComputeDescriptorFlags();
    WriteHeader(true);
    WriteFieldDescriptors();
    languageDriver_ = std::make_unique<TLanguageDriver>(header_.LanguageID, header_.SortID, FileName());
    CreateBlobFile();
  } catch (...) {
    ResetTableState();
    CloseFiles();
    throw;
  }
}

void TDataFile::ValidateNewTable(std::vector<TFieldDescriptor>& fields,
                                 const TTableCreateOptions& options) const {
  if (!options.Password.empty()) {
    std::string trimmed = TrimBlanks(options.Password);
    if (trimmed.empty() || trimmed.size() > kMaxPasswordLength) RaiseError(errInvalidPassword);
  }
  CheckLocaleInstalled(options.LanguageID, options.SortID, FileName());
  if (fields.size() > static_cast<size_t>(kMaxFieldCount)) RaiseError(errFieldLimits);
  if (options.BlobBlockSize < kMinBlobBlockSize) RaiseError(errBlobBlockSize);
  TFormatScope formats(GetTableFormats(options.LanguageID, options.SortID));
  int blobFields = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& field = fields[i];
    field.FieldNumber = static_cast<uint16_t>(i + 1);
    field.Computed = 0;
    ValidateNewField(field, std::span(fields.data(), i));
    blobFields += field.IsBlob() ? 1 : 0;
  }
  if (blobFields > kMaxBlobFieldCount) RaiseError(errTooManyBlobs);
  if (DeriveLayout(fields) > static_cast<uint32_t>(kMaxRecordSize)) RaiseError(errMaxRecordSize);
}

// REQUIRES: the table's formats are installed (the value texts are written in them).
void TDataFile::ValidateNewField(TFieldDescriptor& field,
                                 std::span<const TFieldDescriptor> earlier) const {
  field.FieldName = TrimBlanks(field.FieldName).substr(0, kMaxFieldNameLength);
  auto sameName = [&](const TFieldDescriptor& other) {
    return SameNameIgnoringCase(other.FieldName, field.FieldName);
  };
  char first = field.FieldName.empty() ? '\0' : field.FieldName[0];
  bool startsWithLetter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  if (!startsWithLetter || std::any_of(earlier.begin(), earlier.end(), sameName)) {
    RaiseEngineError(errInvalidFieldName, FileName(), field.FieldName);
  }
  bool sized = field.FieldType == kTypeString || field.FieldType == kTypeBytes ||
               field.FieldType == kTypeVarBytes;
  if (field.FieldType == 0 || (sized && field.FieldSize > kMaxFieldSize)) {
    RaiseEngineError(errInvalidFieldDef, FileName(), field.FieldName);
  }
  if (!sized) field.FieldSize = 0;
  if (field.FieldType != kTypeBCD) field.FieldDecimals = 0;
  for (const std::string* text : {&field.DefaultValue, &field.MinValue, &field.MaxValue}) {
    if (!ValidateValueText(*text, field.FieldType)) {
      RaiseEngineError(errInvalidValidityCheck, FileName(), field.FieldName);
    }
  }
}

TDataHeader TDataFile::NewHeader(const std::vector<TFieldDescriptor>& fields,
                                 const TTableCreateOptions& options) const {
  TDataHeader header;
  std::vector<TFieldDescriptor> layout = fields;
  header.RecordSize = static_cast<uint16_t>(DeriveLayout(layout));
  header.FieldCount = static_cast<uint16_t>(fields.size());
  header.BlobBlockSize = options.BlobBlockSize;
  for (const TFieldDescriptor& field : fields) header.BlobFieldCount += field.IsBlob() ? 1 : 0;
  bool encrypted = !options.Password.empty();
  header.Encrypted = encrypted ? 1 : 0;
  std::string description = options.Description.substr(0, 50);
  header.Description = encrypted ? ScrambleHeaderText(description) : description;
  header.Password = encrypted ? ScrambleHeaderText(options.Password.substr(0, kMaxPasswordLength)) : "";
  header.LanguageID = options.LanguageID;
  header.SortID = options.SortID;
  header.UserWord1 = options.UserWord1;
  header.UserWord2 = options.UserWord2;
  header.ChangeCount = -1;  // the first header write makes it 0
  return header;
}

TFieldDescriptor TDataFile::GetFieldDescriptor(int fieldNumber) const {
  return FieldDescriptorOf(fieldNumber);
}

const TFieldDescriptor& TDataFile::FieldDescriptorOf(int fieldNumber) const {
  if (fieldNumber < 1 || fieldNumber > FieldCount()) {
    RaiseEngineError(errInvalidField, FileName());
  }
  return logicalFields_[static_cast<size_t>(fieldNumber - 1)];
}

TFieldDescriptor TDataFile::FindFieldDescriptor(std::string_view name) const {
  for (const TFieldDescriptor& field : logicalFields_) {
    if (SameNameIgnoringCase(field.FieldName, name)) return field;
  }
  RaiseEngineError(errInvalidField, FileName(), name);
}

std::string TDataFile::TableDescription() const {
  return header_.Encrypted != 0 ? ScrambleHeaderText(header_.Description) : header_.Description;
}

std::string TDataFile::TablePassword() const {
  return IsOpen() && header_.Encrypted != 0 ? ScrambleHeaderText(header_.Password) : "";
}

size_t TDataFile::RecordImageSize() const {
  return static_cast<size_t>(header_.RecordSize) + header_.ComputedAreaSize;
}

void TDataFile::EncipherRecord(std::span<uint8_t> image) const {
  if (header_.Encrypted != 0) Scramble(image.data(), header_.RecordSize, TableDataSeed());
}

void TDataFile::ReadRecord(int32_t recordNumber, std::span<uint8_t> image) {
  if (recordNumber < 1 || recordNumber > SlotCount()) RaiseError(errRecordNotFound);
  if (image.size() < header_.RecordSize) RaiseError(errRecordBuffersCorrupt);
  int64_t position = RecordPosition(recordNumber, header_.FieldCount, header_.RecordSize);
  ReadAt(static_cast<int32_t>(position), image.data(), header_.RecordSize, false);
  EncipherRecord(image);
  if (image[kRecordStatusOffset] == 0) PutI32(image.data() + kRecordLinkOffset, recordNumber);
}

std::vector<uint8_t> TDataFile::ReadRecord(int32_t recordNumber) {
  std::vector<uint8_t> image(RecordImageSize(), 0);
  ReadRecord(recordNumber, image);
  return image;
}

void TDataFile::WriteRecord(int32_t recordNumber, std::span<const uint8_t> image) {
  if (!Exclusive()) RaiseError(errNeedExclusive);
  if (ReadOnly() || ReadOnlyByAttribute()) RaiseError(errAccessDenied);
  if (recordNumber < 1 || recordNumber > header_.NextRecordNumber) RaiseError(errRecordNotFound);
  if (image.size() < header_.RecordSize) RaiseError(errRecordBuffersCorrupt);
  std::vector<uint8_t> bytes(image.begin(), image.begin() + header_.RecordSize);
  EncipherRecord(bytes);
  int64_t position = RecordPosition(recordNumber, header_.FieldCount, header_.RecordSize);
  if (position + header_.RecordSize > std::numeric_limits<int32_t>::max()) RaiseError(errFileFull);
  WriteAt(static_cast<int32_t>(position), bytes.data(), header_.RecordSize);
  if (recordNumber == header_.NextRecordNumber) {
    ++header_.NextRecordNumber;
    headerChanged_ = true;
  }
}

int32_t TDataFile::HandOutRecordID() {
  header_.LastRecordID =
      header_.LastRecordID == std::numeric_limits<int32_t>::max() ? 1 : header_.LastRecordID + 1;
  headerChanged_ = true;
  return header_.LastRecordID;
}

void TDataFile::InitRecord(std::vector<uint8_t>& image) const {
  image.assign(RecordImageSize(), 0);
  if (hasDefaults_) SetDefaultValues(image);
}

// Default texts are written in the formats of the table's locale (the fixed formats for a
// table without one), so they are converted with those formats installed.
void TDataFile::SetDefaultValues(std::vector<uint8_t>& image) const {
  TFormatScope formats(languageDriver_->Formats());
  std::vector<uint8_t> value;
  for (const TFieldDescriptor& field : logicalFields_) {
    if (field.DefaultValue.empty() || !field.IsStored()) continue;
    value.assign(static_cast<size_t>(field.PhysicalSize) + 1, 0);
    if (FieldValueFromText(field.DefaultValue, field.FieldType, field.FieldDecimals,
                           field.PhysicalSize, value.data())) {
      tarn::SetFieldValue(field, image, value.data());
    }
  }
}

TRawFieldValue TDataFile::GetFieldValue(int fieldNumber, std::span<const uint8_t> image) const {
  return tarn::GetFieldValue(FieldDescriptorOf(fieldNumber), image);
}

void TDataFile::SetFieldValue(int fieldNumber, std::span<uint8_t> image, const uint8_t* value) const {
  tarn::SetFieldValue(FieldDescriptorOf(fieldNumber), image, value);
}

const uint8_t* TDataFile::CollationTable() const {
  if (!languageDriver_) RaiseError(errNotInitialized);
  return languageDriver_->CollationTable().data();
}

uint32_t TDataFile::TableBlobBlockSize() const {
  return header_.BlobBlockSize == 0 ? kDefaultBlobBlockSize : header_.BlobBlockSize;
}

}  // namespace tarn
