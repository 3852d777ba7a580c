/*
 * Implements a dataset whose rows live in a vector, each as a flat byte image plus an id that
 * serves as its bookmark. GetRecord copies an image into a record buffer and adds a bookmark flag,
 * the id and the record number behind it; field reads and writes work on that buffer, and
 * InternalPost copies the image back. The cursor pos_ runs from -1, before the first row, to the
 * row count, after the last. Searches load rows into the temporary buffer and read them in the
 * filter state. BLOB values sit in a separate list, and the image holds only a reference to them.
 */
#include "memory_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/db/typed_fields.h"

namespace platform::testing {
namespace {

// Gives the bytes a value takes in the row image, without the flag byte in front of it. These are
// native sizes, so dates and times take 4.
std::size_t NativeSize(TFieldType type, int size) {
  switch (type) {
    case ftString:
      return static_cast<std::size_t>(size) + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDateTime:
      return 8;
    case ftBytes:
      return static_cast<std::size_t>(size);
    case ftVarBytes:
      return static_cast<std::size_t>(size) + 2;
    default:
      // Other kinds, BLOBs among them, hold a four-byte reference, which CreateBlobStream reads
      // and writes.
      return 4;
  }
}

std::vector<std::string> SplitNames(std::string_view names) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (true) {
    const std::size_t semicolon = names.find(';', start);
    // Without a further semicolon the count is huge and substr stops at the end of the text.
    // "Parent;Sequence" gives two names, and empty text gives one empty name.
    result.emplace_back(names.substr(start, semicolon - start));
    if (semicolon == std::string_view::npos) return result;
    start = semicolon + 1;
  }
}

bool Matches(TField& field, const Variant& wanted, TLocateOptions options) {
  const Variant value = field.AsVariant();
  // Null matches only null; it never equals an empty text.
  if (value.IsNull() || wanted.IsNull()) return value.IsNull() && wanted.IsNull();
  std::string have = value.AsString();
  std::string want = wanted.AsString();
  // Values are compared as text, so 15 matches "15". With a partial key the stored text is cut to
  // the wanted length: "abcdef" matches "abc".
  if ((options & loPartialKey) != 0) have = have.substr(0, want.size());
  return (options & loCaseInsensitive) != 0 ? SameText(have, want) : have == want;
}

}  // namespace

void TMemoryDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  for (const Column& column : columns_) FieldDefs().Add(column.name, column.type, column.size);
}

void TMemoryDataSet::InternalOpen() {
  InternalInitFieldDefs();
  // Fields are created from the definitions, so those must be filled in first, and binding needs
  // the fields to exist.
  if (DefaultFields()) CreateFields();
  BindFields(true);
  offsets_.clear();
  sizes_.clear();
  imageSize_ = 0;
  for (const TFieldDef& def : FieldDefs()) {
    offsets_.push_back(imageSize_);
    sizes_.push_back(NativeSize(def.DataType, def.Size));
    // One extra byte per column tells null from a value. A string of size 5 takes 1 + 6 bytes, so
    // the column after it starts 7 bytes further on.
    imageSize_ += 1 + sizes_.back();
  }
  SetBookmarkSize(4);
  // Before the first row, so that the first gmNext lands on row 0.
  pos_ = -1;
  open_ = true;
}

void TMemoryDataSet::InternalClose() {
  // Fields are unbound before they are destroyed. The rows are kept and are there again after the
  // next open.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
}

void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // A zero flag byte means null, so zeroing the image makes every stored field null and leaves
  // BLOB columns without a reference.
  std::fill(buffer, buffer + imageSize_, std::byte{0});
}

void TMemoryDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::fill(buffer + imageSize_, buffer + imageSize_ + CalcFieldsSize(), std::byte{0});
}

TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  switch (mode) {
    case gmCurrent:
      if (pos_ < 0) return grBOF;
      if (pos_ >= StoredCount()) return grEOF;
      break;
    case gmNext:
      // With three rows, a step from row 2 parks the cursor at 3. An empty table also ends here,
      // since its last index is -1.
      if (pos_ >= StoredCount() - 1) {
        pos_ = StoredCount();
        return grEOF;
      }
      ++pos_;
      break;
    case gmPrior:
      if (pos_ <= 0) {
        pos_ = -1;
        return grBOF;
      }
      // The clamp lets a cursor after the end step back onto the last row: with three rows, 3
      // becomes 2.
      pos_ = std::min(pos_, StoredCount()) - 1;
      break;
  }
  const Row& row = rows_[pos_];
  std::copy(row.image.begin(), row.image.end(), buffer);
  buffer[FlagOffset()] = static_cast<std::byte>(bfCurrent);
  std::memcpy(buffer + FlagOffset() + 1, &row.id, 4);
  const std::int32_t recNo = pos_ + 1;
  std::memcpy(buffer + FlagOffset() + 5, &recNo, 4);
  // Comes after the image is copied, so that calculated fields can use the stored values of this
  // row.
  GetCalcFields(buffer);
  return grOK;
}

int TMemoryDataSet::GetRecNo() {
  // The number comes from the buffer and not from pos_, as the cursor may stand on another row
  // than the one being shown. Inserted records have no number yet and give -1.
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || GetBookmarkFlag(buffer) != bfCurrent) return -1;
  std::int32_t recNo = 0;
  std::memcpy(&recNo, buffer + FlagOffset() + 5, 4);
  return recNo;
}

void TMemoryDataSet::SetRecNo(int recNo) {
  CheckBrowseMode();
  // Numbers count from 1; those out of range, or equal to the current one, are ignored without an
  // error or scroll events.
  if (recNo == GetRecNo() || recNo < 1 || recNo > StoredCount()) return;
  DoBeforeScroll();
  pos_ = recNo - 1;
  Resync(true);
  DoAfterScroll();
}

void TMemoryDataSet::InternalPost() {
  // Lets a test make the next failPosts_ posts fail. It throws before any row is touched, and each
  // failure uses up one count.
  if (failPosts_ > 0) {
    --failPosts_;
    throw EDatabaseError("post failed");
  }
  TRecordBuffer buffer = ActiveBuffer();
  std::vector<std::byte> image(buffer, buffer + imageSize_);
  if (State() == dsEdit) {
    // The row is found by its id because the cursor may have moved since the edit began. The id
    // stays the same, so bookmarks to the row remain valid.
    pos_ = IndexOfId(BookmarkId(buffer + FlagOffset() + 1));
    rows_[pos_].image = std::move(image);
    return;
  }
  // A new row goes to the end unless the flag says otherwise: bfBOF puts it first, and bfInserted
  // puts it before the row whose id the buffer carries, or first if that row is gone.
  int at = StoredCount();
  switch (GetBookmarkFlag(buffer)) {
    case bfBOF:
      at = 0;
      break;
    case bfInserted:
      at = std::max(0, IndexOfId(BookmarkId(buffer + FlagOffset() + 1)));
      break;
    default:
      break;
  }
  rows_.insert(rows_.begin() + at, Row{nextId_++, std::move(image)});
  pos_ = at;
}

// The cursor must stand on a row. Afterwards pos_ denotes the row that followed, or the position
// after the end.
void TMemoryDataSet::InternalDelete() { rows_.erase(rows_.begin() + pos_); }

std::int32_t TMemoryDataSet::BookmarkId(const std::byte* bookmark) const {
  std::int32_t id = 0;
  // Copied bytewise, as the id may lie at an unaligned address in the buffer.
  std::memcpy(&id, bookmark, 4);
  return id;
}

int TMemoryDataSet::IndexOfId(std::int32_t id) const {
  for (int i = 0; i < StoredCount(); ++i) {
    if (rows_[i].id == id) return i;
  }
  return -1;
}

void TMemoryDataSet::InternalGotoBookmark(const std::byte* bookmark) {
  const int index = IndexOfId(BookmarkId(bookmark));
  // A bookmark to a deleted row leaves the cursor after the last row.
  pos_ = index < 0 ? StoredCount() : index;
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  InternalGotoBookmark(buffer + FlagOffset() + 1);
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[FlagOffset()]);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[FlagOffset()] = static_cast<std::byte>(flag);
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, std::byte* data) {
  std::memcpy(data, buffer + FlagOffset() + 1, 4);
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const std::byte* data) {
  std::memcpy(buffer + FlagOffset() + 1, data, 4);
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& bookmark) {
  return bookmark.size() == 4 && IndexOfId(BookmarkId(bookmark.data())) >= 0;
}

int TMemoryDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty bookmark sorts after a filled one, and two empty ones are equal. Otherwise the
  // present row positions decide, not the ids, since a later id may have been inserted further up.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  const int left = IndexOfId(BookmarkId(a.data()));
  const int right = IndexOfId(BookmarkId(b.data()));
  return (left > right) - (left < right);
}

// Picks the record that field access refers to. The filter state maps to the temporary buffer,
// which is what lets FindRow and Lookup read rows without disturbing the active record. With null,
// reads report no value and writes raise an error.
TRecordBuffer TMemoryDataSet::BufferForState() {
  switch (State()) {
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return TempBuffer();
    case dsBrowse:
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    default:
      return nullptr;
  }
}

std::size_t TMemoryDataSet::ValueSize(TField& field) const {
  // Calculated fields have no column, so their own data size counts; stored fields use the size
  // worked out on opening, with FieldNo counting from 1.
  return field.FieldKind() == fkCalculated ? static_cast<std::size_t>(field.DataSize())
                                           : sizes_[field.FieldNo() - 1];
}

std::byte* TMemoryDataSet::ValueSlot(TRecordBuffer buffer, TField& field) {
  // Calculated values lie directly behind the row image, at offsets within their own area.
  if (field.FieldKind() == fkCalculated) return buffer + imageSize_ + field.Offset();
  return buffer + offsets_[field.FieldNo() - 1];
}

bool TMemoryDataSet::GetFieldData(TField& field, void* buffer) {
  TRecordBuffer record = BufferForState();
  if (record == nullptr) return false;
  const std::byte* slot = ValueSlot(record, field);
  if (slot[0] == std::byte{0}) return false;
  // A null buffer only asks whether there is a value. Otherwise the caller must provide room for
  // the full native size.
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, ValueSize(field));
  return true;
}

void TMemoryDataSet::SetFieldData(TField& field, const void* buffer) {
  TRecordBuffer record = BufferForState();
  if (record == nullptr) DatabaseError("No record buffer in this state", this);
  std::byte* slot = ValueSlot(record, field);
  // A null pointer clears the field: the flag becomes 0 and the value bytes are zeroed, which also
  // drops a BLOB reference.
  slot[0] = std::byte{buffer != nullptr};
  if (buffer != nullptr) {
    std::memcpy(slot + 1, buffer, ValueSize(field));
  } else {
    std::fill(slot + 1, slot + 1 + ValueSize(field), std::byte{0});
  }
}

int TMemoryDataSet::FindRow(std::string_view keyFields, const std::vector<Variant>& keyValues,
                            TLocateOptions options) {
  const std::vector<std::string> names = SplitNames(keyFields);
  std::vector<TField*> fields;
  for (const std::string& name : names) fields.push_back(&FieldByName(name));
  for (int i = 0; i < StoredCount(); ++i) {
    // The row has to be in the temporary buffer before the filter state makes the fields read from
    // it.
    std::copy(rows_[i].image.begin(), rows_[i].image.end(), TempBuffer());
    TTempState filtering(*this, dsFilter);
    bool all = true;
    for (std::size_t k = 0; k < fields.size() && all; ++k) {
      // With fewer values than key fields no row matches; surplus values are ignored.
      all = k < keyValues.size() && Matches(*fields[k], keyValues[k], options);
    }
    if (all) return i;
  }
  return -1;
}

bool TMemoryDataSet::Locate(std::string_view keyFields, const std::vector<Variant>& keyValues,
                            TLocateOptions options) {
  CheckBrowseMode();
  DoBeforeScroll();
  const int index = FindRow(keyFields, keyValues, options);
  if (index < 0) return false;
  // The cursor moves only after a hit, so a failed search leaves it where it was.
  pos_ = index;
  CursorPosChanged();
  Resync(true);
  DoAfterScroll();
  return true;
}

std::vector<Variant> TMemoryDataSet::Lookup(std::string_view keyFields,
                                            const std::vector<Variant>& keyValues,
                                            std::string_view resultFields) {
  CheckBrowseMode();
  const int index = FindRow(keyFields, keyValues, 0);
  if (index < 0) return {};
  std::copy(rows_[index].image.begin(), rows_[index].image.end(), TempBuffer());
  // The values are read from the temporary buffer, so neither the cursor nor the active record
  // changes. The result follows the order of resultFields and is empty if no row matched.
  TTempState filtering(*this, dsFilter);
  std::vector<Variant> values;
  for (const std::string& name : SplitNames(resultFields)) {
    values.push_back(FieldByName(name).AsVariant());
  }
  return values;
}

// A stream over one BLOB value of the fixture; without a record it reads nothing and
// ignores writes.
class TMemoryBlobStream : public TStream {
 public:
  TMemoryBlobStream(TMemoryDataSet& dataSet, TBlobField& field, std::byte* slot, int blob)
      : dataSet_(dataSet), field_(field), slot_(slot), blob_(blob) {}
  // Bytes reach the BLOB list on each write, but the null flag and the change notice wait until
  // the stream is destroyed. The stream must therefore be gone before the field is checked for
  // null or posted. An empty value counts as null.
  ~TMemoryBlobStream() override {
    if (!changed_) return;
    field_.SetModified(true);
    slot_[0] = std::byte{!Value().empty()};
    dataSet_.DataEvent(deFieldChange, &field_);
  }

  std::int64_t Read(void* buffer, std::int64_t count) override {
    if (blob_ < 0) return 0;
    const auto size = static_cast<std::int64_t>(Value().size());
    // With 10 bytes and position 8, a request for 5 returns 2; at or past the end it returns 0.
    const std::int64_t n = std::max<std::int64_t>(0, std::min(count, size - position_));
    std::memcpy(buffer, Value().data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (blob_ < 0) return 0;
    std::string& value = Value();
    if (static_cast<std::int64_t>(value.size()) < position_ + count) {
      // Writing past the end fills the gap with zeros: 3 bytes, position 5 and 2 new bytes give a
      // length of 7. Writing inside the value leaves its tail in place.
      value.resize(static_cast<std::size_t>(position_ + count), '\0');
    }
    std::memcpy(value.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ += count;
    changed_ = true;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    const std::int64_t size = blob_ < 0 ? 0 : static_cast<std::int64_t>(Value().size());
    position_ = origin == soFromBeginning ? offset
                : origin == soFromCurrent ? position_ + offset
                                          : size + offset;
    return position_;
  }
  void Truncate() {
    Value().clear();
    position_ = 0;
    // Emptying counts as a change, so opening for writing and writing nothing still makes the
    // field null.
    changed_ = true;
  }

 private:
  TMemoryDataSet& dataSet_;
  TBlobField& field_;
  std::byte* slot_;
  // Index into the BLOB list counting from 0, or -1 without a record.
  int blob_;
  std::int64_t position_ = 0;
  bool changed_ = false;

  // Looked up on each use because another stream may append to the list and move its strings.
  std::string& Value() { return dataSet_.blobs_[static_cast<std::size_t>(blob_)]; }
};

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  auto& blobField = dynamic_cast<TBlobField&>(field);
  TRecordBuffer record = BufferForState();
  if (record == nullptr) return std::make_unique<TMemoryBlobStream>(*this, blobField, nullptr, -1);
  if (mode != bmRead) {
    if (field.ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {field.FieldName()});
    if (State() != dsEdit && State() != dsInsert) DatabaseError(SNotEditing, this);
  }
  std::byte* slot = ValueSlot(record, field);
  // References count from 1, so the zero of a fresh record means no BLOB yet.
  std::int32_t reference = 0;
  std::memcpy(&reference, slot + 1, 4);
  // The first write to an unmodified field works on a copy, so the stored row keeps its old value
  // until the post. With reference 3 and five BLOBs, the copy becomes number 6 in the buffer while
  // the row still says 3. Later writes find the field modified and reuse the copy.
  if (reference == 0 || (mode != bmRead && !blobField.Modified())) {
    blobs_.push_back(reference == 0 ? std::string() : blobs_[reference - 1]);
    reference = static_cast<std::int32_t>(blobs_.size());
    std::memcpy(slot + 1, &reference, 4);
  }
  auto stream = std::make_unique<TMemoryBlobStream>(*this, blobField, slot, reference - 1);
  // Only bmWrite starts from nothing; the other modes keep the present content.
  if (mode == bmWrite) stream->Truncate();
  return stream;
}

// Appends and posts one record per row, matching values to fields by position. A row shorter than
// the field list leaves the remaining fields as Append set them up. The dataset must already be
// open.
void AppendRows(TDataSet& dataSet, const std::vector<std::vector<Variant>>& rows) {
  dataSet.DisableControls();
  for (const auto& row : rows) {
    dataSet.Append();
    for (std::size_t i = 0; i < row.size(); ++i)
      dataSet.Fields()[static_cast<int>(i)].SetAsVariant(row[i]);
    dataSet.Post();
  }
  dataSet.EnableControls();
}

}  // namespace platform::testing
