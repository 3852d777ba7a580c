/*
 * Decides which records pass a decoded filter expression and keeps the answer as a bitmap over
 * record numbers. Evaluate starts from the candidate records and either tests them slot by slot or
 * walks the tree, where index-answerable leaves become key ranges and the operators become bit
 * operations. A true result from any evaluation step means that a read met another user's change;
 * it is passed straight up, and the bitmap is then unfinished. Later writes adjust single bits
 * through TestRecordForFilter.
 */
#include "engine/filter/filter.h"

#include "engine/base/engine_error.h"
#include "engine/base/language_driver.h"
#include "engine/data/table_context.h"
#include "engine/filter/filter_data_format.h"

namespace tarn {

TFilterTable TFilterTable::FromContext(const TTableContext& table) {
  TFilterTable result;
  // The table numbers its fields from 1, so field i lands at index i - 1.
  for (int i = 1; i <= table.TableFieldCount(); ++i) {
    result.Fields.push_back(table.FieldDescriptorOf(i));
  }
  result.Driver = &SharedLanguageDriver(table.TableLanguageID(), table.TableSortID());
  result.FileName = table.TableFileName();
  return result;
}

TFilter::TFilter(std::span<const uint8_t> filterData, const TFilterTable& table,
                 const TFilterIndexInfo* indexes)
    : driver_(table.Driver) {
  if (filterData.empty()) RaiseEngineError(errInvalidFilter, table.FileName);
  tree_ = DecodeFilterData(filterData, table.Fields, table.FileName);
  class_ = ClassifyTree(*tree_, indexes);
}

// The record number matters to callback filters only; an expression looks at the image.
bool TFilter::RecordPasses(std::span<const uint8_t> record, int32_t) const {
  return EvaluateFilterNode(*tree_, record, *driver_);
}

void TFilter::TestRecordForFilter(int32_t recordNumber, std::span<const uint8_t> record) {
  // Record numbers start at 1, so the limit must reach the number itself: record 11 with a limit
  // of 10 resizes the bitmap to 11.
  if (bitmap_.RecordLimit() < recordNumber) bitmap_.Resize(recordNumber);
  bitmap_.Set(recordNumber);
  if (!RecordPasses(record, recordNumber)) bitmap_.Reset(recordNumber);
}

bool TFilter::EvaluateRecordByRecord(const TFilterNode& node, TRecordBitmap& bitmap,
                                     bool candidatesOnly, TFilterRecordReader& reader) const {
  return EvaluateSlots(node, bitmap, candidatesOnly, reader);
}

bool TFilter::Evaluate(const TRecordBitmap& baseBitmap, TFilterRecordReader& reader,
                       TFilterKeyRanges* ranges) {
  bitmap_ = baseBitmap;
  if (bitmap_.RecordLimit() < reader.LastRecordNumber()) bitmap_.Resize(reader.LastRecordNumber());
  // The whole tree is tested in one pass over the candidates. The walk below starts with kOpAnd
  // around the root for the same reason: only candidates matter.
  if (class_ == kPerRecord || ranges == nullptr) {
    return EvaluateSlots(*tree_, bitmap_, true, reader);
  }
  return EvaluateNode(*tree_, bitmap_, kOpAnd, reader, *ranges);
}

namespace {

bool IsAndNode(const TFilterNode& node) {
  return node.NodeClass == kNodeBinary && node.Operator == kOpAnd;
}

bool IsOrNode(const TFilterNode& node) {
  return node.NodeClass == kNodeBinary && node.Operator == kOpOr;
}

}  // namespace

bool TFilter::EvaluateNode(const TFilterNode& node, TRecordBitmap& bitmap, int32_t surrounding,
                           TFilterRecordReader& reader, TFilterKeyRanges& ranges) const {
  // An or with one side that needs records is tested whole, since that side would have to read
  // every record anyway. An and or a not is split as long as some part can use an index.
  bool perRecord = IsOrNode(node) ? node.OptimisationClass != kIndexAnswerable
                                  : node.OptimisationClass == kPerRecord;
  if (perRecord) {
    // Under a not, starting from all bits matters: deleted slots keep theirs and come out clear
    // after the inversion.
    return EvaluateSlots(node, bitmap, surrounding == kOpAnd || IsAndNode(node), reader);
  }
  if (node.NodeClass == kNodeUnary && node.Operator == kOpNot) {
    // Working on a copy leaves the caller's bitmap untouched if the operand asks for a restart.
    TRecordBitmap operand = bitmap;
    if (EvaluateNode(*node.Left, operand, kOpNot, reader, ranges)) return true;
    bitmap = std::move(operand);
    bitmap.Invert();
    return false;
  }
  if (IsAndNode(node) || IsOrNode(node)) {
    // The right side of an and only sees what the left side passed among the candidates (a
    // key range knows no candidates, and an inverted one sets deleted slots too); the right
    // side of an or starts from every record.
    TRecordBitmap left = bitmap;
    if (EvaluateNode(*node.Left, left, node.Operator, reader, ranges)) return true;
    TRecordBitmap right;
    if (IsAndNode(node)) {
      left.And(bitmap);
      right = left;
    } else {
      right.Resize(bitmap.RecordLimit());
      right.SetAll();
    }
    if (EvaluateNode(*node.Right, right, node.Operator, reader, ranges)) return true;
    bitmap = std::move(left);
    if (IsAndNode(node)) {
      // A key range on the right clears its bitmap and ignores the candidates, so the sides are
      // intersected again. With candidates 1, 2, 3 and a left range of 2, 3, 7, left becomes 2, 3;
      // a right range of 3, 7 then leaves 3.
      bitmap.And(right);
    } else {
      bitmap.Or(right);
    }
    return false;
  }
  MarkLeaf(node, bitmap, ranges);
  return false;
}

// Not equal marks the equal keys and inverts them, except against the empty string, which is
// blank: then it is the range of all non-blank keys.
void TFilter::MarkLeaf(const TFilterNode& leaf, TRecordBitmap& bitmap,
                       TFilterKeyRanges& ranges) const {
  // Blank tests leave here too, so Right is read below only for a not-equal comparison, which has
  // a constant there.
  if (leaf.Operator != kOpNotEqual) return ranges.MarkKeyRange(leaf, leaf.Operator, bitmap);
  if (leaf.Right->Null) return ranges.MarkKeyRange(leaf, kOpIsNotBlank, bitmap);
  ranges.MarkKeyRange(leaf, kOpEqual, bitmap);
  bitmap.Invert();
}

bool TFilter::EvaluateSlots(const TFilterNode& node, TRecordBitmap& bitmap, bool candidatesOnly,
                            TFilterRecordReader& reader) const {
  const int32_t last = reader.LastRecordNumber();
  if (bitmap.RecordLimit() < last) bitmap.Resize(last);
  if (!candidatesOnly) bitmap.SetAll();
  std::vector<uint8_t> image;
  // NextSet gives 0 when no bit is left. The bitmap may be larger than the table, so the loop also
  // stops at the last slot; bits beyond it stay as they are.
  for (int32_t recordNumber = bitmap.NextSet(1); recordNumber != 0 && recordNumber <= last;
       recordNumber = bitmap.NextSet(recordNumber + 1)) {
    TSlotState state = reader.ReadSlot(recordNumber, image);
    if (state == TSlotState::ChangedByOthers) return true;
    // The image is filled for live slots only, so other slots must not be evaluated.
    if (state == TSlotState::Live && !EvaluateFilterNode(node, image, *driver_)) {
      bitmap.Reset(recordNumber);
    }
  }
  return false;
}

}  // namespace tarn
