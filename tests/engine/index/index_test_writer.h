// An independent writer of index files for tests: it lays out header, descriptors and
// bulk-loaded B+-trees straight from the file format's tables, with any fill factor and leaf
// compression, without any code of the engine's index files. Tests read its files with the
// engine, and damage them on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarntest {

struct TWrittenEntry {
  std::vector<uint8_t> Key;
  int32_t RecordNumber = 0;
};

struct TWrittenIndex {
  int Slot = 0;
  std::string Name;
  uint16_t KeyLength = 0;
  uint8_t Unique = 0;
  uint8_t Descending = 0;
  uint8_t Compression = 0;
  std::vector<uint16_t> Fields;
  bool Suffix = false;                 // keys end in the 4-byte record-ID suffix
  std::vector<TWrittenEntry> Entries;  // in index order
  double Fill = 1.0;                   // share of a page's capacity (or 4083 bytes) filled
  int MaxTrailing = 255;               // trailing zeros left out at most (compressions 2, 3)
  int FreePages = 0;                   // released pages put on the slot's free chain
};

// Offsets of the pages the writer made, per index, level by level (root level first).
struct TWrittenTree {
  int Slot = 0;
  std::vector<std::vector<int32_t>> Levels;
};

class TIndexFileWriter {
 public:
  void SetRecordCount(int32_t count) { recordCount_ = count; }
  void SetNoPrimaryIndex(bool value) { noPrimary_ = value; }
  void SetSecondaryCount(uint8_t count) { secondaryCount_ = count; }
  void AddIndex(TWrittenIndex index) { indexes_.push_back(std::move(index)); }

  // The whole file; the trees are placed in AddIndex order, free pages after each tree.
  std::vector<uint8_t> Build();
  const std::vector<TWrittenTree>& Trees() const { return trees_; }

 private:
  struct TNode {
    std::vector<uint8_t> FirstKey;
    int32_t Offset;
    int32_t Count;
  };
  int32_t NewPage();
  void WriteDescriptor(const TWrittenIndex& index, int32_t root, int32_t freeHead);
  std::vector<TNode> WriteLeaves(const TWrittenIndex& index, TWrittenTree& tree);
  std::vector<TNode> WriteInnerLevel(const TWrittenIndex& index, const std::vector<TNode>& children,
                                     TWrittenTree& tree);
  std::vector<uint8_t> LeafEntryBytes(const TWrittenIndex& index,
                                      const std::vector<uint8_t>* previous,
                                      const TWrittenEntry& entry) const;
  void Link(const std::vector<int32_t>& level, uint8_t type);

  std::vector<uint8_t> file_;
  std::vector<TWrittenIndex> indexes_;
  std::vector<TWrittenTree> trees_;
  int32_t recordCount_ = 0;
  bool noPrimary_ = false;
  uint8_t secondaryCount_ = 0;
};

}  // namespace tarntest
