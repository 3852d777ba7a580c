/*
 * Checks an index file and turns each finding into a text in problems_, going on with the next
 * check where it can. The tree walks and the free chain walks claim pages in one shared table,
 * pageOwner_, so a page reached twice shows up whichever walk comes second. CheckTrees also fills
 * leaves_ and treeSound_, which CheckRecords reads, so it has to run first; otherwise each index
 * with a root is skipped there. UnusedPages gives a useful number only after both CheckTrees and
 * CheckFreeChains.
 */
#include "engine/index/index_verifier.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/data/table_context.h"
#include "engine/index/b_tree_page.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"

namespace tarn {

namespace {

// Added to the slot number when a chain claims a page: the tree of slot 3 marks its pages 3, its
// free chain marks them 103.
constexpr int kChainOwner = 100;

// Shows at most 24 bytes, so a long key cannot swamp a problem text. A 25-byte key gives 24 hex
// pairs and then " ...".
std::string HexKey(const std::vector<uint8_t>& key) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < key.size() && i < 24; ++i) {
    if (i > 0) text += ' ';
    text += kDigits[key[i] >> 4];
    text += kDigits[key[i] & 15];
  }
  if (key.size() > 24) text += " ...";
  return text;
}

std::string PageLabel(int32_t offset) { return "page " + std::to_string(offset); }

// Adds PhysicalSize + 1 for each key field, so fields of 4 and 10 bytes give 5 + 11 = 16. An
// unknown field number clears fieldsOk and adds nothing; a BLOB field clears it but still counts.
int KeyFieldsLength(const TIndexDescriptor& d, const TTableContext& table, bool& fieldsOk) {
  int length = 0;
  fieldsOk = true;
  // FieldCount comes from the descriptor and may be too large. CheckDescriptor reports that but
  // still calls this, so the second bound limits the reads from FieldNumbers.
  for (int i = 0; i < d.FieldCount && i < kMaxIndexFields; ++i) {
    int number = d.FieldNumbers[i];
    if (number < 1 || number > table.TableFieldCount()) {
      fieldsOk = false;
      continue;
    }
    const TFieldDescriptor& f = table.FieldDescriptorOf(number);
    if (f.IsBlob()) fieldsOk = false;
    length += f.PhysicalSize + 1;
  }
  return length;
}

}  // namespace

TIndexVerifier::TIndexVerifier(TIndexFile& index)
    : index_(index), leaves_(kIndexSlotCount), treeSound_(kIndexSlotCount, false) {
  int32_t end = index.EndOffset();
  // An end offset of 12288 gives 3 pages, entries 0 to 2. A bad end offset gives an empty table,
  // so ClaimPage refuses every offset and a tree walk stops at its root.
  int32_t pages = end >= kIndexPageSize && end % kIndexPageSize == 0 ? end / kIndexPageSize : 0;
  pageOwner_.assign(static_cast<size_t>(pages), -1);
  // Keeps page 0 out of UnusedPages, which counts the entries still at -1.
  if (pages > 0) pageOwner_[0] = kIndexSlotCount;  // the header
}

std::string TIndexVerifier::IndexLabel(int slot) const {
  if (slot == kPrimaryIndex) return "index Primary";
  return "index " + index_.GetIndexDescriptor(slot).Name + " (slot " + std::to_string(slot) + ")";
}

// The "Sys Deleted" index exists exactly when the primary index does. Secondary slots start at 1,
// so a count of 2 means slots 1 and 2 are used.
bool TIndexVerifier::SlotUsed(int slot) const {
  if (slot == kPrimaryIndex) return !index_.GetNoPrimaryIndex();
  if (slot == kSysDeletedIndex) return !index_.GetNoPrimaryIndex();
  return slot <= index_.GetSecondaryIndexCount();
}

void TIndexVerifier::CheckHeader() {
  const std::vector<uint8_t>& h = index_.HeaderImage();
  int32_t end = index_.EndOffset();
  if (end < kIndexPageSize || end % kIndexPageSize != 0)
    Problem("header: end offset " + std::to_string(end) + " is not a positive multiple of 4096");
  int32_t size = index_.GetFileSize();
  if (size != end)
    Problem("header: end offset " + std::to_string(end) + " differs from the file size " +
            std::to_string(size));
  if (index_.GetSecondaryIndexCount() > kMaxSecondaryIndexes)
    Problem("header: secondary index count " + std::to_string(index_.GetSecondaryIndexCount()) +
            " is above 30");
  if (index_.GetRecordCount() < 0)
    Problem("header: record count " + std::to_string(index_.GetRecordCount()) + " is negative");
  if (h[kHdrNoPrimaryIndex] > 1) Problem("header: NoPrimaryIndex byte is not 0 or 1");
}

void TIndexVerifier::CheckDescriptors() {
  for (int slot = 0; slot < kIndexSlotCount; ++slot) CheckDescriptor(slot);
  // The count in the header may be too high, which CheckHeader reports; the cap keeps the name
  // comparison within the secondary slots.
  int count = std::min<int>(index_.GetSecondaryIndexCount(), kMaxSecondaryIndexes);
  for (int a = 1; a <= count; ++a)
    for (int b = a + 1; b <= count; ++b)
      if (index_.GetIndexDescriptor(a).Name == index_.GetIndexDescriptor(b).Name)
        Problem("descriptor slots " + std::to_string(a) + " and " + std::to_string(b) +
                " have the same name");
}

// The root and the free chain head are checked for every slot, because CheckFreeChains follows the
// heads of unused slots too. The special slots then return early, so the field and key length
// rules at the end apply only to a used primary or secondary index.
void TIndexVerifier::CheckDescriptor(int slot) {
  TIndexDescriptor d = index_.GetIndexDescriptor(slot);
  std::string label = "descriptor " + std::to_string(slot);
  int32_t end = index_.EndOffset();
  // Zero means "none" and passes. With an end offset of 12288, 4096 and 8192 pass, while 5000 and
  // 12288 itself are bad.
  auto badOffset = [end](int32_t offset) {
    return offset != 0 &&
           (offset < kIndexPageSize || offset % kIndexPageSize != 0 || offset >= end);
  };
  if (badOffset(d.Root)) Problem(label + ": root " + std::to_string(d.Root) + " is not a page");
  if (badOffset(d.FreeChainHead))
    Problem(label + ": free chain head " + std::to_string(d.FreeChainHead) + " is not a page");
  if (slot == kReservedSlot) {
    if (d.KeyLength != 0 || d.Root != 0 || !d.Name.empty())
      Problem(label + ": reserved slot is used");
    return;
  }
  if (slot == kSysDeletedIndex) {
    if (d.Name != kSysDeletedName || d.KeyLength != kSysDeletedKeyLength || d.Compression != 0)
      Problem(label + ": not the \"Sys Deleted\" index with key length 5");
    return;
  }
  if (!SlotUsed(slot)) {
    if (d.Root != 0) Problem(label + ": unused slot has a root");
    if (slot == kPrimaryIndex && d.KeyLength != 0)
      Problem(label + ": table without primary index has a primary key length");
    return;
  }
  if (slot > kPrimaryIndex && d.Name.empty()) Problem(label + ": secondary index has no name");
  if (d.FieldCount == 0 || d.FieldCount > kMaxIndexFields)
    Problem(label + ": field count " + std::to_string(d.FieldCount) + " is not 1 to 16");
  if (d.Compression > kCompressBoth)
    Problem(label + ": compression " + std::to_string(d.Compression) + " is not 0 to 3");
  bool fieldsOk = true;
  int length = KeyFieldsLength(d, index_.Table(), fieldsOk);
  if (!fieldsOk) Problem(label + ": a key field is unknown or a BLOB field");
  // Tree keys must be strictly ascending, so a secondary index that allows equal field values
  // needs the record ID suffix to tell them apart. With 16 bytes of fields, a unique or primary
  // key is 16 long and a non-unique one 16 + kRecordIDSuffixSize.
  bool suffix = slot != kPrimaryIndex && d.Unique == 0;
  int expected = length + (suffix ? kRecordIDSuffixSize : 0);
  if (d.KeyLength != expected || d.KeyLength > kMaxKeyLength)
    Problem(label + ": key length " + std::to_string(d.KeyLength) + " should be " +
            std::to_string(expected));
}

// Returns false after reporting the problem, and the caller must then not follow the offset. The
// first claim stays in place when a second one fails.
bool TIndexVerifier::ClaimPage(int32_t offset, int owner, const std::string& what) {
  // The order matters: negative and small offsets are refused before the division gives an index
  // into pageOwner_. Offset 8192 is entry 2 and needs a table of at least 3 pages.
  if (offset < kIndexPageSize || offset % kIndexPageSize != 0 ||
      offset / kIndexPageSize >= static_cast<int32_t>(pageOwner_.size())) {
    Problem(what + ": offset " + std::to_string(offset) + " is not a page of the file");
    return false;
  }
  int& claim = pageOwner_[static_cast<size_t>(offset / kIndexPageSize)];
  if (claim != -1) {
    Problem(what + ": " + PageLabel(offset) + " is used twice");
    return false;
  }
  claim = owner;
  return true;
}

void TIndexVerifier::CheckTrees() {
  // An index with root 0 is empty: it gets no walk and no summary, and its treeSound_ stays false.
  // CheckIndexRecords therefore tests the root before it looks at that flag.
  for (int slot = 0; slot < kReservedSlot; ++slot)
    if (SlotUsed(slot) && index_.RootOf(slot) != 0) CheckTree(slot);
}

void TIndexVerifier::CheckTree(int slot) {
  std::unique_ptr<TKeyLayout> layout;
  // A descriptor whose keys cannot be laid out costs only this index its check; the other slots
  // are still walked.
  try {
    layout = std::make_unique<TKeyLayout>(index_.KeysOf(slot));
  } catch (const ETarnEngineError& e) {
    Problem(IndexLabel(slot) + ": its keys cannot be compared: " + e.what());
    return;
  }
  // Must come before the walk, since reading the entries of a page depends on the key length and
  // the compression.
  if (!index_.PageFormUsable(slot)) {
    Problem(IndexLabel(slot) + ": its pages cannot be read with key length " +
            std::to_string(layout->Length()) + " and compression " +
            std::to_string(layout->Descriptor().Compression));
    return;
  }

  // Leaves points straight into leaves_, so the entries found by the walk remain for CheckRecords
  // after walk is gone.
  TTreeWalk walk{slot, layout.get(), {}, &leaves_[static_cast<size_t>(slot)]};
  size_t problemsBefore = problems_.size();
  TSubtree root = CheckSubtree(walk, index_.RootOf(slot), 0);
  // A stopped walk has seen only part of each level, and pages next to each other in Levels might
  // not be real neighbours.
  if (!walk.Stopped) {
    CheckLevelLinks(walk);
    CheckLeafOrder(walk);
  }
  // Ok alone is not enough: a wrong link, page type or entry count adds a problem but leaves Ok
  // set, so the number of problems must be unchanged as well.
  treeSound_[static_cast<size_t>(slot)] = root.Ok && problems_.size() == problemsBefore;
  TIndexSummary summary;
  summary.Slot = slot;
  summary.Name = slot == kPrimaryIndex ? "Primary" : index_.GetIndexDescriptor(slot).Name;
  summary.Keys = static_cast<int64_t>(walk.Leaves->size());
  summary.Pages = walk.Pages;
  summary.Levels = static_cast<int>(walk.Levels.size());
  summaries_.push_back(summary);
}

// Walks depth first and left to right, so Levels and Leaves fill up in the order the tree claims.
// The result hands the key count and the smallest key to the parent, which compares them with its
// own entry. When Ok is false, neither value may be used. Stopped ends the whole walk, while a
// page that cannot be read costs only its own subtree.
TIndexVerifier::TSubtree TIndexVerifier::CheckSubtree(TTreeWalk& walk, int32_t offset, int depth) {
  TSubtree result;
  std::string label = IndexLabel(walk.Slot) + ", " + PageLabel(offset);
  // Bounds the recursion, whatever child offsets the pages contain.
  if (depth >= kMaxTreeDepth) {
    Problem(label + ": the tree is deeper than " + std::to_string(kMaxTreeDepth) + " levels");
    walk.Stopped = true;
    return result;
  }
  // An entry that leads back to a page above it, or to a page of another tree, fails here, so a
  // cycle cannot be walked again.
  if (!ClaimPage(offset, walk.Slot, IndexLabel(walk.Slot))) {
    walk.Stopped = true;
    return result;
  }
  ++walk.Pages;
  std::vector<uint8_t> bytes(kIndexPageSize);
  TPage page;
  index_.SetupPageFor(walk.Slot, page);
  try {
    index_.ReadPageImage(offset, bytes.data());
  } catch (const ETarnEngineError& e) {
    Problem(label + ": cannot be read: " + e.what());
    return result;
  }
  if (const char* bad = page.Unpack(bytes.data(), false)) {
    Problem(label + ": " + bad);
    return result;
  }
  // A page is recorded before its children are visited, so a new depth is at most one level beyond
  // those present.
  if (walk.Levels.size() <= static_cast<size_t>(depth))
    walk.Levels.resize(static_cast<size_t>(depth) + 1);
  walk.Levels[static_cast<size_t>(depth)].push_back({offset, page.Left, page.Right});
  bool root = depth == 0;
  if (IsRootType(page.PageType) != root)
    Problem(label + ": page type " + std::to_string(page.PageType) +
            (root ? " for the root" : " below the root"));
  // The code below takes Key(1) as the smallest key, so a page without entries must end here with
  // Ok false.
  if (page.Count() == 0) {
    Problem(label + ": a tree page without entries");
    return result;
  }
  // Taken from the raw image: a compressed leaf must store the bytes its entries take, any other
  // page must store 0.
  int used = GetU16(bytes.data() + kPageUsed);
  if (page.IsCompressedLeaf()) {
    if (used != page.Used)
      Problem(label + ": used bytes " + std::to_string(used) + " but the entries take " +
              std::to_string(page.Used));
  } else {
    if (used != 0)
      Problem(label + ": used bytes " + std::to_string(used) + " in an uncompressed page");
    if (page.Count() > page.Capacity())
      Problem(label + ": " + std::to_string(page.Count()) + " entries exceed the capacity " +
              std::to_string(page.Capacity()));
  }
  const TKeyLayout& layout = *walk.Layout;
  // Equal neighbours count as a problem too, since keys in a tree must differ.
  for (int i = 2; i <= page.Count(); ++i)
    if (layout.Compare(page.Key(i - 1), page.Key(i)) >= 0)
      Problem(label + ": keys " + std::to_string(i - 1) + " and " + std::to_string(i) +
              " are not in ascending order");
  const size_t length = static_cast<size_t>(layout.Length());
  // Copied, because page is gone when this call returns and the parent still needs the key.
  result.FirstKey.assign(page.Key(1), page.Key(1) + length);
  result.Ok = true;
  if (page.IsLeaf()) {
    // The first leaf reached sets the level that all later leaves must share.
    if (walk.LeafDepth == -1) walk.LeafDepth = depth;
    if (walk.LeafDepth != depth) Problem(label + ": a leaf on another level than the others");
    for (int i = 1; i <= page.Count(); ++i)
      walk.Leaves->push_back(
          {std::vector<uint8_t>(page.Key(i), page.Key(i) + length), page.Entry(i).Value});
    result.Count = page.Count();
    return result;
  }
  for (int i = 1; i <= page.Count() && !walk.Stopped; ++i) {
    TSubtree child = CheckSubtree(walk, page.Entry(i).Value, depth + 1);
    // The siblings are still walked so that their problems are found, but this page's total is now
    // incomplete and its own parent must not compare it.
    if (!child.Ok) {
      result.Ok = false;
      continue;
    }
    result.Count += child.Count;
    // If the child's leaves hold 40 and 35 keys, child.Count is 75 and this entry must say 75.
    if (child.Count != page.Entry(i).Count)
      Problem(label + ": entry " + std::to_string(i) + " counts " +
              std::to_string(page.Entry(i).Count) + " keys, its subtree holds " +
              std::to_string(child.Count));
    // Compares bytes, not collation order: the entry must be an exact copy of the smallest key
    // below it, and a key that merely sorts as equal is reported.
    if (std::memcmp(child.FirstKey.data(), page.Key(i), length) != 0)
      Problem(label + ": entry " + std::to_string(i) + " key " +
              HexKey(std::vector<uint8_t>(page.Key(i), page.Key(i) + length)) +
              " is not the smallest key below it, " + HexKey(child.FirstKey));
  }
  return result;
}

// Expects each page to link to its neighbours in walk order, with 0 at both ends. For pages 4096,
// 20480 and 8192 on one level, the middle one needs left 4096 and right 8192.
void TIndexVerifier::CheckLevelLinks(const TTreeWalk& walk) {
  for (size_t level = 0; level < walk.Levels.size(); ++level) {
    const std::vector<TLevelPage>& pages = walk.Levels[level];
    std::string label = IndexLabel(walk.Slot) + ", level " + std::to_string(level);
    for (size_t i = 0; i < pages.size(); ++i) {
      int32_t left = i == 0 ? 0 : pages[i - 1].Offset;
      int32_t right = i + 1 == pages.size() ? 0 : pages[i + 1].Offset;
      if (pages[i].Left != left)
        Problem(label + ", " + PageLabel(pages[i].Offset) + ": left link " +
                std::to_string(pages[i].Left) + " should be " + std::to_string(left));
      if (pages[i].Right != right)
        Problem(label + ", " + PageLabel(pages[i].Offset) + ": right link " +
                std::to_string(pages[i].Right) + " should be " + std::to_string(right));
    }
  }
}

// Covers the pairs that straddle two leaves, which the check inside a single page cannot see. The
// numbers in the text count from 1 over the whole index.
void TIndexVerifier::CheckLeafOrder(const TTreeWalk& walk) {
  const std::vector<TLeafRecord>& leaves = *walk.Leaves;
  for (size_t i = 1; i < leaves.size(); ++i)
    if (walk.Layout->Compare(leaves[i - 1].Key.data(), leaves[i].Key.data()) >= 0)
      Problem(IndexLabel(walk.Slot) + ": leaf keys " + std::to_string(i) + " and " +
              std::to_string(i + 1) + " are not in ascending order");
}

void TIndexVerifier::CheckFreeChains() {
  for (int slot = 0; slot < kIndexSlotCount; ++slot)
    if (index_.FreeChainOf(slot) != 0) CheckChain(slot);
}

// Follows the right links from the chain head. Claiming each page before reading it ends a cycle
// and also finds a page that a tree already uses.
void TIndexVerifier::CheckChain(int slot) {
  std::string label = "free chain of slot " + std::to_string(slot);
  int32_t offset = index_.FreeChainOf(slot);
  std::vector<uint8_t> bytes(kIndexPageSize);
  for (size_t steps = 0; offset != 0; ++steps) {
    if (steps >= pageOwner_.size() || !ClaimPage(offset, kChainOwner + slot, label)) return;
    ++freePages_;
    try {
      index_.ReadPageImage(offset, bytes.data());
    } catch (const ETarnEngineError& e) {
      Problem(label + ", " + PageLabel(offset) + ": cannot be read: " + e.what());
      return;
    }
    if (GetU16(bytes.data() + kPageCount) != 0)
      Problem(label + ", " + PageLabel(offset) + ": a released page with entries");
    // This offset is raw file data; ClaimPage checks it on the next round before it is read.
    offset = GetI32(bytes.data() + kPageRight);
  }
}

// Pages that a stopped or failed walk did not reach are counted here as well.
int64_t TIndexVerifier::UnusedPages() const {
  return std::count(pageOwner_.begin(), pageOwner_.end(), -1);
}

// Reads every record once and keeps the images, since each used index is compared with all of
// them. Record r is at position r - 1 in images and live.
void TIndexVerifier::CheckRecords(TRecordSource& records) {
  int32_t slots = records.SlotCount();
  // A negative slot count would turn into a huge size here, so it is taken as 0.
  std::vector<std::vector<uint8_t>> images(static_cast<size_t>(std::max(slots, 0)));
  std::vector<bool> live(images.size(), false);
  int64_t liveCount = 0;
  for (int32_t r = 1; r <= slots; ++r) {
    images[static_cast<size_t>(r - 1)] = records.ReadRecord(r);
    // A status byte of 0 means the record is live; any other value counts as deleted.
    live[static_cast<size_t>(r - 1)] = images[static_cast<size_t>(r - 1)][kRecordStatusOffset] == 0;
    if (live[static_cast<size_t>(r - 1)]) ++liveCount;
  }
  if (liveCount != index_.GetRecordCount())
    Problem("header: record count " + std::to_string(index_.GetRecordCount()) +
            " but the data file holds " + std::to_string(liveCount) + " live records");
  // Unlike CheckTrees, this includes indexes with root 0, so live records missing from an empty
  // index are reported.
  for (int slot = 0; slot < kReservedSlot; ++slot)
    if (SlotUsed(slot)) CheckIndexRecords(slot, images, live);
}

// Compares in both directions: each leaf entry must name a suitable record and carry the key built
// from it, and then each record that needs a key must have been seen.
void TIndexVerifier::CheckIndexRecords(int slot, const std::vector<std::vector<uint8_t>>& images,
                                       const std::vector<bool>& live) {
  // The leaves of a damaged tree may be incomplete, and each record missing from them would add a
  // misleading problem.
  if (index_.RootOf(slot) != 0 && !treeSound_[static_cast<size_t>(slot)]) return;
  std::unique_ptr<TKeyLayout> layout;
  try {
    layout = std::make_unique<TKeyLayout>(index_.KeysOf(slot));
  } catch (const ETarnEngineError&) {
    return;  // reported with the descriptor
  }
  bool sysDeleted = slot == kSysDeletedIndex;
  const size_t length = static_cast<size_t>(layout->Length());
  std::vector<int> seen(images.size(), 0);
  std::vector<uint8_t> expected(kKeyBufferSize);
  std::string label = IndexLabel(slot);
  int reported = 0;
  // Counts every finding but stores only the first 20. With 45 findings, 20 texts are followed by
  // one that says 25 more.
  auto report = [&](const std::string& text) {
    if (++reported <= 20) Problem(label + ": " + text);
  };
  for (const TLeafRecord& entry : leaves_[static_cast<size_t>(slot)]) {
    int32_t r = entry.RecordNumber;
    // Must be the first test, since r - 1 indexes live, seen and images below.
    if (r < 1 || r > static_cast<int32_t>(images.size())) {
      report("record number " + std::to_string(r) + " is not a record slot");
      continue;
    }
    // The "Sys Deleted" index holds a key for every record slot, deleted or not; the others may
    // hold only live records.
    if (!sysDeleted && !live[static_cast<size_t>(r - 1)]) {
      report("record " + std::to_string(r) + " is deleted but has a key");
      continue;
    }
    if (++seen[static_cast<size_t>(r - 1)] > 1) {
      report("record " + std::to_string(r) + " has more than one key");
      continue;
    }
    const std::vector<uint8_t>& image = images[static_cast<size_t>(r - 1)];
    if (sysDeleted) {
      BuildDeletedKey(image.data(), expected.data());
    } else {
      layout->BuildKey(image.data(), static_cast<int>(image.size()), expected.data());
    }
    // The buffer has a fixed size, so only the first length bytes belong to the key.
    if (std::memcmp(expected.data(), entry.Key.data(), length) != 0)
      report("record " + std::to_string(r) + " has the key " + HexKey(entry.Key) +
             ", its record gives " +
             HexKey(std::vector<uint8_t>(expected.begin(),
                                         expected.begin() + static_cast<std::ptrdiff_t>(length))));
  }
  for (size_t i = 0; i < images.size(); ++i)
    if (seen[i] == 0 && (sysDeleted || live[i]))
      report("record " + std::to_string(i + 1) + " has no key");
  if (reported > 20)
    Problem(label + ": " + std::to_string(reported - 20) + " more problems of this kind");
}

}  // namespace tarn
