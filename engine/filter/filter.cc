#include "engine/filter/filter.h"

#include <algorithm>

#include "engine/base/engine_error.h"
#include "engine/base/language_driver.h"
#include "engine/data/table_context.h"
#include "engine/filter/filter_data_format.h"

namespace tarn {

TFilterTable TFilterTable::FromContext(const TTableContext& table) {
  TFilterTable result;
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
  if (bitmap_.size() < BitmapSizeFor(recordNumber)) bitmap_.resize(BitmapSizeFor(recordNumber), 0);
  SetBit(bitmap_, recordNumber, true);
  if (!RecordPasses(record, recordNumber)) SetBit(bitmap_, recordNumber, false);
}

bool TFilter::EvaluateRecordByRecord(const TFilterNode& node, std::vector<uint8_t>& bitmap,
                                     bool candidatesOnly, TFilterRecordReader& reader) const {
  return EvaluateSlots(node, bitmap, candidatesOnly, reader);
}

bool TFilter::Evaluate(std::span<const uint8_t> baseBitmap, TFilterRecordReader& reader,
                       TFilterKeyRanges* ranges) {
  bitmap_.assign(baseBitmap.begin(), baseBitmap.end());
  if (bitmap_.size() < BitmapSizeFor(reader.LastRecordNumber())) {
    bitmap_.resize(BitmapSizeFor(reader.LastRecordNumber()), 0);
  }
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

void Invert(std::vector<uint8_t>& bitmap) {
  for (uint8_t& byte : bitmap) byte = static_cast<uint8_t>(~byte);
}

}  // namespace

bool TFilter::EvaluateNode(const TFilterNode& node, std::vector<uint8_t>& bitmap,
                           int32_t surrounding, TFilterRecordReader& reader,
                           TFilterKeyRanges& ranges) const {
  bool perRecord = IsOrNode(node) ? node.OptimisationClass != kIndexAnswerable
                                  : node.OptimisationClass == kPerRecord;
  if (perRecord) {
    return EvaluateSlots(node, bitmap, surrounding == kOpAnd || IsAndNode(node), reader);
  }
  if (node.NodeClass == kNodeUnary && node.Operator == kOpNot) {
    std::vector<uint8_t> operand = bitmap;
    if (EvaluateNode(*node.Left, operand, kOpNot, reader, ranges)) return true;
    bitmap = std::move(operand);
    Invert(bitmap);
    return false;
  }
  if (IsAndNode(node) || IsOrNode(node)) {
    // The right side of an and only sees what the left side passed; the right side of an or
    // starts from every record.
    std::vector<uint8_t> left = bitmap;
    if (EvaluateNode(*node.Left, left, node.Operator, reader, ranges)) return true;
    std::vector<uint8_t> right = IsAndNode(node) ? left : std::vector<uint8_t>(bitmap.size(), 0xFF);
    if (EvaluateNode(*node.Right, right, node.Operator, reader, ranges)) return true;
    for (size_t i = 0; i < bitmap.size(); ++i) {
      bitmap[i] = IsAndNode(node) ? left[i] & right[i] : left[i] | right[i];
    }
    return false;
  }
  MarkLeaf(node, bitmap, ranges);
  return false;
}

// Not equal marks the equal keys and inverts them, except against the empty string, which is
// blank: then it is the range of all non-blank keys.
void TFilter::MarkLeaf(const TFilterNode& leaf, std::vector<uint8_t>& bitmap,
                       TFilterKeyRanges& ranges) const {
  if (leaf.Operator != kOpNotEqual) return ranges.MarkKeyRange(leaf, leaf.Operator, bitmap);
  if (leaf.Right->Null) return ranges.MarkKeyRange(leaf, kOpIsNotBlank, bitmap);
  ranges.MarkKeyRange(leaf, kOpEqual, bitmap);
  Invert(bitmap);
}

bool TFilter::EvaluateSlots(const TFilterNode& node, std::vector<uint8_t>& bitmap,
                            bool candidatesOnly, TFilterRecordReader& reader) const {
  int32_t last = reader.LastRecordNumber();
  if (bitmap.size() < BitmapSizeFor(last)) bitmap.resize(BitmapSizeFor(last), 0);
  if (!candidatesOnly) std::fill(bitmap.begin(), bitmap.end(), 0xFF);
  std::vector<uint8_t> image;
  for (int32_t recordNumber = 1; recordNumber <= last; ++recordNumber) {
    if (candidatesOnly && !BitIsSet(bitmap, recordNumber)) continue;
    TSlotState state = reader.ReadSlot(recordNumber, image);
    if (state == TSlotState::ChangedByOthers) return true;
    if (state == TSlotState::Live && !EvaluateFilterNode(node, image, *driver_)) {
      SetBit(bitmap, recordNumber, false);
    }
  }
  return false;
}

size_t BitmapSizeFor(int32_t lastRecordNumber) {
  return lastRecordNumber > 0 ? static_cast<size_t>(lastRecordNumber) / 8 + 1 : 0;
}

bool BitIsSet(std::span<const uint8_t> bitmap, int32_t recordNumber) {
  if (recordNumber < 1) return false;
  size_t index = static_cast<size_t>(recordNumber - 1);
  return index / 8 < bitmap.size() && (bitmap[index / 8] & (1u << (index % 8))) != 0;
}

void SetBit(std::vector<uint8_t>& bitmap, int32_t recordNumber, bool value) {
  size_t index = static_cast<size_t>(recordNumber - 1);
  uint8_t mask = static_cast<uint8_t>(1u << (index % 8));
  if (value) {
    bitmap[index / 8] |= mask;
  } else {
    bitmap[index / 8] &= static_cast<uint8_t>(~mask);
  }
}

}  // namespace tarn
