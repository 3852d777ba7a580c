/*
 * Descends from the current index's root through first children to the leftmost leaf, then steps
 * through its entries and on along the right links. Next yields nothing until First has returned
 * true.
 */
#include "engine/index/leaf_walk.h"

#include "engine/data/table_context.h"

namespace tarn {

TPageRef TLeafWalk::Fetch(int32_t offset) {
  TPageRef page = index_.GetPage(offset, false);
  if (!page) RaiseEngineError(errIndexBuffersCorrupt, index_.Table().TableFileName());
  return page;
}

bool TLeafWalk::First() {
  leaf_.Release();
  position_ = 0;
  if (index_.NaturalOrder()) return false;
  // Budget for Next's right-link steps: with ten pages, the eleventh step raises.
  leavesLeft_ = index_.EndOffset() / kIndexPageSize;
  int32_t offset = index_.RootOf(index_.CurrentIndex());
  // A root offset of 0 skips the loop, so an empty index gives false; the depth limit ends a cycle
  // of child offsets.
  for (int depth = 0; offset != 0; ++depth) {
    if (depth >= kMaxTreeDepth)
      RaiseEngineError(errIndexBuffersCorrupt, index_.Table().TableFileName());
    TPageRef page = Fetch(offset);
    if (page->Count() == 0)
      RaiseEngineError(errIndexBuffersCorrupt, index_.Table().TableFileName());
    if (page->IsLeaf()) {
      leaf_ = std::move(page);
      position_ = 1;
      return true;
    }
    offset = page->Value(1);
  }
  return false;
}

bool TLeafWalk::Next() {
  if (!leaf_) return false;
  if (position_ < leaf_->Count()) {
    ++position_;
    return true;
  }
  for (int32_t right = leaf_->Right; right != 0; right = leaf_->Right) {
    if (--leavesLeft_ < 0) RaiseEngineError(errIndexBuffersCorrupt, index_.Table().TableFileName());
    leaf_ = Fetch(right);
    if (!leaf_->IsLeaf()) RaiseEngineError(errIndexBuffersCorrupt, index_.Table().TableFileName());
    // An empty leaf is passed over here, whereas First raises on one.
    if (leaf_->Count() > 0) {
      position_ = 1;
      return true;
    }
  }
  // With no leaf held, further Next calls keep returning false until First succeeds again.
  leaf_.Release();
  position_ = 0;
  return false;
}

}  // namespace tarn
