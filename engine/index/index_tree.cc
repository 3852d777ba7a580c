// TIndexFile: the B+-tree operations. A descent records its path (page offset and update
// position per level, root first) in path_; the way back up (first-key propagation, splits,
// merges) fetches the pages of the path again by offset, so only a few pages are pinned at a
// time and a page that left the cache in between is simply read again.
#include <algorithm>
#include <cstring>

#include "engine/data/table_context.h"
#include "engine/index/index_file.h"

namespace tarn {

namespace {

// Limits how often KeyExists starts again from the root when GetPage keeps returning an empty
// reference.
constexpr int kMaxRestarts = 64;

}  // namespace

// For a page of the path that the caller only reads (or notes itself before it changes it).
TPageRef TIndexFile::ReadPathPage(size_t level) {
  const bool modifying = undoModifying_;
  undoModifying_ = false;
  try {
    TPageRef page = PathPage(level);
    undoModifying_ = modifying;
    return page;
  } catch (...) {
    undoModifying_ = modifying;
    throw;
  }
}

// Position and parent are copied from the path each time, because a page that was read again comes
// back with UpdatePosition 1 and Parent 0.
TPageRef TIndexFile::PathPage(size_t level) {
  if (level >= path_.size()) RaiseCorrupt();
  TPageRef page = FetchPage(path_[level].Offset);
  page->UpdatePosition = static_cast<uint16_t>(path_[level].Position);
  page->Parent = level > 0 ? path_[level - 1].Offset : 0;
  return page;
}

// Updates both copies of the position; changing only the page's would be undone by the next
// PathPage.
void TIndexFile::SetPathPosition(size_t level, TPage& page, int position) {
  page.UpdatePosition = static_cast<uint16_t>(position);
  path_[level].Position = position;
}

// Returns how many keys are less than or equal to `key`; entries count from 1. With keys 10, 20,
// 30, a search for 25 or 20 gives 2, and one for 5 gives 0.
int TIndexFile::SearchForInsert(TPage& page, const uint8_t* key) {
  if (page.Count() == 0) RaiseCorrupt();
  bool equal = false;
  int smaller = page.LowerBound(key, *layout_, equal);
  page.UpdatePosition = static_cast<uint16_t>(equal ? smaller + 1 : smaller);
  return page.UpdatePosition;
}

// Like SearchForInsert but at least 1, so the result always names an entry: a key below all others
// leads to the first child or is compared with the first leaf key.
int TIndexFile::SearchForDelete(TPage& page, const uint8_t* key) {
  int position = std::max(SearchForInsert(page, key), 1);
  page.UpdatePosition = static_cast<uint16_t>(position);
  return position;
}

bool TIndexFile::KeyExists(const uint8_t* key) {
  for (int attempt = 0; attempt < kMaxRestarts; ++attempt) {
    int32_t offset = RootOf(CurrentSlot());
    bool restart = false;
    for (int depth = 0; offset != 0 && !restart; ++depth) {
      if (depth >= kMaxTreeDepth) RaiseCorrupt();
      TPageRef page = GetPage(offset, false);
      if (!page) {
        restart = true;
        break;
      }
      int position = SearchForDelete(*page, key);
      if (page->IsLeaf()) return layout_->Compare(page->Key(position), key) == 0;
      offset = page->Value(position);
    }
    if (!restart) return false;
  }
  RaiseCorrupt();
}

void TIndexFile::CheckDuplicateKey(const uint8_t* key) {
  // The primary index is checked whatever its unique flag says; secondary indexes only when they
  // are marked unique.
  if (current_ != kPrimaryIndex && GetIndexUnique(CurrentSlot()) == 0) return;
  if (KeyExists(key)) RaiseIndexError(errDuplicateKey, CurrentIndexErrorName());
}

void TIndexFile::InsertKey(const uint8_t* key, int32_t recordNumber) {
  if (!TryInsertKey(key, recordNumber)) RaiseIndexError(errDuplicateKey, CurrentIndexErrorName());
}

// The duplicate check and the insertion are one descent: nothing changes until the leaf has
// shown that the key is new.
bool TIndexFile::TryInsertKey(const uint8_t* key, int32_t recordNumber) {
  path_.clear();
  struct TClear {
    std::vector<TPathStep>& path;
    ~TClear() { path.clear(); }
  } clearPath{path_};
  int32_t offset = RootOf(CurrentSlot());
  if (offset == 0) {
    TPageRef page = AllocatePage();
    page->PageType = kPageRootLeaf;
    page->InsertEntry(1, key, recordNumber, 0);
    page->UpdatePosition = 1;
    page->RecomputeCompression();
    page->Dirty = true;
    SetRoot(page->Offset);
    return true;
  }
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxTreeDepth) RaiseCorrupt();
    TPageRef page = FetchPage(offset);
    int position = SearchForInsert(*page, key);
    path_.push_back({offset, position});
    if (page->IsLeaf()) {
      if (position > 0 && layout_->Compare(page->Key(position), key) == 0) return false;
      break;
    }
    offset = page->Value(std::max(position, 1));
  }
  // The key is new: only now do the subtree counts on the way down change.
  for (size_t level = 0; level + 1 < path_.size(); ++level)
    ChangeSubtreeCount(level, std::max(path_[level].Position, 1), 1);
  TModifyingScope modifying(*this);
  InsertEntry(path_.size() - 1, key, recordNumber, 1);
  return true;
}

// The undo notes the change of the count alone, unless it holds the page's image already.
void TIndexFile::ChangeSubtreeCount(size_t level, int position, int32_t delta) {
  TPageRef page = PathPage(level);
  if (undoActive_) SaveCountForUndo(path_[level].Offset, position, delta);
  page->Entry(position).Count += delta;
  page->Dirty = true;
}

// The leaf's new entry is noted for the undo as such; a page above it (a split's new entry)
// keeps its image.
void TIndexFile::InsertEntry(size_t level, const uint8_t* key, int32_t value, int32_t count) {
  const bool leaf = level + 1 == path_.size();
  TPageRef page = leaf ? ReadPathPage(level) : PathPage(level);
  int position = page->UpdatePosition + 1;
  if (leaf && undoActive_) SaveEntryForUndo(*page, position, false);
  page->InsertEntry(position, key, value, count);
  SetPathPosition(level, *page, position);
  page->Dirty = true;
  page->RecomputeCompression();
  bool overflow = page->Overflows();
  page.Release();
  PropagateFirstKey(level);
  if (overflow) SplitPage(level);
}

void TIndexFile::PropagateFirstKey(size_t level) {
  const size_t length = static_cast<size_t>(layout_->Length());
  for (; level > 0; --level) {
    TPageRef page = ReadPathPage(level);
    // Position 0 (a key below all others) changed entry 1 as well.
    if (page->UpdatePosition > 1 || page->Count() == 0) return;
    TPageRef parent = PathPage(level - 1);
    int entry = std::max(path_[level - 1].Position, 1);
    if (entry > parent->Count()) RaiseCorrupt();
    // The keys above are the same as this one already: nothing changes further up.
    if (std::memcmp(parent->Key(entry), page->Key(1), length) == 0) return;
    std::memcpy(parent->MutableKey(entry), page->Key(1), length);
    parent->Dirty = true;
  }
}

// Halving by entry count says nothing about compressed size, so single entries are moved across
// the border until the larger half fits. Moving them only between the end of p and the start of q
// keeps the key order.
void TIndexFile::BalanceCompressedSplit(TPage& p, TPage& q) {
  if (p.Used > kPageEntryArea) {
    while (p.Used > kPageEntryArea && p.Count() > 1) {
      p.MoveTailToFront(1, q);
      p.RecomputeCompression();
      q.RecomputeCompression();
    }
  } else {
    while (q.Used > kPageEntryArea && q.Count() > 1) {
      q.MoveHeadTo(1, p);
      p.RecomputeCompression();
      q.RecomputeCompression();
    }
  }
  if (p.Overflows() || q.Overflows()) RaiseCorrupt();
}

// Moves the upper half of a page into a new right neighbour, links it into the level and enters it
// in the parent.
void TIndexFile::SplitPage(size_t level) {
  const int length = layout_->Length();
  TPageRef p = PathPage(level);
  TPageRef q = AllocatePage();
  bool leaf = p->IsLeaf();
  int n = p->Count();
  // The left page keeps the odd entry: with n = 5 the move starts at entry 4, leaving 3 and moving
  // 2.
  p->MoveTailTo(n - n / 2 + 1, *q);
  // A page that was the root loses its root type here, because a new root is put above both
  // halves.
  p->PageType = q->PageType = leaf ? kPageLeaf : kPageInner;
  q->Left = p->Offset;
  q->Right = p->Right;
  if (p->Right != 0) {
    TPageRef right = FetchPage(p->Right);
    right->Left = q->Offset;
    right->Dirty = true;
  }
  p->Right = q->Offset;
  q->Parent = p->Parent;
  p->Dirty = q->Dirty = true;
  p->RecomputeCompression();
  q->RecomputeCompression();
  if (p->IsCompressedLeaf()) BalanceCompressedSplit(*p, *q);
  if (p->Overflows() || q->Overflows()) RaiseCorrupt();
  // Keys, offsets and totals are copied out because both pages are released next, and an unpinned
  // page's slot may be recycled while the parent is fetched.
  std::vector<uint8_t> pKey(p->Key(1), p->Key(1) + length);
  std::vector<uint8_t> qKey(q->Key(1), q->Key(1) + length);
  int32_t pOffset = p->Offset, qOffset = q->Offset;
  int32_t pTotal = static_cast<int32_t>(p->TotalCount());
  int32_t qTotal = static_cast<int32_t>(q->TotalCount());
  p.Release();
  q.Release();
  // Splitting the root adds a level: the new root starts with exactly two entries, one for each
  // half.
  if (level == 0) {
    TPageRef root = AllocatePage();
    root->PageType = kPageRootInner;
    root->InsertEntry(1, pKey.data(), pOffset, pTotal);
    root->InsertEntry(2, qKey.data(), qOffset, qTotal);
    root->Dirty = true;
    SetRoot(root->Offset);
    return;
  }
  TPageRef parent = PathPage(level - 1);
  int entry = std::max(path_[level - 1].Position, 1);
  if (entry > parent->Count() || parent->Entry(entry).Value != pOffset) RaiseCorrupt();
  parent->Entry(entry).Count = pTotal;
  // Turns a recorded position 0 into 1, so that InsertEntry places the new page's entry directly
  // behind the old page's.
  SetPathPosition(level - 1, *parent, entry);
  parent->Dirty = true;
  parent.Release();
  InsertEntry(level - 1, qKey.data(), qOffset, qTotal);
}

void TIndexFile::DeleteKey(const uint8_t* key) {
  if (!TryRemoveKey(key)) RaiseIndexError(errKeyNotFound, CurrentIndexErrorName());
}

void TIndexFile::ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t recordNumber) {
  DeleteKey(oldKey);
  InsertKey(newKey, recordNumber);
}

// The existence check and the removal are one descent: the counts on the way down change only
// once the key has been found in its leaf.
bool TIndexFile::TryRemoveKey(const uint8_t* key) {
  path_.clear();
  struct TClear {
    std::vector<TPathStep>& path;
    ~TClear() { path.clear(); }
  } clearPath{path_};
  int32_t offset = RootOf(CurrentSlot());
  if (offset == 0) return false;
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxTreeDepth) RaiseCorrupt();
    TPageRef page = FetchPage(offset);
    int position = SearchForDelete(*page, key);
    path_.push_back({offset, position});
    if (page->IsLeaf()) {
      if (layout_->Compare(page->Key(position), key) != 0) return false;
      break;
    }
    offset = page->Value(position);
  }
  for (size_t level = 0; level + 1 < path_.size(); ++level)
    ChangeSubtreeCount(level, path_[level].Position, -1);
  TModifyingScope modifying(*this);
  RemoveEntry(path_.size() - 1);
  return true;
}

// The leaf's removed entry is noted for the undo as such; the pages that change further (a
// merge, a freed page) keep their images, taken before they change.
void TIndexFile::RemoveEntry(size_t level) {
  const bool leaf = level + 1 == path_.size();
  TPageRef p = leaf ? ReadPathPage(level) : PathPage(level);
  int position = p->UpdatePosition;
  if (position < 1 || position > p->Count()) RaiseCorrupt();
  if (leaf && undoActive_) SaveEntryForUndo(*p, position, true);
  p->RemoveEntryAt(position);
  SetPathPosition(level, *p, std::min(position, p->Count()));
  p->Dirty = true;
  p->RecomputeCompression();
  if (p->Count() > 0) {
    p.Release();
    PropagateFirstKey(level);
    p = ReadPathPage(level);
  }
  if (p->IsCompressedLeaf()) {
    bool empty = p->Count() == 0;
    p.Release();
    if (empty) RemoveEmptyChild(level);
    return;
  }
  if (level == 0) {
    if (p->Count() == 0) {
      NoteModification(*p);
      FreePage(*p);
      SetRoot(0);
    } else if (!p->IsLeaf() && p->Count() == 1) {
      NoteModification(*p);
      CollapseRoot(*p);
    }
    return;
  }
  if (!p->Underflows()) return;
  TPageRef g = PathPage(level - 1);
  int gi = std::max(path_[level - 1].Position, 1);
  if (gi > g->Count() || g->Entry(gi).Value != p->Offset) RaiseCorrupt();
  if (g->Count() == 1) {
    // The only child of its parent (possible only with three entries per page): its
    // neighbours belong to other parents, so it stays as it is until it is empty.
    bool empty = p->Count() == 0;
    p.Release();
    g.Release();
    if (empty) RemoveEmptyChild(level);
    return;
  }
  NoteModification(*p);
  TRebalance result =
      gi == 1 ? MergeOrRedistributeRight(*p, *g, gi) : MergeOrRedistributeLeft(*p, *g, gi);
  p.Release();
  g.Release();
  path_[level - 1].Position = gi;
  if (result == TRebalance::kParentEntryGone) RemoveEntry(level - 1);
  if (result == TRebalance::kParentFirstKeyChanged) PropagateFirstKey(level - 1);
}

void TIndexFile::UnlinkFromLevel(TPage& p) {
  if (p.Left != 0) {
    TPageRef left = FetchPage(p.Left);
    left->Right = p.Right;
    left->Dirty = true;
  }
  if (p.Right != 0) {
    TPageRef right = FetchPage(p.Right);
    right->Left = p.Left;
    right->Dirty = true;
  }
}

// An empty page leaves its level and its parent's entry goes; the root leaves the index empty.
void TIndexFile::RemoveEmptyChild(size_t level) {
  TPageRef p = PathPage(level);
  if (level == 0) {
    FreePage(*p);
    SetRoot(0);
    return;
  }
  // Must precede FreePage, which overwrites Right with the free chain link.
  UnlinkFromLevel(*p);
  FreePage(*p);
  p.Release();
  path_[level - 1].Position = std::max(path_[level - 1].Position, 1);
  RemoveEntry(level - 1);
}

void TIndexFile::CollapseRoot(TPage& root) {
  // Read before FreePage removes the root's entries.
  int32_t child = root.Entry(1).Value;
  FreePage(root);
  TPageRef page = FetchPage(child);
  page->PageType = page->IsLeaf() ? kPageRootLeaf : kPageRootInner;
  page->Parent = 0;
  // As the only child it has its level to itself, so it may not keep sibling links.
  page->Left = 0;
  page->Right = 0;
  page->Dirty = true;
  SetRoot(child);
}

// Merges p into its left neighbour when the total is below the capacity, otherwise evens the two
// out. The parent's own total is the same afterwards, so counts further up need no change.
TIndexFile::TRebalance TIndexFile::MergeOrRedistributeLeft(TPage& p, TPage& g, int gi) {
  TPageRef left = FetchPage(p.Left);
  if (g.Entry(gi - 1).Value != left->Offset) RaiseCorrupt();
  int total = left->Count() + p.Count();
  if (total < p.Capacity()) {
    p.MoveTailTo(1, *left);
    left->Right = p.Right;
    if (p.Right != 0) {
      TPageRef right = FetchPage(p.Right);
      right->Left = left->Offset;
      right->Dirty = true;
    }
    left->Dirty = true;
    FreePage(p);
    g.Entry(gi - 1).Count = static_cast<int32_t>(left->TotalCount());
    g.Dirty = true;
    return TRebalance::kParentEntryGone;
  }
  // The left page gets the odd entry: 10 and 3 make 13, so keep is 7 and three entries move,
  // leaving 7 and 6.
  int keep = (total + 1) / 2;
  if (left->Count() > keep) {
    left->MoveTailToFront(left->Count() - keep, p);
  } else {
    p.MoveHeadTo(keep - left->Count(), *left);
  }
  left->Dirty = p.Dirty = g.Dirty = true;
  // The border between the pages has moved, so p's entry needs p's new first key; the left page
  // still starts with the same key.
  std::memcpy(g.MutableKey(gi), p.Key(1), static_cast<size_t>(layout_->Length()));
  g.Entry(gi).Count = static_cast<int32_t>(p.TotalCount());
  g.Entry(gi - 1).Count = static_cast<int32_t>(left->TotalCount());
  return TRebalance::kDone;
}

// Used for the first child. On a merge the right page survives and takes p's entries at its front,
// so its parent entry gets a new first key and p's entry is dropped.
TIndexFile::TRebalance TIndexFile::MergeOrRedistributeRight(TPage& p, TPage& g, int gi) {
  const size_t length = static_cast<size_t>(layout_->Length());
  TPageRef right = FetchPage(p.Right);
  if (gi + 1 > g.Count() || g.Entry(gi + 1).Value != right->Offset) RaiseCorrupt();
  int total = p.Count() + right->Count();
  if (total < p.Capacity()) {
    p.MoveTailToFront(p.Count(), *right);
    right->Left = p.Left;
    if (p.Left != 0) {
      TPageRef left = FetchPage(p.Left);
      left->Right = right->Offset;
      left->Dirty = true;
    }
    right->Dirty = true;
    FreePage(p);
    std::memcpy(g.MutableKey(gi + 1), right->Key(1), length);
    g.Entry(gi + 1).Count = static_cast<int32_t>(right->TotalCount());
    g.Dirty = true;
    return TRebalance::kParentEntryGone;
  }
  // Here the right page gets the odd entry: 3 and 10 make 13, so keep is 6 and p receives three
  // entries, leaving 6 and 7.
  int keep = total / 2;
  if (p.Count() < keep) {
    right->MoveHeadTo(keep - p.Count(), p);
  } else {
    p.MoveTailToFront(p.Count() - keep, *right);
  }
  right->Dirty = p.Dirty = g.Dirty = true;
  // An emptied page takes its first key from its neighbour: the parent's key follows it.
  std::memcpy(g.MutableKey(gi), p.Key(1), length);
  g.Entry(gi).Count = static_cast<int32_t>(p.TotalCount());
  std::memcpy(g.MutableKey(gi + 1), right->Key(1), length);
  g.Entry(gi + 1).Count = static_cast<int32_t>(right->TotalCount());
  return TRebalance::kParentFirstKeyChanged;
}

// Frees a whole subtree, children before their parent, so the page it was called for ends up at
// the head of the free chain. `budget` is shared by the entire recursion and drops by one per
// page, so damaged links that form a loop end in an error.
void TIndexFile::ReleaseIndexPages(int32_t offset, int depth, int32_t& budget) {
  if (depth >= kMaxTreeDepth || --budget < 0) RaiseCorrupt();
  std::vector<int32_t> children;
  {
    // The child offsets are copied inside this block so that the page is not kept pinned during
    // the recursion.
    TPageRef page = FetchPage(offset);
    if (!page->IsLeaf())
      for (int i = 1; i <= page->Count(); ++i) children.push_back(page->Entry(i).Value);
  }
  for (int32_t child : children) ReleaseIndexPages(child, depth + 1, budget);
  TPageRef page = FetchPage(offset);
  FreePage(*page);
}

}  // namespace tarn
