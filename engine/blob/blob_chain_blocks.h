// TChainBlockSet: the blocks a walk along a BLOB chain has passed, kept as runs of adjacent
// blocks, so that a chain laid out in one piece costs one comparison a block and a chain
// that jumps about one ordered lookup a jump. A block met twice is a loop.
//
// Invariants:
//  - runs_ maps each run's first offset to the offset just past its last block; runs are
//    disjoint and every offset in them is a block boundary of one block size;
//  - last_ is runs_.end() or the run the latest Insert added to.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>

namespace tarn {

class TChainBlockSet {
 public:
  explicit TChainBlockSet(uint32_t blockSize) : blockSize_(blockSize) {}
  TChainBlockSet(const TChainBlockSet&) = delete;
  TChainBlockSet& operator=(const TChainBlockSet&) = delete;

  // Adds the block at `offset`; false when it was there already.
  bool Insert(uint32_t offset) {
    if (last_ != runs_.end() && offset == last_->second) {
      auto following = std::next(last_);
      if (following != runs_.end() && following->first == offset) return false;
      last_->second += blockSize_;
      return true;
    }
    auto after = runs_.upper_bound(offset);
    if (after != runs_.begin()) {
      auto before = std::prev(after);
      if (offset < before->second) return false;
      if (offset == before->second) {
        before->second += blockSize_;
        last_ = before;
        return true;
      }
    }
    last_ = runs_.emplace_hint(after, offset, offset + blockSize_);
    return true;
  }

 private:
  uint32_t blockSize_;
  std::map<uint32_t, uint32_t> runs_;
  std::map<uint32_t, uint32_t>::iterator last_ = runs_.end();
};

}  // namespace tarn
