// The filters of one table as the cursor's view sees them: each computes a bitmap of the
// records that pass it (the layout of TRecordBitmap), and the view is the AND of the active
// ones with the live records and the range. TIndexFilter is what the cursor needs of a filter,
// so that engine/index does not depend on the filter expressions above it: a callback filter
// asks a caller's function about each record; the expression filters (TFilter of engine/filter)
// join the same list through a class derived from TIndexFilter.
//
// Invariants: a list holds at most kMaxFilters filters, each once; a filter is created
// inactive with an empty bitmap; only active filters take part in the view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/index/record_bitmap.h"

namespace tarn {

// Reads one record image for record-by-record evaluation; false when another user changed the
// files meanwhile (the caches are then gone and the evaluation starts again).
using TRecordImageReader = std::function<bool(int32_t recordNumber, std::vector<uint8_t>& image)>;

class TIndexFilter {
 public:
  virtual ~TIndexFilter() = default;

  // Whether the record passes (the per-record test).
  virtual bool RecordPasses(const uint8_t* record, int32_t recordNumber) = 0;
  // Computes Bitmap, starting from a copy of `candidates` (the live records within the range);
  // returns true when a record read asked for a restart.
  virtual bool EvaluateFilter(const TRecordBitmap& candidates, const TRecordImageReader& read) = 0;

  // After a record was written: its bit set, and cleared again when it does not pass.
  void TestRecordForFilter(int32_t recordNumber, const uint8_t* record);

  TRecordBitmap Bitmap;
  bool Active = false;
};

// The caller's test of one record: its image and record number.
using TFilterCallback = std::function<bool(const uint8_t* record, int32_t recordNumber)>;

class TCallbackFilter : public TIndexFilter {
 public:
  explicit TCallbackFilter(TFilterCallback callback) : callback_(std::move(callback)) {}

  bool RecordPasses(const uint8_t* record, int32_t recordNumber) override {
    return callback_(record, recordNumber);
  }
  bool EvaluateFilter(const TRecordBitmap& candidates, const TRecordImageReader& read) override;

 private:
  TFilterCallback callback_;
};

class TFilterList {
 public:
  static constexpr size_t kMaxFilters = 128;

  // Appends the filter, inactive. Raises 9482 (naming `fileName`) when the list is full.
  TIndexFilter& Add(std::unique_ptr<TIndexFilter> filter, const std::string& fileName);
  // One filter, or all of them for null. Result 0, or 10050 for a filter not in the list.
  uint16_t Remove(const TIndexFilter* filter);
  uint16_t Activate(TIndexFilter* filter);
  uint16_t Deactivate(TIndexFilter* filter);

  bool Contains(const TIndexFilter* filter) const;
  bool AnyActive() const;
  size_t Size() const { return filters_.size(); }
  const std::vector<std::unique_ptr<TIndexFilter>>& Filters() const { return filters_; }

 private:
  uint16_t SetActive(TIndexFilter* filter, bool active);

  std::vector<std::unique_ptr<TIndexFilter>> filters_;
};

}  // namespace tarn
