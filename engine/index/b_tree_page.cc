/*
 * Holds one index page's sorted entries and converts them between memory and disk form. Adopt
 * leaves fixed-size entries in the bytes as read, and Unpack turns bytes into whole keys and entry
 * records. Inserts and moves work on the unfolded vectors and leave Used and the compression
 * counts stale, so a compressed leaf needs RecomputeCompression before Overflows, FitsOnDisk or
 * Pack can rely on them. CompressEntry, UnpackCompressed and PackCompressedEntry share one rule
 * for where a key's suffix is split off and must change together.
 */
#include "engine/index/b_tree_page.h"

#include <algorithm>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/index/index_key.h"

namespace tarn {

namespace {

// The largest count one byte holds. TrailingZeros applies it in every mode, even where the count
// is stored in two bytes.
constexpr int kMaxStoredCount = 255;
// Every compressed entry starts with two bytes of counts (one u16, or two u8 under 3).
constexpr int kCountBytes = 2;

int CommonPrefix(const uint8_t* a, const uint8_t* b, int length) {
  int n = 0;
  while (n < length && a[n] == b[n]) ++n;
  return n;
}

// Counts zero bytes backwards from `end`, stopping at `start`. For 07 00 05 00 00 with start 0 and
// end 5 the result is 2, because the inner zero is not reached.
int TrailingZeros(const uint8_t* key, int start, int end) {
  int n = 0;
  while (end - n > start && key[end - n - 1] == 0 && n < kMaxStoredCount) ++n;
  return n;
}

}  // namespace

void TPage::Setup(int keyLength, bool hasSuffix, uint8_t compression) {
  keyLength_ = keyLength;
  hasSuffix_ = hasSuffix;
  compression_ = compression;
  // Offsets into keys_ are multiples of the key length, so entries stored under the previous
  // length cannot be kept.
  RemoveAllEntries();
}

// The key form from Setup stays, so the slot can be filled again for the same index.
void TPage::Clear() {
  RemoveAllEntries();
  Dirty = false;
  Pins = 0;
  Offset = 0;
  Parent = 0;
  UpdatePosition = 0;
  CursorPosition = 0;
  Left = 0;
  Right = 0;
  PageType = kPageRootInner;
  Released = false;
  DiskImage.reset();
}

// Leading, Trailing and Used are not compared, since they derive from the keys. Both pages are
// unfolded first because the vectors of a packed page are empty.
bool TPage::SameContent(const TPage& other) const {
  Unfold();
  other.Unfold();
  if (PageType != other.PageType || Left != other.Left || Right != other.Right ||
      Released != other.Released || keys_ != other.keys_ ||
      entries_.size() != other.entries_.size())
    return false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const TPageEntry& a = entries_[i];
    const TPageEntry& b = other.entries_[i];
    if (a.Value != b.Value || a.Count != b.Count) return false;
  }
  return true;
}

// Unlike Clear, this keeps Offset, Pins and DiskImage, so a page that is in use keeps its place in
// the file and its pins.
void TPage::ResetEmpty() {
  RemoveAllEntries();
  Parent = 0;
  UpdatePosition = 0;
  CursorPosition = 0;
  Left = 0;
  Right = 0;
  PageType = kPageRootInner;
  Released = false;
  Dirty = false;
}

void TPage::RemoveAllEntries() {
  keys_.clear();
  entries_.clear();
  packed_ = false;
  packedCount_ = 0;
  DropPackedBytes();
  Used = 0;
}

// With counts 5, -1, 7 and position 4 the sum is 5 + 0 + 7 = 12; position 1 gives 0. A packed page
// is summed straight from its bytes, without unfolding.
int64_t TPage::CountBefore(int position) const {
  int64_t sum = 0;
  if (!packed_) {
    for (int i = 0; i + 1 < position; ++i)
      sum += std::max<int32_t>(entries_[static_cast<size_t>(i)].Count, 0);
    return sum;
  }
  if (packedEntrySize_ != keyLength_ + 8) return 0;  // a leaf's entries count nothing
  const uint8_t* count = PackedEntry(1) + keyLength_ + 4;
  for (int i = 1; i < position; ++i, count += packedEntrySize_)
    sum += std::max<int32_t>(GetI32(count), 0);
  return sum;
}

// Const because only the representation changes. Whether the entries carry a count is read off the
// entry size: key plus 8 bytes for an inner page, key plus 4 for a leaf.
void TPage::Unfold() const {
  if (!packed_) return;
  const bool inner = packedEntrySize_ == keyLength_ + 8;
  keys_.resize(static_cast<size_t>(packedCount_) * static_cast<size_t>(keyLength_));
  entries_.assign(static_cast<size_t>(packedCount_), TPageEntry{});
  for (int i = 1; i <= packedCount_; ++i) {
    const uint8_t* p = PackedEntry(i);
    std::memcpy(keys_.data() + KeyOffset(i), p, static_cast<size_t>(keyLength_));
    TPageEntry& e = entries_[static_cast<size_t>(i - 1)];
    e.Value = GetI32(p + keyLength_);
    if (inner) e.Count = GetI32(p + keyLength_ + 4);
  }
  packed_ = false;
}

// `key` must not point into this page's own keys_, since a vector cannot insert a range of itself.
// The keys are not checked for order; the caller picks the position that keeps them sorted.
void TPage::InsertEntry(int position, const uint8_t* key, int32_t value, int32_t count) {
  Unfold();
  keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(KeyOffset(position)), key,
               key + keyLength_);
  TPageEntry e;
  e.Value = value;
  e.Count = count;
  entries_.insert(entries_.begin() + (position - 1), e);
  DropPackedBytes();  // `key` may have come from them
}

void TPage::RemoveEntryAt(int position) {
  Unfold();
  DropPackedBytes();
  auto first = keys_.begin() + static_cast<std::ptrdiff_t>(KeyOffset(position));
  keys_.erase(first, first + keyLength_);
  entries_.erase(entries_.begin() + (position - 1));
}

// Both pages must have the same key length, and the keys of `to` must sort before the moved ones.
// With first equal to Count() + 1 nothing moves. Parent fields of child pages are not touched.
void TPage::MoveTailTo(int first, TPage& to) {
  Unfold();
  to.Unfold();
  DropPackedBytes();
  to.DropPackedBytes();
  auto keyStart = keys_.begin() + static_cast<std::ptrdiff_t>(KeyOffset(first));
  to.keys_.insert(to.keys_.end(), keyStart, keys_.end());
  keys_.erase(keyStart, keys_.end());
  auto entryStart = entries_.begin() + (first - 1);
  to.entries_.insert(to.entries_.end(), entryStart, entries_.end());
  entries_.erase(entryStart, entries_.end());
}

void TPage::MoveHeadTo(int count, TPage& to) {
  Unfold();
  to.Unfold();
  DropPackedBytes();
  to.DropPackedBytes();
  auto keyEnd = keys_.begin() + static_cast<std::ptrdiff_t>(KeyOffset(count + 1));
  to.keys_.insert(to.keys_.end(), keys_.begin(), keyEnd);
  keys_.erase(keys_.begin(), keyEnd);
  to.entries_.insert(to.entries_.end(), entries_.begin(), entries_.begin() + count);
  entries_.erase(entries_.begin(), entries_.begin() + count);
}

void TPage::MoveTailToFront(int count, TPage& to) {
  Unfold();
  to.Unfold();
  DropPackedBytes();
  to.DropPackedBytes();
  // Of 10 entries, moving the last 3 starts at position 10 - 3 + 1 = 8. The block goes in front as
  // a whole, so its order is kept.
  int first = Count() - count + 1;
  auto keyStart = keys_.begin() + static_cast<std::ptrdiff_t>(KeyOffset(first));
  to.keys_.insert(to.keys_.begin(), keyStart, keys_.end());
  keys_.erase(keyStart, keys_.end());
  auto entryStart = entries_.begin() + (first - 1);
  to.entries_.insert(to.entries_.begin(), entryStart, entries_.end());
  entries_.erase(entryStart, entries_.end());
}

int TPage::Capacity() const {
  if (!IsLeaf()) return InnerCapacity(keyLength_);
  if (compression_ == kCompressNone) return LeafCapacity(keyLength_);
  return kPageEntryArea;  // bounded by bytes, not by count
}

// A compressed leaf is judged by bytes, which holds only after RecomputeCompression; other pages
// are judged by entry count.
bool TPage::Overflows() const {
  if (IsCompressedLeaf()) return Used > kPageEntryArea;
  return Count() > Capacity();
}

bool TPage::FitsOnDisk() const {
  if (IsCompressedLeaf()) return Used <= kPageEntryArea;
  return Count() * (keyLength_ + (IsLeaf() ? 4 : 8)) <= kPageEntryArea;
}

// The half rounds down: with a capacity of 25 the limit is 12, so 12 entries are enough and 11 are
// too few. A compressed leaf never reports underflow, as it has no fixed capacity to halve.
bool TPage::Underflows() const {
  if (IsCompressedLeaf()) return false;
  return Count() < Capacity() / 2;
}

int64_t TPage::TotalCount() const {
  if (IsLeaf()) return Count();
  int64_t total = 0;
  for (int i = 1; i <= Count(); ++i) total += SubtreeCount(i);
  return total;
}

// The 6 is two count bytes plus the four-byte value. A 20-byte key with 8 leading and 3 trailing
// bytes dropped takes 20 - 8 - 3 + 6 = 15 bytes.
int TPage::EntrySize(const TPageEntry& e) const {
  switch (compression_) {
    case kCompressLeading:
      return keyLength_ - e.Leading + 6;
    case kCompressTrailing:
      return keyLength_ - e.Trailing + 6;
    default:
      return keyLength_ - e.Leading - e.Trailing + 6;
  }
}

// Leading bytes equal to the previous key's and zero bytes at the end of the key part are dropped.
// A suffix is never searched for trailing zeros, because it is stored whole behind the key part.
void TPage::CompressEntry(const uint8_t* previous, const uint8_t* key, TPageEntry& e) const {
  int partEnd = hasSuffix_ ? keyLength_ - kRecordIDSuffixSize : keyLength_;
  int leading = 0;
  if (previous != nullptr && compression_ != kCompressTrailing)
    leading = CommonPrefix(previous, key, keyLength_);
  // In this mode each count has a single byte on disk, so a longer common prefix is stored in
  // part.
  if (compression_ == kCompressBoth) leading = std::min(leading, kMaxStoredCount);
  int trailing = 0;
  if (compression_ == kCompressTrailing) {
    trailing = TrailingZeros(key, 0, partEnd);
  } else if (compression_ == kCompressBoth &&
             !(hasSuffix_ && keyLength_ - leading <= kRecordIDSuffixSize)) {
    // Starting at `leading` keeps a zero byte already covered by the prefix from being counted
    // twice. When the prefix reaches the suffix, no zeros are counted and the rest is stored
    // unsplit.
    trailing = TrailingZeros(key, leading, partEnd);
  }
  e.Leading = static_cast<uint16_t>(leading);
  e.Trailing = static_cast<uint16_t>(trailing);
}

// An entry's leading count depends on the key before it, so inserting or removing one entry also
// changes the size of its successor. The whole leaf is therefore measured again.
void TPage::RecomputeCompression() {
  Unfold();
  if (!IsCompressedLeaf()) {
    Used = 0;
    return;
  }
  int used = 0;
  for (int i = 1; i <= Count(); ++i) {
    TPageEntry& e = Entry(i);
    CompressEntry(i > 1 ? Key(i - 1) : nullptr, Key(i), e);
    used += EntrySize(e);
  }
  Used = used;
}

// Call it before inserting the key, as it compares with the current last entry. An append leaves
// the other entries' sizes unchanged, so the result can simply be added to Used.
int TPage::AppendedEntrySize(const uint8_t* key) const {
  TPageEntry e;
  CompressEntry(Count() > 0 ? Key(Count()) : nullptr, key, e);
  return EntrySize(e);
}

const char* TPage::Unpack(const uint8_t* bytes, bool headerOnly) {
  RemoveAllEntries();
  PageType = bytes[kPageType];
  int count = GetU16(bytes + kPageCount);
  Left = GetI32(bytes + kPageLeft);
  Right = GetI32(bytes + kPageRight);
  // Only a page of a free chain is read header-only, and such a page has no entries.
  Released = headerOnly && count == 0;
  if (headerOnly) return nullptr;
  if (PageType > kPageRootLeaf) return "page type is not 0 to 3";
  const uint8_t* area = bytes + kPageHeaderSize;
  if (IsCompressedLeaf()) return UnpackCompressed(area, count);
  int entrySize = keyLength_ + (IsLeaf() ? 4 : 8);
  // Checked before anything is copied, because the count comes from the page itself. On this error
  // the header fields are already set but the page has no entries.
  if (count * entrySize > kPageEntryArea) return "entries exceed the page";
  keys_.resize(static_cast<size_t>(count) * static_cast<size_t>(keyLength_));
  entries_.resize(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) {
    const uint8_t* p = area + (i - 1) * entrySize;
    std::memcpy(MutableKey(i), p, static_cast<size_t>(keyLength_));
    Entry(i).Value = GetI32(p + keyLength_);
    if (!IsLeaf()) Entry(i).Count = GetI32(p + keyLength_ + 4);
  }
  return nullptr;
}

// The header is read first to learn type and count. Compressed, empty and wrongly typed pages go
// through the full Unpack, which also words the error.
const char* TPage::Adopt(std::shared_ptr<const std::vector<uint8_t>> bytes) {
  const char* wrong = Unpack(bytes->data(), true);
  if (wrong != nullptr) return wrong;
  Released = false;
  const int count = GetU16(bytes->data() + kPageCount);
  if (PageType > kPageRootLeaf || IsCompressedLeaf() || count == 0) {
    return Unpack(bytes->data(), false);
  }
  const int entrySize = keyLength_ + (IsLeaf() ? 4 : 8);
  if (count * entrySize > kPageEntryArea) return "entries exceed the page";
  packedBytes_ = std::move(bytes);
  packedEntrySize_ = entrySize;
  packedCount_ = count;
  packed_ = true;
  return nullptr;
}

const char* TPage::UnpackCompressed(const uint8_t* area, int count) {
  const int length = keyLength_;
  const int partEnd = hasSuffix_ ? length - kRecordIDSuffixSize : length;
  int pos = 0;
  // Carries each key over to the next entry, whose leading bytes are already in place. After 0A 0B
  // 0C 0D, counts 2 and 1 with stored byte 0E give 0A 0B 0E 00.
  std::vector<uint8_t> key(static_cast<size_t>(length), 0);
  for (int i = 1; i <= count; ++i) {
    if (pos + kCountBytes > kPageEntryArea) return "compressed entries exceed the page";
    int leading = 0, trailing = 0;
    if (compression_ == kCompressLeading) leading = GetU16(area + pos);
    if (compression_ == kCompressTrailing) trailing = GetU16(area + pos);
    if (compression_ == kCompressBoth) {
      leading = area[pos];
      trailing = area[pos + 1];
    }
    pos += kCountBytes;
    // There is no previous key in the page to take the bytes from.
    if (leading > 0 && i == 1) return "first entry of a leaf has a leading count";
    bool split = hasSuffix_ && compression_ != kCompressLeading &&
                 !(compression_ == kCompressBoth && length - leading <= kRecordIDSuffixSize);
    int end = split ? partEnd : length;
    // Keeps `stored` from going negative before it is used as a copy length.
    if (leading + trailing > end) return "leading and trailing counts exceed the key";
    int stored = end - leading - trailing;
    int tail = split ? kRecordIDSuffixSize : 0;
    if (pos + stored + tail + 4 > kPageEntryArea) return "compressed entries exceed the page";
    std::memcpy(key.data() + leading, area + pos, static_cast<size_t>(stored));
    // Clears what the previous key left in these positions.
    std::memset(key.data() + end - trailing, 0, static_cast<size_t>(trailing));
    pos += stored;
    std::memcpy(key.data() + end, area + pos, static_cast<size_t>(tail));
    pos += tail;
    // The counts are kept as read, so Used is right without a RecomputeCompression. Entries
    // inserted before a later error stay in the page.
    InsertEntry(i, key.data(), GetI32(area + pos), 0);
    pos += 4;
    Entry(i).Leading = static_cast<uint16_t>(leading);
    Entry(i).Trailing = static_cast<uint16_t>(trailing);
  }
  Used = pos;
  return nullptr;
}

// Advances `out` by exactly EntrySize, using the counts that RecomputeCompression or
// UnpackCompressed left in the entry.
void TPage::PackCompressedEntry(int position, uint8_t*& out) const {
  const TPageEntry& e = Entry(position);
  const uint8_t* key = Key(position);
  const int length = keyLength_;
  if (compression_ == kCompressLeading) PutU16(out, e.Leading);
  if (compression_ == kCompressTrailing) PutU16(out, e.Trailing);
  if (compression_ == kCompressBoth) {
    out[0] = static_cast<uint8_t>(e.Leading);
    out[1] = static_cast<uint8_t>(e.Trailing);
  }
  out += kCountBytes;
  bool split = hasSuffix_ && compression_ != kCompressLeading &&
               !(compression_ == kCompressBoth && length - e.Leading <= kRecordIDSuffixSize);
  int end = split ? length - kRecordIDSuffixSize : length;
  int stored = end - e.Leading - e.Trailing;
  std::memcpy(out, key + e.Leading, static_cast<size_t>(stored));
  out += stored;
  if (split) {
    std::memcpy(out, key + end, kRecordIDSuffixSize);
    out += kRecordIDSuffixSize;
  }
  PutI32(out, e.Value);
  out += 4;
}

// The entries must fit, since nothing here checks the end of the area. The zero fill leaves the
// space behind the last entry defined, and a released page is written as its header alone.
void TPage::Pack(uint8_t* bytes) const {
  Unfold();
  std::memset(bytes, 0, kIndexPageSize);
  bytes[kPageType] = PageType;
  PutU16(bytes + kPageCount, static_cast<uint16_t>(Released ? 0 : Count()));
  PutI32(bytes + kPageLeft, Left);
  PutI32(bytes + kPageRight, Right);
  PutU16(bytes + kPageUsed, static_cast<uint16_t>(Used));
  if (Released) return;
  uint8_t* out = bytes + kPageHeaderSize;
  for (int i = 1; i <= Count(); ++i) {
    if (IsCompressedLeaf()) {
      PackCompressedEntry(i, out);
      continue;
    }
    std::memcpy(out, Key(i), static_cast<size_t>(keyLength_));
    PutI32(out + keyLength_, Entry(i).Value);
    out += keyLength_ + 4;
    if (!IsLeaf()) {
      PutI32(out, Entry(i).Count);
      out += 4;
    }
  }
}

// The search goes on to the left after a match, so it ends before the first of several equal keys.
// For 10, 20, 20, 30 and key 20 it returns 1 with `equal` set; for key 25 it returns 3 without.
int TPage::LowerBound(const uint8_t* key, const TKeyLayout& layout, bool& equal) const {
  int lo = 1, hi = Count();
  equal = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = layout.Compare(Key(mid), key);
    if (c < 0) {
      lo = mid + 1;
    } else {
      if (c == 0) equal = true;
      hi = mid - 1;
    }
  }
  return lo - 1;
}

}  // namespace tarn
