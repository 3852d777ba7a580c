// Read-only integrity checks of an index file: the header, every used descriptor, every tree,
// the free chains, and (given the table's records) that every record is in every index with
// the key it must have. Nothing is written and no page enters the index file's caches; each
// finding becomes one problem text, and damaged bytes end in a problem, never in a crash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/index/index_format.h"

namespace tarn {

class TIndexFile;
class TKeyLayout;

// The table's records, as the record checks need them.
class TRecordSource {
 public:
  virtual ~TRecordSource() = default;
  virtual int32_t SlotCount() const = 0;
  // The image of slot `recordNumber` (1-based), RecordSize bytes.
  virtual std::vector<uint8_t> ReadRecord(int32_t recordNumber) = 0;
};

// What one index holds, for the report.
struct TIndexSummary {
  int Slot = 0;
  std::string Name;
  int64_t Keys = 0;
  int64_t Pages = 0;
  int Levels = 0;
};

// One leaf entry of a walked tree.
struct TLeafRecord {
  std::vector<uint8_t> Key;
  int32_t RecordNumber = 0;
};

// Invariants: pageOwner_ has one entry per page of the file (EndOffset / 4096); an entry is
// claimed at most once, and a second claim is reported as a page used twice.
class TIndexVerifier {
 public:
  explicit TIndexVerifier(TIndexFile& index);

  void CheckHeader();
  void CheckDescriptors();
  // Walks every tree; the leaf entries are kept for CheckRecords.
  void CheckTrees();
  void CheckFreeChains();
  void CheckRecords(TRecordSource& records);

  const std::vector<std::string>& Problems() const { return problems_; }
  const std::vector<TIndexSummary>& Summaries() const { return summaries_; }
  int64_t PagesInFile() const { return static_cast<int64_t>(pageOwner_.size()); }
  int64_t FreePages() const { return freePages_; }
  int64_t UnusedPages() const;

 private:
  struct TLevelPage {
    int32_t Offset;
    int32_t Left;
    int32_t Right;
  };
  struct TSubtree {
    bool Ok = false;
    int64_t Count = 0;
    std::vector<uint8_t> FirstKey;
  };
  struct TTreeWalk {
    int Slot;
    const TKeyLayout* Layout;
    std::vector<std::vector<TLevelPage>> Levels;
    std::vector<TLeafRecord>* Leaves;
    int LeafDepth = -1;
    int64_t Pages = 0;
    bool Stopped = false;
  };

  void Problem(const std::string& text) { problems_.push_back(text); }
  std::string IndexLabel(int slot) const;
  bool SlotUsed(int slot) const;
  bool ClaimPage(int32_t offset, int owner, const std::string& what);
  void CheckDescriptor(int slot);
  void CheckTree(int slot);
  TSubtree CheckSubtree(TTreeWalk& walk, int32_t offset, int depth);
  void CheckLevelLinks(const TTreeWalk& walk);
  void CheckLeafOrder(const TTreeWalk& walk);
  void CheckChain(int slot);
  void CheckIndexRecords(int slot, const std::vector<std::vector<uint8_t>>& images,
                         const std::vector<bool>& live);

  TIndexFile& index_;
  std::vector<std::string> problems_;
  std::vector<TIndexSummary> summaries_;
  std::vector<int> pageOwner_;  // -1 free of claims, else the slot (or 100 + slot for chains)
  std::vector<std::vector<TLeafRecord>> leaves_;  // per slot
  std::vector<bool> treeSound_;                   // per slot: the walk found no problem
  int64_t freePages_ = 0;
};

}  // namespace tarn
