// TIndexFile: the owner of a table's index file (".IDX"; layout in engine/index/index_format.h).
// It holds the header image, the current index, the 33 page caches and the B+-tree operations
// that keep the indexes in step with the records. It reaches its data file only through
// TTableContext; record images come in as bytes.
//
// Invariants:
//  1. While open, the header image is authoritative for this user; it reaches the disk only
//     through WriteHeader, and the modified flag (header byte 3979) is set by every change.
//  2. The current-index fields (layout_, currentName_) are a copy of the current slot's
//     descriptor, reloaded whenever that descriptor changes.
//  3. Cache list s holds only pages of the index in descriptor slot s, most recently used
//     first; byOffset maps the offset of every page of the list that holds one (Offset != 0)
//     to its place. A list grows beyond kPageCacheSize pages only while all lists together
//     hold fewer than pageCacheBytes_ bytes of pages and no page read check is set (a page
//     must come from disk for a shared reader to see other users' changes); a full list recycles its least recently
//     used clean leaf, so the upper levels of every tree stay while leaves come and go. A page
//     object is never destroyed while pinned.
//  4. A page is dirty exactly when its disk image is older than its content; FlushPages writes
//     every dirty unpinned page, in file order, adjacent pages (and the header before them)
//     with one vectored write, and so does a list that must make room and finds no clean page.
//  5. Every index has its own free chain; a released page is only ever reused by that index.
//  6. Every loop over on-disk links is bounded by the number of pages in the file, and every
//     descent by kMaxTreeDepth, so damaged files end in 8965 instead of a hang.
//  7. While a change's undo is open (undoActive_), undoHeader_ is the header as the change
//     found it and undoPages_[0 .. undoPageCount_) holds, in the order of the changes, at most
//     one image per page, as it was before the change modified it beyond a subtree count or one
//     leaf entry (or that it was not cached then), and before that image those single changes
//     made to it; each is saved before the page changes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/base/file_handler.h"
#include "engine/index/b_tree_page.h"
#include "engine/index/index_format.h"
#include "engine/index/index_key.h"

namespace tarn {

class TTableContext;
class TIndexFile;
class TLocaleKeyCollation;

// The pages every index may always keep, whatever the byte budget.
constexpr int kPageCacheSize = 31;
constexpr int kMaxPagePins = 64;
constexpr int kMaxTreeDepth = 64;

// A pin on a cached page, released on destruction. Invariant: while page_ is set, this object
// holds exactly one of its pins (so the page stays in its cache slot).
class TPageRef {
 public:
  TPageRef() = default;
  TPageRef(TIndexFile* owner, TPage* page) : owner_(owner), page_(page) {}
  ~TPageRef() { Release(); }
  TPageRef(TPageRef&& other) noexcept : owner_(other.owner_), page_(other.page_) {
    other.page_ = nullptr;
  }
  TPageRef& operator=(TPageRef&& other) noexcept;
  TPageRef(const TPageRef&) = delete;
  TPageRef& operator=(const TPageRef&) = delete;

  TPage* operator->() const { return page_; }
  TPage& operator*() const { return *page_; }
  TPage* get() const { return page_; }
  explicit operator bool() const { return page_ != nullptr; }
  void Release();

 private:
  TIndexFile* owner_ = nullptr;
  TPage* page_ = nullptr;
};

// Counters of page traffic, zeroed on open and close.
struct TPageStatistics {
  int64_t CacheHits = 0;    // pages served without a disk read
  int64_t CacheMisses = 0;  // page requests that needed a read
  int64_t DiskReads = 0;
  int64_t DiskWrites = 0;
};

class TIndexFile : public TFileHandler {
 public:
  explicit TIndexFile(TTableContext& table);
  ~TIndexFile() override;

  std::string MapFileName(const std::string& name) const override;
  void OpenFile() override;
  void CloseFile() override;
  void CreateFile() override;

  // --- header ---------------------------------------------------------------------------
  void ReadHeader();
  void WriteHeader(bool force);
  bool HeaderChanged();
  bool HeaderModified() const { return header_[kHdrModified] != 0; }
  int32_t ChangeCounter() const;
  int32_t EndOffset() const;
  int32_t GetRecordCount() const;
  void IncRecordCount();
  void DecRecordCount();
  uint8_t GetSecondaryIndexCount() const { return header_[kHdrSecondaryCount]; }
  void SetSecondaryIndexCount(uint8_t count);
  bool GetNoPrimaryIndex() const { return header_[kHdrNoPrimaryIndex] != 0; }
  void SetNoPrimaryIndex(bool value);
  const std::vector<uint8_t>& HeaderImage() const { return header_; }
  // Before a change: every descriptor's root and free chain head name a page below the end
  // offset, so that no change writes outside the file's pages (8965). With `fileLength` not
  // negative the end offset must also lie within that length.
  void CheckDescriptorPages(int64_t fileLength) const;

  // --- indexes ----------------------------------------------------------------------------
  // Slots 0..31 or kNaturalOrder.
  void SelectIndex(int number);
  void SelectIndexByName(const std::string& name);
  int CurrentIndex() const { return current_; }
  const std::string& CurrentIndexName() const { return currentName_; }
  // The name errors use for the current index: "Primary" for slot 0.
  std::string CurrentIndexErrorName() const;
  bool NaturalOrder() const;
  // The current index's key form. REQUIRES: !NaturalOrder().
  const TKeyLayout& CurrentKeys() const { return *layout_; }
  // A key form for any slot (for the data file's keys of other indexes and for checks).
  TKeyLayout KeysOf(int slot);

  TIndexDescriptor GetIndexDescriptor(int slot) const;
  std::array<uint8_t, 32> GetIndexFieldList(int slot) const;
  uint8_t GetIndexFieldCount(int slot) const;
  uint8_t GetIndexUnique(int slot) const;

  // Definitions (bytes 0..85 of a descriptor; root and chain head are ignored). All of these
  // require the file to be open exclusively (10253).
  void DefinePrimaryIndex(const TIndexDescriptor& definition);
  void AddSecondaryIndex(const TIndexDescriptor& definition);
  void SetIndexDescriptor(int slot, const TIndexDescriptor& definition);
  void SetIndexNameAndFields(int slot, const TIndexDescriptor& definition);
  void DropIndex(bool remove);
  void ClearIndexDescriptor(int slot);

  // --- keys of the current index ------------------------------------------------------------
  void BuildKey(const uint8_t* record, uint8_t* key) const;
  int CompareKeys(const uint8_t* a, const uint8_t* b, bool descending, int length) const {
    return layout_->Compare(a, b, length, descending);
  }
  void FillKeyLow(uint8_t* key, int position) const { layout_->FillKeyLow(key, position); }
  void FillKeyHigh(uint8_t* key, int position) const { layout_->FillKeyHigh(key, position); }

  // --- pages of the current index -----------------------------------------------------------
  // A pinned page; empty for offset 0, or when another user changed the files (the caller
  // starts its operation again). Raises 8965 for an offset that cannot name a page.
  TPageRef GetPage(int32_t offset, bool isNew);
  // One more pin on a cached page the caller already holds pinned: no search, and the page
  // keeps its place in its list.
  TPageRef PinAgain(TPage& page) {
    Pin(page);
    ++statistics_.CacheHits;
    return TPageRef(this, &page);
  }
  void ReleasePage(TPage* page);
  TPageRef AllocatePage();
  void FreePage(TPage& page);
  // Reads and unscrambles one page image without caching it (for checks of the file).
  void ReadPageImage(int32_t offset, uint8_t* bytes);
  // The descriptor of `slot` describes pages that can exist (key length, compression).
  bool PageFormUsable(int slot) const;
  // Sets up `page` with the key form of index `slot` (for decoding images of any index).
  void SetupPageFor(int slot, TPage& page) const;

  bool KeyExists(const uint8_t* key);
  void CheckDuplicateKey(const uint8_t* key);
  void InsertKey(const uint8_t* key, int32_t recordNumber);
  void DeleteKey(const uint8_t* key);
  // As InsertKey and DeleteKey, but a key that is already there (or missing) is answered with
  // false, found in the same descent that would change the tree and before anything changed,
  // so that a change refused by it needs no undo.
  bool TryInsertKey(const uint8_t* key, int32_t recordNumber);
  bool TryRemoveKey(const uint8_t* key);
  void ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t recordNumber);
  // Fills the current index, which must hold no key, bottom-up from `count` keys in strictly
  // ascending order (keyAt(i, recordNumber) gives the i-th key, valid until the next call):
  // leaves left to right, as full as they can be, then each level above them, the pages of a
  // level evenly filled. A key that does not sort after the one before it is refused (9729)
  // and leaves the pages taken so far to the caller's rollback.
  void BuildFromSortedKeys(size_t count,
                           const std::function<const uint8_t*(size_t, int32_t&)>& keyAt);
  int32_t RootOf(int slot) const;
  int32_t FreeChainOf(int slot) const;

  // The bytes of pages all indexes together may keep beyond kPageCacheSize pages each (at
  // least that many); taken from the engine session at open, changed here for one table. Only
  // a table that needs no page read check keeps more: one whose changes are seen at the start
  // of every operation, or an exclusive one.
  void SetPageCacheBytes(int64_t bytes);
  int64_t PageCacheBytes() const { return pageCacheBytes_; }
  size_t CachedPageCount() const;

  bool FlushPages();
  // The end of a change: FlushPages and WriteHeader(force) as one batch of writes.
  void WriteChange(bool forceHeader);
  void DiscardPages();
  void ClearPagePins();
  void TrimPageCaches();
  void FreeAllPages();
  const TPageStatistics& Statistics() const { return statistics_; }

  // --- the undo of one change ---------------------------------------------------------------
  // From BeginChangeUndo on, every page a key change is about to modify for the first time
  // keeps its image as it was (a page that was not cached is only noted), and the header its
  // image at the start. UndoChange puts them back, drops the pages the change brought in and
  // ends the undo; it returns false when a page the change modified was written to the file
  // (or left the cache) since the start: the caller must then undo the file too, and forget
  // the caches. EndChangeUndo forgets the saved images: the change stays.
  void BeginChangeUndo();
  void EndChangeUndo() noexcept;
  bool UndoChange() noexcept;

  // The data file's read access before a page is read from disk: returns true when another
  // user changed the files (the caches have then been discarded). Unset while the data file
  // checks for changes at the start of every operation, or the table is open exclusively.
  void SetPageReadCheck(std::function<bool()> check) { pageReadCheck_ = std::move(check); }

  // Told before the caches forget their pages or pins (DiscardPages, FreeAllPages,
  // ClearPagePins, a list dropped with its descriptor), so that a holder of a page across
  // operations (the cursor's current leaf) lets it go while the page still exists.
  void SetPageDropHook(std::function<void()> hook) { pageDropHook_ = std::move(hook); }

  // The data file's context, for callers that need the table's names.
  const TTableContext& Table() const { return table_; }

 private:
  struct TPathStep {
    int32_t Offset;
    int Position;
  };
  // What the undo keeps of a page: its image (Cached: the page was in the cache; else it is
  // dropped on undo), or one change of it alone: the subtree count of entry Position grew by
  // Value, an entry was inserted at Position, or the entry Key, Value, Count removed there.
  enum class TSavedKind : uint8_t { kImage, kCount, kInserted, kRemoved };
  struct TSavedPage {
    int Slot = 0;
    int32_t Offset = 0;
    TSavedKind Kind = TSavedKind::kImage;
    bool Cached = false;
    int Position = 0;
    int32_t Value = 0;
    int32_t Count = 0;
    std::vector<uint8_t> Key;
    TPage Image;
  };
  struct TPageList {
    std::list<std::unique_ptr<TPage>> pages;
    std::unordered_map<int32_t, std::list<std::unique_ptr<TPage>>::iterator> byOffset;

    size_t size() const { return pages.size(); }
    void clear() {
      byOffset.clear();
      pages.clear();
    }
  };

  // header_ access
  uint8_t* DescriptorBytes(int slot) {
    return header_.data() + kHdrDescriptors + kDescriptorSize * slot;
  }
  const uint8_t* DescriptorBytes(int slot) const {
    return header_.data() + kHdrDescriptors + kDescriptorSize * slot;
  }
  void PutDescriptor(int slot, const TIndexDescriptor& d);
  void SetRoot(int32_t root);
  void SetFreeChain(int slot, int32_t head);
  void SetEndOffset(int32_t offset);
  void MarkModified() { header_[kHdrModified] = 1; }
  void ScrambleIfEnciphered(uint8_t* bytes, int count) const;
  // The pages (and the header) whose disk bytes are known from their last read or write.
  bool KnownOriginal(int64_t offset, uint8_t* buffer, int32_t count) override;
  const std::vector<uint8_t>* KnownImage(int32_t offset) const;
  void LoadCollation();  // follows the table's language driver
  void LoadCurrentIndex();
  void RequireExclusive() const;
  [[noreturn]] void RaiseIndexError(uint16_t code, const std::string& indexName) const;
  [[noreturn]] void RaiseCorrupt() const;
  void CheckDefinitionFields(const TIndexDescriptor& definition, const std::string& name) const;

  // page cache
  TPageList& CurrentList();
  int CurrentSlot() const { return current_ <= kReservedSlot ? current_ : kPrimaryIndex; }
  TPage& ObtainSlot();
  TPage& RecyclePageSlot();
  // Gives the page (of the current list) its offset and makes it findable by it.
  void PlacePage(TPage& page, int32_t offset);
  bool FlushDirtyPages();
  void Pin(TPage& page);
  TPageRef ReadPage(int32_t offset, bool isNew);
  // Writes `pages` (dirty, unpinned, at offsets above 0) and, when given, the header image,
  // in file order; runs of adjacent ones go with one vectored write each.
  void WritePages(std::vector<TPage*> pages, const std::vector<uint8_t>* header = nullptr);
  void WriteAndDropList(int slot);
  // The header's bytes as this user last wrote them (enciphered), while the write epoch is
  // headerDiskEpoch_.
  std::shared_ptr<std::vector<uint8_t>> headerDiskImage_;
  uint64_t headerDiskEpoch_ = 0;
  int32_t PagesInFile() const { return EndOffset() / kIndexPageSize; }
  void NotifyPageDrop() {
    if (pageDropHook_) pageDropHook_();
  }

  // tree operations
  TPageRef FetchPage(int32_t offset);
  TPageRef PathPage(size_t level);
  void SetPathPosition(size_t level, TPage& page, int position);
  int SearchForInsert(TPage& page, const uint8_t* key);
  int SearchForDelete(TPage& page, const uint8_t* key);
  void InsertEntry(size_t level, const uint8_t* key, int32_t value, int32_t count);
  void PropagateFirstKey(size_t level);
  void SplitPage(size_t level);
  void BalanceCompressedSplit(TPage& p, TPage& q);
  void RemoveEntry(size_t level);
  void RemoveEmptyChild(size_t level);
  void CollapseRoot(TPage& root);
  // What an underflow leaves for the parent to do.
  enum class TRebalance { kDone, kParentEntryGone, kParentFirstKeyChanged };
  TRebalance MergeOrRedistributeLeft(TPage& p, TPage& g, int gi);
  TRebalance MergeOrRedistributeRight(TPage& p, TPage& g, int gi);
  void UnlinkFromLevel(TPage& p);
  void ReleaseIndexPages(int32_t offset, int depth, int32_t& budget);
  // Saves the current index's page at `offset` for the undo, unless it is saved already.
  void SaveForUndo(int32_t offset);
  void SaveCountForUndo(int32_t offset, int position, int32_t delta);
  // The leaf entry at `position` of `page` is inserted (removed: about to go).
  void SaveEntryForUndo(const TPage& page, int position, bool removed);
  void NoteModification(const TPage& page) {
    if (undoModifying_) SaveForUndo(page.Offset);
  }
  TSavedPage& NextSavedPage(int32_t offset, TSavedKind kind);
  bool HasSavedImage(int slot, int32_t offset) const;
  TPageRef ReadPathPage(size_t level);
  bool UndoOneEntry(TPage& page, const TSavedPage& saved);
  bool UndoSavedPage(TSavedPage& saved);
  void ChangeSubtreeCount(size_t level, int position, int32_t delta);
  // Set from the moment a key change has found its leaf until it returns.
  class TModifyingScope {
   public:
    explicit TModifyingScope(TIndexFile& file) : file_(file) {
      file_.undoModifying_ = file_.undoActive_;
    }
    ~TModifyingScope() { file_.undoModifying_ = false; }
    TModifyingScope(const TModifyingScope&) = delete;
    TModifyingScope& operator=(const TModifyingScope&) = delete;

   private:
    TIndexFile& file_;
  };

  TTableContext& table_;
  std::vector<uint8_t> header_;
  int current_ = kPrimaryIndex;
  std::string currentName_;
  std::unique_ptr<TKeyLayout> layout_;
  std::unique_ptr<TLocaleKeyCollation> collation_;
  std::array<TPageList, kIndexSlotCount> caches_;
  int64_t pageCacheBytes_ = TFileSession::kDefaultIndexPageCacheBytes;
  std::vector<TPathStep> path_;  // the pages of the running tree operation, root first
  TPageStatistics statistics_;
  // The packed images of the pages WritePages has on their way to the file, kept from one batch
  // to the next.
  std::vector<uint8_t> writeImages_;
  static constexpr size_t kWriteBatchPages = 256;
  std::function<bool()> pageReadCheck_;
  std::function<void()> pageDropHook_;
  bool undoActive_ = false;
  bool undoModifying_ = false;
  std::vector<uint8_t> undoHeader_;
  std::vector<TSavedPage> undoPages_;  // kept between changes, so that their room is reused
  size_t undoPageCount_ = 0;
};

}  // namespace tarn
