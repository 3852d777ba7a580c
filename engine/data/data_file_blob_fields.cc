// BLOB fields of a record buffer: the BLOB of a field is opened into the table's BLOB file,
// read and changed there in memory, and either closed again (the buffer gets its reference
// back) or saved by the next append or update of the record.
//
// A BLOB that is changed never works on the stored chain: at the first change its value moves
// into a BLOB without chain, so that the update of the record writes a new chain and frees the
// old one. An unchanged BLOB keeps the stored reference, which closing puts back.
#include <cstring>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/data/data_file.h"

namespace tarn {

namespace {

// The field's value bytes inside a record image: the null flag at FieldOffset, the 32-bit
// reference (or negated handle) after it.
uint8_t* ValueBytes(const TFieldDescriptor& field, uint8_t* record) {
  return record + field.FieldOffset + 1;
}
const uint8_t* ValueBytes(const TFieldDescriptor& field, const uint8_t* record) {
  return record + field.FieldOffset + 1;
}

void StoreHandle(const TFieldDescriptor& field, uint8_t* record, TBlobHandle handle) {
  record[field.FieldOffset] = 1;
  PutI32(ValueBytes(field, record), -handle);
}

// The descriptor of a BLOB field of this table, or null (no such field, no BLOB field, or a
// table without BLOB file).
const TFieldDescriptor* BlobFieldOf(const TDataFile& file, int fieldNumber) {
  if (fieldNumber < 1 || fieldNumber > file.FieldCount() || file.BlobFile() == nullptr) return nullptr;
  const TFieldDescriptor& field = file.FieldDescriptorOf(fieldNumber);
  return field.IsBlob() ? &field : nullptr;
}

// The handle of the BLOB open in the field, or 0.
TBlobHandle OpenHandleOf(const TDataFile& file, const TFieldDescriptor& field,
                                const uint8_t* record) {
  const int32_t value = GetI32(ValueBytes(field, record));
  if (value >= 0) return 0;
  return file.BlobFile()->FindBlob(-value) != nullptr ? -value : 0;
}

// Before the first change of a BLOB that still stands for the stored chain: the value moves
// into a new BLOB without chain, whose handle the field then holds.
uint16_t DetachFromStoredChain(TBlobFile& blobs, const TFieldDescriptor& field,
                                      uint8_t* record, TBlobHandle& handle) {
  const TBlobBuffer* blob = blobs.FindBlob(handle);
  if (blob->FirstBlock == 0) return errNone;
  const std::vector<uint8_t> value = blob->Value;
  const uint16_t fieldNo = blob->FieldNo;
  const uint32_t recordNo = blob->RecordNo;
  uint32_t storedBlock = 0;
  blobs.CloseBlob(handle, storedBlock);
  TBlobHandle copy = 0;
  uint16_t code = blobs.OpenBlob(0, fieldNo, recordNo, kBlobOpenWrite, copy);
  if (code != errNone) {
    // The value is still the stored one: the field takes its reference back.
    record[field.FieldOffset] = storedBlock != 0 ? 1 : 0;
    PutU32(ValueBytes(field, record), storedBlock);
    return code;
  }
  code = blobs.WriteBlob(copy, 0, static_cast<int32_t>(value.size()), value.data());
  StoreHandle(field, record, copy);
  handle = copy;
  return code;
}

}  // namespace

bool TDataFile::RecordHoldsBlob(uint32_t recordNo, uint32_t firstBlock) {
  if (recordNo < 1 || recordNo > static_cast<uint32_t>(SlotCount())) return false;
  std::vector<uint8_t> image = ReadRecord(static_cast<int32_t>(recordNo));
  if (image[kRecordStatusOffset] != 0) return false;
  for (const TFieldDescriptor& field : logicalFields_) {
    if (field.IsBlob() && image[field.FieldOffset] != 0 && GetU32(ValueBytes(field, image.data())) == firstBlock)
      return true;
  }
  return false;
}

int TDataFile::OpenBlobField(int fieldNumber, uint8_t mode, uint8_t* record) {
  TOwnRead ownRead(*this);
  const TFieldDescriptor* field = BlobFieldOf(*this, fieldNumber);
  if (field == nullptr) return errInvalidBlobField;
  const int32_t value = record[field->FieldOffset] != 0 ? GetI32(ValueBytes(*field, record)) : 0;
  if (value < 0) return blobFile_->FindBlob(-value) != nullptr ? errNone : errInvalidBlobOffset;
  const uint32_t recordNumber = static_cast<uint32_t>(GetI32(record + kRecordLinkOffset));
  TBlobHandle handle = 0;
  const uint16_t code = blobFile_->OpenBlob(static_cast<uint32_t>(value),
                                            static_cast<uint16_t>(fieldNumber), recordNumber,
                                            mode == kBlobOpenWrite ? kBlobOpenWrite : kBlobOpenRead,
                                            handle);
  if (code != errNone) return code;
  StoreHandle(*field, record, handle);
  return errNone;
}

int TDataFile::CloseBlobField(int fieldNumber, uint8_t* record) {
  const TFieldDescriptor* field = BlobFieldOf(*this, fieldNumber);
  if (field == nullptr) return errInvalidBlobField;
  const int32_t value = GetI32(ValueBytes(*field, record));
  if (value >= 0) return errInvalidBlobHandle;
  uint32_t firstBlock = 0;
  const uint16_t code = blobFile_->CloseBlob(-value, firstBlock);
  if (code != errNone) return code;
  record[field->FieldOffset] = firstBlock != 0 ? 1 : 0;
  PutU32(ValueBytes(*field, record), firstBlock);
  return errNone;
}

int TDataFile::ReadBlobField(int fieldNumber, const uint8_t* record, int32_t position,
                             int32_t count, void* dest, int32_t& read) {
  TOwnRead ownRead(*this);
  read = 0;
  const TFieldDescriptor* field = BlobFieldOf(*this, fieldNumber);
  if (field == nullptr) return errInvalidBlobField;
  const TBlobHandle handle = OpenHandleOf(*this, *field, record);
  if (handle == 0) return errInvalidBlobHandle;
  return blobFile_->ReadBlob(handle, position, count, dest, read);
}

int TDataFile::WriteBlobField(int fieldNumber, uint8_t* record, int32_t position, int32_t count,
                              const void* source) {
  TOwnRead ownRead(*this);
  const TFieldDescriptor* field = BlobFieldOf(*this, fieldNumber);
  if (field == nullptr) return errInvalidBlobField;
  TBlobHandle handle = OpenHandleOf(*this, *field, record);
  if (handle == 0) return errInvalidBlobHandle;
  if (const uint16_t code = DetachFromStoredChain(*blobFile_, *field, record, handle)) return code;
  return blobFile_->WriteBlob(handle, position, count, source);
}

int TDataFile::TruncateBlobField(int fieldNumber, uint8_t* record, int32_t length) {
  TOwnRead ownRead(*this);
  const TFieldDescriptor* field = BlobFieldOf(*this, fieldNumber);
  if (field == nullptr) return errInvalidBlobField;
  TBlobHandle handle = OpenHandleOf(*this, *field, record);
  if (handle == 0) return errInvalidBlobHandle;
  if (const uint16_t code = DetachFromStoredChain(*blobFile_, *field, record, handle)) return code;
  return blobFile_->TruncateBlob(handle, length);
}

int TDataFile::GetBlobFieldLength(int fieldNumber, const uint8_t* record, int32_t& length) {
  TOwnRead ownRead(*this);
  length = 0;
  const TFieldDescriptor* field = BlobFieldOf(*this, fieldNumber);
  if (field == nullptr) return errInvalidBlobField;
  const TBlobHandle handle = OpenHandleOf(*this, *field, record);
  if (handle == 0) return errInvalidBlobHandle;
  return blobFile_->GetBlobLength(handle, length);
}

bool TDataFile::IsBlobFieldOpen(int fieldNumber, const uint8_t* record) const {
  const TFieldDescriptor* field = BlobFieldOf(*this, fieldNumber);
  return field != nullptr && OpenHandleOf(*this, *field, record) != 0;
}

}  // namespace tarn
