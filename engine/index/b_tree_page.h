// TPage: the in-memory form of one index page (layout in engine/index/index_format.h). Keys are
// kept whole in memory; the leading and trailing counts of a compressed leaf exist only so that
// its used bytes are known and its disk form can be written.
//
// A page read from the file whose entries all have one size (an inner page, a leaf without
// compression) may stay packed: it keeps the plain bytes as read and serves its keys, values
// and subtree counts from them, so that searching and stepping along it cost no unpacking.
// The first access that needs the entry records or changes the page unpacks it (Unfold).
//
// Invariants:
//  - Count() == number of keys == number of entry records; keys are KeyLength() bytes each;
//  - while packed_, keys_ and entries_ are empty and the Count() entries lie in packedBytes_
//    at kPageHeaderSize, packedEntrySize_ bytes each (key, value, and an inner page's count);
//  - packedBytes_ may outlive packed_ (until the entries next move), so that a key pointer
//    taken from the packed bytes stays valid while the page is only unpacked or edited in
//    place; the bytes are never changed while a page holds them;
//  - a page whose Offset is 0 holds nothing (a free cache slot);
//  - Used is the sum of the entry sizes for a compressed leaf, 0 for every other page, once
//    RecomputeCompression has run after the last change;
//  - DiskImage, when set, is kIndexPageSize bytes;
//  - UpdatePosition and CursorPosition are 0..Count() (1-based; 0 means before the first entry).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/index/index_format.h"

namespace tarn {

class TKeyLayout;

// Value and bookkeeping of one entry: a record number in a leaf, a child offset and the number
// of leaf entries below it in an inner page.
struct TPageEntry {
  int32_t Value = 0;
  int32_t Count = 0;
  uint16_t Leading = 0;
  uint16_t Trailing = 0;
};

class TPage {
 public:
  // Copies the current index's key form; also empties the page.
  void Setup(int keyLength, bool hasSuffix, uint8_t compression);
  // Forgets the content: no entries, no pins, offset 0, clean.
  void Clear();
  // Empties the page for reuse by an allocation: no entries, neighbours, parent; type 0.
  void ResetEmpty();

  int KeyLength() const { return keyLength_; }
  bool HasSuffix() const { return hasSuffix_; }
  uint8_t Compression() const { return compression_; }
  int Count() const { return packed_ ? packedCount_ : static_cast<int>(entries_.size()); }
  bool IsLeaf() const { return IsLeafType(PageType); }
  bool IsCompressedLeaf() const { return IsLeaf() && compression_ != kCompressNone; }

  // Entries by 1-based position. Key, Value and SubtreeCount read a packed page as it is;
  // the others unpack it first.
  const uint8_t* Key(int position) const {
    return packed_ ? PackedEntry(position) : keys_.data() + KeyOffset(position);
  }
  // The record number (leaf) or child offset (inner page) of an entry.
  int32_t Value(int position) const {
    if (packed_) return GetI32(PackedEntry(position) + keyLength_);
    return entries_[static_cast<size_t>(position - 1)].Value;
  }
  // The number of leaf entries below an inner page's entry (0 in a leaf).
  int32_t SubtreeCount(int position) const {
    if (!packed_) return entries_[static_cast<size_t>(position - 1)].Count;
    return packedEntrySize_ == keyLength_ + 8 ? GetI32(PackedEntry(position) + keyLength_ + 4) : 0;
  }
  // The sum of the subtree counts of entries 1 .. position - 1, each taken as 0 when negative
  // (a damaged count).
  int64_t CountBefore(int position) const;
  uint8_t* MutableKey(int position) {
    Unfold();
    return keys_.data() + KeyOffset(position);
  }
  TPageEntry& Entry(int position) {
    Unfold();
    return entries_[static_cast<size_t>(position - 1)];
  }
  const TPageEntry& Entry(int position) const {
    Unfold();
    return entries_[static_cast<size_t>(position - 1)];
  }
  bool Packed() const { return packed_; }

  // Inserts so that the new entry is at `position` (1-based, 1..Count()+1).
  void InsertEntry(int position, const uint8_t* key, int32_t value, int32_t count);
  void RemoveEntryAt(int position);
  // Moves the entries first..Count() of this page to the end of `to`.
  void MoveTailTo(int first, TPage& to);
  // Moves the first `count` entries of this page to the end of `to`.
  void MoveHeadTo(int count, TPage& to);
  // Moves the last `count` entries of this page to the front of `to`.
  void MoveTailToFront(int count, TPage& to);
  void RemoveAllEntries();

  // Capacity in entries (no count limit for a compressed leaf: returns a bound never reached).
  int Capacity() const;
  bool Overflows() const;
  bool Underflows() const;
  // The disk form fits in the entry area (Pack requires it).
  bool FitsOnDisk() const;
  // The sum of the entries' subtree counts (inner page) or the entry count (leaf).
  int64_t TotalCount() const;

  // Leading and trailing counts and used bytes, after every change of a leaf.
  void RecomputeCompression();
  // The bytes `key` would take as a new last entry of this compressed leaf.
  int AppendedEntrySize(const uint8_t* key) const;

  // Disk form. Unpack returns null, or a text that says what is wrong with the bytes; only the
  // header is taken when headerOnly (a released page being reused).
  const char* Unpack(const uint8_t* bytes, bool headerOnly);
  // The page from `bytes` (kIndexPageSize plain bytes, which must not change while the page
  // holds them), left packed where its entries have one size, else unpacked; null or what is
  // wrong, as Unpack.
  const char* Adopt(std::shared_ptr<const std::vector<uint8_t>> bytes);
  // The entry records made from the packed bytes; nothing when not packed.
  void Unfold() const;
  void Pack(uint8_t* bytes) const;  // kIndexPageSize zero-filled bytes

  // The same entries, links, type and release mark as `other` (what its disk form holds).
  bool SameContent(const TPage& other) const;

  // In-page binary searches (the page must hold entries). The number of entries whose key is
  // smaller than `key`, and whether the next one is equal.
  int LowerBound(const uint8_t* key, const TKeyLayout& layout, bool& equal) const;

  bool Dirty = false;
  uint16_t Pins = 0;
  int32_t Offset = 0;
  int32_t Parent = 0;
  int Used = 0;  // u16 on disk; may pass 4083 in memory until the page splits
  uint16_t UpdatePosition = 0;
  uint16_t CursorPosition = 0;
  int32_t Left = 0;
  int32_t Right = 0;
  uint8_t PageType = kPageRootInner;
  bool Released = false;
  // The page's bytes as the index file held them when it was last read or written whole by
  // this user (enciphered as on disk), valid while the file handler's write epoch is still
  // DiskEpoch; null when not known. Only ever the exact bytes of the file: the journal saves
  // them instead of reading the page again.
  std::shared_ptr<std::vector<uint8_t>> DiskImage;
  uint64_t DiskEpoch = 0;

 private:
  size_t KeyOffset(int position) const {
    return static_cast<size_t>(position - 1) * static_cast<size_t>(keyLength_);
  }
  const uint8_t* PackedEntry(int position) const {
    return packedBytes_->data() + kPageHeaderSize +
           static_cast<size_t>(position - 1) * static_cast<size_t>(packedEntrySize_);
  }
  // After the entries moved: the packed bytes are no longer needed.
  void DropPackedBytes() { packedBytes_.reset(); }
  int EntrySize(const TPageEntry& e) const;
  // The leading and trailing counts of `key` after `previous` (null for a page's first key).
  void CompressEntry(const uint8_t* previous, const uint8_t* key, TPageEntry& e) const;
  const char* UnpackCompressed(const uint8_t* area, int count);
  void PackCompressedEntry(int position, uint8_t*& out) const;

  int keyLength_ = 0;
  bool hasSuffix_ = false;
  uint8_t compression_ = kCompressNone;
  // Mutable: a packed page unpacks on the first const access that needs its entry records.
  mutable std::vector<uint8_t> keys_;
  mutable std::vector<TPageEntry> entries_;
  mutable bool packed_ = false;
  int packedCount_ = 0;
  int packedEntrySize_ = 0;
  std::shared_ptr<const std::vector<uint8_t>> packedBytes_;
};

}  // namespace tarn
