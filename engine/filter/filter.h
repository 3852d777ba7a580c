// TFilter: the expression filter of a table, over decoded filter data, with its bitmap over
// the table's record numbers (TRecordBitmap; set = the record passes).
//
// Evaluate computes the bitmap: index-answerable parts of the tree (optimisation class
// kIndexAnswerable) become key ranges that the index file marks (TFilterKeyRanges), and, not
// and or become bit operations; the rest is tested record by record, within an and only on the
// records that the other side passed. RecordPasses is the per-record test, TestRecordForFilter
// the update after a record write.
//
// Invariants:
//  - the filter owns its decoded tree (Tree() != nullptr);
//  - Class() is the optimisation class of the tree's root;
//  - the language driver outlives the filter.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/data/data_file_format.h"
#include "engine/filter/filter_tree.h"
#include "engine/index/record_bitmap.h"

namespace tarn {

class TLanguageDriver;
class TTableContext;

// What decoding and evaluating need of a table.
struct TFilterTable {
  std::vector<TFieldDescriptor> Fields;
  const TLanguageDriver* Driver = nullptr;  // the table's; never null
  std::string FileName;                     // for errors

  // The fields, shared language driver and name of an open table.
  static TFilterTable FromContext(const TTableContext& table);
};

// How the record-by-record evaluation reads record slots.
enum class TSlotState : uint8_t { Live, Deleted, ChangedByOthers };

class TFilterRecordReader {
 public:
  virtual ~TFilterRecordReader() = default;
  virtual int32_t LastRecordNumber() const = 0;
  // Reads slot `recordNumber` (1 .. LastRecordNumber) into `image` when it is live.
  virtual TSlotState ReadSlot(int32_t recordNumber, std::vector<uint8_t>& image) = 0;
};

// The index file's side of filter evaluation: the records whose keys in the index of a
// field satisfy one comparison.
class TFilterKeyRanges {
 public:
  virtual ~TFilterKeyRanges() = default;
  // Clears `bitmap`, then sets the bit of every record whose key lies in the range of `op`
  // (kOpIsBlank, kOpIsNotBlank, or a comparison operator) for `leaf`: an is-blank or
  // is-not-blank node, or a comparison or string comparison node of class kIndexAnswerable
  // (its Left the field, its Right the constant). The previously selected index is selected
  // again afterwards.
  virtual void MarkKeyRange(const TFilterNode& leaf, int32_t op, TRecordBitmap& bitmap) = 0;
};

class TFilter {
 public:
  // Decodes and classifies `filterData` (10051 for none or damaged data, 9985 for an unknown
  // field name). `indexes` may be null: then nothing is index-answerable.
  TFilter(std::span<const uint8_t> filterData, const TFilterTable& table,
          const TFilterIndexInfo* indexes);

  uint8_t Class() const { return class_; }
  const TFilterNode* Tree() const { return tree_.get(); }
  bool Active() const { return active_; }
  void SetActive(bool active) { active_ = active; }

  TRecordBitmap& Bitmap() { return bitmap_; }
  const TRecordBitmap& Bitmap() const { return bitmap_; }

  // The per-record test: whether the tree's value is not 0.
  bool RecordPasses(std::span<const uint8_t> record, int32_t recordNumber) const;

  // After a write: sets the record's bit and clears it again when the record does not pass.
  // The bitmap grows to hold the record number when needed.
  void TestRecordForFilter(int32_t recordNumber, std::span<const uint8_t> record);

  // Evaluates `node` record by record into `bitmap` (grown to LastRecordNumber() when it is
  // smaller). With `candidatesOnly` (the surrounding operator is and, or the node is an and)
  // only records whose bit is set are tested and failing ones cleared; otherwise every bit is set first, then every live record that fails is cleared
  // (deleted slots keep their bit). Returns true when a read reported a change by another
  // user: the caller starts the evaluation of all filters again.
  bool EvaluateRecordByRecord(const TFilterNode& node, TRecordBitmap& bitmap,
                              bool candidatesOnly, TFilterRecordReader& reader) const;

  // Computes Bitmap() from `baseBitmap` (the live records within the range), which is the
  // candidate set of the record-by-record parts; bits that key ranges set outside it are
  // removed when the view is combined. Without `ranges` (a table without a primary index) the
  // whole filter is tested record by record. Returns the restart flag of
  // EvaluateRecordByRecord.
  bool Evaluate(const TRecordBitmap& baseBitmap, TFilterRecordReader& reader,
                TFilterKeyRanges* ranges);

  // Classifies the tree again, for indexes that changed since the filter was made.
  void Reclassify(const TFilterIndexInfo* indexes) { class_ = ClassifyTree(*tree_, indexes); }

 private:
  bool EvaluateSlots(const TFilterNode& node, TRecordBitmap& bitmap, bool candidatesOnly,
                     TFilterRecordReader& reader) const;
  // Evaluates `node` into `bitmap` (the candidates on entry, the result on exit) with
  // `surrounding` the operator around it (kOpAnd, kOpOr or kOpNot).
  bool EvaluateNode(const TFilterNode& node, TRecordBitmap& bitmap, int32_t surrounding,
                    TFilterRecordReader& reader, TFilterKeyRanges& ranges) const;
  void MarkLeaf(const TFilterNode& leaf, TRecordBitmap& bitmap, TFilterKeyRanges& ranges) const;

  std::unique_ptr<TFilterNode> tree_;
  const TLanguageDriver* driver_ = nullptr;
  uint8_t class_ = kPerRecord;
  bool active_ = false;
  TRecordBitmap bitmap_;
};

// The truth of `node` for one record image: the evaluator used by TFilter.
bool EvaluateFilterNode(const TFilterNode& node, std::span<const uint8_t> record,
                        const TLanguageDriver& driver);

}  // namespace tarn
