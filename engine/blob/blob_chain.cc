// Loading and saving open BLOBs: walking, writing and freeing block chains.
#include <algorithm>
#include <unordered_set>

#include "engine/blob/blob_file.h"

namespace tarn {

namespace {

// A walk that keeps being sent back by other users' changes gives up instead of spinning.
constexpr int kMaxChainRestarts = 16;

}  // namespace

// A value longer than every block of the file could hold cannot be real.
void TBlobFile::CheckValueFits(uint64_t length) const {
  uint64_t capacity = static_cast<uint64_t>(BlockCountOf(blockSize_, header_.EndOfFile)) *
                      BlockDataSize(blockSize_);
  if (length > static_cast<uint64_t>(INT32_MAX) || length > capacity) RaiseError(errInvalidBlobLength);
}

void TBlobFile::LoadBlob(TBlobBuffer& blob, bool copy) {
  for (int attempt = 0; attempt < kMaxChainRestarts; ++attempt)
    if (TryLoadBlob(blob, attempt > 0, copy)) return;
  RaiseError(errBlobBuffersCorrupt);
}

// The chain is checked as a load for writing checks it, but its bytes are not copied out.
void TBlobFile::FreeValue(uint32_t firstBlock, uint16_t fieldNo, uint32_t recordNo) {
  TBlobBuffer blob;
  blob.FieldNo = fieldNo;
  blob.RecordNo = recordNo;
  blob.FirstBlock = firstBlock;
  blob.OpenMode = kBlobOpenWrite;
  LoadBlob(blob, false);
  SaveBlob(blob);
}

// One pass over the chain; false when a fetch found the table changed and the load must
// start over. The value grows block by block, so a damaged length field cannot make it
// allocate more than the chain really holds. A live record never refers to another record's
// chain, so a first block of another owner is damage (8963); only once another user's change
// was found during the load may the reference be one the caller read before that change,
// and reading then finds the value empty. Without `copy` the chain is walked and checked all
// the same, but the value stays empty.
bool TBlobFile::TryLoadBlob(TBlobBuffer& blob, bool afterChange, bool copy) {
  blob.Value.clear();
  blob.Modified = false;
  uint32_t loaded = 0;
  TPin current(*this, FetchBlock(blob.FirstBlock, false, 1));
  if (!current.Get()) return false;
  if (current->OwnerRecord() != blob.RecordNo) {
    if (blob.OpenMode == kBlobOpenRead && afterChange) return true;
    RaiseError(errBlobBuffersCorrupt);
  }
  uint32_t total = current->TotalLength();
  CheckValueFits(total);
  // Room for the value up front, but never more than the file really holds.
  if (copy) {
    WithEngineMemory([&] {
      blob.Value.reserve(std::min<uint64_t>(total, static_cast<uint64_t>(GetFileSize())));
    });
  }
  const uint32_t dataSize = BlockDataSize(blockSize_);
  std::unordered_set<uint32_t> visited{blob.FirstBlock};
  for (;;) {
    if (current->PinCount > 1) RaiseError(errBlobBuffersCorrupt);
    uint32_t missing = total - loaded;
    uint32_t asked = std::min(dataSize, missing);
    uint32_t take = std::min<uint32_t>(asked, current->UsedBytes());
    if (copy) {
      WithEngineMemory(
          [&] { blob.Value.insert(blob.Value.end(), current->Data(), current->Data() + take); });
    }
    loaded += take;
    if (take < asked || take == missing || current->NextBlock() == 0) break;
    uint32_t next = current->NextBlock();
    if (!IsBlockOffset(next, blockSize_, header_.EndOfFile) || !visited.insert(next).second)
      RaiseError(errBlobBuffersCorrupt);
    TPin following(*this, FetchBlock(next, true, BlocksFor(missing - take, blockSize_)));
    if (!following.Get()) return false;
    if (following->OwnerRecord() != blob.RecordNo) RaiseError(errBlobBuffersCorrupt);
    current.Reset(following.Take());
  }
  if (loaded != total) RaiseError(errEndOfBlob);
  return true;
}

// The offsets of the chain from `firstBlock`, checked link by link before anything changes:
// every link on a block boundary inside the file, no block twice, every block owned by
// `recordNo`. Empty when the first block belongs to another record.
std::vector<uint32_t> TBlobFile::CollectChain(uint32_t firstBlock, uint32_t recordNo, uint32_t wanted) {
  for (int attempt = 0; attempt < kMaxChainRestarts; ++attempt) {
    std::vector<uint32_t> chain;
    std::unordered_set<uint32_t> visited;
    uint32_t offset = firstBlock;
    bool restarted = false;
    while (offset != 0) {
      if (!IsBlockOffset(offset, blockSize_, header_.EndOfFile) || !visited.insert(offset).second)
        RaiseError(errBlobBuffersCorrupt);
      TPin block(*this, FetchBlock(offset, true, wanted > chain.size() ? wanted - chain.size() : 1));
      if (!block.Get()) {
        restarted = true;
        break;
      }
      if (block->OwnerRecord() != recordNo) {
        if (chain.empty()) return chain;
        RaiseError(errBlobBuffersCorrupt);
      }
      chain.push_back(offset);
      offset = block->NextBlock();
    }
    if (!restarted) return chain;
  }
  RaiseError(errBlobBuffersCorrupt);
}

void TBlobFile::CheckOwnChain(uint32_t firstBlock, uint32_t recordNo) {
  if (firstBlock == 0) return;
  if (CollectChain(firstBlock, recordNo, 1).empty()) RaiseError(errBlobBuffersCorrupt);
}

// Fetches for a change, made under the table's write lock, where no other user can have
// written: a request to start over means the locks failed us.
TBlock* TBlobFile::FetchForWrite(uint32_t offset, bool readAhead, uint32_t wanted) {
  TBlock* block = FetchBlock(offset, readAhead, wanted);
  if (!block) RaiseError(errBlobBuffersCorrupt);
  return block;
}

void TBlobFile::SaveBlob(TBlobBuffer& blob) {
  if (blob.FirstBlock == 0 && blob.Length() == 0) {
    blob.Modified = false;
    return;
  }
  std::vector<uint32_t> oldChain;
  uint32_t oldLength = 0;
  if (blob.FirstBlock != 0) {
    {
      TPin first(*this, FetchForWrite(blob.FirstBlock, false, 1));
      oldLength = first->TotalLength();
    }
    oldChain = CollectChain(blob.FirstBlock, blob.RecordNo, BlocksFor(oldLength, blockSize_));
    if (oldChain.empty() && blob.Length() > 0) RaiseError(errBlobBuffersCorrupt);
  }
  if (blob.Length() == 0) {
    // A stale reference into another record's chain frees nothing.
    FreeChain(oldChain, 0);
    blob.FirstBlock = 0;
  } else {
    WriteChain(blob, oldChain, oldLength);
  }
  blob.Modified = false;
}

// Writes the value over the old chain's blocks in order, takes further blocks from the free
// list or the end of the file, and frees what the old chain had beyond the new end.
void TBlobFile::WriteChain(TBlobBuffer& blob, const std::vector<uint32_t>& oldChain, uint32_t oldLength) {
  const uint32_t dataSize = BlockDataSize(blockSize_);
  const uint32_t length = static_cast<uint32_t>(blob.Length());
  std::unordered_set<uint32_t> used(oldChain.begin(), oldChain.end());
  size_t index = 0;
  TPin current(*this, oldChain.empty() ? AllocateBlock(blob.RecordNo) : FetchForWrite(oldChain[0], false, 1));
  if (oldChain.empty()) {
    blob.FirstBlock = current->Offset;
    current->SetOwnerRecord(blob.RecordNo);
  }
  current->SetTotalLength(length);
  uint32_t written = 0;
  for (;;) {
    uint32_t count = std::min(dataSize, length - written);
    current->SetData(blob.Value.data() + written, count);
    current->SetUsedBytes(static_cast<uint16_t>(count));
    written += count;
    if (written == length) break;
    TBlock* next = nullptr;
    if (index + 1 < oldChain.size()) {
      ++index;
      uint32_t oldAhead = oldLength > written ? oldLength - written : 0;
      next = FetchForWrite(oldChain[index], true, std::max<uint32_t>(1, BlocksFor(oldAhead, blockSize_)));
    } else {
      index = oldChain.size();
      next = AllocateBlock(blob.RecordNo);
      if (!used.insert(next->Offset).second) {
        ReleaseBlock(next);
        RaiseError(errBlobBuffersCorrupt);
      }
    }
    current->SetNextBlock(next->Offset);
    next->SetPrevBlock(current->Offset);
    next->SetOwnerRecord(blob.RecordNo);
    next->SetTotalLength(0);
    current.Reset(next);
  }
  if (index + 1 < oldChain.size()) {
    FreeChain(oldChain, index + 1);
    current->SetNextBlock(0);
  }
}

// Puts chain[from..] on the free list, front to back, so that the last block freed heads it.
void TBlobFile::FreeChain(const std::vector<uint32_t>& chain, size_t from) {
  for (size_t i = from; i < chain.size(); ++i) {
    TPin block(*this, FetchForWrite(chain[i], true, static_cast<uint32_t>(chain.size() - i)));
    FreeBlock(block.Get());
  }
}

}  // namespace tarn
