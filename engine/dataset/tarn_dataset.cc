// TTarnDataSet: the record-access operations of the framework over one TDataFile, the record
// buffer layout, field access by state, bookmarks and record numbers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/base/value_codec.h"
#include "engine/dataset/tarn_messages.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/db_consts.h"
#include "platform/db/typed_fields.h"

namespace tarn {

using platform::TBookmarkFlag;
using platform::TDataSetState;
using platform::TGetMode;
using platform::TGetResult;
using platform::TRecordBuffer;

namespace {

uint8_t* Bytes(TRecordBuffer buffer) { return reinterpret_cast<uint8_t*>(buffer); }

// The record number of a fetched record not yet counted (fetched records count from 1).
constexpr int32_t kRecNoNotCounted = 0;

// The field types a table field of the descriptor presents; ftUnknown for codes without one.
platform::TFieldType LogicalTypeOf(const TFieldDescriptor& field) {
  switch (field.FieldType) {
    case kTypeString:
      return platform::ftString;
    case kTypeDate:
      return platform::ftDate;
    case kTypeBlob:
      switch (field.FieldSubType) {
        case kSubMemo:
          return platform::ftMemo;
        case kSubFmtMemo:
          return platform::ftFmtMemo;
        case kSubGraphic:
          return platform::ftGraphic;
        case kSubTypedBinary:
          return platform::ftTypedBinary;
        default:
          return platform::ftBlob;
      }
    case kTypeBoolean:
      return platform::ftBoolean;
    case kTypeSmallint:
      return platform::ftSmallint;
    case kTypeInteger:
      return field.FieldSubType == kSubAutoInc ? platform::ftAutoInc : platform::ftInteger;
    case kTypeFloat:
      return field.FieldSubType == kSubCurrency ? platform::ftCurrency : platform::ftFloat;
    case kTypeBCD:
      return platform::ftBCD;
    case kTypeBytes:
      return platform::ftBytes;
    case kTypeTime:
      return platform::ftTime;
    case kTypeDateTime:
      return platform::ftDateTime;
    case kTypeWord:
      return platform::ftWord;
    case kTypeInteger13:
      return platform::ftInteger;
    case kTypeVarBytes:
      return platform::ftVarBytes;
    default:
      return platform::ftUnknown;
  }
}

// The meaning of the size follows the type: a length for strings and bytes, the number of decimals
// for BCD. DataConvert later uses the field's size as the decimals when it encodes a BCD value.
int DefinitionSizeOf(const TFieldDescriptor& field) {
  switch (field.FieldType) {
    case kTypeString:
    case kTypeBytes:
    case kTypeVarBytes:
      return field.FieldSize;
    case kTypeBCD:
      return field.FieldDecimals;
    default:
      return 0;
  }
}

// Each field kind other than fkData counts as calculated here; such values live behind the record
// image and do not reach the table.
bool IsCalculated(const platform::TField& field) { return field.FieldKind() != platform::fkData; }

// An exponent of 0 or less gives 1; 18 is the largest whose result fits 64 bits.
int64_t PowerOfTen(int exponent) {
  int64_t result = 1;
  while (exponent-- > 0) result *= 10;
  return result;
}

// A stored BCD value as a currency amount (1/10000), rounded half away from zero when it has
// more than four decimals.
int64_t CurrencyOfBCD(int64_t stored) {
  const codec::TBCDParts parts = codec::SplitBCD(stored);
  uint64_t amount = 0;
  if (parts.Decimals <= codec::kBCDKeptDecimals) {
    // Fewer decimals are scaled up: 12.5 stored with one decimal has the digits 125, and 125 *
    // 1000 gives 125000, which is 12.5000.
    amount = parts.Digits * static_cast<uint64_t>(PowerOfTen(codec::kBCDKeptDecimals - parts.Decimals));
  } else {
    const uint64_t divisor =
        static_cast<uint64_t>(PowerOfTen(parts.Decimals - codec::kBCDKeptDecimals));
    // Half the divisor is added before the division: 1.234550 has the digits 1234550 and the
    // divisor 100, so 1234600 / 100 gives 12346, or 1.2346. The sign is put back afterwards, which
    // makes negative values round away from zero as well.
    amount = (parts.Digits + divisor / 2) / divisor;
  }
  const auto signedAmount = static_cast<int64_t>(amount);
  return parts.Negative ? -signedAmount : signedAmount;
}

}  // namespace

TTarnDataSet::TTarnDataSet() = default;

TTarnDataSet::~TTarnDataSet() { CloseForDestruction(); }

// Closes in two steps, so that a failing Close still gets the table handle destroyed. Exceptions
// go to the application's handler, since one leaving a noexcept function ends the program. Called
// from this class's destructor, virtual calls no longer reach a derived class's overrides; a
// derived class that needs them while closing has to call this from its own destructor.
void TTarnDataSet::CloseForDestruction() noexcept {
  Destroying();
  try {
    Close();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
  if (handle_ != nullptr) {
    try {
      DestroyTableHandle();
    } catch (...) {
      HandleApplicationException(std::current_exception());
    }
  }
}

// Turns an engine code into an exception that names the table's file. A null handle is allowed and
// gives an empty name.
void TTarnDataSet::Check(int code, const TDataFile* handle) {
  if (code == errNone) return;
  RaiseEngineError(static_cast<uint16_t>(code), handle != nullptr ? handle->FileName() : "");
}

// ---- Opening and closing -------------------------------------------------------------------

void TTarnDataSet::OpenCursor(bool infoQuery) {
  // The handle has to exist before the base class opens the cursor, because InternalOpen reads the
  // record size, fields and index from it. If opening fails it is destroyed again, so a closed
  // dataset has no handle.
  handle_ = CreateTableHandle();
  if (handle_ == nullptr) platform::DatabaseError(kHandleError);
  try {
    platform::TDataSet::OpenCursor(infoQuery);
  } catch (...) {
    DestroyTableHandle();
    throw;
  }
}

void TTarnDataSet::CloseCursor() {
  // The base class goes first because InternalClose still needs the open table to close the
  // filters. The handle is destroyed whether or not that raises.
  try {
    platform::TDataSet::CloseCursor();
  } catch (...) {
    DestroyTableHandle();
    throw;
  }
  DestroyTableHandle();
}

void TTarnDataSet::DestroyTableHandle() {
  // The member is emptied before the table is closed, so handle_ is null and the object is freed
  // even when CloseTable raises.
  std::unique_ptr<TDataFile> handle = std::move(handle_);
  if (handle != nullptr && handle->TableOpen()) handle->CloseTable();
}

void TTarnDataSet::InternalOpen() {
  // The order matters. The record size comes first, since buffer offsets and key buffers are
  // computed from it; field definitions must exist before default fields are created from them;
  // LoadIndexInfo sets the bookmark size that the record buffers end with. The AfterHandleOpened
  // hook runs once fields and key buffers are ready.
  recordSize_ = handle_->RecordImageSize();
  canModify_ = !handle_->ReadOnly() && !handle_->ReadOnlyByAttribute();
  InternalInitFieldDefs();
  LoadIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  AllocateKeyBuffers();
  handle_->GotoFirst();
  AfterHandleOpened();
  OpenFilters();
}

void TTarnDataSet::InternalClose() {
  // Filters are closed while the table is still open; the handle may already be missing or closed,
  // and then just the pointers are dropped. Fields are unbound before default ones are destroyed.
  if (handle_ != nullptr && handle_->TableOpen()) CloseFilters();
  exprFilter_ = nullptr;
  funcFilter_ = nullptr;
  FreeKeyBuffers();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  ClearIndexInfo();
  recordSize_ = 0;
  editRecordNumber_ = 0;
}

void TTarnDataSet::InternalInitFieldDefs() { ReadFieldDefs(*handle_); }

// One definition per logical field descriptor that has a logical type; a name that is taken
// gets "_1", "_2", ... appended.
void TTarnDataSet::ReadFieldDefs(const TDataFile& handle) {
  platform::TFieldDefs& defs = FieldDefs();
  defs.Clear();
  for (const TFieldDescriptor& field : handle.FieldDescriptors()) {
    const platform::TFieldType type = LogicalTypeOf(field);
    // A descriptor without a logical type gets no definition, so positions in the list can differ
    // from the table's field numbers.
    if (type == platform::ftUnknown) continue;
    std::string name = field.FieldName;
    // The suffix is added to the original name each time, not to the last attempt: three fields
    // called NAME become NAME, NAME_1 and NAME_2.
    for (int n = 1; defs.IndexOf(name) >= 0; ++n) name = field.FieldName + "_" + std::to_string(n);
    platform::TFieldDef& def = defs.Add(name, type, DefinitionSizeOf(field), field.Required != 0);
    // Keeps the table's own number, by which GetFieldData and SetFieldData address the field,
    // whatever its position or changed name.
    def.FieldNo = field.FieldNumber;
    if (type == platform::ftBCD) def.Precision = 20;
  }
}

void TTarnDataSet::LoadIndexInfo() {
  indexInfo_ = {};
  if (handle_->NaturalOrder()) {
    // In natural order a position is a 4-byte record number, which is how CompareBookmarks reads
    // it.
    indexInfo_.KeyLength = 4;
  } else {
    const int slot = handle_->SelectedIndex();
    const TIndexDescriptor descriptor = handle_->IndexFile().GetIndexDescriptor(slot);
    indexInfo_.CaseInsensitive = descriptor.CaseInsensitive != 0;
    indexInfo_.Descending = descriptor.Descending != 0;
    indexInfo_.Primary = slot == 0;
    // Slot 0 is the primary index and counts as unique whatever its descriptor says.
    indexInfo_.Unique = slot == 0 || descriptor.Unique != 0;
    // At most 16 field numbers are kept. SetFieldData searches this list to decide which fields a
    // key may set.
    indexInfo_.FieldCount = std::min<int>(descriptor.FieldCount, 16);
    for (int i = 0; i < indexInfo_.FieldCount; ++i) {
      indexInfo_.FieldNumbers[i] = descriptor.FieldNumbers[i];
    }
    indexInfo_.KeyLength = descriptor.KeyLength;
  }
  // Bookmarks are positions in the current order, so their size changes with the index. Record
  // buffers must be allocated with the size set here, as the bookmark is their last part.
  SetBookmarkSize(handle_->PositionKeySize());
}

// Starts the key buffers and the spare buffer as blank records of exactly recordSize_ bytes. They
// have no room for calculated fields or a bookmark, so code that uses those parts must not be
// given one of these buffers.
void TTarnDataSet::AllocateKeyBuffers() {
  std::vector<uint8_t> image;
  handle_->InitRecord(image);
  image.resize(recordSize_);
  spareBuffer_ = image;
  for (TKeyBuffer& buffer : keyBuffers_) {
    buffer.Modified = false;
    buffer.FieldCount = 0;
    buffer.Record = image;
  }
  keyBuffer_ = &keyBuffers_[kiLookup];
}

void TTarnDataSet::FreeKeyBuffers() {
  for (TKeyBuffer& buffer : keyBuffers_) buffer = TKeyBuffer();
  // Swapping with an empty vector gives the memory back, which clear() need not do. The pointers
  // below are reset because the records they could point to are gone; RecordBufferForState then
  // returns null.
  std::vector<uint8_t>().swap(spareBuffer_);
  keyBuffer_ = nullptr;
  filterBuffer_ = nullptr;
}

void TTarnDataSet::InitKeyBuffer(TKeyBuffer& buffer) {
  std::vector<uint8_t> image;
  handle_->InitRecord(image);
  image.resize(recordSize_);
  buffer.Record = std::move(image);
  buffer.Modified = false;
  buffer.FieldCount = 0;
}

// ---- Record buffers ------------------------------------------------------------------------

size_t TTarnDataSet::RecInfoOffset() const {
  // A record buffer holds the record image, the calculated fields, 8 bytes of record information
  // and the bookmark. The information part has the record number in its first 4 bytes and the
  // bookmark flag in the fifth. With a 100-byte image, 20 bytes of calculated fields and a 4-byte
  // bookmark, the information starts at 120, the bookmark at 128, and the buffer takes 132 bytes.
  return recordSize_ + static_cast<size_t>(CalcFieldsSize());
}

size_t TTarnDataSet::BookmarkOffset() const { return RecInfoOffset() + 8; }

std::size_t TTarnDataSet::RecordBufferSize() const { return BookmarkOffset() + BookmarkSize(); }

void TTarnDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::vector<uint8_t> image;
  handle_->InitRecord(image);
  // Fills just the image part; the smaller of both sizes keeps a longer image from running into
  // the calculated fields.
  std::copy_n(image.begin(), std::min(image.size(), recordSize_), Bytes(buffer));
}

void TTarnDataSet::InitRecord(TRecordBuffer buffer) {
  platform::TDataSet::InitRecord(buffer);
  // A new record has no number yet, so GetRecNo reports -1 for it. The bfInserted flag makes
  // GetCurrentRecord refuse it, as the table holds no such record.
  PutI32(Bytes(buffer) + RecInfoOffset(), -1);
  SetBookmarkFlag(buffer, platform::bfInserted);
}

void TTarnDataSet::ClearCalcFields(TRecordBuffer buffer) {
  // A calculated field starts with a byte that says whether it has a value, so zeros make all of
  // them null.
  std::fill_n(Bytes(buffer) + recordSize_, CalcFieldsSize(), 0);
}

TBookmarkFlag TTarnDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(Bytes(buffer)[RecInfoOffset() + 4]);
}

void TTarnDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  Bytes(buffer)[RecInfoOffset() + 4] = static_cast<uint8_t>(flag);
}

void TTarnDataSet::GetBookmarkData(TRecordBuffer buffer, std::byte* data) {
  // Copies exactly BookmarkSize() bytes; `data` must have room for a position in the current index
  // order.
  std::memcpy(data, buffer + BookmarkOffset(), BookmarkSize());
}

void TTarnDataSet::SetBookmarkData(TRecordBuffer buffer, const std::byte* data) {
  std::memcpy(buffer + BookmarkOffset(), data, BookmarkSize());
}

// ---- Navigation ----------------------------------------------------------------------------

TGetResult TTarnDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  uint8_t* image = Bytes(buffer);
  int code = 0;
  try {
    switch (mode) {
      case platform::gmCurrent:
        code = handle_->ReadCurrent(image, false);
        break;
      case platform::gmNext:
        code = handle_->ReadNext(image);
        break;
      case platform::gmPrior:
        code = handle_->ReadPrior(image);
        break;
    }
    // Running off either end is a normal result. Other codes become exceptions through Check, so
    // they take the same path as errors the table raises itself: an EDatabaseError is passed on
    // when doCheck is set and turns into grError otherwise.
    if (code == errBeginningOfFile) return platform::grBOF;
    if (code == errEndOfFile) return platform::grEOF;
    Check(code, handle_.get());
  } catch (const platform::EDatabaseError&) {
    if (doCheck) throw;
    return platform::grError;
  }
  FetchInto(buffer);
  return platform::grOK;
}

// The record-information part of a freshly read record: its number in the view, the flag and
// the bookmark, and its calculated fields.
// In a filtered view on an index the number costs a walk over the records before it, so it is
// counted only when asked for (RecNo).
void TTarnDataSet::FetchInto(TRecordBuffer buffer) {
  PutI32(Bytes(buffer) + RecInfoOffset(),
         handle_->SequenceCountsByWalk() ? kRecNoNotCounted : handle_->SequenceNumber());
  SetBookmarkFlag(buffer, platform::bfCurrent);
  GetCalcFields(buffer);
  handle_->GetPosition(Bytes(buffer) + BookmarkOffset());
}

void TTarnDataSet::InternalFirst() { handle_->GotoFirst(); }

void TTarnDataSet::InternalLast() { handle_->GotoLast(); }

int TTarnDataSet::GetRecordCount() { return handle_->RecordCount(); }

int TTarnDataSet::GetRecNo() {
  CheckActive();
  TRecordBuffer buffer = State() == platform::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr) return 0;
  int32_t number = GetI32(Bytes(buffer) + RecInfoOffset());
  if (number == kRecNoNotCounted && GetBookmarkFlag(buffer) == platform::bfCurrent) {
    InternalSetToRecord(buffer);
    CursorPosChanged();
    number = handle_->SequenceNumber();
    PutI32(Bytes(buffer) + RecInfoOffset(), number);
  }
  return number;
}

void TTarnDataSet::SetRecNo(int recNo) {
  CheckBrowseMode();
  // Setting the present number again does nothing, so no scroll events are fired. Otherwise
  // GotoSequence moves the table's cursor and Resync refills the record buffers around it.
  if (recNo == GetRecNo()) return;
  DoBeforeScroll();
  handle_->GotoSequence(recNo);
  Resync();
  DoAfterScroll();
}

bool TTarnDataSet::IsSequenced() { return !Filtered(); }

void TTarnDataSet::InternalGotoBookmark(const std::byte* bookmark) {
  handle_->GotoPosition(reinterpret_cast<const uint8_t*>(bookmark), false);
}

void TTarnDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  // Relies on the bookmark FetchInto put into this buffer; a buffer that was not read from the
  // table must first be given one by SetBookmarkData.
  InternalGotoBookmark(buffer + BookmarkOffset());
}

// The table's cursor can stand on another record than the active one, since the framework reads
// several records into buffers. Call this before an operation that works on the cursor's current
// record.
void TTarnDataSet::PositionOnActiveRecord() { UpdateCursorPos(); }

bool TTarnDataSet::BookmarkValid(const platform::TBookmark& bookmark) {
  // A size other than the current one, as a bookmark from another index order can have, is refused
  // before its bytes are read as a position.
  if (handle_ == nullptr || bookmark.size() != BookmarkSize()) return false;
  // The test really moves the table's cursor. The framework is told so first, so that it does not
  // take the cursor to be on the active record still.
  CursorPosChanged();
  handle_->GotoPosition(reinterpret_cast<const uint8_t*>(bookmark.data()), false);
  return handle_->ReadCurrent(nullptr, false) == errNone;
}

int TTarnDataSet::CompareBookmarks(const platform::TBookmark& a, const platform::TBookmark& b) {
  // Empty bookmarks are settled before CheckActive, so they can be compared on a closed dataset.
  // An empty one sorts after a filled one, and two empty ones are equal.
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  CheckActive();
  const auto* left = reinterpret_cast<const uint8_t*>(a.data());
  const auto* right = reinterpret_cast<const uint8_t*>(b.data());
  int result = 0;
  if (handle_->NaturalOrder()) {
    const int32_t x = GetI32(left);
    const int32_t y = GetI32(right);
    // Compared instead of subtracted, as a difference of two 32-bit numbers can overflow. Record 5
    // against record 9 gives -1.
    result = x < y ? -1 : (x > y ? 1 : 0);
  } else {
    // The comparison stays within the shortest of both bookmarks and the current bookmark size, so
    // it does not read past either one.
    const int length = static_cast<int>(std::min({a.size(), b.size(), BookmarkSize()}));
    result = handle_->IndexFile().CompareKeys(left, right, indexInfo_.Descending, length);
  }
  // Reduces the index file's result to -1, 0 or 1.
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// ---- Editing -------------------------------------------------------------------------------

void TTarnDataSet::InternalEdit() {
  // Reads the record again, this time with the lock, so editing starts from the values now stored
  // and not from an older copy in the buffer. If that fails, no record number is noted and there
  // is nothing for InternalCancel to unlock.
  Check(handle_->ReadCurrent(Bytes(ActiveBuffer()), true), handle_.get());
  editRecordNumber_ = handle_->CurrentRecordNumber();
}

void TTarnDataSet::InternalCancel() {
  // An insert locks no existing record, so just an edit has something to release.
  if (State() != platform::dsEdit) return;
  const int32_t locked = editRecordNumber_;
  // Cleared before the unlock, so a failing UnlockRecord does not leave a number behind that a
  // later cancel would use again.
  editRecordNumber_ = 0;
  if (locked != 0) handle_->UnlockRecord(locked);
}

void TTarnDataSet::InternalPost() {
  uint8_t* image = Bytes(ActiveBuffer());
  // A BLOB still open for the stored value (a stream that only read it) is closed first:
  // the record keeps its reference.
  if (const TBlobFile* blobs = handle_->BlobFile()) {
    for (const TFieldDescriptor& field : handle_->FieldDescriptors()) {
      if (!field.IsBlob() || !handle_->IsBlobFieldOpen(field.FieldNumber, image)) continue;
      // While a BLOB is open, the buffer holds its handle as a negative number behind the field's
      // first byte: a value of -3 there means handle 3.
      const TBlobBuffer* blob = blobs->FindBlob(-GetI32(image + field.FieldOffset + 1));
      // Closed here are just BLOBs that have stored blocks and no changes. New or changed ones
      // stay open for the update or append below to save.
      if (blob != nullptr && blob->FirstBlock != 0 && !blob->Modified) {
        handle_->CloseBlobField(field.FieldNumber, image);
      }
    }
  }
  // The table gets the image part alone; calculated fields, record information and bookmark stay
  // out of it.
  std::span<uint8_t> record(image, recordSize_);
  if (State() == platform::dsEdit) {
    // UpdateRecord works on the cursor's current record, so the cursor is brought back to the
    // edited one first.
    PositionOnActiveRecord();
    handle_->UpdateRecord(record, true, true);
    // Reached just when the update succeeded. After a failure the number is kept, so a cancel can
    // still unlock the record.
    editRecordNumber_ = 0;
  } else {
    handle_->AppendRecord(record, true);
  }
}

void TTarnDataSet::InternalDelete() { handle_->DeleteRecord(true); }

void TTarnDataSet::InternalRefresh() { handle_->Refresh(); }

void TTarnDataSet::Post() {
  platform::TDataSet::Post();
  // The base class deals with edits and inserts; a key being built in dsSetKey is finished here.
  // Post keeps the key's values by passing true, while Cancel passes false.
  if (State() == platform::dsSetKey) PostKeyBuffer(true);
}

void TTarnDataSet::Cancel() {
  platform::TDataSet::Cancel();
  if (State() == platform::dsSetKey) PostKeyBuffer(false);
}

bool TTarnDataSet::GetCurrentRecord(uint8_t* image) {
  TRecordBuffer active = ActiveBuffer();
  // Returns false when the active buffer stands for no stored record: an empty set, a new record
  // or one being inserted. Otherwise the image comes from the table, without unposted changes.
  if (IsEmpty() || active == nullptr || GetBookmarkFlag(active) == platform::bfInserted ||
      State() == platform::dsInsert) {
    return false;
  }
  PositionOnActiveRecord();
  return handle_->ReadCurrent(image, false) == errNone;
}

// ---- Field access --------------------------------------------------------------------------

uint8_t* TTarnDataSet::RecordBufferForState() {
  // Field access and BLOB streams get their buffer here, so the dataset's state alone decides
  // whether they work on the active record, a key, a calculation, a filter or the old values.
  // Callers must expect null, for instance in an inactive dataset.
  switch (State()) {
    case platform::dsBrowse:
    case platform::dsEdit:
    case platform::dsInsert:
    case platform::dsNewValue:
      return ActiveBuffer() != nullptr ? Bytes(ActiveBuffer()) : nullptr;
    case platform::dsSetKey:
      return keyBuffer_ != nullptr ? keyBuffer_->Record.data() : nullptr;
    case platform::dsCalcFields:
      return CalcBuffer() != nullptr ? Bytes(CalcBuffer()) : nullptr;
    case platform::dsFilter:
      return filterBuffer_;
    case platform::dsOldValue:
      if (ActiveBuffer() == nullptr || spareBuffer_.empty()) return nullptr;
      // Old values are read from the table again into the spare buffer, which leaves the edits in
      // the active buffer alone. The next request for an old value overwrites the result.
      PositionOnActiveRecord();
      if (handle_->ReadCurrent(spareBuffer_.data(), false) != errNone) return nullptr;
      return spareBuffer_.data();
    default:
      return nullptr;
  }
}

bool TTarnDataSet::GetFieldData(platform::TField& field, void* buffer) {
  uint8_t* record = RecordBufferForState();
  if (record == nullptr) return false;
  if (IsCalculated(field)) {
    // Just these states have a buffer with a calculated part. Key buffers and the spare buffer for
    // old values end after the record image, so reading there would run past them.
    switch (State()) {
      case platform::dsBrowse:
      case platform::dsEdit:
      case platform::dsInsert:
      case platform::dsCalcFields:
        break;
      default:
        return false;
    }
    const uint8_t* slot = record + recordSize_ + field.Offset();
    // The first byte of the slot says whether there is a value; the value follows it. With a null
    // `buffer` the call merely tells whether the field has one.
    if (slot[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field.DataSize()));
    return true;
  }
  if (field.FieldNo() <= 0) return false;
  const TRawFieldValue value =
      handle_->GetFieldValue(field.FieldNo(), std::span<const uint8_t>(record, recordSize_));
  if (value.Blank) return false;
  if (buffer != nullptr && field.DataSize() > 0) {
    const size_t size = static_cast<size_t>(field.DataSize());
    auto* out = static_cast<uint8_t*>(buffer);
    const size_t copied = std::min(size, value.Bytes.size());
    std::memcpy(out, value.Bytes.data(), copied);
    // The rest of the caller's buffer is zeroed: with 10 stored bytes and a DataSize of 11, one
    // zero byte follows the text.
    std::fill(out + copied, out + size, 0);
  }
  return true;
}

void TTarnDataSet::SetFieldData(platform::TField& field, const void* buffer) {
  const TDataSetState state = State();
  switch (state) {
    case platform::dsEdit:
    case platform::dsInsert:
    case platform::dsSetKey:
    case platform::dsCalcFields:
    case platform::dsFilter:
    case platform::dsNewValue:
      break;
    // The error call does not return, so this case does not run into the next one.
    case platform::dsOldValue:
      platform::DatabaseErrorFmt(platform::SFieldReadOnly, {field.DisplayName()});
    default:
      platform::DatabaseError(platform::SNotEditing, this);
  }
  if (state == platform::dsSetKey) {
    const int* first = indexInfo_.FieldNumbers.data();
    const int* last = first + indexInfo_.FieldCount;
    // A search key is built from the fields of the current index, so calculated fields and fields
    // outside it are refused.
    if (IsCalculated(field) || std::find(first, last, field.FieldNo()) == last) {
      platform::DatabaseErrorFmt(platform::SNotIndexField, {field.DisplayName()});
    }
  }
  uint8_t* record = RecordBufferForState();
  if (record == nullptr) platform::DatabaseError(platform::SNotEditing, this);
  if (IsCalculated(field)) {
    uint8_t* slot = record + recordSize_ + field.Offset();
    // A null value clears just the flag byte; the old bytes behind it remain, but GetFieldData
    // stops at the flag.
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<size_t>(field.DataSize()));
    return;
  }
  // Calculated fields have returned above, so what gets here is a stored field, which must not
  // change while calculations run.
  if (state == platform::dsCalcFields) platform::DatabaseError(platform::SNotEditing, this);
  // Read-only fields can still be set in key and filter buffers, since those values serve a search
  // and are not posted as a record.
  if (field.ReadOnly() && state != platform::dsSetKey && state != platform::dsFilter) {
    platform::DatabaseErrorFmt(platform::SFieldReadOnly, {field.DisplayName()});
  }
  if (field.FieldNo() <= 0) platform::DatabaseErrorFmt(platform::SFieldNotFound, {field.DisplayName()});
  std::span<uint8_t> image(record, recordSize_);
  if (buffer == nullptr) {
    handle_->SetFieldValue(field.FieldNo(), image, nullptr);
    return;
  }
  const TFieldDescriptor& descriptor = handle_->FieldDescriptorOf(field.FieldNo());
  // SetFieldValue gets a buffer of the field's full physical size, zeroed beyond the caller's
  // data, so a shorter DataSize leaves no stray bytes. A negative DataSize counts as 0; converted
  // to size_t directly it would become huge.
  std::vector<uint8_t> value(descriptor.PhysicalSize, 0);
  std::memcpy(value.data(), buffer,
              std::min(value.size(), static_cast<size_t>(std::max(field.DataSize(), 0))));
  handle_->SetFieldValue(field.FieldNo(), image, value.data());
}

// The framework presents BCD values as currency amounts; the table stores them in its BCD
// encoding with the field's size as the number of decimals.
void TTarnDataSet::DataConvert(platform::TField& field, const void* source, void* dest,
                               bool toNative) {
  if (field.DataType() != platform::ftBCD) {
    platform::TDataSet::DataConvert(field, source, dest, toNative);
    return;
  }
  const auto* in = static_cast<const std::byte*>(source);
  auto* out = static_cast<std::byte*>(dest);
  const int64_t value = platform::field_buffer::Load<int64_t>(in);
  if (toNative) {
    // `value` is in units of 1/10000, so 12.5 arrives as 125000. An amount the encoder cannot
    // represent raises errInvalidField with the field's name and is not stored.
    const std::optional<int64_t> stored = codec::EncodeBCDFromCurrency(value, field.Size());
    if (!stored) {
      RaiseEngineError(errInvalidField, handle_ != nullptr ? handle_->FileName() : "",
                       field.FieldName());
    }
    platform::field_buffer::Store(*stored, out);
  } else {
    // A stored value with more than four decimals is rounded here, so reading it and writing it
    // back can change it.
    platform::field_buffer::Store(CurrencyOfBCD(value), out);
  }
}

// ---- BLOBs ---------------------------------------------------------------------------------

std::unique_ptr<platform::TStream> TTarnDataSet::CreateBlobStream(platform::TField& field,
                                                                  platform::TBlobStreamMode mode) {
  // The caller owns the stream. It refers to the field, this dataset and the record buffer, and
  // its destructor still uses them, so it must be destroyed before they go away.
  return std::make_unique<TTarnBlobStream>(field, mode);
}

// After a post the BLOB was saved and closed with the record; then there is nothing to close.
void TTarnDataSet::CloseBlob(platform::TField& field) {
  TRecordBuffer buffer = ActiveBuffer();
  // Without a buffer, an open table or a table field number there is no BLOB to give back, and the
  // call does nothing.
  if (buffer == nullptr || handle_ == nullptr || field.FieldNo() <= 0) return;
  if (handle_->IsBlobFieldOpen(field.FieldNo(), Bytes(buffer))) {
    Check(handle_->CloseBlobField(field.FieldNo(), Bytes(buffer)), handle_.get());
  }
}

}  // namespace tarn
