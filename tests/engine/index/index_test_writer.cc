/*
 * Builds a complete index file as one byte vector, bottom-up. For each index the sorted entries
 * are packed into leaves, each finished level yields one node per page (first key, offset, number
 * of keys below), and inner levels are stacked on top until a single page is left as the root.
 * Pages are only appended, and a position in the vector is the file offset, so links and
 * descriptors store it directly.
 */
#include "tests/engine/index/index_test_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tarntest {

namespace {

constexpr int kPage = 4096;
constexpr int kArea = 4083;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Growing the vector may move it, so page pointers taken before this call are no longer valid;
// offsets stay valid.
int32_t TIndexFileWriter::NewPage() {
  int32_t offset = static_cast<int32_t>(file_.size());
  file_.resize(file_.size() + kPage, 0);
  return offset;
}

// Slots are 120 bytes each from byte 14. The layout leaves room for a name of 30 bytes and for 16
// fields: field flags fill 38 to 53, field numbers 54 to 85, then comes the root.
void TIndexFileWriter::WriteDescriptor(const TWrittenIndex& index, int32_t root, int32_t freeHead) {
  uint8_t* d = file_.data() + 14 + 120 * index.Slot;
  std::memset(d, 0, 120);
  d[0] = static_cast<uint8_t>(index.Name.size());
  std::memcpy(d + 1, index.Name.data(), index.Name.size());
  Put16(d + 31, index.KeyLength);
  d[33] = index.Descending;
  d[35] = index.Unique;
  d[36] = index.Compression;
  d[37] = static_cast<uint8_t>(index.Fields.size());
  for (size_t i = 0; i < index.Fields.size(); ++i) {
    d[38 + i] = index.Descending;
    Put16(d + 54 + 2 * i, index.Fields[i]);
  }
  Put32(d + 86, static_cast<uint32_t>(root));
  Put32(d + 90, static_cast<uint32_t>(freeHead));
}

std::vector<uint8_t> TIndexFileWriter::LeafEntryBytes(const TWrittenIndex& index,
                                                      const std::vector<uint8_t>* previous,
                                                      const TWrittenEntry& entry) const {
  const std::vector<uint8_t>& key = entry.Key;
  const int length = index.KeyLength;
  std::vector<uint8_t> out;
  auto record = [&out, &entry] {
    uint8_t n[4];
    Put32(n, static_cast<uint32_t>(entry.RecordNumber));
    out.insert(out.end(), n, n + 4);
  };
  if (index.Compression == 0) {
    out.assign(key.begin(), key.end());
    record();
    return out;
  }
  // Without a previous key, as for the first entry of a leaf, nothing is shared and the key is
  // written from its first byte.
  int lead = 0;
  if (previous != nullptr && index.Compression != 2)
    while (lead < length &&
           (*previous)[static_cast<size_t>(lead)] == key[static_cast<size_t>(lead)])
      ++lead;
  if (index.Compression == 3) lead = std::min(lead, 255);
  int partEnd = index.Suffix ? length - 4 : length;
  // A split entry keeps the 4-byte suffix whole and cuts zeros only before it. With compression 2
  // and the key 01 80 00 00 00 | 00 00 00 07, end is 5, trail becomes 3, and the entry holds the
  // count, 01 80, the suffix and the record number. With compression 3 there is no split once the
  // shared part reaches the suffix.
  bool split =
      index.Suffix && index.Compression != 1 && !(index.Compression == 3 && length - lead < 5);
  int end = split ? partEnd : length;
  int trail = 0;
  if (index.Compression != 1)
    while (trail < index.MaxTrailing && end - trail > lead &&
           key[static_cast<size_t>(end - trail - 1)] == 0)
      ++trail;
  if (index.Compression == 1) {
    out.resize(2);
    Put16(out.data(), static_cast<uint32_t>(lead));
  } else if (index.Compression == 2) {
    out.resize(2);
    Put16(out.data(), static_cast<uint32_t>(trail));
  } else {
    out = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
  }
  out.insert(out.end(), key.begin() + lead, key.begin() + (end - trail));
  if (split) out.insert(out.end(), key.begin() + partEnd, key.end());
  record();
  return out;
}

void TIndexFileWriter::Link(const std::vector<int32_t>& level, uint8_t type) {
  for (size_t i = 0; i < level.size(); ++i) {
    uint8_t* page = file_.data() + level[i];
    page[0] = type;
    Put32(page + 3, static_cast<uint32_t>(i == 0 ? 0 : level[i - 1]));
    Put32(page + 7, static_cast<uint32_t>(i + 1 == level.size() ? 0 : level[i + 1]));
  }
}

std::vector<TIndexFileWriter::TNode> TIndexFileWriter::WriteLeaves(const TWrittenIndex& index,
                                                                   TWrittenTree& tree) {
  const int length = index.KeyLength;
  const bool compressed = index.Compression != 0;
  // The count comes from the key length plus 6, not from the 9 bytes an uncompressed entry of a
  // 5-byte key takes: 4083 / 11 gives 371 entries, and a Fill of 0.5 makes that 185.
  const int capacity = std::max(1, static_cast<int>(kArea / (length + 6) * index.Fill));
  const int byteLimit = std::max(1, static_cast<int>(kArea * index.Fill));
  std::vector<TNode> nodes;
  std::vector<int32_t> level;
  size_t i = 0;
  while (i < index.Entries.size()) {
    int32_t offset = NewPage();
    uint8_t* page = file_.data() + offset;
    int used = 0, count = 0;
    // Each leaf starts without a previous key, so it can be decoded without its left neighbour.
    const std::vector<uint8_t>* previous = nullptr;
    while (i < index.Entries.size()) {
      std::vector<uint8_t> bytes = LeafEntryBytes(index, previous, index.Entries[i]);
      bool full = compressed ? (count > 0 && used + static_cast<int>(bytes.size()) > byteLimit)
                             : count >= capacity;
      if (full) break;
      std::memcpy(page + 13 + used, bytes.data(), bytes.size());
      used += static_cast<int>(bytes.size());
      previous = &index.Entries[i].Key;
      ++count;
      ++i;
    }
    if (used > kArea) throw std::logic_error("a single entry does not fit a leaf");
    Put16(page + 1, static_cast<uint32_t>(count));
    Put16(page + 11, compressed ? static_cast<uint32_t>(used) : 0);
    nodes.push_back({index.Entries[i - static_cast<size_t>(count)].Key, offset, count});
    level.push_back(offset);
  }
  Link(level, 2);
  tree.Levels.insert(tree.Levels.begin(), level);
  return nodes;
}

std::vector<TIndexFileWriter::TNode> TIndexFileWriter::WriteInnerLevel(
    const TWrittenIndex& index, const std::vector<TNode>& children, TWrittenTree& tree) {
  const int length = index.KeyLength;
  // For a 5-byte key this is 4083 / 15 = 272 children; at least 2 are needed for each level to be
  // smaller than the one below.
  const int perPage = std::max(2, static_cast<int>(kArea / (length + 10) * index.Fill));
  std::vector<TNode> nodes;
  std::vector<int32_t> level;
  size_t first = 0;
  while (first < children.size()) {
    size_t last = std::min(children.size(), first + static_cast<size_t>(perPage));
    // Never leave a single child for the last page of a level (inner pages hold 3 or more).
    if (children.size() - last == 1) {
      // With 7 children and 3 per page, the second page gives one up, and the pages hold 3, 2 and
      // 2. A page of 2 takes the lone child instead.
      if (last - first > 2) {
        --last;
      } else {
        ++last;
      }
    }
    int32_t offset = NewPage();
    uint8_t* page = file_.data() + offset;
    int32_t total = 0;
    uint8_t* out = page + 13;
    for (size_t c = first; c < last; ++c) {
      std::memcpy(out, children[c].FirstKey.data(), static_cast<size_t>(length));
      Put32(out + length, static_cast<uint32_t>(children[c].Offset));
      Put32(out + length + 4, static_cast<uint32_t>(children[c].Count));
      out += length + 8;
      total += children[c].Count;
    }
    Put16(page + 1, static_cast<uint32_t>(last - first));
    nodes.push_back({children[first].FirstKey, offset, total});
    level.push_back(offset);
    first = last;
  }
  Link(level, 1);
  tree.Levels.insert(tree.Levels.begin(), level);
  return nodes;
}

std::vector<uint8_t> TIndexFileWriter::Build() {
  // The header page comes first, so no tree page has offset 0, which can therefore mean no page.
  file_.assign(kPage, 0);
  trees_.clear();
  file_[8] = 3;
  file_[13] = secondaryCount_;
  file_[3978] = noPrimary_ ? 1 : 0;
  Put32(file_.data() + 3974, static_cast<uint32_t>(recordCount_));
  TWrittenIndex sysDeleted;
  sysDeleted.Slot = 31;
  sysDeleted.Name = "Sys Deleted";
  sysDeleted.KeyLength = 5;
  WriteDescriptor(sysDeleted, 0, 0);
  for (const TWrittenIndex& index : indexes_) {
    TWrittenTree tree;
    tree.Slot = index.Slot;
    int32_t root = 0;
    if (!index.Entries.empty()) {
      std::vector<TNode> nodes = WriteLeaves(index, tree);
      while (nodes.size() > 1) nodes = WriteInnerLevel(index, nodes, tree);
      root = nodes.front().Offset;
      uint8_t* page = file_.data() + root;
      // Link() has given the top page the type of its level; alone there, it becomes a root: 2
      // turns into 3, 1 into 0.
      page[0] = page[0] == 2 ? 3 : 0;
    }
    int32_t freeHead = 0;
    for (int i = 0; i < index.FreePages; ++i) {
      int32_t offset = NewPage();
      Put32(file_.data() + offset + 7, static_cast<uint32_t>(freeHead));
      freeHead = offset;
    }
    WriteDescriptor(index, root, freeHead);
    trees_.push_back(tree);
  }
  // Written after every page has been added, when the size is final.
  Put32(file_.data() + 9, static_cast<uint32_t>(file_.size()));
  Put32(file_.data(), 1);
  return file_;
}

}  // namespace tarntest
