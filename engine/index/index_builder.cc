// TIndexFile: an index built bottom-up from sorted keys. The leaves are filled left to right
// and linked as they come; each level above is built from the first keys and entry counts of
// the level below it, until one page, the root, is left. The pages are taken from the end of
// the file (or the index's free chain) one after the other, so a level lies in file order and
// the cache writes it in long runs.
#include <algorithm>
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"

namespace tarn {

namespace {

// One built level as the level above sees it: per page its first key, offset and the number of
// leaf entries below it.
struct TBuiltLevel {
  std::vector<uint8_t> Keys;
  std::vector<int32_t> Offsets;
  std::vector<int32_t> Counts;

  size_t Size() const { return Offsets.size(); }
  const uint8_t* Key(size_t n, size_t length) const { return Keys.data() + n * length; }
};

// The entries of page `page` (from 0) when `total` entries fill as few pages of `capacity`
// entries as hold them, evenly: then no page but a lone one is less than half full.
size_t EvenShare(size_t total, size_t capacity, size_t page) {
  const size_t pages = (total + capacity - 1) / capacity;
  return total / pages + (page < total % pages ? 1 : 0);
}

}  // namespace

void TIndexFile::BuildFromSortedKeys(
    size_t count, const std::function<const uint8_t*(size_t, int32_t&)>& keyAt) {
  if (NaturalOrder() || RootOf(CurrentSlot()) != 0) RaiseCorrupt();
  if (count == 0) return;
  if (count > static_cast<size_t>(INT32_MAX)) RaiseIndexError(errFileFull, CurrentIndexErrorName());
  const size_t length = static_cast<size_t>(layout_->Length());
  TBuiltLevel level;
  TPageRef page;
  // The page being filled goes into `above` once the next one is linked to it (or it is the
  // last of its level).
  auto finish = [&](TBuiltLevel& above) {
    page->RecomputeCompression();
    if (!page->FitsOnDisk()) RaiseCorrupt();
    page->Dirty = true;
    above.Keys.insert(above.Keys.end(), page->Key(1), page->Key(1) + length);
    above.Offsets.push_back(page->Offset);
    above.Counts.push_back(static_cast<int32_t>(page->TotalCount()));
  };
  auto start = [&](uint8_t type, TBuiltLevel& above) {
    TPageRef next = AllocatePage();
    next->PageType = type;
    if (page) {
      next->Left = page->Offset;
      page->Right = next->Offset;
      finish(above);
    }
    page = std::move(next);
  };

  // The leaves: a compressed leaf takes keys while their bytes fit, any other one its share.
  {
    std::vector<uint8_t> previous(length);
    bool compressed = false;
    const size_t capacity = static_cast<size_t>(LeafCapacity(static_cast<int>(length)));
    size_t share = 0;
    for (size_t n = 0; n < count; ++n) {
      int32_t recordNumber = 0;
      const uint8_t* key = keyAt(n, recordNumber);
      if (n > 0 && layout_->Compare(previous.data(), key) >= 0)
        RaiseIndexError(errDuplicateKey, CurrentIndexErrorName());
      std::memcpy(previous.data(), key, length);
      bool full = !page;
      if (page && compressed) {
        full = page->Used + page->AppendedEntrySize(key) > kPageEntryArea;
      } else if (page) {
        full = page->Count() >= static_cast<int>(share);
      }
      if (full) {
        start(kPageLeaf, level);
        compressed = page->IsCompressedLeaf();
        share = EvenShare(count, capacity, level.Size());
      }
      const int position = page->Count() + 1;
      if (compressed) page->Used += page->AppendedEntrySize(key);
      page->InsertEntry(position, key, recordNumber, 0);
    }
    finish(level);
    page.Release();
  }

  // The levels above, until one page holds the whole level below it.
  const size_t innerCapacity = static_cast<size_t>(InnerCapacity(static_cast<int>(length)));
  for (int depth = 1; level.Size() > 1; ++depth) {
    if (depth >= kMaxTreeDepth) RaiseCorrupt();
    TBuiltLevel above;
    size_t share = 0;
    for (size_t n = 0; n < level.Size(); ++n) {
      if (!page || page->Count() >= static_cast<int>(share)) {
        start(kPageInner, above);
        share = EvenShare(level.Size(), innerCapacity, above.Size());
      }
      page->InsertEntry(page->Count() + 1, level.Key(n, length), level.Offsets[n], level.Counts[n]);
    }
    finish(above);
    page.Release();
    level = std::move(above);
  }

  TPageRef root = FetchPage(level.Offsets[0]);
  root->PageType = root->IsLeaf() ? kPageRootLeaf : kPageRootInner;
  root->Dirty = true;
  SetRoot(root->Offset);
}

}  // namespace tarn
