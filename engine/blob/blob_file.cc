/*
 * Opens, creates and closes a table's BLOB file, keeps its header in step with the disk, and
 * serves BLOB values by handle. A value's chain is loaded whole when it is opened; reads, writes
 * and truncations then touch only that copy and mark it modified. Saving an appended or updated
 * record needs a fixed order: SetBlobOwner, SaveBlobs, StoreBlobRefs, CloseAllBlobs, because a new
 * value has no first block to refer to until it is saved. The block size must be taken from the
 * table before the header is read, since the header's checks divide by it.
 */
#include "engine/blob/blob_file.h"

#include <algorithm>
#include <cstring>

#include "engine/base/byte_order.h"

namespace tarn {

TBlobFile::TBlobFile(TTableContext& table, TBlobReadGate& readGate)
    : table_(table), readGate_(readGate) {}

TBlobFile::~TBlobFile() = default;

std::string TBlobFile::MapFileName(const std::string& name) const {
  return ForceExtension(name, ".BLB");
}

// Block size, cache capacity and read-ahead limit come from the data file's header. A size
// the block arithmetic cannot work with is refused rather than trusted.
void TBlobFile::SetupFromTable() {
  uint32_t blockSize = table_.TableBlobBlockSize();
  if (!ValidBlobBlockSize(blockSize)) RaiseEngineError(errBlobBlockSize, table_.TableFileName());
  blockSize_ = blockSize;
  // With 512-byte blocks the cache holds 262140 / 512 = 511 blocks and read-ahead covers at most
  // 65535 / 512 = 127.
  cacheCapacity_ = BlockCacheCapacity(blockSize);
  readAheadLimit_ = BlockReadAheadLimit(blockSize);
}

void TBlobFile::OpenFile() {
  if (IsOpen()) return;
  TFileHandler::OpenFile();
  try {
    SetupFromTable();
    ReadHeader();
  } catch (...) {
    // The base class's close is enough here, and it leaves IsOpen() false, so a later OpenFile
    // tries again instead of returning early.
    TFileHandler::CloseFile();
    throw;
  }
}

void TBlobFile::CloseFile() {
  endChecked_ = false;
  CloseAllBlobs();
  DropCache();
  TFileHandler::CloseFile();
}

void TBlobFile::CreateFile() {
  // Runs before the file is created, so a refused block size leaves no new file behind.
  SetupFromTable();
  endChecked_ = false;
  TFileHandler::CreateFile();
  CloseAllBlobs();
  DropCache();
  headerImage_.fill(0);
  header_ = TBlobHeader();
  // Makes the next WriteHeader(false) write the fresh header, though nothing has changed in it
  // since.
  headerChanged_ = true;
}

// The header is read whenever the file may have changed: nothing known of it before is kept.
void TBlobFile::ReadHeader() {
  ForgetKnownBytes();
  TBlobHeaderImage image;
  ReadAt(0, image.data(), kBlobHeaderSize, false);
  if (table_.TableEncrypted()) ScrambleHeaderBytes(image.data(), image.size());
  TBlobHeader header = TBlobHeader::Read(image);
  if (header.Version != kBlobFormatVersion) RaiseError(errWrongVersion);
  // A misplaced end or free-list head would let new blocks overlap old ones.
  bool endValid = header.EndOfFile >= static_cast<uint32_t>(kBlobHeaderSize) &&
                  (header.EndOfFile - kBlobHeaderSize) % blockSize_ == 0 &&
                  header.EndOfFile <= kMaxBlobEndOfFile + blockSize_;
  // The end is checked first because the head is measured against it: with 512-byte blocks and an
  // end of 1536, a head may be 512 or 1024, but not 1536.
  bool freeValid = header.FirstFreeBlock == 0 ||
                   (endValid && IsBlockOffset(header.FirstFreeBlock, blockSize_, header.EndOfFile));
  if (!endValid || !freeValid) RaiseError(errHeaderCorrupt);
  endChecked_ = false;
  // The members are replaced only after every check has passed, so a header that is refused leaves
  // the previous one in place.
  headerImage_ = image;
  header_ = header;
  headerChanged_ = false;
}

void TBlobFile::WriteHeader(bool force) {
  if (!force && !headerChanged_) return;
  // Works on copies and adopts them only after WriteAt returns: if the write raises, the counter
  // has not moved and headerChanged_ still asks for a write.
  TBlobHeader next = header_;
  ++next.ChangeCount;
  TBlobHeaderImage image = headerImage_;
  next.Write(image, headerChanged_);
  // Only this copy is scrambled; headerImage_ stays in plain form, as ReadHeader leaves it, for
  // the next write to build on.
  TBlobHeaderImage disk = image;
  if (table_.TableEncrypted()) ScrambleHeaderBytes(disk.data(), disk.size());
  WriteAt(0, disk.data(), kBlobHeaderSize);
  headerImage_ = image;
  header_ = next;
  headerChanged_ = false;
}

void TBlobFile::CheckEndWithinFile() {
  int64_t length = GetFileSize();
  if (static_cast<int64_t>(header_.EndOfFile) > length) RaiseError(errBlobBuffersCorrupt);
  // A file longer than EndOfFile passes the check above but leaves the flag false; only an exact
  // match sets it.
  endChecked_ = length == static_cast<int64_t>(header_.EndOfFile);
}

bool TBlobFile::HeaderChanged() {
  uint8_t counter[4];
  ReadAt(0, counter, sizeof counter, false);
  if (table_.TableEncrypted()) ScrambleHeaderBytes(counter, sizeof counter);
  // Tested for equality, not order, so a counter that has wrapped still counts as a change. The
  // cached blocks are left alone: the caller drops them when this returns true.
  if (GetU32(counter) == header_.ChangeCount) return false;
  ReadHeader();
  return true;
}

TBlobBuffer* TBlobFile::Find(TBlobHandle handle) {
  for (auto& blob : openBlobs_)
    if (blob->Handle == handle) return blob.get();
  return nullptr;
}

const TBlobBuffer* TBlobFile::FindBlob(TBlobHandle handle) const {
  for (const auto& blob : openBlobs_)
    if (blob->Handle == handle) return blob.get();
  return nullptr;
}

// Handles count up and wrap; one still in use is skipped, so no two open BLOBs share one and a
// stale handle of a closed BLOB is unlikely to name a new one.
TBlobHandle TBlobFile::NextFreeHandle() {
  do {
    // Restarting at 1 keeps handles positive, so their negation in a record can't be mistaken for
    // 0 (no BLOB) or a block offset. The loop ends because at most kMaxOpenBlobs handles are
    // taken.
    lastHandle_ = lastHandle_ == INT32_MAX ? 1 : lastHandle_ + 1;
  } while (Find(lastHandle_) != nullptr);
  return lastHandle_;
}

uint16_t TBlobFile::OpenBlob(uint32_t firstBlock, uint16_t fieldNo, uint32_t recordNo,
                             uint8_t openMode, TBlobHandle& handle) {
  if (openBlobs_.size() >= kMaxOpenBlobs) return errTooManyBlobs;
  auto blob = WithEngineMemory([] { return std::make_unique<TBlobBuffer>(); });
  blob->FieldNo = fieldNo;
  blob->RecordNo = recordNo;
  blob->FirstBlock = firstBlock;
  blob->OpenMode = openMode;
  // Loaded before a handle is given out and the BLOB is listed, so a chain that raises leaves the
  // open BLOBs as they were.
  if (firstBlock != 0) LoadBlob(*blob);
  blob->Handle = NextFreeHandle();
  handle = blob->Handle;
  openBlobs_.push_back(std::move(blob));
  return errNone;
}

std::vector<uint8_t> TBlobFile::LoadValue(uint32_t firstBlock, uint16_t fieldNo, uint32_t recordNo) {
  if (openBlobs_.size() >= kMaxOpenBlobs) RaiseError(errTooManyBlobs);
  if (firstBlock == 0) return {};
  TBlobBuffer blob;
  blob.FieldNo = fieldNo;
  blob.RecordNo = recordNo;
  blob.FirstBlock = firstBlock;
  blob.OpenMode = kBlobOpenRead;
  LoadBlob(blob);
  // The move is needed: a member of a local object is not moved implicitly on return, and the
  // whole value would be copied.
  return std::move(blob.Value);
}

uint16_t TBlobFile::CloseBlob(TBlobHandle handle, uint32_t& firstBlock) {
  auto it = std::find_if(openBlobs_.begin(), openBlobs_.end(),
                         [handle](const auto& blob) { return blob->Handle == handle; });
  if (it == openBlobs_.end()) return errInvalidBlobHandle;
  // Handed back so that the caller can store the reference; changes not saved before this are lost
  // with the buffer.
  firstBlock = (*it)->FirstBlock;
  openBlobs_.erase(it);
  return errNone;
}

uint16_t TBlobFile::ReadBlob(TBlobHandle handle, int32_t offset, int32_t count, void* dest,
                             int32_t& read) {
  read = 0;
  TBlobBuffer* blob = Find(handle);
  if (!blob) return errInvalidBlobHandle;
  if (offset < 0 || count < 0) return errInvalidBlobOffset;
  int64_t end = static_cast<int64_t>(offset) + count;
  // Clamped at 0 for an offset past the end. With 10 bytes held, offset 8 and count 5 give 2
  // available: 2 bytes are copied and errEndOfBlob is returned, since 13 > 10.
  int64_t available = std::max<int64_t>(0, blob->Length() - static_cast<int64_t>(offset));
  read = static_cast<int32_t>(std::min<int64_t>(count, available));
  if (read > 0) std::memcpy(dest, blob->Value.data() + offset, static_cast<size_t>(read));
  return end > blob->Length() ? errEndOfBlob : errNone;
}

uint16_t TBlobFile::WriteBlob(TBlobHandle handle, int32_t offset, int32_t count,
                              const void* source) {
  TBlobBuffer* blob = Find(handle);
  if (!blob) return errInvalidBlobHandle;
  if (offset < 0 || count < 0) return errInvalidBlobOffset;
  int64_t end = static_cast<int64_t>(offset) + count;
  // Keeps Length(), which narrows the vector's size to 32 bits, from overflowing.
  if (end > INT32_MAX) return errInvalidBlobLength;
  // Bytes added at the end are copied in at once, not first set to zero.
  if (offset == blob->Length() && count > 0) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    WithEngineMemory([&] { blob->Value.insert(blob->Value.end(), bytes, bytes + count); });
    blob->Modified = true;
    return errNone;
  }
  // A write that starts past the end leaves a gap of zeros: with 4 bytes held, writing 2 at offset
  // 6 grows the value to 8 and bytes 4 and 5 read as 0.
  if (end > blob->Length())
    WithEngineMemory([&] { blob->Value.resize(static_cast<size_t>(end)); });
  if (count > 0) {
    std::memcpy(blob->Value.data() + offset, source, static_cast<size_t>(count));
    blob->Modified = true;
  }
  return errNone;
}

uint16_t TBlobFile::TruncateBlob(TBlobHandle handle, int32_t newLength) {
  TBlobBuffer* blob = Find(handle);
  if (!blob) return errInvalidBlobHandle;
  if (newLength < 0) return errInvalidBlobLength;
  // An unchanged length doesn't mark the BLOB modified, so SaveBlobs won't rewrite its chain for
  // nothing. A greater length extends the value with zeros.
  if (newLength == blob->Length()) return errNone;
  if (newLength == 0) {
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<uint8_t>().swap(blob->Value);
  } else {
    WithEngineMemory([&] { blob->Value.resize(static_cast<size_t>(newLength)); });
  }
  blob->Modified = true;
  return errNone;
}

uint16_t TBlobFile::GetBlobLength(TBlobHandle handle, int32_t& length) {
  length = 0;
  TBlobBuffer* blob = Find(handle);
  if (!blob) return errInvalidBlobHandle;
  length = blob->Length();
  return errNone;
}

void TBlobFile::SetBlobOwner(uint32_t recordNo) {
  // Values set before their record has a number are opened with owner 0; this gives them the real
  // one before SaveBlobs.
  for (auto& blob : openBlobs_) blob->RecordNo = recordNo;
}

// All modified BLOBs belong to the record being posted; mixed owners mean the caller's
// buffers are confused, and nothing is written.
void TBlobFile::SaveBlobs() {
  const TBlobBuffer* first = nullptr;
  for (const auto& blob : openBlobs_) {
    if (!blob->Modified) continue;
    // Comparing each modified BLOB with the modified one before it is enough, as equality carries
    // along the list. The check has its own pass so that it finishes before the first SaveBlob.
    if (first && blob->RecordNo != first->RecordNo) RaiseError(errBlobBuffersCorrupt);
    first = blob.get();
  }
  for (auto& blob : openBlobs_)
    if (blob->Modified) SaveBlob(*blob);
}

void TBlobFile::StoreBlobRefs(bool force, std::span<uint8_t> record) {
  for (const auto& blob : openBlobs_) {
    const TFieldDescriptor& field = table_.FieldDescriptorOf(blob->FieldNo);
    size_t at = field.FieldOffset;
    // The field takes 5 bytes, a null flag and a 4-byte reference: at offset 20 the record must
    // hold at least 25.
    if (!field.IsBlob() || at + 5 > record.size())
      RaiseEngineError(errInvalidBlobField, table_.TableFileName(), field.FieldName);
    // A BLOB with handle 7 is expected as -7 in its field; a field that has since been cleared or
    // given another value is left alone.
    if (!force && GetI32(record.data() + at + 1) != -blob->Handle) continue;
    PutU8(record.data() + at, blob->FirstBlock != 0 ? 1 : 0);
    PutU32(record.data() + at + 1, blob->FirstBlock);
  }
}

void TBlobFile::CloseAllBlobs() { openBlobs_.clear(); }

}  // namespace tarn
