#include "engine/filter/expression_filter.h"

#include <memory>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/data/data_file_format.h"
#include "engine/data/table_context.h"

namespace tarn {

namespace {

// The cursor's record reader as the record-by-record evaluation reads slots: a deleted slot
// is known by its status byte, a read that met another user's change asks for a restart.
class TCursorRecordReader : public TFilterRecordReader {
 public:
  TCursorRecordReader(const TRecordImageReader& read, int32_t lastRecordNumber)
      : read_(read), last_(lastRecordNumber) {}

  int32_t LastRecordNumber() const override { return last_; }

  TSlotState ReadSlot(int32_t recordNumber, std::vector<uint8_t>& image) override {
    if (!read_(recordNumber, image)) return TSlotState::ChangedByOthers;
    if (image.size() <= static_cast<size_t>(kRecordStatusOffset) ||
        image[kRecordStatusOffset] != 0) {
      return TSlotState::Deleted;
    }
    return TSlotState::Live;
  }

 private:
  const TRecordImageReader& read_;
  int32_t last_;
};

}  // namespace

TExpressionFilter::TExpressionFilter(std::span<const uint8_t> filterData,
                                     const TFilterTable& table, TIndexFile& index,
                                     TIndexCursor& cursor)
    : index_(index),
      ranges_(index, cursor),
      indexes_(index),
      filter_(filterData, table, &indexes_) {}

bool TExpressionFilter::RecordPasses(const uint8_t* record, int32_t recordNumber) {
  return filter_.RecordPasses(std::span<const uint8_t>(record, index_.Table().TableRecordSize()),
                              recordNumber);
}

// Indexes may have been added or dropped since the filter was made, so the tree is classified
// again first: a leaf is handed to the ranges only while an index can answer it.
bool TExpressionFilter::EvaluateFilter(const TRecordBitmap& candidates,
                                       const TRecordImageReader& read) {
  filter_.Reclassify(&indexes_);
  TCursorRecordReader reader(read, index_.Table().TableSlotCount());
  const bool restart = filter_.Evaluate(candidates, reader, &ranges_);
  // The result changes hands without a copy; the filter's own bitmap is rebuilt from the
  // candidates at the next evaluation.
  std::swap(Bitmap, filter_.Bitmap());
  return restart;
}

TAddedFilter AddTableFilter(TIndexCursor& cursor, TIndexFile& index, const TFilterTable& table,
                            std::span<const uint8_t> filterData, TFilterCallback callback) {
  if (filterData.empty() && !callback) return {nullptr, errInvalidFilter};
  if (cursor.Filters().Size() >= TFilterList::kMaxFilters) {
    RaiseEngineError(errTooManyFilters, table.FileName);
  }
  if (filterData.empty()) return {&cursor.AddFilter(std::move(callback)), 0};
  return {&cursor.AddFilter(std::make_unique<TExpressionFilter>(filterData, table, index, cursor)),
          0};
}

}  // namespace tarn
