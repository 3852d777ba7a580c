// The block cache of TBlobFile: fetching, reading ahead, recycling and writing back blocks.
#include <algorithm>
#include <cstring>

#include "engine/blob/blob_file.h"

namespace tarn {

void TBlobFile::DropCache() {
  blocksByOffset_.clear();
  blocks_.clear();
}

TBlock* TBlobFile::Cached(uint32_t offset) {
  auto it = blocksByOffset_.find(offset);
  return it == blocksByOffset_.end() ? nullptr : it->second->get();
}

void TBlobFile::MoveToFront(TBlockList::iterator it) { blocks_.splice(blocks_.begin(), blocks_, it); }

void TBlobFile::AssignOffset(TBlock* block, uint32_t offset) {
  // The slot was just put at the front by GetCacheSlot.
  block->Offset = offset;
  blocksByOffset_[offset] = blocks_.begin();
}

void TBlobFile::PinBlock(TBlock* block) {
  if (block->PinCount >= TBlock::kMaxBlockPins) RaiseError(errBlobBuffersCorrupt);
  block->Pin();
}

void TBlobFile::ReleaseBlock(TBlock* block) { block->Unpin(); }

void TBlobFile::CheckBlockOffset(uint32_t offset) const {
  if (!IsBlockOffset(offset, blockSize_, header_.EndOfFile)) RaiseError(errBlobBuffersCorrupt);
}

// A new block at the end of the file; nothing is read.
TBlock* TBlobFile::NewBlock() {
  if (header_.EndOfFile > kMaxBlobEndOfFile) RaiseEngineError(errFileFull, table_.TableFileName());
  CheckNothingPastEnd();
  TBlock* block = GetCacheSlot();
  AssignOffset(block, header_.EndOfFile);
  PinBlock(block);
  header_.EndOfFile += blockSize_;
  headerChanged_ = true;
  return block;
}

void TBlobFile::CheckNothingPastEnd() {
  if (endChecked_) return;
  if (static_cast<int64_t>(GetFileSize()) > static_cast<int64_t>(header_.EndOfFile)) RaiseError(errBlobBuffersCorrupt);
  endChecked_ = true;
}

// Returns the pinned block at `offset`, or null when the table turned out to be changed by
// another user: the caller then starts its operation over.
// REQUIRES: IsBlockOffset(offset).
TBlock* TBlobFile::FetchBlock(uint32_t offset, bool readAhead, uint32_t wanted) {
  CheckBlockOffset(offset);
  if (auto it = blocksByOffset_.find(offset); it != blocksByOffset_.end()) {
    TBlock* block = it->second->get();
    PinBlock(block);
    MoveToFront(it->second);
    return block;
  }
  if (!readGate_.StrictChangeDetection() && readGate_.BeginTableRead()) return nullptr;
  uint32_t count = 1;
  if (readAhead) {
    uint32_t toEnd = (header_.EndOfFile - offset) / blockSize_;
    count = std::max<uint32_t>(1, std::min({readAheadLimit_, wanted, toEnd}));
  }
  TBlock* block = ReadBlocks(offset, count);
  PinBlock(block);
  return block;
}

// One read of `count` blocks from `offset`. Cached blocks in the range keep their place while
// the read fills the others; a pinned or dirty one keeps its content. The blocks end up in
// the list ordered by distance, the block at `offset` in front.
TBlock* TBlobFile::ReadBlocks(uint32_t offset, uint32_t count) {
  std::vector<TBlock*> marked;
  for (uint32_t i = 0; i < count; ++i) {
    if (TBlock* block = Cached(offset + i * blockSize_)) {
      block->Loading = true;
      marked.push_back(block);
    }
  }
  size_t bytes = static_cast<size_t>(count) * blockSize_;
  if (readBuffer_.size() < bytes) WithEngineMemory([&] { readBuffer_.resize(bytes); });
  int32_t got = ReadAt(static_cast<int32_t>(offset), readBuffer_.data(), static_cast<int32_t>(bytes),
                       Exclusive());
  uint32_t whole = static_cast<uint32_t>(got) / blockSize_;
  TBlock* result = nullptr;
  try {
    for (uint32_t i = whole; i-- > 0;) {
      uint8_t* image = readBuffer_.data() + static_cast<size_t>(i) * blockSize_;
      uint32_t at = offset + i * blockSize_;
      TBlock* block = Cached(at);
      if (block) {
        MoveToFront(blocksByOffset_[at]);
      } else {
        block = GetCacheSlot();
        AssignOffset(block, at);
        block->Loading = true;
        marked.push_back(block);
      }
      if (block->PinCount == 0 && !block->Dirty) {
        if (table_.TableEncrypted()) ScrambleBlockImage(image, blockSize_);
        block->Load(image);
      }
      if (i == 0) result = block;
    }
  } catch (...) {
    for (TBlock* block : marked) block->Loading = false;
    throw;
  }
  for (TBlock* block : marked) block->Loading = false;
  if (!result) RaiseError(errBlobBuffersCorrupt);
  return result;
}

// The least recently used clean, free slot. A dirty block passed on the way waits for its
// write at the front, so that the searches after this one do not walk past it again.
TBlock* TBlobFile::FindUsableSlot() {
  auto it = blocks_.end();
  for (size_t left = blocks_.size(); left > 0; --left) {
    --it;
    TBlock* block = it->get();
    if (block->Dirty && block->PinCount == 0 && !block->Loading) {
      auto dirty = it++;
      blocks_.splice(blocks_.begin(), blocks_, dirty);
      continue;
    }
    if (block->Dirty || block->PinCount > 0 || block->Loading) continue;
    if (block->Offset != 0) blocksByOffset_.erase(block->Offset);
    block->Reset();
    MoveToFront(it);
    return block;
  }
  return nullptr;
}

// An empty slot at the front: a new block below capacity, else the least recently used block
// that may be recycled, writing dirty blocks back first when none may.
TBlock* TBlobFile::GetCacheSlot() {
  if (blocks_.size() < cacheCapacity_) {
    WithEngineMemory([&] { blocks_.push_front(std::make_unique<TBlock>(blockSize_)); });
    return blocks_.front().get();
  }
  if (TBlock* block = FindUsableSlot()) return block;
  if (WriteDirtyBlocks())
    if (TBlock* block = FindUsableSlot()) return block;
  RaiseError(errBlobBuffersCorrupt);
}

// Dirty, unpinned, settled blocks in ascending order, each run of adjacent blocks in one write.
bool TBlobFile::WriteDirtyBlocks() {
  std::vector<TBlock*>& dirty = dirtyBlocks_;
  dirty.clear();
  for (const auto& block : blocks_)
    if (block->Dirty && block->PinCount == 0 && !block->Loading && block->Offset != 0)
      dirty.push_back(block.get());
  return WriteBlocks(dirty);
}

// The flush point's and commit's pass: one walk over the cache unpins every block and finds
// the dirty ones, as UnpinAllBlocks followed by WriteDirtyBlocks would.
bool TBlobFile::UnpinAndWriteDirtyBlocks() {
  std::vector<TBlock*>& dirty = dirtyBlocks_;
  dirty.clear();
  for (const auto& block : blocks_) {
    block->PinCount = 0;
    if (block->Dirty && !block->Loading && block->Offset != 0) dirty.push_back(block.get());
  }
  return WriteBlocks(dirty);
}

bool TBlobFile::WriteBlocks(std::vector<TBlock*>& dirty) {
  if (dirty.empty()) return false;
  std::sort(dirty.begin(), dirty.end(), [](const TBlock* a, const TBlock* b) { return a->Offset < b->Offset; });
  bool encrypted = table_.TableEncrypted();
  const size_t bytes = dirty.size() * blockSize_;
  if (writeBuffer_.size() < bytes) WithEngineMemory([&] { writeBuffer_.resize(bytes); });
  // All runs go out in one batch, so that the journal saves their originals in one write.
  std::vector<TWriteRun> runs;
  size_t runStart = 0;
  while (runStart < dirty.size()) {
    size_t runEnd = runStart + 1;
    while (runEnd < dirty.size() && dirty[runEnd]->Offset == dirty[runEnd - 1]->Offset + blockSize_) ++runEnd;
    uint8_t* run = writeBuffer_.data() + runStart * blockSize_;
    for (size_t i = runStart; i < runEnd; ++i) {
      uint8_t* image = run + (i - runStart) * blockSize_;
      dirty[i]->Store(image);
      if (encrypted) ScrambleBlockImage(image, blockSize_);
    }
    runs.push_back({dirty[runStart]->Offset, {std::span<const uint8_t>(run, (runEnd - runStart) * blockSize_)}});
    runStart = runEnd;
  }
  WriteRuns(runs);
  for (TBlock* block : dirty) block->Dirty = false;
  return true;
}

// After another user wrote the file: every cached block is forgotten. Block objects stay, so
// that a caller still holding a pin releases a live object.
void TBlobFile::InvalidateBlocks() {
  endChecked_ = false;
  blocksByOffset_.clear();
  for (auto& block : blocks_) {
    uint16_t pins = block->PinCount;
    block->Reset();
    block->PinCount = pins;
  }
}

void TBlobFile::UnpinAllBlocks() {
  for (auto& block : blocks_) block->PinCount = 0;
}

void TBlobFile::TrimBlockCache() {
  for (auto it = blocks_.end(); blocks_.size() > cacheCapacity_ && it != blocks_.begin();) {
    --it;
    TBlock* block = it->get();
    if (block->Dirty || block->PinCount > 0 || block->Loading) continue;
    if (block->Offset != 0) blocksByOffset_.erase(block->Offset);
    it = blocks_.erase(it);
  }
}

// The head of the free list, or a new block at the end; either way cleared to zeros.
TBlock* TBlobFile::AllocateBlock(uint32_t recordNo) {
  TBlock* block = nullptr;
  if (header_.FirstFreeBlock != 0) {
    block = FetchBlock(header_.FirstFreeBlock, false, 1);
    if (!block) RaiseError(errBlobBuffersCorrupt);
    try {
      CheckReallyFree(block, recordNo);
    } catch (...) {
      ReleaseBlock(block);
      throw;
    }
    header_.FirstFreeBlock = block->NextBlock();
    headerChanged_ = true;
  } else {
    block = NewBlock();
  }
  block->ClearContent();
  return block;
}

// A damaged free list must not hand out a block that a value still uses, which would then
// belong to two chains. A freed block keeps its links and owner: the block is in use when a
// chain of this operation holds it, when the block before it still leads to it, or, for a
// first block, when its owner's stored record refers to it (a record being written now
// replaces its own references). The next link must be a block of the file.
void TBlobFile::CheckReallyFree(TBlock* block, uint32_t recordNo) {
  if (block->PinCount > 1) RaiseError(errBlobBuffersCorrupt);
  uint32_t next = block->NextBlock();
  if (next == block->Offset || (next != 0 && !IsBlockOffset(next, blockSize_, header_.EndOfFile)))
    RaiseError(errBlobBuffersCorrupt);
  uint32_t previous = block->PrevBlock();
  if (previous != 0) {
    if (!IsBlockOffset(previous, blockSize_, header_.EndOfFile) || previous == block->Offset) return;
    TPin before(*this, FetchBlock(previous, false, 1));
    if (!before.Get()) RaiseError(errBlobBuffersCorrupt);
    if (before->NextBlock() == block->Offset && before->OwnerRecord() == block->OwnerRecord())
      RaiseError(errBlobBuffersCorrupt);
  } else if (block->OwnerRecord() != recordNo && readGate_.RecordHoldsBlob(block->OwnerRecord(), block->Offset)) {
    RaiseError(errBlobBuffersCorrupt);
  }
}

void TBlobFile::FreeBlock(TBlock* block) {
  block->SetNextBlock(header_.FirstFreeBlock);
  header_.FirstFreeBlock = block->Offset;
  headerChanged_ = true;
}

}  // namespace tarn
