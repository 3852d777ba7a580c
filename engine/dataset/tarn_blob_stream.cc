// TTarnBlobStream: a BLOB field of the cursor's current record buffer as a byte stream over
// the BLOB's value in memory.
#include <algorithm>
#include <limits>

#include "engine/base/engine_error.h"
#include "engine/blob/blob_file.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/db/typed_fields.h"

namespace tarn {

namespace {

// Runs in the constructor's initializer list, so a field with no dataset, or with one that is not
// a TTarnDataSet, raises SDataSetMissing before any BLOB is opened.
TTarnDataSet& CursorOf(platform::TField& field) {
  auto* dataSet = dynamic_cast<TTarnDataSet*>(field.DataSet());
  if (dataSet == nullptr) platform::DatabaseErrorFmt(platform::SDataSetMissing, {field.DisplayName()});
  return *dataSet;
}

// The Modified flag tells who keeps the BLOB open. While it is set, the changed value stays open
// in the record buffer between streams: the constructor then does not open it again and the
// destructor does not close it.
bool FieldModified(platform::TField& field) {
  auto* blob = dynamic_cast<platform::TBlobField*>(&field);
  return blob != nullptr && blob->Modified();
}

// A request above the 32-bit range is cut, not refused: 3,000,000,000 becomes 2,147,483,647, and
// the caller sees a short read.
int32_t ClampedCount(std::int64_t count) {
  return static_cast<int32_t>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

TTarnBlobStream::TTarnBlobStream(platform::TField& field, platform::TBlobStreamMode mode)
    : field_(field), dataSet_(CursorOf(field)) {
  // The buffer is chosen once, by the dataset's state at this moment. With no buffer the stream
  // stays unopened: Length, Read and Write give 0 and Truncate does nothing.
  record_ = dataSet_.RecordBufferForState();
  fieldNo_ = field.FieldNo();
  if (record_ == nullptr) return;
  TDataFile& table = *dataSet_.Handle();
  if (!FieldModified(field)) {
    uint8_t openMode = kBlobOpenRead;
    if (mode != platform::bmRead) {
      if (field.ReadOnly()) platform::DatabaseErrorFmt(platform::SFieldReadOnly, {field.DisplayName()});
      const platform::TDataSetState state = dataSet_.State();
      if (state != platform::dsEdit && state != platform::dsInsert) {
        platform::DatabaseError(platform::SNotEditing, &dataSet_);
      }
      openMode = kBlobOpenWrite;
    }
    TTarnDataSet::Check(table.OpenBlobField(fieldNo_, openMode, record_), &table);
  }
  // Must be set before Truncate, which returns at once on an unopened stream.
  opened_ = true;
  if (mode == platform::bmWrite) {
    // The destructor does not run for a constructor that throws, so a BLOB opened above has to be
    // closed here.
    try {
      Truncate();
    } catch (...) {
      if (!FieldModified(field)) table.CloseBlobField(fieldNo_, record_);
      throw;
    }
  }
}

TTarnBlobStream::~TTarnBlobStream() {
  if (opened_) {
    // The field is marked first; otherwise the check below would find it unmodified and close the
    // BLOB that was just written.
    if (changed_) {
      if (auto* blob = dynamic_cast<platform::TBlobField*>(&field_)) blob->SetModified(true);
    }
    // A stream that only read gives the BLOB back: the buffer holds its reference again.
    if (!FieldModified(field_) && dataSet_.Handle() != nullptr) {
      dataSet_.Handle()->CloseBlobField(fieldNo_, record_);
    }
  }
  // Listeners are told once, when the stream ends, not on each write. An exception must not leave
  // a destructor, so it goes to the application's handler.
  if (changed_) {
    try {
      dataSet_.DataEvent(platform::deFieldChange, &field_);
    } catch (...) {
      HandleApplicationException(std::current_exception());
    }
  }
}

std::int32_t TTarnBlobStream::Length() const {
  if (!opened_) return 0;
  int32_t length = 0;
  TDataFile& table = *dataSet_.Handle();
  TTarnDataSet::Check(table.GetBlobFieldLength(fieldNo_, record_, length), &table);
  return length;
}

std::int64_t TTarnBlobStream::Read(void* buffer, std::int64_t count) {
  if (!opened_ || count <= 0) return 0;
  TDataFile& table = *dataSet_.Handle();
  int32_t read = 0;
  const int code = table.ReadBlobField(fieldNo_, record_, position_, ClampedCount(count), buffer, read);
  // An offset the BLOB does not accept reads as the end of the stream. errEndOfBlob is no failure
  // either: `read` then holds the bytes that were left.
  if (code == errInvalidBlobOffset) return 0;
  if (code != errNone && code != errEndOfBlob) TTarnDataSet::Check(code, &table);
  position_ += read;
  return read;
}

// A write that the BLOB refuses (no memory for the value, a value past 2 GB) raises: the
// caller must not take it for written.
std::int64_t TTarnBlobStream::Write(const void* buffer, std::int64_t count) {
  if (!opened_ || count <= 0) return 0;
  TDataFile& table = *dataSet_.Handle();
  // Position plus count has to fit 32 bits. At position 2,147,483,000 a write of 647 bytes passes
  // and one of 648 raises; the 64-bit subtraction itself cannot overflow.
  if (count > std::numeric_limits<int32_t>::max() - static_cast<std::int64_t>(position_)) {
    RaiseEngineError(errInvalidBlobLength, table.FileName(), field_.FieldName());
  }
  TTarnDataSet::Check(table.WriteBlobField(fieldNo_, record_, position_, static_cast<int32_t>(count), buffer),
                      &table);
  position_ += static_cast<int32_t>(count);
  changed_ = true;
  return count;
}

// The target is computed in 64 bits and then clamped to the 32-bit range, not to the BLOB's
// length. From the end, a length of 100 and an offset of -10 give 90. A position before the start
// is kept as it is; Truncate treats it as 0.
std::int64_t TTarnBlobStream::Seek(std::int64_t offset, platform::TSeekOrigin origin) {
  std::int64_t position = position_;
  switch (origin) {
    case platform::soFromBeginning:
      position = offset;
      break;
    case platform::soFromCurrent:
      position += offset;
      break;
    case platform::soFromEnd:
      position = Length() + offset;
      break;
  }
  position_ = static_cast<int32_t>(std::clamp<std::int64_t>(position, std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max()));
  return position_;
}

// Cuts the value at the current position. It counts as a change even when nothing is written
// afterwards, so opening with bmWrite alone marks the field modified.
void TTarnBlobStream::Truncate() {
  if (!opened_) return;
  TDataFile& table = *dataSet_.Handle();
  TTarnDataSet::Check(table.TruncateBlobField(fieldNo_, record_, std::max<int32_t>(position_, 0)), &table);
  changed_ = true;
}

}  // namespace tarn
