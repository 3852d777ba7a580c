// TFilter: one filter of a table, an expression filter over decoded filter data or a callback
// filter, with its bitmap over the table's record numbers (one bit per record number r,
// bit (r - 1) mod 8 of byte (r - 1) div 8; set = the record passes).
//
// This file holds the per-record test (RecordPasses), the update after a record write
// (TestRecordForFilter) and the record-by-record evaluation of a subtree over a bitmap
// (EvaluateRecordByRecord), which the index file uses for every part of a filter that its
// ranges cannot answer (optimisation class kPerRecord) and, for a table whose indexes answer
// nothing, for the whole filter (Evaluate).
//
// Invariants:
//  - an expression filter owns a decoded tree (Tree() != nullptr) and no callback; a callback
//    filter has a callback and no tree, and its class is always kPerRecord;
//  - Class() is the optimisation class of the tree's root;
//  - the language driver outlives the filter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/data/data_file_format.h"
#include "engine/filter/filter_tree.h"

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

class TFilter {
 public:
  using TCallback =
      std::function<bool(void* userData, std::span<const uint8_t> record, int32_t recordNumber)>;

  // An expression filter: decodes and classifies `filterData` (10051 for damaged data, 9985
  // for an unknown field name). `indexes` may be null: then nothing is index-answerable.
  TFilter(std::span<const uint8_t> filterData, const TFilterTable& table,
          const TFilterIndexInfo* indexes);
  // A callback filter.
  TFilter(void* userData, TCallback callback);

  bool IsCallback() const { return static_cast<bool>(callback_); }
  uint8_t Class() const { return class_; }
  const TFilterNode* Tree() const { return tree_.get(); }
  bool Active() const { return active_; }
  void SetActive(bool active) { active_ = active; }

  std::vector<uint8_t>& Bitmap() { return bitmap_; }
  const std::vector<uint8_t>& Bitmap() const { return bitmap_; }

  // The per-record test: the callback's answer, or whether the tree's value is not 0.
  bool RecordPasses(std::span<const uint8_t> record, int32_t recordNumber) const;

  // After a write: sets the record's bit and clears it again when the record does not pass.
  // The bitmap grows to hold the record number when needed.
  void TestRecordForFilter(int32_t recordNumber, std::span<const uint8_t> record);

  // Evaluates `node` record by record into `bitmap` (which holds at least
  // LastRecordNumber() div 8 + 1 bytes). With `candidatesOnly` (the surrounding operator is
  // and, or the node is an and) only records whose bit is set are tested and failing ones
  // cleared; otherwise every bit is set first, then every live record that fails is cleared
  // (deleted slots keep their bit). Returns true when a read reported a change by another
  // user: the caller starts the evaluation of all filters again.
  bool EvaluateRecordByRecord(const TFilterNode& node, std::vector<uint8_t>& bitmap,
                              bool candidatesOnly, TFilterRecordReader& reader) const;

  // The whole filter record by record over the candidates of `baseBitmap` (the live records
  // within the range) into Bitmap(); the restart flag as above. REQUIRES: Class() is
  // kPerRecord (index-answerable parts are marked by the index file's ranges).
  bool Evaluate(std::span<const uint8_t> baseBitmap, TFilterRecordReader& reader);

 private:
  // `node` is ignored by a callback filter.
  bool NodePasses(const TFilterNode* node, std::span<const uint8_t> record,
                  int32_t recordNumber) const;
  bool EvaluateSlots(const TFilterNode* node, std::vector<uint8_t>& bitmap, bool candidatesOnly,
                     TFilterRecordReader& reader) const;

  std::unique_ptr<TFilterNode> tree_;
  const TLanguageDriver* driver_ = nullptr;
  void* userData_ = nullptr;
  TCallback callback_;
  uint8_t class_ = kPerRecord;
  bool active_ = false;
  std::vector<uint8_t> bitmap_;
};

// The truth of `node` for one record image: the evaluator used by TFilter.
bool EvaluateFilterNode(const TFilterNode& node, std::span<const uint8_t> record,
                        const TLanguageDriver& driver);

// Bit helpers of the record bitmaps.
size_t BitmapSizeFor(int32_t lastRecordNumber);
bool BitIsSet(std::span<const uint8_t> bitmap, int32_t recordNumber);
// REQUIRES: recordNumber >= 1 and the bitmap holds it.
void SetBit(std::vector<uint8_t>& bitmap, int32_t recordNumber, bool value);

}  // namespace tarn
