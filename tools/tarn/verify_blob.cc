/*
 * Walks the blocks of a BLOB file and records which use claims each one, so that broken links,
 * shared blocks and lost blocks show up. VerifyBlobFile checks the header first, then the
 * referenced chains, then the free list, and last counts the blocks nobody claimed. These steps
 * share the use_ table, so their order matters: counting earlier would report blocks as unused
 * that a later step claims. Findings are collected as texts in the result, and damage in one chain
 * does not stop the check of the others.
 */
#include "tools/tarn/verify_blob.h"

#include <algorithm>
#include <fstream>

#include "engine/blob/blob_file_format.h"

namespace tarn {

namespace {

// What has claimed a block so far. A block goes from kUnused to one of the other two at most once;
// a second claim is reported and leaves the first in place.
enum class TUse : uint8_t { kUnused, kChain, kFree };

// Reads blocks of the file on demand; every offset it is asked for was range-checked.
class TBlobFileReader {
 public:
  TBlobFileReader(const std::string& path, uint32_t blockSize, bool encrypted)
      : in_(path, std::ios::binary), blockSize_(blockSize), encrypted_(encrypted), image_(blockSize) {
    // The size is measured once here and bounds later reads; for a file that did not open it stays
    // 0.
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = static_cast<uint64_t>(in_.tellg());
    }
  }

  bool IsOpen() const { return static_cast<bool>(in_); }
  uint64_t Size() const { return size_; }

  bool ReadHeader(TBlobHeader& header) {
    TBlobHeaderImage image;
    if (!ReadAt(0, image.data(), image.size())) return false;
    if (encrypted_) ScrambleHeaderBytes(image.data(), image.size());
    header = TBlobHeader::Read(image);
    return true;
  }

  // The whole block is read even though just its header is returned, because an encrypted block is
  // unscrambled as a whole image. image_ is reused, so the next call overwrites it.
  bool ReadBlock(uint32_t offset, TBlockHeader& header) {
    if (!ReadAt(offset, image_.data(), blockSize_)) return false;
    if (encrypted_) ScrambleBlockImage(image_.data(), blockSize_);
    header = TBlockHeader::Read(image_.data());
    return true;
  }

 private:
  bool ReadAt(uint64_t offset, uint8_t* dest, size_t count) {
    // The sum is formed in 64 bits, so a block offset near the 32-bit limit cannot wrap round and
    // pass the test.
    if (offset + count > size_) return false;
    // An earlier short read leaves the stream in a failed state, in which seekg would do nothing.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(dest), static_cast<std::streamsize>(count));
    return static_cast<size_t>(in_.gcount()) == count;
  }

  std::ifstream in_;
  uint64_t size_ = 0;
  uint32_t blockSize_;
  bool encrypted_;
  std::vector<uint8_t> image_;
};

// CheckHeader must have returned true before the other checks run: it sets end_ and sizes use_,
// which they rely on for range tests and indexing.
class TBlobChecker {
 public:
  TBlobChecker(TBlobFileReader& reader, uint32_t blockSize, TBlobCheckResult& result)
      : reader_(reader), blockSize_(blockSize), result_(result) {}

  bool CheckHeader() {
    if (!reader_.ReadHeader(header_)) return Problem("the file is shorter than its 512-byte header");
    if (header_.Version != kBlobFormatVersion)
      return Problem("version " + std::to_string(header_.Version) + " instead of 3");
    // EndOfFile is compared with the header size first because the unsigned subtraction would wrap
    // for a smaller value. With blocks of 1024 bytes, 2560 is a valid end (512 + 2 * 1024) but
    // 2048 is not.
    if (header_.EndOfFile < static_cast<uint32_t>(kBlobHeaderSize) ||
        (header_.EndOfFile - kBlobHeaderSize) % blockSize_ != 0)
      return Problem("EndOfFile " + std::to_string(header_.EndOfFile) + " is not on a block boundary");
    // A wrong file length is reported without giving up, since the blocks that are present can
    // still be checked.
    if (reader_.Size() < header_.EndOfFile)
      Problem("the file ends at " + std::to_string(reader_.Size()) + ", before EndOfFile " +
              std::to_string(header_.EndOfFile));
    else if (reader_.Size() > header_.EndOfFile)
      Problem(std::to_string(reader_.Size() - header_.EndOfFile) + " bytes after EndOfFile");
    // Only blocks that are really in the file are walked.
    uint64_t end = std::min<uint64_t>(header_.EndOfFile, reader_.Size());
    // A partial block at the end is cut off. With 1024-byte blocks, EndOfFile 3584 and a file of
    // 3000 bytes, (3000 - 512) % 1024 = 440, so end_ is 2560 and two blocks are walked.
    end_ = static_cast<uint32_t>(end - (end - kBlobHeaderSize) % blockSize_);
    result_.Blocks = BlockCountOf(blockSize_, header_.EndOfFile);
    use_.assign(BlockCountOf(blockSize_, end_), TUse::kUnused);
    return true;
  }

  // Follows NextBlock from the first block, claiming each block on the way. Wrong header values
  // are reported and the walk goes on; a bad link or a block already claimed ends it.
  void CheckChain(const TBlobReference& ref) {
    std::string what = "BLOB of record " + std::to_string(ref.RecordNo) + " field " + std::to_string(ref.FieldNo);
    if (!IsBlockOffset(ref.FirstBlock, blockSize_, end_)) {
      Problem(what + ": first block " + std::to_string(ref.FirstBlock) + " is not a block of the file");
      return;
    }
    ++result_.Chains;
    uint32_t offset = ref.FirstBlock, prev = 0, total = 0;
    uint64_t bytes = 0;
    // The walk ends even on looping links, because each full pass claims a block that was unused
    // before.
    for (uint32_t steps = 0; offset != 0; ++steps) {
      std::string at = what + ", block " + std::to_string(offset);
      if (!IsBlockOffset(offset, blockSize_, end_)) {
        Problem(what + ": link " + std::to_string(offset) + " after block " + std::to_string(prev) +
                " is not a block of the file");
        break;
      }
      TUse& use = UseOf(offset);
      // At the first step a claimed block means that another reference already owns it. Later it
      // may also be a block of this same chain, hence the hint at a loop.
      if (use != TUse::kUnused) {
        Problem(at + ": already used by " + (use == TUse::kFree ? "the free list" : "a chain") +
                (steps > 0 && use == TUse::kChain ? " (or a loop)" : ""));
        break;
      }
      use = TUse::kChain;
      ++result_.ChainBlocks;
      TBlockHeader block;
      reader_.ReadBlock(offset, block);
      if (steps == 0) {
        // The first block carries the length of the whole BLOB; the blocks after it must hold 0
        // there.
        total = block.TotalLength;
        result_.BlobBytes += total;
      } else if (block.TotalLength != 0) {
        Problem(at + ": TotalLength " + std::to_string(block.TotalLength) + " outside a first block");
      }
      if (block.PrevBlock != prev)
        Problem(at + ": PrevBlock " + std::to_string(block.PrevBlock) + " instead of " + std::to_string(prev));
      if (block.OwnerRecord != ref.RecordNo)
        Problem(at + ": owned by record " + std::to_string(block.OwnerRecord));
      // Blocks must be filled in order, with just the last one partly used. If a block held 100
      // data bytes, a BLOB of 250 would expect 100, 100 and 50. The comparison keeps the unsigned
      // subtraction from wrapping once the length is reached, so surplus blocks expect 0.
      uint64_t expected = std::min<uint64_t>(BlockDataSize(blockSize_), total > bytes ? total - bytes : 0);
      if (block.UsedBytes != expected)
        Problem(at + ": UsedBytes " + std::to_string(block.UsedBytes) + " instead of " + std::to_string(expected));
      // The sum follows what the blocks claim, not what was expected, but a block counts for no
      // more than it can hold.
      bytes += std::min<uint64_t>(block.UsedBytes, BlockDataSize(blockSize_));
      prev = offset;
      offset = block.NextBlock;
    }
    // A chain cut short by a break above usually fails here too, so one bad link can give two
    // messages.
    if (bytes != total)
      Problem(what + ": the chain holds " + std::to_string(bytes) + " bytes of TotalLength " + std::to_string(total));
  }

  // Runs after the chains, so a block that is both in a chain and on the free list is reported
  // here. Just NextBlock is used; the other header values of a free block are not compared.
  void CheckFreeList() {
    uint32_t offset = header_.FirstFreeBlock, prev = 0;
    while (offset != 0) {
      if (!IsBlockOffset(offset, blockSize_, end_)) {
        Problem("free list: link " + std::to_string(offset) +
                (prev ? " after block " + std::to_string(prev) : std::string(" in the header")) +
                " is not a block of the file");
        return;
      }
      TUse& use = UseOf(offset);
      if (use != TUse::kUnused) {
        Problem("free list: block " + std::to_string(offset) + " is already used by " +
                (use == TUse::kFree ? "the free list (a loop)" : "a chain"));
        return;
      }
      use = TUse::kFree;
      ++result_.FreeBlocks;
      TBlockHeader block;
      reader_.ReadBlock(offset, block);
      prev = offset;
      offset = block.NextBlock;
    }
  }

  void CountUnused() {
    result_.UnusedBlocks = static_cast<uint32_t>(std::count(use_.begin(), use_.end(), TUse::kUnused));
    if (result_.UnusedBlocks > 0)
      Problem(std::to_string(result_.UnusedBlocks) + " blocks are in no chain and not on the free list");
  }

 private:
  // The offset must have passed IsBlockOffset, as nothing is checked here. With 512-byte blocks,
  // offset 512 is entry 0 and 1536 is entry 2.
  TUse& UseOf(uint32_t offset) { return use_[(offset - kBlobHeaderSize) / blockSize_]; }

  // Returns false so that CheckHeader can report and give up in one statement; other callers
  // ignore the result.
  bool Problem(std::string text) {
    result_.Problems.push_back(std::move(text));
    return false;
  }

  TBlobFileReader& reader_;
  uint32_t blockSize_;
  TBlobCheckResult& result_;
  TBlobHeader header_;
  uint32_t end_ = 0;
  std::vector<TUse> use_;  // one entry per block in the file
};

}  // namespace

TBlobCheckResult VerifyBlobFile(const std::string& path, uint32_t blockSize, bool encrypted,
                                const std::vector<TBlobReference>& references) {
  TBlobCheckResult result;
  if (blockSize == 0) blockSize = 512;
  // Checked before the reader and checker are built, since the size sets their buffer and is the
  // divisor in the block arithmetic.
  if (!ValidBlobBlockSize(blockSize)) {
    result.Problems.push_back("block size " + std::to_string(blockSize) + " is outside 64 .. 65535");
    return result;
  }
  TBlobFileReader reader(path, blockSize, encrypted);
  if (!reader.IsOpen()) {
    result.Problems.push_back("cannot read " + path);
    return result;
  }
  TBlobChecker checker(reader, blockSize, result);
  // Without a usable header there are no bounds to walk within, so the block counts stay 0.
  if (!checker.CheckHeader()) return result;
  for (const TBlobReference& ref : references) checker.CheckChain(ref);
  checker.CheckFreeList();
  checker.CountUnused();
  return result;
}

}  // namespace tarn
