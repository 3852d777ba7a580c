// Loading and saving open BLOBs: walking, writing and freeing block chains.
#include <algorithm>
#include <cstring>

#include "engine/base/scrambler.h"
#include "engine/blob/blob_file.h"

namespace tarn {

namespace {

// A walk that keeps being sent back by other users' changes gives up instead of spinning.
constexpr int kMaxChainRestarts = 16;

// The most a large value's blocks take of the read or write buffer at a time.
constexpr uint32_t kDirectBufferBytes = 262144;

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
  TChainBlockSet visited(blockSize_);
  visited.Insert(blob.FirstBlock);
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
    if (!IsBlockOffset(next, blockSize_, header_.EndOfFile) || !visited.Insert(next))
      RaiseError(errBlobBuffersCorrupt);
    if (copy && static_cast<uint64_t>(total) > static_cast<uint64_t>(cacheCapacity_) * blockSize_) {
      current.Reset(nullptr);
      if (!ReadChainDirect(blob, next, visited, loaded, total)) return false;
      break;
    }
    TPin following(*this, FetchBlock(next, true, BlocksFor(missing - take, blockSize_)));
    if (!following.Get()) return false;
    if (following->OwnerRecord() != blob.RecordNo) RaiseError(errBlobBuffersCorrupt);
    current.Reset(following.Take());
  }
  if (loaded != total) RaiseError(errEndOfBlob);
  return true;
}

// The rest of a value larger than the block cache, from chain block `offset` (checked and in
// `visited`) on, read straight into the value: each run of adjacent blocks in one read. From
// kMinGatherBlockSize on the read is vectored, the block headers into a small buffer and the
// data areas into place in the value; smaller blocks, whose pieces would cost more than a
// copy, are read a buffer's worth at a time and their data copied out. A run is read on the guess that the chain goes on into the next block of the file; the part
// after the block where it does not is read again from where the chain leads. Cached blocks
// hold the latest bytes (a dirty one is not yet in the file), so a run never covers one and a
// cached block is taken from the cache. The checks and errors are those of the walk through
// the cache. False when the table turned out to be changed by another user.
bool TBlobFile::ReadChainDirect(TBlobBuffer& blob, uint32_t offset, TChainBlockSet& visited,
                                uint32_t& loaded, uint32_t total) {
  const uint32_t dataSize = BlockDataSize(blockSize_);
  const bool encrypted = table_.TableEncrypted();
  const bool gather = blockSize_ >= kMinGatherBlockSize;
  std::vector<uint8_t> headers;
  std::vector<iovec> pieces;
  // Blocks the next run reads: after a run the chain left early, the next is one block, and
  // each run the chain follows to its end doubles it, so that a chain scattered over the file
  // costs one read a block, as through the cache, rather than a run's worth.
  uint32_t guess = kMaxDirectRunBlocks;
  // The offsets of the cached blocks, in order. The walk adds none (it takes cached blocks
  // as they are, and a change by another user found on the way ends it), so they hold for it
  // throughout.
  std::vector<uint32_t> cachedOffsets;
  WithEngineMemory([&] {
    cachedOffsets.reserve(blocksByOffset_.size());
    for (const auto& entry : blocksByOffset_) cachedOffsets.push_back(entry.first);
  });
  std::sort(cachedOffsets.begin(), cachedOffsets.end());
  // Takes the block at `at` (its header `header`, its data already at the value's end): false
  // when the value is complete, else the next block's offset, checked, in `following`.
  auto step = [&](const TBlockHeader& header, uint32_t& following) {
    if (header.OwnerRecord != blob.RecordNo) RaiseError(errBlobBuffersCorrupt);
    uint32_t missing = total - loaded;
    uint32_t asked = std::min(dataSize, missing);
    uint32_t take = std::min<uint32_t>(asked, header.UsedBytes);
    loaded += take;
    if (take < asked || take == missing || header.NextBlock == 0) return false;
    following = header.NextBlock;
    if (!IsBlockOffset(following, blockSize_, header_.EndOfFile) || !visited.Insert(following))
      RaiseError(errBlobBuffersCorrupt);
    return true;
  };
  for (;;) {
    if (Cached(offset)) {
      TPin block(*this, FetchBlock(offset, false, 1));
      if (!block.Get()) return false;
      if (block->PinCount > 1) RaiseError(errBlobBuffersCorrupt);
      uint32_t count = std::min({dataSize, total - loaded, static_cast<uint32_t>(block->UsedBytes())});
      WithEngineMemory([&] { blob.Value.insert(blob.Value.end(), block->Data(), block->Data() + count); });
      uint32_t following = 0;
      if (!step(block->Header(), following)) break;
      offset = following;
      continue;
    }
    uint32_t missing = total - loaded;
    uint32_t toEnd = (header_.EndOfFile - offset) / blockSize_;
    uint32_t run = std::min({BlocksFor(missing, blockSize_), toEnd, guess});
    if (!gather) run = std::min(run, std::max<uint32_t>(1, kDirectBufferBytes / blockSize_));
    // A run stops short of the next cached block.
    if (auto next = std::upper_bound(cachedOffsets.begin(), cachedOffsets.end(), offset); next != cachedOffsets.end())
      run = std::min(run, (*next - offset) / blockSize_);
    if (!readGate_.StrictChangeDetection() && readGate_.BeginTableRead()) return false;
    uint32_t runBytes = std::min<uint32_t>(missing, run * dataSize);
    // The data the value needs of block i of the run.
    auto lengthOf = [&](uint32_t i) { return std::min(dataSize, runBytes - i * dataSize); };
    const uint32_t needed = (run - 1) * blockSize_ + kBlockHeaderSize + lengthOf(run - 1);
    uint32_t got = 0;
    if (gather) {
      WithEngineMemory([&] {
        blob.Value.resize(static_cast<size_t>(loaded) + runBytes);
        headers.resize(static_cast<size_t>(run) * kBlockHeaderSize);
        pieces.reserve(2 * static_cast<size_t>(run));
      });
      pieces.clear();
      for (uint32_t i = 0; i < run; ++i) {
        pieces.push_back(iovec{headers.data() + static_cast<size_t>(i) * kBlockHeaderSize, kBlockHeaderSize});
        pieces.push_back(iovec{blob.Value.data() + loaded + static_cast<size_t>(i) * dataSize, lengthOf(i)});
      }
      got = static_cast<uint32_t>(ReadVector(static_cast<int32_t>(offset), pieces, true));
    } else {
      if (readBuffer_.size() < needed) WithEngineMemory([&] { readBuffer_.resize(needed); });
      got = static_cast<uint32_t>(ReadAt(static_cast<int32_t>(offset), readBuffer_.data(),
                                         static_cast<int32_t>(needed), true));
    }
    // The blocks read whole (as far as the value needs them).
    uint32_t whole = 0;
    while (whole < run && whole * blockSize_ + kBlockHeaderSize + lengthOf(whole) <= got) ++whole;
    if (whole == 0) RaiseError(errBlobBuffersCorrupt);
    bool more = true;
    uint32_t following = 0;
    for (uint32_t i = 0; i < whole; ++i) {
      uint8_t* image = gather ? headers.data() + static_cast<size_t>(i) * kBlockHeaderSize
                              : readBuffer_.data() + static_cast<size_t>(i) * blockSize_;
      uint8_t* data = gather ? blob.Value.data() + loaded : image + kBlockHeaderSize;
      if (encrypted) {
        Scramble(image, kBlockHeaderSize, TableDataSeed());
        Scramble(data, static_cast<uint16_t>(lengthOf(i)), TableDataSeed());
      }
      uint32_t at = offset + i * blockSize_;
      uint32_t before = loaded;
      more = step(TBlockHeader::Read(image), following);
      if (!gather) WithEngineMemory([&] { blob.Value.insert(blob.Value.end(), data, data + (loaded - before)); });
      if (!more) break;
      if (following != at + blockSize_) {
        guess = 1;
        break;
      }
      if (i + 1 == whole) {
        guess = std::min(kMaxDirectRunBlocks, guess * 2);
        break;
      }
    }
    // The data of a block that the value uses only in part, or not at all, is not kept.
    blob.Value.resize(loaded);
    if (!more) break;
    offset = following;
  }
  return true;
}

// The offsets of the chain from `firstBlock`, checked link by link before anything changes:
// every link on a block boundary inside the file, no block twice, every block owned by
// `recordNo`. Empty when the first block belongs to another record.
std::vector<uint32_t> TBlobFile::CollectChain(uint32_t firstBlock, uint32_t recordNo, uint32_t wanted) {
  for (int attempt = 0; attempt < kMaxChainRestarts; ++attempt) {
    std::vector<uint32_t> chain;
    TChainBlockSet visited(blockSize_);
    uint32_t offset = firstBlock;
    bool restarted = false;
    while (offset != 0) {
      if (!IsBlockOffset(offset, blockSize_, header_.EndOfFile) || !visited.Insert(offset))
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
// list or the end of the file, and frees what the old chain had beyond the new end. A value
// larger than the block cache whose remaining blocks all come from the end of the file has
// them written straight from the value (WriteNewBlocksDirect).
void TBlobFile::WriteChain(TBlobBuffer& blob, const std::vector<uint32_t>& oldChain, uint32_t oldLength) {
  const uint32_t dataSize = BlockDataSize(blockSize_);
  const uint32_t length = static_cast<uint32_t>(blob.Length());
  const bool direct = static_cast<uint64_t>(length) > static_cast<uint64_t>(cacheCapacity_) * blockSize_;
  TChainBlockSet used(blockSize_);
  for (uint32_t offset : oldChain) used.Insert(offset);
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
      // Blocks past the old end of the file belong to no chain, so they need no loop check;
      // nothing of the old chain is left over to free.
      if (direct && header_.FirstFreeBlock == 0) {
        WriteNewBlocksDirect(blob, written, *current.Get());
        return;
      }
      next = AllocateBlock(blob.RecordNo);
      if (!used.Insert(next->Offset)) {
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

// The rest of the value from byte `written` on, into new blocks at the end of the file that
// follow `previous`, the chain's block before them: each run of up to kMaxDirectRunBlocks
// blocks in one write, which the journal sees as one region. The blocks are byte for byte
// those the cache would have written (the same links, the unused end of the last data area
// zero) and never enter the cache, which holds no block at or past the old end. A plain
// table's blocks are gathered from small headers and the value itself; an enciphered one's
// are put together in a buffer and scrambled there, the value staying as it is.
void TBlobFile::WriteNewBlocksDirect(const TBlobBuffer& blob, uint32_t written, TBlock& previous) {
  const uint32_t dataSize = BlockDataSize(blockSize_);
  const uint32_t length = static_cast<uint32_t>(blob.Length());
  const uint32_t blocks = BlocksFor(length - written, blockSize_);
  // The checks NewBlock makes for each block, for all of them at once: the last one must
  // still be allowed, and nothing may lie in the file past its end.
  uint64_t lastOffset = header_.EndOfFile + static_cast<uint64_t>(blocks - 1) * blockSize_;
  if (lastOffset > kMaxBlobEndOfFile) RaiseEngineError(errFileFull, table_.TableFileName());
  CheckNothingPastEnd();
  const bool encrypted = table_.TableEncrypted();
  const bool gather = !encrypted && blockSize_ >= kMinGatherBlockSize;
  uint32_t prior = previous.Offset;
  previous.SetNextBlock(header_.EndOfFile);
  std::vector<uint8_t> headers;
  std::vector<iovec> pieces;
  if (zeros_.size() < dataSize) WithEngineMemory([&] { zeros_.assign(dataSize, 0); });
  for (uint32_t done = 0; done < blocks;) {
    // A run's pieces (two a block and the zeros after the last) stay within the system's
    // limit, and a run put together in the buffer within 256 KB.
    uint32_t run = std::min(blocks - done, kMaxDirectRunBlocks - 1);
    if (!gather) run = std::min(run, std::max<uint32_t>(1, kDirectBufferBytes / blockSize_));
    const uint32_t start = header_.EndOfFile;
    auto headerOf = [&](uint32_t i, uint32_t count) {
      TBlockHeader header;
      header.PrevBlock = i == 0 ? prior : start + (i - 1) * blockSize_;
      header.NextBlock = done + i + 1 == blocks ? 0 : start + (i + 1) * blockSize_;
      header.UsedBytes = static_cast<uint16_t>(count);
      header.OwnerRecord = blob.RecordNo;
      return header;
    };
    if (gather) {
      WithEngineMemory([&] {
        headers.resize(static_cast<size_t>(run) * kBlockHeaderSize);
        pieces.reserve(2 * static_cast<size_t>(run) + 1);
      });
      pieces.clear();
      for (uint32_t i = 0; i < run; ++i) {
        uint32_t count = std::min(dataSize, length - written);
        uint8_t* image = headers.data() + static_cast<size_t>(i) * kBlockHeaderSize;
        headerOf(i, count).Write(image);
        pieces.push_back(iovec{image, kBlockHeaderSize});
        pieces.push_back(iovec{const_cast<uint8_t*>(blob.Value.data()) + written, count});
        if (count < dataSize) pieces.push_back(iovec{zeros_.data(), dataSize - count});
        written += count;
      }
      WriteVector(static_cast<int32_t>(start), pieces);
    } else {
      size_t bytes = static_cast<size_t>(run) * blockSize_;
      if (writeBuffer_.size() < bytes) WithEngineMemory([&] { writeBuffer_.resize(bytes); });
      for (uint32_t i = 0; i < run; ++i) {
        uint32_t count = std::min(dataSize, length - written);
        uint8_t* image = writeBuffer_.data() + static_cast<size_t>(i) * blockSize_;
        headerOf(i, count).Write(image);
        std::memcpy(image + kBlockHeaderSize, blob.Value.data() + written, count);
        std::memset(image + kBlockHeaderSize + count, 0, dataSize - count);
        if (encrypted) ScrambleBlockImage(image, blockSize_);
        written += count;
      }
      WriteAt(static_cast<int32_t>(start), writeBuffer_.data(), static_cast<int32_t>(bytes));
    }
    prior = start + (run - 1) * blockSize_;
    header_.EndOfFile += run * blockSize_;
    headerChanged_ = true;
    done += run;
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
