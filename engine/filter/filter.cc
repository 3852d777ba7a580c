#include "engine/filter/filter.h"

#include <algorithm>

#include "engine/base/engine_error.h"
#include "engine/base/language_driver.h"
#include "engine/data/table_context.h"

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

TFilter::TFilter(void* userData, TCallback callback)
    : userData_(userData), callback_(std::move(callback)) {
  if (!callback_) RaiseEngineError(errInvalidFilter);
}

bool TFilter::RecordPasses(std::span<const uint8_t> record, int32_t recordNumber) const {
  return NodePasses(tree_.get(), record, recordNumber);
}

bool TFilter::NodePasses(const TFilterNode* node, std::span<const uint8_t> record,
                         int32_t recordNumber) const {
  if (callback_) return callback_(userData_, record, recordNumber);
  return EvaluateFilterNode(*node, record, *driver_);
}

void TFilter::TestRecordForFilter(int32_t recordNumber, std::span<const uint8_t> record) {
  if (bitmap_.size() < BitmapSizeFor(recordNumber)) bitmap_.resize(BitmapSizeFor(recordNumber), 0);
  SetBit(bitmap_, recordNumber, true);
  if (!RecordPasses(record, recordNumber)) SetBit(bitmap_, recordNumber, false);
}

bool TFilter::EvaluateRecordByRecord(const TFilterNode& node, std::vector<uint8_t>& bitmap,
                                     bool candidatesOnly, TFilterRecordReader& reader) const {
  return EvaluateSlots(&node, bitmap, candidatesOnly, reader);
}

bool TFilter::Evaluate(std::span<const uint8_t> baseBitmap, TFilterRecordReader& reader) {
  bitmap_.assign(baseBitmap.begin(), baseBitmap.end());
  return EvaluateSlots(tree_.get(), bitmap_, true, reader);
}

bool TFilter::EvaluateSlots(const TFilterNode* node, std::vector<uint8_t>& bitmap,
                            bool candidatesOnly, TFilterRecordReader& reader) const {
  int32_t last = reader.LastRecordNumber();
  if (bitmap.size() < BitmapSizeFor(last)) bitmap.resize(BitmapSizeFor(last), 0);
  if (!candidatesOnly) std::fill(bitmap.begin(), bitmap.end(), 0xFF);
  std::vector<uint8_t> image;
  for (int32_t recordNumber = 1; recordNumber <= last; ++recordNumber) {
    if (candidatesOnly && !BitIsSet(bitmap, recordNumber)) continue;
    TSlotState state = reader.ReadSlot(recordNumber, image);
    if (state == TSlotState::ChangedByOthers) return true;
    if (state == TSlotState::Live && !NodePasses(node, image, recordNumber)) {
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
