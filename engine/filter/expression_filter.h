// TExpressionFilter: an expression filter (TFilter) in the cursor's filter list. Its
// evaluation hands the index-answerable parts of the expression to the table's indexes
// (TFilterIndexRanges) and reads records only for the rest, through the cursor's record
// reader; AddTableFilter is the index file's AddFilter for filter data or a callback.
//
// Invariants: Bitmap is the result of the last evaluation, or follows single records after
// it (TestRecordForFilter); the filter's tree is classified against the index file as it was
// at the last evaluation.
//
// REQUIRES: the index file and the cursor outlive the filter (the cursor owns it).
#pragma once

#include <cstdint>
#include <span>

#include "engine/filter/filter.h"
#include "engine/filter/filter_key_ranges.h"
#include "engine/index/index_cursor.h"
#include "engine/index/index_filter_list.h"

namespace tarn {

class TExpressionFilter : public TIndexFilter {
 public:
  // Decodes `filterData` against the table (10051 for damaged data, 9985 for an unknown field).
  TExpressionFilter(std::span<const uint8_t> filterData, const TFilterTable& table,
                    TIndexFile& index, TIndexCursor& cursor);

  bool RecordPasses(const uint8_t* record, int32_t recordNumber) override;
  bool EvaluateFilter(const TRecordBitmap& candidates, const TRecordImageReader& read) override;

  const TFilter& Expression() const { return filter_; }

 private:
  TIndexFile& index_;
  TFilterIndexRanges ranges_;
  TFilterIndexes indexes_;
  TFilter filter_;
};

struct TAddedFilter {
  TIndexFilter* Filter = nullptr;  // null when Result is not 0
  uint16_t Result = 0;
};

// Appends an inactive filter to the cursor's list: an expression filter for filter data, a
// callback filter for a callback, result 10051 for neither. A 129th filter raises 9482 before
// the data is decoded.
TAddedFilter AddTableFilter(TIndexCursor& cursor, TIndexFile& index, const TFilterTable& table,
                            std::span<const uint8_t> filterData, TFilterCallback callback);

}  // namespace tarn
