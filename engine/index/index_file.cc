// TIndexFile: header, descriptors and index selection.
#include "engine/index/index_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/scrambler.h"
#include "engine/data/table_context.h"
#include "engine/index/locale_key_collation.h"

namespace tarn {

namespace {

// The cast keeps bytes above 127 from reaching toupper as negative ints, for which its behaviour
// is undefined.
std::string UpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Strips spaces only, not tabs; text made up of spaces comes back empty.
std::string TrimBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  return UpperAscii(TrimBlanks(a)) == UpperAscii(TrimBlanks(b));
}

// Index names begin with a letter of the table's character set.
bool IsNameLetter(uint8_t c) {
  // The range 129 to 254 admits accented and national letters whatever the code page; digits,
  // blanks and underscores are refused.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 129 && c <= 254);
}

}  // namespace

TPageRef& TPageRef::operator=(TPageRef&& other) noexcept {
  if (this != &other) {
    // The pin held so far goes back first, and the self test above keeps a self-move from losing
    // it. Clearing the source afterwards means the transferred pin is released once, not twice.
    Release();
    owner_ = other.owner_;
    page_ = other.page_;
    other.page_ = nullptr;
  }
  return *this;
}

void TPageRef::Release() {
  if (page_ != nullptr) owner_->ReleasePage(page_);
  page_ = nullptr;
}

TIndexFile::TIndexFile(TTableContext& table) : table_(table), header_(kIndexHeaderSize, 0) {}

TIndexFile::~TIndexFile() {
  if (IsOpen()) CloseFile();
}

std::string TIndexFile::MapFileName(const std::string& name) const {
  return ForceExtension(name, ".IDX");
}

// Builds the header in memory and marks it modified; a later WriteHeader puts it on disk.
void TIndexFile::CreateFile() {
  TFileHandler::CreateFile();
  std::fill(header_.begin(), header_.end(), uint8_t{0});
  header_[kHdrVersion] = kIndexVersion;
  // The end offset starts one page in, because the header lies at the front and offset 0 in a root
  // or chain link means no page.
  PutI32(header_.data() + kHdrEndOffset, kIndexPageSize);
  TIndexDescriptor sysDeleted;
  sysDeleted.Name = kSysDeletedName;
  sysDeleted.KeyLength = kSysDeletedKeyLength;
  PutDescriptor(kSysDeletedIndex, sysDeleted);
  MarkModified();
  statistics_ = TPageStatistics();
  // SelectIndex returns at once for the number already current, so -1 forces it to load the key
  // form from the new descriptor.
  current_ = -1;
  SelectIndex(kPrimaryIndex);
}

void TIndexFile::OpenFile() {
  TFileHandler::OpenFile();
  try {
    ReadHeader();
    if (header_[kHdrVersion] != kIndexVersion) RaiseEngineError(errWrongVersion, FileName());
    statistics_ = TPageStatistics();
    // Without a session the byte budget stays as it was set before.
    if (const TFileSession* session = CurrentFileSessionOrNull()) {
      SetPageCacheBytes(session->IndexPageCacheBytes);
    }
    current_ = -1;
    SelectIndex(kPrimaryIndex);
  } catch (...) {
    // The base class has already opened the file, so a bad version or an unusable primary
    // descriptor must close it again before the error goes on.
    TFileHandler::CloseFile();
    throw;
  }
}

// Pages are let go while the file is still open and the key form still exists. Afterwards current_
// names the primary slot with no layout_ behind it, which is why opening and creating reset it to
// -1 before selecting.
void TIndexFile::CloseFile() {
  FreeAllPages();
  path_.clear();
  layout_.reset();
  currentName_.clear();
  current_ = kPrimaryIndex;
  statistics_ = TPageStatistics();
  TFileHandler::CloseFile();
}

// The same call serves reading and writing, so applying it twice must give back the original
// bytes. HeaderChanged also relies on the first four bytes being decipherable without the rest.
void TIndexFile::ScrambleIfEnciphered(uint8_t* bytes, int count) const {
  if (table_.TableEncrypted()) Scramble(bytes, static_cast<uint16_t>(count), TableDataSeed());
}

void TIndexFile::ReadHeader() {
  std::vector<uint8_t> image(kIndexHeaderSize);
  ReadAt(0, image.data(), kIndexHeaderSize, false);
  ScrambleIfEnciphered(image.data(), kIndexHeaderSize);
  // The image replaces header_ only after the read succeeded. WriteHeader copies the header while
  // its modified flag is usually still 1, so the flag arrives set from disk and has to be cleared
  // here.
  header_ = std::move(image);
  header_[kHdrModified] = 0;
}

void TIndexFile::WriteHeader(bool force) {
  if (!force && !HeaderModified()) return;
  // Raising the counter is how other users learn of the change: with 7 in their image they find 8
  // on disk, and HeaderChanged rereads the header.
  PutI32(header_.data() + kHdrChangeCounter, ChangeCounter() + 1);
  // A copy is enciphered so that header_ stays readable. The flag is cleared last, so if the write
  // throws, the next call tries again.
  std::vector<uint8_t> image = header_;
  ScrambleIfEnciphered(image.data(), kIndexHeaderSize);
  WriteAt(0, image.data(), kIndexHeaderSize);
  header_[kHdrModified] = 0;
}

// Compares for inequality, not order. On a difference the whole header image is replaced,
// including changes not yet written, and the key form is rebuilt from the new descriptor. Cached
// pages are not touched here.
bool TIndexFile::HeaderChanged() {
  uint8_t counter[4];
  ReadAt(0, counter, 4, false);
  ScrambleIfEnciphered(counter, 4);
  if (GetI32(counter) == ChangeCounter()) return false;
  ReadHeader();
  LoadCurrentIndex();
  return true;
}

int32_t TIndexFile::ChangeCounter() const { return GetI32(header_.data() + kHdrChangeCounter); }
int32_t TIndexFile::EndOffset() const { return GetI32(header_.data() + kHdrEndOffset); }
int32_t TIndexFile::GetRecordCount() const { return GetI32(header_.data() + kHdrRecordCount); }

void TIndexFile::SetEndOffset(int32_t offset) {
  PutI32(header_.data() + kHdrEndOffset, offset);
  MarkModified();
}

void TIndexFile::IncRecordCount() {
  PutI32(header_.data() + kHdrRecordCount, GetRecordCount() + 1);
  MarkModified();
}

void TIndexFile::DecRecordCount() {
  PutI32(header_.data() + kHdrRecordCount, GetRecordCount() - 1);
  MarkModified();
}

void TIndexFile::SetSecondaryIndexCount(uint8_t count) {
  header_[kHdrSecondaryCount] = count;
  MarkModified();
}

void TIndexFile::SetNoPrimaryIndex(bool value) {
  header_[kHdrNoPrimaryIndex] = value ? 1 : 0;
  MarkModified();
}

// Does not reload layout_ or currentName_; a caller that changes the current slot must follow with
// LoadCurrentIndex or a new selection.
void TIndexFile::PutDescriptor(int slot, const TIndexDescriptor& d) {
  d.Write(DescriptorBytes(slot));
  MarkModified();
}

int32_t TIndexFile::RootOf(int slot) const { return GetI32(DescriptorBytes(slot) + kDescRoot); }
int32_t TIndexFile::FreeChainOf(int slot) const {
  return GetI32(DescriptorBytes(slot) + kDescFreeChain);
}

// Goes through CurrentSlot, so natural order acts on the primary slot. It must not run while
// current_ is -1, which would address bytes before the first descriptor.
void TIndexFile::SetRoot(int32_t root) {
  PutI32(DescriptorBytes(CurrentSlot()) + kDescRoot, root);
  MarkModified();
}

void TIndexFile::SetFreeChain(int slot, int32_t head) {
  PutI32(DescriptorBytes(slot) + kDescFreeChain, head);
  MarkModified();
}

void TIndexFile::CheckDescriptorPages(int64_t fileLength) const {
  const int32_t end = EndOffset();
  if (end < kIndexPageSize || end % kIndexPageSize != 0 || (fileLength >= 0 && end > fileLength))
    RaiseCorrupt();
  // Zero means no page. With a page size of P and an end offset of 3P, the offsets P and 2P pass,
  // while 3P and anything between page boundaries are refused.
  auto page = [end](int32_t offset) {
    return offset == 0 || (offset >= kIndexPageSize && offset % kIndexPageSize == 0 && offset < end);
  };
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    if (!page(RootOf(slot)) || !page(FreeChainOf(slot))) RaiseCorrupt();
  }
}

TIndexDescriptor TIndexFile::GetIndexDescriptor(int slot) const {
  return TIndexDescriptor::Read(DescriptorBytes(slot));
}

std::array<uint8_t, 32> TIndexFile::GetIndexFieldList(int slot) const {
  std::array<uint8_t, 32> list{};
  std::memcpy(list.data(), DescriptorBytes(slot) + kDescFieldNumbers, list.size());
  return list;
}

uint8_t TIndexFile::GetIndexFieldCount(int slot) const {
  return DescriptorBytes(slot)[kDescFieldCount];
}

uint8_t TIndexFile::GetIndexUnique(int slot) const { return DescriptorBytes(slot)[kDescUnique]; }

// The primary slot counts as natural order too when the table has no primary index, so a selected
// slot 0 alone does not mean that there are keys.
bool TIndexFile::NaturalOrder() const {
  return current_ == kNaturalOrder || (current_ == kPrimaryIndex && GetNoPrimaryIndex());
}

std::string TIndexFile::CurrentIndexErrorName() const {
  return current_ == kPrimaryIndex ? std::string("Primary") : currentName_;
}

TKeyLayout TIndexFile::KeysOf(int slot) {
  LoadCollation();
  return TKeyLayout(GetIndexDescriptor(slot), slot, table_, collation_.get());
}

// A language of 0 means no collation object. Otherwise the object is kept until the table's
// language or sort changes, and callers run this before passing its pointer to a key form.
void TIndexFile::LoadCollation() {
  uint16_t language = table_.TableLanguageID();
  uint16_t sort = table_.TableSortID();
  if (language == 0) {
    collation_.reset();
  } else if (!collation_ || collation_->LanguageID() != language || collation_->SortID() != sort) {
    collation_ = std::make_unique<TLocaleKeyCollation>(language, sort);
  }
}

void TIndexFile::LoadCurrentIndex() {
  LoadCollation();
  if (current_ < 0 || current_ > kReservedSlot) {
    layout_.reset();
    currentName_.clear();
    return;
  }
  TIndexDescriptor d = GetIndexDescriptor(current_);
  // The key form is built aside, so a descriptor that makes the constructor throw leaves layout_
  // and currentName_ as they were; SelectIndex then only has to restore current_.
  auto layout = std::make_unique<TKeyLayout>(d, current_, table_, collation_.get());
  currentName_ = current_ == kPrimaryIndex ? std::string() : d.Name;
  layout_ = std::move(layout);
}

// A descriptor whose keys cannot be formed (8965) leaves the index that was current selected.
void TIndexFile::SelectIndex(int number) {
  if (number == current_) return;
  const int previous = current_;
  current_ = number;
  try {
    LoadCurrentIndex();
  } catch (...) {
    current_ = previous;
    throw;
  }
}

void TIndexFile::SelectIndexByName(const std::string& name) {
  // Natural order has an empty currentName_ as well, so without the first test a blank name would
  // match it and the primary index would not be selected.
  if (current_ != kNaturalOrder && SameName(name, currentName_)) return;
  SelectIndex(kPrimaryIndex);
  currentName_.clear();
  if (TrimBlanks(name).empty()) return;
  // An unknown name ends the loop with the primary index selected and no error. The second bound
  // limits the scan when the count byte read from disk is too large.
  for (int slot = 1; slot <= GetSecondaryIndexCount() && slot <= kMaxSecondaryIndexes; ++slot) {
    if (SameName(name, GetIndexDescriptor(slot).Name)) {
      SelectIndex(slot);
      return;
    }
  }
}

void TIndexFile::BuildKey(const uint8_t* record, uint8_t* key) const {
  layout_->BuildKey(record, table_.TableRecordSize(), key);
}

[[noreturn]] void TIndexFile::RaiseIndexError(uint16_t code, const std::string& indexName) const {
  RaiseEngineError(code, table_.TableFileName(), {}, indexName);
}

[[noreturn]] void TIndexFile::RaiseCorrupt() const {
  RaiseEngineError(errIndexBuffersCorrupt, table_.TableFileName());
}

void TIndexFile::RequireExclusive() const {
  if (!Exclusive()) RaiseEngineError(errNeedExclusive, table_.TableFileName());
}

// Blob fields cannot be part of a key. Callers check the field count against kMaxIndexFields
// first, since it drives the index into FieldNumbers.
void TIndexFile::CheckDefinitionFields(const TIndexDescriptor& definition,
                                       const std::string& name) const {
  for (int i = 0; i < definition.FieldCount; ++i) {
    if (table_.FieldDescriptorOf(definition.FieldNumbers[i]).IsBlob())
      RaiseIndexError(errInvalidIndexFieldType, name);
  }
}

void TIndexFile::DefinePrimaryIndex(const TIndexDescriptor& definition) {
  RequireExclusive();
  if (GetIndexDescriptor(kPrimaryIndex).KeyLength != 0)
    RaiseEngineError(errPrimaryIndexExists, table_.TableFileName());
  if (definition.FieldCount > kMaxIndexFields) RaiseIndexError(errIndexLimits, "Primary");
  // A definition without fields records that the table has no primary index; its slot keeps only
  // the free chain.
  if (definition.FieldCount == 0) {
    SetNoPrimaryIndex(true);
    ClearIndexDescriptor(kPrimaryIndex);
    return;
  }
  CheckDefinitionFields(definition, "Primary");
  SetNoPrimaryIndex(false);
  TIndexDescriptor d = definition;
  d.Name.clear();
  d.Root = 0;
  d.FreeChainHead = FreeChainOf(kPrimaryIndex);
  // Pages cached for the slot belong to the old descriptor, so they are written and dropped before
  // the new one takes its place.
  WriteAndDropList(kPrimaryIndex);
  PutDescriptor(kPrimaryIndex, d);
  if (current_ == kPrimaryIndex) LoadCurrentIndex();
}

void TIndexFile::AddSecondaryIndex(const TIndexDescriptor& definition) {
  RequireExclusive();
  int count = GetSecondaryIndexCount();
  if (count >= kMaxSecondaryIndexes || definition.FieldCount > kMaxIndexFields)
    RaiseIndexError(errIndexLimits, definition.Name);
  if (definition.Name.empty()) RaiseEngineError(errIndexNameMissing, table_.TableFileName());
  if (!IsNameLetter(static_cast<uint8_t>(definition.Name[0])))
    RaiseIndexError(errInvalidIndexName, definition.Name);
  for (int slot = 1; slot <= count; ++slot) {
    if (SameName(definition.Name, GetIndexDescriptor(slot).Name))
      RaiseIndexError(errIndexExists, definition.Name);
  }
  CheckDefinitionFields(definition, definition.Name);
  // Slots count from 1 and stay contiguous: with two secondary indexes the new one takes slot 3.
  int slot = count + 1;
  TIndexDescriptor d = definition;
  d.Name = d.Name.substr(0, kIndexNameCapacity);
  d.Root = 0;
  d.FreeChainHead = FreeChainOf(slot);  // pages released by an earlier index of the slot
  WriteAndDropList(slot);
  PutDescriptor(slot, d);
  SetSecondaryIndexCount(static_cast<uint8_t>(slot));
  if (current_ == slot) LoadCurrentIndex();
}

// The root becomes 0, so the slot holds no keys afterwards and has to be filled again; the free
// chain is carried over for reuse.
void TIndexFile::SetIndexDescriptor(int slot, const TIndexDescriptor& definition) {
  RequireExclusive();
  TIndexDescriptor d = definition;
  d.Name = d.Name.substr(0, kIndexNameCapacity);
  d.Root = 0;
  d.FreeChainHead = FreeChainOf(slot);
  WriteAndDropList(slot);
  PutDescriptor(slot, d);
  if (current_ == slot) LoadCurrentIndex();
}

// Root, free chain, key length and field count stay, so the existing tree remains in use. The new
// field numbers must therefore yield the same keys as the old ones.
void TIndexFile::SetIndexNameAndFields(int slot, const TIndexDescriptor& definition) {
  RequireExclusive();
  TIndexDescriptor d = GetIndexDescriptor(slot);
  d.Name = definition.Name.substr(0, kIndexNameCapacity);
  d.FieldNumbers = definition.FieldNumbers;
  PutDescriptor(slot, d);
  if (current_ == slot) LoadCurrentIndex();
}

void TIndexFile::ClearIndexDescriptor(int slot) {
  RequireExclusive();
  TIndexDescriptor d;
  d.FreeChainHead = FreeChainOf(slot);
  PutDescriptor(slot, d);
  if (current_ == slot) LoadCurrentIndex();
}

void TIndexFile::DropIndex(bool remove) {
  RequireExclusive();
  // Returns for natural order, but goes on for slot 0 even when the table is marked as having no
  // primary index.
  if (NaturalOrder() && current_ != kPrimaryIndex) return;
  int slot = CurrentSlot();
  if (RootOf(slot) != 0) {
    // The budget starts at the number of pages in the file, so a damaged tree whose links form a
    // circle cannot keep the release running.
    int32_t budget = PagesInFile();
    ReleaseIndexPages(RootOf(slot), 0, budget);
    SetRoot(0);
  }
  if (slot == kPrimaryIndex) SetNoPrimaryIndex(true);
  int count = GetSecondaryIndexCount();
  if (remove && slot >= 1 && slot <= count) {
    // The caches follow their descriptors: write what they hold, then let them refill.
    for (int s = slot; s <= count; ++s) WriteAndDropList(s);
    // Saved before the shift overwrites it. Dropping slot 2 of 4 moves 3 to 2 and 4 to 3, puts the
    // dropped descriptor in slot 4 and lowers the count to 3. Its free chain thus waits in slot 4,
    // where the next AddSecondaryIndex picks it up.
    TIndexDescriptor dropped = GetIndexDescriptor(slot);
    for (int s = slot; s < count; ++s) PutDescriptor(s, GetIndexDescriptor(s + 1));
    PutDescriptor(count, dropped);
    SetSecondaryIndexCount(static_cast<uint8_t>(count - 1));
    // The old number now names another index or none; should selecting the primary index fail,
    // current_ falls back to -1 instead of that number.
    current_ = -1;
    SelectIndex(kPrimaryIndex);
    return;
  }
  // Reached for the primary slot or when the index is only emptied: the other indexes keep their
  // slot numbers.
  ClearIndexDescriptor(slot);
}

}  // namespace tarn
