// TLeafWalk: the entries of the current index in key order, leaf by leaf along the right
// links (for dumps and checks). The current leaf stays pinned while the walk stands on it.
//
// Invariants: when positioned, leaf_ is a leaf of the current index and 1 <= position_ <=
// its count; the walk visits at most as many leaves as the file has pages (a cycle of right
// links ends in 8965).
#pragma once

#include <cstdint>

#include "engine/index/index_file.h"

namespace tarn {

class TLeafWalk {
 public:
  explicit TLeafWalk(TIndexFile& index) : index_(index) {}

  // The first entry; false for an empty index (or natural order).
  bool First();
  // The next entry; false after the last one.
  bool Next();

  // REQUIRES: positioned (the last First or Next returned true).
  const uint8_t* Key() const { return leaf_->Key(position_); }
  int32_t RecordNumber() const { return leaf_->Entry(position_).Value; }

 private:
  TPageRef Fetch(int32_t offset);

  TIndexFile& index_;
  TPageRef leaf_;
  int position_ = 0;
  int32_t leavesLeft_ = 0;
};

}  // namespace tarn
