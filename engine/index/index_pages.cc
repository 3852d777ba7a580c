// TIndexFile: the page caches, page reading and writing, and the free chains.
#include <algorithm>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/data/table_context.h"
#include "engine/index/index_file.h"

namespace tarn {

TIndexFile::TPageList& TIndexFile::CurrentList() {
  return caches_[static_cast<size_t>(CurrentSlot())];
}

// A page must be told the key form of its index before it is unpacked or takes entries. The form
// comes straight from the descriptor bytes, so it follows the slot's present contents.
void TIndexFile::SetupPageFor(int slot, TPage& page) const {
  const uint8_t* d = DescriptorBytes(slot);
  bool hasSuffix = slot > kPrimaryIndex && slot < kSysDeletedIndex && d[kDescUnique] == 0;
  page.Setup(GetU16(d + kDescKeyLength), hasSuffix, d[kDescCompression]);
}

// A descriptor whose key length or compression no page can have is damaged: its pages are
// neither read nor written.
bool TIndexFile::PageFormUsable(int slot) const {
  const uint8_t* d = DescriptorBytes(slot);
  int keyLength = GetU16(d + kDescKeyLength);
  bool hasSuffix = slot > kPrimaryIndex && slot < kSysDeletedIndex && d[kDescUnique] == 0;
  // With a record-ID suffix the key must be longer than the suffix alone, so the shortest usable
  // length is 5, against 1 without it.
  return keyLength > (hasSuffix ? kRecordIDSuffixSize : 0) && keyLength <= kMaxKeyLength &&
         d[kDescCompression] <= kCompressBoth;
}

void TIndexFile::Pin(TPage& page) {
  if (page.Pins >= kMaxPagePins) RaiseCorrupt();
  ++page.Pins;
}

// The test for a positive count matters after ClearPagePins: a reference released later finds 0
// and must not take the count below it.
void TIndexFile::ReleasePage(TPage* page) {
  if (page != nullptr && page->Pins > 0) --page->Pins;
}

void TIndexFile::SetPageCacheBytes(int64_t bytes) {
  pageCacheBytes_ = std::max<int64_t>(bytes, int64_t{kPageCacheSize} * kIndexPageSize);
}

size_t TIndexFile::CachedPageCount() const {
  size_t count = 0;
  for (const TPageList& list : caches_) count += list.size();
  return count;
}

TPage& TIndexFile::ObtainSlot() {
  TPageList& list = CurrentList();
  const bool roomInBudget =
      !pageReadCheck_ &&
      static_cast<int64_t>(CachedPageCount() + 1) * kIndexPageSize <= pageCacheBytes_;
  if (list.size() >= static_cast<size_t>(kPageCacheSize) && !roomInBudget) {
    return RecyclePageSlot();
  }
  list.pages.push_front(std::make_unique<TPage>());
  return *list.pages.front();
}

// The least recently used clean, unpinned page goes, a leaf (or an empty page) before an inner
// page: an inner page met on the way is moved to the front instead, so that the upper levels
// of the tree stay cached while the leaves below them come and go.
TPage& TIndexFile::RecyclePageSlot() {
  TPageList& list = CurrentList();
  auto findFree = [&list](bool leavesOnly) {
    auto it = list.pages.end();
    for (size_t looked = list.pages.size(); looked > 0; --looked) {
      --it;
      TPage& page = **it;
      if (page.Dirty || page.Pins > 0) continue;
      if (!leavesOnly || page.Offset == 0 || page.IsLeaf()) return it;
      auto inner = it++;
      list.pages.splice(list.pages.begin(), list.pages, inner);
    }
    return list.pages.end();
  };
  auto it = findFree(true);
  if (it == list.pages.end()) it = findFree(false);
  if (it == list.pages.end() && FlushDirtyPages()) it = findFree(false);
  if (it == list.pages.end()) RaiseCorrupt();
  TPage& page = **it;
  if (page.Offset != 0) list.byOffset.erase(page.Offset);
  page.Clear();
  list.pages.splice(list.pages.begin(), list.pages, it);
  return page;
}

void TIndexFile::PlacePage(TPage& page, int32_t offset) {
  TPageList& list = CurrentList();
  page.Offset = offset;
  // Obtained pages are put in front of the list.
  list.byOffset[offset] = list.pages.begin();
}

// A list with no clean page to give up writes its least recently used dirty page; pages in use
// again soon stay dirty, so that they are not written again and again.
bool TIndexFile::FlushDirtyPages() {
  TPageList& list = CurrentList();
  auto it = std::find_if(list.pages.rbegin(), list.pages.rend(),
                         [](const auto& p) { return p->Dirty && p->Pins == 0 && p->Offset != 0; });
  if (it == list.pages.rend()) return false;
  WritePages({it->get()});
  return true;
}

TPageRef TIndexFile::GetPage(int32_t offset, bool isNew) {
  if (offset == 0) return {};
  if (!PageFormUsable(CurrentSlot())) RaiseCorrupt();
  if (offset < kIndexPageSize || offset % kIndexPageSize != 0 || offset > EndOffset() ||
      (offset == EndOffset() && !isNew))
    RaiseCorrupt();
  if (offset == EndOffset()) {
    if (EndOffset() > kMaxIndexEndOffset) RaiseEngineError(errFileFull, table_.TableFileName());
    TPage& page = ObtainSlot();
    SetupPageFor(CurrentSlot(), page);
    Pin(page);
    PlacePage(page, offset);
    SetEndOffset(EndOffset() + kIndexPageSize);
    return TPageRef(this, &page);
  }
  TPageList& list = CurrentList();
  auto found = list.byOffset.find(offset);
  if (found != list.byOffset.end()) {
    list.pages.splice(list.pages.begin(), list.pages, found->second);
    Pin(*list.pages.front());
    ++statistics_.CacheHits;
    return TPageRef(this, list.pages.front().get());
  }
  ++statistics_.CacheMisses;
  if (pageReadCheck_ && pageReadCheck_()) return {};
  return ReadPage(offset, isNew);
}

void TIndexFile::ReadPageImage(int32_t offset, uint8_t* bytes) {
  std::memset(bytes, 0, kIndexPageSize);
  // A page taken at the end offset may not be on disk yet while the table is exclusive.
  ReadAt(offset, bytes, kIndexPageSize, Exclusive() || ReadOnly());
  ScrambleIfEnciphered(bytes, kIndexPageSize);
  ++statistics_.DiskReads;
}

TPageRef TIndexFile::ReadPage(int32_t offset, bool isNew) {
  auto disk = std::make_shared<std::vector<uint8_t>>(kIndexPageSize);
  // A page taken at the end offset may not be on disk yet while the table is exclusive.
  const int32_t got = ReadAt(offset, disk->data(), kIndexPageSize, Exclusive() || ReadOnly());
  ++statistics_.DiskReads;
  const uint8_t* bytes = disk->data();
  std::vector<uint8_t> plain;
  if (table_.TableEncrypted()) {
    plain = *disk;
    ScrambleIfEnciphered(plain.data(), kIndexPageSize);
    bytes = plain.data();
  }
  TPage& page = ObtainSlot();
  SetupPageFor(CurrentSlot(), page);
  // A plain page keeps the bytes as read and is searched in them; it shares them with its
  // disk image, which is then never overwritten in place.
  const char* wrong =
      isNew || table_.TableEncrypted() ? page.Unpack(bytes, isNew) : page.Adopt(disk);
  if (wrong != nullptr) {
    page.Clear();
    RaiseCorrupt();
  }
  PlacePage(page, offset);
  // Only a whole page read is the file's own bytes; a short one was filled with zeros.
  if (got == kIndexPageSize) page.DiskImage = std::move(disk);
  page.DiskEpoch = WriteEpoch();
  page.Parent = 0;
  page.UpdatePosition = 1;
  Pin(page);
  return TPageRef(this, &page);
}

// At most kWriteBatchPages pages are packed at a time, so that a large flush needs no more
// memory than one batch.
void TIndexFile::WritePages(std::vector<TPage*> pages, const std::vector<uint8_t>* header) {
  std::sort(pages.begin(), pages.end(), [](TPage* a, TPage* b) { return a->Offset < b->Offset; });
  std::vector<uint8_t>& images = writeImages_;
  // The journal takes the pages' and the header's originals from their disk images as it
  // saves them in WriteRuns; a write that then fails moves the write epoch on, so that none
  // of them is trusted after it.
  std::shared_ptr<std::vector<uint8_t>> headerImage;
  if (header != nullptr) headerImage = std::make_shared<std::vector<uint8_t>>(*header);
  for (size_t first = 0; first < pages.size() || header != nullptr;) {
    const size_t count = std::min(pages.size() - first, kWriteBatchPages);
    images.resize(count * kIndexPageSize);
    std::vector<TWriteRun> runs;
    int64_t runEnd = -1;  // where the last run ends
    if (header != nullptr) {
      runs.push_back({0, {std::span<const uint8_t>(*header)}});
      runEnd = static_cast<int64_t>(header->size());
      header = nullptr;
    }
    for (size_t i = 0; i < count; ++i) {
      TPage& page = *pages[first + i];
      if (!page.FitsOnDisk()) RaiseCorrupt();
      uint8_t* image = images.data() + i * kIndexPageSize;
      page.Pack(image);
      ScrambleIfEnciphered(image, kIndexPageSize);
      std::span<const uint8_t> piece(image, kIndexPageSize);
      if (runEnd == page.Offset) {
        runs.back().Pieces.push_back(piece);
      } else {
        runs.push_back({page.Offset, {piece}});
      }
      runEnd = page.Offset + kIndexPageSize;
    }
    WriteRuns(runs);
    if (headerImage) {
      headerDiskImage_ = std::move(headerImage);
      headerDiskEpoch_ = WriteEpoch();
    }
    for (size_t i = 0; i < count; ++i) {
      TPage& page = *pages[first + i];
      page.Dirty = false;
      const uint8_t* image = images.data() + i * kIndexPageSize;
      // An image nobody else shares (the undo may hold one) is overwritten in place.
      if (page.DiskImage && page.DiskImage.use_count() == 1) {
        std::memcpy(page.DiskImage->data(), image, kIndexPageSize);
      } else {
        page.DiskImage = std::make_shared<std::vector<uint8_t>>(image, image + kIndexPageSize);
      }
      page.DiskEpoch = WriteEpoch();
    }
    first += count;
  }
  statistics_.DiskWrites += static_cast<int64_t>(pages.size());
}

// Every list takes part, also those of slots above the secondary count: a dropped index's
// released pages must reach the disk before its free chain is used again.
bool TIndexFile::FlushPages() {
  std::vector<TPage*> dirty;
  for (TPageList& list : caches_)
    for (auto& page : list.pages)
      if (page->Dirty && page->Pins == 0 && page->Offset != 0) dirty.push_back(page.get());
  if (dirty.empty()) return false;
  WritePages(std::move(dirty));
  return true;
}

void TIndexFile::WriteChange(bool forceHeader) {
  std::vector<TPage*> dirty;
  for (TPageList& list : caches_)
    for (auto& page : list.pages)
      if (page->Dirty && page->Pins == 0 && page->Offset != 0) dirty.push_back(page.get());
  if (!forceHeader && !HeaderModified()) {
    if (!dirty.empty()) WritePages(std::move(dirty));
    return;
  }
  PutI32(header_.data() + kHdrChangeCounter, ChangeCounter() + 1);
  std::vector<uint8_t> image = header_;
  ScrambleIfEnciphered(image.data(), kIndexHeaderSize);
  WritePages(std::move(dirty), &image);
  header_[kHdrModified] = 0;
}

void TIndexFile::WriteAndDropList(int slot) {
  NotifyPageDrop();
  TPageList& list = caches_[static_cast<size_t>(slot)];
  std::vector<TPage*> dirty;
  for (auto& page : list.pages) {
    if (page->Pins > 0) RaiseCorrupt();
    if (page->Dirty && page->Offset != 0) dirty.push_back(page.get());
  }
  if (!dirty.empty()) WritePages(std::move(dirty));
  list.clear();
}

void TIndexFile::DiscardPages() {
  NotifyPageDrop();
  ForgetKnownBytes();  // another user may have written the file
  for (TPageList& list : caches_) {
    for (auto& page : list.pages) page->Clear();
    list.byOffset.clear();
  }
  path_.clear();
}

void TIndexFile::ClearPagePins() {
  NotifyPageDrop();
  for (TPageList& list : caches_)
    for (auto& page : list.pages) page->Pins = 0;
}

// Lets go of the clean, unpinned pages that lists hold beyond kPageCacheSize, the least
// recently used first.
void TIndexFile::TrimPageCaches() {
  for (TPageList& list : caches_) {
    auto it = list.pages.end();
    while (list.size() > static_cast<size_t>(kPageCacheSize) && it != list.pages.begin()) {
      --it;
      if ((*it)->Dirty || (*it)->Pins > 0) continue;
      if ((*it)->Offset != 0) list.byOffset.erase((*it)->Offset);
      it = list.pages.erase(it);
    }
  }
}

void TIndexFile::FreeAllPages() {
  NotifyPageDrop();
  ForgetKnownBytes();
  for (TPageList& list : caches_) list.clear();
  path_.clear();
}

TPageRef TIndexFile::FetchPage(int32_t offset) {
  if (undoModifying_) SaveForUndo(offset);
  TPageRef page = GetPage(offset, false);
  // Changes run under the write lock: another user's change cannot show up here.
  if (!page) RaiseCorrupt();
  return page;
}

TPageRef TIndexFile::AllocatePage() {
  int slot = CurrentSlot();
  int32_t head = FreeChainOf(slot);
  if (undoActive_) SaveForUndo(head != 0 ? head : EndOffset());
  TPageRef page = GetPage(head != 0 ? head : EndOffset(), true);
  if (!page) RaiseCorrupt();
  if (head != 0) {
    // A chain that leads into a live page is damaged; reusing it would lose keys.
    if (!page->Released) RaiseCorrupt();
    int32_t next = page->Right;
    if (next != 0 && (next < kIndexPageSize || next % kIndexPageSize != 0 || next >= EndOffset()))
      RaiseCorrupt();
    SetFreeChain(slot, next);
  }
  SetupPageFor(slot, *page);
  page->ResetEmpty();
  return page;
}

// Pushes the page onto the front of the free chain. Right now serves as the chain link and the
// entries are gone, so callers must read the siblings and children they need beforehand.
void TIndexFile::FreePage(TPage& page) {
  int slot = CurrentSlot();
  page.RemoveAllEntries();
  page.Right = FreeChainOf(slot);
  page.Released = true;
  page.Dirty = true;
  SetFreeChain(slot, page.Offset);
}

// --- the undo of one change ---------------------------------------------------------------

void TIndexFile::BeginChangeUndo() {
  undoPageCount_ = 0;
  undoHeader_ = header_;
  undoActive_ = true;
}

void TIndexFile::EndChangeUndo() noexcept {
  undoActive_ = undoModifying_ = false;
  undoPageCount_ = 0;
}

bool TIndexFile::HasSavedImage(int slot, int32_t offset) const {
  for (size_t i = 0; i < undoPageCount_; ++i) {
    const TSavedPage& saved = undoPages_[i];
    if (saved.Offset == offset && saved.Slot == slot && saved.Kind == TSavedKind::kImage)
      return true;
  }
  return false;
}

// The entry for the next thing saved; counted once it is filled.
TIndexFile::TSavedPage& TIndexFile::NextSavedPage(int32_t offset, TSavedKind kind) {
  if (undoPageCount_ == undoPages_.size()) undoPages_.emplace_back();
  TSavedPage& saved = undoPages_[undoPageCount_];
  saved.Slot = CurrentSlot();
  saved.Offset = offset;
  saved.Kind = kind;
  saved.Cached = true;
  return saved;
}

void TIndexFile::SaveForUndo(int32_t offset) {
  if (HasSavedImage(CurrentSlot(), offset)) return;
  TSavedPage& saved = NextSavedPage(offset, TSavedKind::kImage);
  TPageList& list = CurrentList();
  auto found = list.byOffset.find(offset);
  saved.Cached = found != list.byOffset.end();
  if (saved.Cached) saved.Image = **found->second;
  ++undoPageCount_;
}

// The inner pages on the way down change only a count: that alone is noted, not the page.
void TIndexFile::SaveCountForUndo(int32_t offset, int position, int32_t delta) {
  if (HasSavedImage(CurrentSlot(), offset)) return;
  TSavedPage& saved = NextSavedPage(offset, TSavedKind::kCount);
  saved.Position = position;
  saved.Value = delta;
  ++undoPageCount_;
}

void TIndexFile::SaveEntryForUndo(const TPage& page, int position, bool removed) {
  if (HasSavedImage(CurrentSlot(), page.Offset)) return;
  TSavedPage& saved =
      NextSavedPage(page.Offset, removed ? TSavedKind::kRemoved : TSavedKind::kInserted);
  saved.Position = position;
  if (removed) {
    saved.Key.assign(page.Key(position), page.Key(position) + page.KeyLength());
    saved.Value = page.Entry(position).Value;
    saved.Count = page.Entry(position).Count;
  }
  ++undoPageCount_;
}

bool TIndexFile::UndoOneEntry(TPage& page, const TSavedPage& saved) {
  const int position = saved.Position;
  switch (saved.Kind) {
    case TSavedKind::kCount:
      if (position < 1 || position > page.Count()) return false;
      page.Entry(position).Count -= saved.Value;
      return true;
    case TSavedKind::kInserted:
      if (position < 1 || position > page.Count()) return false;
      page.RemoveEntryAt(position);
      page.RecomputeCompression();
      return true;
    case TSavedKind::kRemoved:
      if (position < 1 || position > page.Count() + 1 ||
          saved.Key.size() != static_cast<size_t>(page.KeyLength()))
        return false;
      page.InsertEntry(position, saved.Key.data(), saved.Value, saved.Count);
      page.RecomputeCompression();
      return true;
    case TSavedKind::kImage:
      break;
  }
  return false;
}

// Latest first, so that a single change meets the page as it was right after it. A page the
// change modified is dirty unless it was written since: then (or when it left the cache) the
// file holds part of the change and the undo gives up. A saved page
// that is clean and as saved was not modified. The pages put back stay dirty when they were:
// the file may hold their changed form.
bool TIndexFile::UndoChange() noexcept {
  const bool wasActive = undoActive_;
  undoActive_ = undoModifying_ = false;
  path_.clear();
  bool undone = wasActive;
  try {
    if (undone && undoPageCount_ > 0) NotifyPageDrop();
    for (size_t i = undoPageCount_; undone && i-- > 0;) undone = UndoSavedPage(undoPages_[i]);
  } catch (...) {
    undone = false;  // no room to put an entry back: the caller forgets the caches
  }
  if (undone) std::swap(header_, undoHeader_);
  undoPageCount_ = 0;
  return undone;
}

bool TIndexFile::UndoSavedPage(TSavedPage& saved) {
  TPageList& list = caches_[static_cast<size_t>(saved.Slot)];
  auto found = list.byOffset.find(saved.Offset);
  if (found == list.byOffset.end()) return false;
  TPage& page = **found->second;
  const bool image = saved.Kind == TSavedKind::kImage;
  if (!page.Dirty && (!image || !saved.Cached || !page.SameContent(saved.Image))) return false;
  // Later changes of the page are undone already: it is as right after this one.
  if (!image) return UndoOneEntry(page, saved);
  if (saved.Cached) {
    const uint16_t pins = page.Pins;
    const bool dirty = page.Dirty || saved.Image.Dirty;
    // What the file holds is what the cached page last read or wrote, not the saved image's.
    std::shared_ptr<std::vector<uint8_t>> disk = page.DiskImage;
    const uint64_t diskEpoch = page.DiskEpoch;
    std::swap(page, saved.Image);
    page.Pins = pins;
    page.Dirty = dirty;
    page.DiskImage = std::move(disk);
    page.DiskEpoch = diskEpoch;
  } else {
    list.byOffset.erase(found);
    page.Clear();
  }
  return true;
}

// A page found in two lists is not trusted: only one of them can have the file's bytes.
const std::vector<uint8_t>* TIndexFile::KnownImage(int32_t offset) const {
  if (offset == 0) {
    return headerDiskImage_ && headerDiskEpoch_ == WriteEpoch() ? headerDiskImage_.get() : nullptr;
  }
  const std::vector<uint8_t>* known = nullptr;
  int found = 0;
  for (const TPageList& list : caches_) {
    if (list.byOffset.empty()) continue;
    auto at = list.byOffset.find(offset);
    if (at == list.byOffset.end()) continue;
    ++found;
    const TPage& page = **at->second;
    if (page.DiskImage && page.DiskEpoch == WriteEpoch() && page.Offset == offset)
      known = page.DiskImage.get();
  }
  return found == 1 ? known : nullptr;
}

bool TIndexFile::KnownOriginal(int64_t offset, uint8_t* buffer, int32_t count) {
  if (offset < 0 || count <= 0) return false;
  for (int64_t at = offset, end = offset + count; at < end;) {
    const int64_t pageStart = at - at % kIndexPageSize;
    if (pageStart > INT32_MAX) return false;
    const std::vector<uint8_t>* image = KnownImage(static_cast<int32_t>(pageStart));
    if (image == nullptr || image->size() != static_cast<size_t>(kIndexPageSize)) return false;
    const int64_t stop = std::min(end, pageStart + kIndexPageSize);
    std::memcpy(buffer + (at - offset), image->data() + (at - pageStart),
                static_cast<size_t>(stop - at));
    at = stop;
  }
  return true;
}

}  // namespace tarn
