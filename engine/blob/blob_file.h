// TBlobFile: the BLOB file of one table (layout in blob_file_format.h). It keeps a
// most-recently-used cache of blocks and, for every BLOB a cursor has open, the whole value in
// memory (TBlobBuffer). Changes stay in the cache until the data file flushes
// (WriteDirtyBlocks, then WriteHeader).
//
// Invariants:
//  - while open, BlockSize() is the data file's block size (64 .. 65535) and fixed;
//  - the cache never holds more than its capacity of blocks, never two with one Offset, and
//    blocksByOffset_ maps exactly the blocks whose Offset is not 0;
//  - header_.EndOfFile is 512 + k*BS; every cached Offset is 512 + j*BS below it;
//  - at most kMaxOpenBlobs BLOBs are open; their handles are distinct and positive;
//  - headerChanged_ is set whenever header_ differs from the file's header.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/file_handler.h"
#include "engine/blob/blob_block.h"
#include "engine/blob/blob_chain_blocks.h"
#include "engine/blob/blob_file_format.h"
#include "engine/data/table_context.h"

namespace tarn {

// The handle of an open BLOB: a positive number, unique among the file's open BLOBs. A record
// buffer holds its negation in the BLOB field while the BLOB is open.
using TBlobHandle = int32_t;

enum : uint8_t { kBlobOpenRead = 1, kBlobOpenWrite = 2 };

// One open BLOB: the whole value in memory.
struct TBlobBuffer {
  TBlobHandle Handle = 0;
  bool Modified = false;
  uint32_t RecordNo = 0;
  uint16_t FieldNo = 0;
  uint32_t FirstBlock = 0;  // 0 while the BLOB has no chain
  uint8_t OpenMode = kBlobOpenRead;
  std::vector<uint8_t> Value;

  int32_t Length() const { return static_cast<int32_t>(Value.size()); }
};

// What a block cache miss needs from the data file beyond TTableContext.
class TBlobReadGate {
 public:
  virtual ~TBlobReadGate() = default;
  virtual bool StrictChangeDetection() const = 0;
  // Begins the table's read (read locks, change check). True when another user changed the
  // table; the data file has then refreshed its caches, this file's InvalidateBlocks included.
  virtual bool BeginTableRead() = 0;
  // Whether live record `recordNo`, as stored, holds a BLOB whose chain begins at
  // `firstBlock`: such a block is in use, whatever the free list says.
  virtual bool RecordHoldsBlob(uint32_t recordNo, uint32_t firstBlock) = 0;
};

class TBlobFile : public TFileHandler {
 public:
  static constexpr int kMaxOpenBlobs = 64;
  // The most blocks one vectored read of a value larger than the block cache covers (two
  // pieces a block, within the system's limit of pieces per call).
  static constexpr uint32_t kMaxDirectRunBlocks = 512;
  // From this block size on, a large value's blocks are read scattered into the value and its
  // new blocks written gathered from it; smaller ones go through a buffer of up to 256 KB,
  // whose copy costs less than that many pieces (measured: at 512 bytes the buffer reads a
  // 1 MB value in two thirds of the time, at 4096 the pieces in three fifths).
  static constexpr uint32_t kMinGatherBlockSize = 2048;

  TBlobFile(TTableContext& table, TBlobReadGate& readGate);
  ~TBlobFile() override;

  std::string MapFileName(const std::string& name) const override;
  void OpenFile() override;
  void CloseFile() override;  // writes nothing: the data file flushes first
  void CreateFile() override;  // the header is written by the next WriteHeader

  // Open BLOBs. Each returns an engine code: 0, or the code named.
  // 9494 when kMaxOpenBlobs are open. Loads the chain when firstBlock is not 0: a damaged chain
  // raises 8963, and so does a first block that belongs to another record (unless another
  // user's change was found while loading: the reference is then out of date, and a BLOB
  // opened for reading is empty).
  uint16_t OpenBlob(uint32_t firstBlock, uint16_t fieldNo, uint32_t recordNo, uint8_t openMode,
                    TBlobHandle& handle);
  uint16_t CloseBlob(TBlobHandle handle, uint32_t& firstBlock);  // 10030: unknown handle
  // The stored value of a chain, loaded with the checks and errors of OpenBlob for reading
  // (9494 included), without taking a handle or copying it out of an open BLOB.
  std::vector<uint8_t> LoadValue(uint32_t firstBlock, uint16_t fieldNo, uint32_t recordNo);
  // Frees the chain of a stored value as opening it for writing, clearing and saving it would,
  // with the same checks and errors, but without copying its bytes or taking an open BLOB.
  void FreeValue(uint32_t firstBlock, uint16_t fieldNo, uint32_t recordNo);
  // 8711 when offset + count passes the end (the bytes up to the end are copied).
  uint16_t ReadBlob(TBlobHandle handle, int32_t offset, int32_t count, void* dest, int32_t& read);
  uint16_t WriteBlob(TBlobHandle handle, int32_t offset, int32_t count, const void* source);
  uint16_t TruncateBlob(TBlobHandle handle, int32_t newLength);
  uint16_t GetBlobLength(TBlobHandle handle, int32_t& length);
  void SetBlobOwner(uint32_t recordNo);
  void SaveBlobs();  // writes every modified open BLOB into the cache
  // Puts each open BLOB's FirstBlock (and null flag) into its field of `record`; without
  // force only into fields that still hold that BLOB's handle.
  void StoreBlobRefs(bool force, std::span<uint8_t> record);
  void CloseAllBlobs();  // without saving

  // Cache and header maintenance for the data file's flush, refresh and change detection.
  bool WriteDirtyBlocks();
  bool UnpinAndWriteDirtyBlocks();  // UnpinAllBlocks, then WriteDirtyBlocks, in one walk
  void WriteHeader(bool force);
  void ReadHeader();
  bool HeaderChanged();
  // Before a change: EndOfFile lies within the file's length (8963), so that a new block is
  // never placed past a hole. A longer file is a writer's blocks whose header is not yet
  // written.
  void CheckEndWithinFile();
  // Before a change frees or rewrites the value: the chain from `firstBlock` is the record's
  // own and its links are sound (8963).
  void CheckOwnChain(uint32_t firstBlock, uint32_t recordNo);
  void InvalidateBlocks();
  void UnpinAllBlocks();
  void TrimBlockCache();

  const TBlobHeader& Header() const { return header_; }
  bool HeaderIsChanged() const { return headerChanged_; }
  uint32_t BlockSize() const { return blockSize_; }
  uint32_t CacheCapacity() const { return cacheCapacity_; }
  size_t CachedBlockCount() const { return blocks_.size(); }
  int OpenBlobCount() const { return static_cast<int>(openBlobs_.size()); }
  // The open BLOB of a handle, or null.
  const TBlobBuffer* FindBlob(TBlobHandle handle) const;

 private:
  using TBlockList = std::list<std::unique_ptr<TBlock>>;

  // Holds a fetched block and releases it when the scope ends.
  class TPin {
   public:
    TPin(TBlobFile& file, TBlock* block) : file_(file), block_(block) {}
    ~TPin() { Reset(nullptr); }
    TPin(const TPin&) = delete;
    TPin& operator=(const TPin&) = delete;
    TBlock* operator->() const { return block_; }
    TBlock* Get() const { return block_; }
    // Hands the pin over to the caller (or another TPin).
    TBlock* Take() {
      TBlock* block = block_;
      block_ = nullptr;
      return block;
    }
    void Reset(TBlock* block) {
      if (block_) file_.ReleaseBlock(block_);
      block_ = block;
    }

   private:
    TBlobFile& file_;
    TBlock* block_;
  };

  TBlobBuffer* Find(TBlobHandle handle);
  TBlobHandle NextFreeHandle();
  void DropCache();
  void SetupFromTable();

  // Block cache (blob_block_cache.cc).
  TBlock* FetchBlock(uint32_t offset, bool readAhead, uint32_t wanted);
  TBlock* NewBlock();
  // New blocks go at EndOfFile only while the file ends there (8963 otherwise): blocks past it
  // were written by a writer that did not live to write the header, and a record may refer
  // to them. The file's length is looked at once until it may have changed behind this
  // handler's back.
  void CheckNothingPastEnd();
  void ReleaseBlock(TBlock* block);
  void PinBlock(TBlock* block);
  TBlock* ReadBlocks(uint32_t offset, uint32_t count);
  TBlock* GetCacheSlot();
  TBlock* FindUsableSlot();
  TBlock* Cached(uint32_t offset);
  void MoveToFront(TBlockList::iterator it);
  void AssignOffset(TBlock* block, uint32_t offset);
  // A block for a value of record `recordNo`: the head of the free list once it is checked to
  // be really free, else a new block at the end of the file.
  TBlock* AllocateBlock(uint32_t recordNo);
  void CheckReallyFree(TBlock* block, uint32_t recordNo);
  void FreeBlock(TBlock* block);
  void CheckBlockOffset(uint32_t offset) const;

  // Chains (blob_chain.cc).
  void LoadBlob(TBlobBuffer& blob, bool copy = true);
  bool TryLoadBlob(TBlobBuffer& blob, bool afterChange, bool copy);
  bool ReadChainDirect(TBlobBuffer& blob, uint32_t offset, TChainBlockSet& visited,
                       uint32_t& loaded, uint32_t total);
  void SaveBlob(TBlobBuffer& blob);
  std::vector<uint32_t> CollectChain(uint32_t firstBlock, uint32_t recordNo, uint32_t wanted);
  void WriteChain(TBlobBuffer& blob, const std::vector<uint32_t>& oldChain, uint32_t oldLength);
  void WriteNewBlocksDirect(const TBlobBuffer& blob, uint32_t written, TBlock& previous);
  void FreeChain(const std::vector<uint32_t>& chain, size_t from);
  TBlock* FetchForWrite(uint32_t offset, bool readAhead, uint32_t wanted);
  void CheckValueFits(uint64_t length) const;
  // Writes `dirty` (dirty, settled blocks) in ascending order, each run of adjacent blocks in
  // one write; false when there are none.
  bool WriteBlocks(std::vector<TBlock*>& dirty);

  TTableContext& table_;
  TBlobReadGate& readGate_;
  uint32_t blockSize_ = 0;
  uint32_t cacheCapacity_ = 0;
  uint32_t readAheadLimit_ = 0;

  TBlobHeaderImage headerImage_{};
  TBlobHeader header_;
  bool headerChanged_ = false;

  std::vector<std::unique_ptr<TBlobBuffer>> openBlobs_;
  TBlobHandle lastHandle_ = 0;

  TBlockList blocks_;  // most recently used first
  std::unordered_map<uint32_t, TBlockList::iterator> blocksByOffset_;
  // ReadBlocks and ReadChainDirect only (the latter takes no slot while it fills it): slots
  // taken while ReadBlocks fills it may write.
  std::vector<uint8_t> readBuffer_;
  std::vector<uint8_t> writeBuffer_;  // WriteDirtyBlocks and WriteNewBlocksDirect only
  std::vector<TBlock*> dirtyBlocks_;  // WriteDirtyBlocks and UnpinAndWriteDirtyBlocks only
  std::vector<uint8_t> zeros_;        // the unused end of a data area, written direct
  // Set once the file was found to end at (or before) EndOfFile, cleared whenever another
  // user may have written it or EndOfFile went back (a header read, a change check, open,
  // create, close). This handler's own writes all lie below EndOfFile and keep it true.
  bool endChecked_ = false;
};

}  // namespace tarn
