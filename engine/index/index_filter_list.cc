/*
 * Evaluates callback filters into bitmaps of passing records and manages the list that owns a
 * table's filters. A filter joins through Add, inactive and with its bitmap freed. Activate and
 * Deactivate only flip the flag, so EvaluateFilter has to fill the bitmap separately; after that,
 * TestRecordForFilter keeps a single record's bit current.
 */
#include "engine/index/index_filter_list.h"

#include <algorithm>

#include "engine/base/engine_error.h"

namespace tarn {

void TIndexFilter::TestRecordForFilter(int32_t recordNumber, const uint8_t* record) {
  Bitmap.Set(recordNumber);
  if (!RecordPasses(record, recordNumber)) Bitmap.Reset(recordNumber);
}

bool TCallbackFilter::EvaluateFilter(const TRecordBitmap& candidates,
                                     const TRecordImageReader& read) {
  Bitmap = candidates;
  std::vector<uint8_t> image;
  // Record numbers start at 1 and 0 ends the search. Clearing bit r does not disturb the loop,
  // which resumes at r + 1.
  for (int32_t r = Bitmap.NextSet(1); r != 0; r = Bitmap.NextSet(r + 1)) {
    // On a restart Bitmap is only partly tested: candidates not yet visited are still set.
    if (!read(r, image)) return true;
    if (!RecordPasses(image.data(), r)) Bitmap.Reset(r);
  }
  return false;
}

TIndexFilter& TFilterList::Add(std::unique_ptr<TIndexFilter> filter, const std::string& fileName) {
  if (filters_.size() >= kMaxFilters) RaiseEngineError(errTooManyFilters, fileName);
  filter->Active = false;
  filter->Bitmap.Free();
  filters_.push_back(std::move(filter));
  return *filters_.back();
}

bool TFilterList::Contains(const TIndexFilter* filter) const {
  return std::any_of(filters_.begin(), filters_.end(),
                     [filter](const auto& f) { return f.get() == filter; });
}

uint16_t TFilterList::Remove(const TIndexFilter* filter) {
  if (filter == nullptr) {
    filters_.clear();
    return 0;
  }
  auto it = std::find_if(filters_.begin(), filters_.end(),
                         [filter](const auto& f) { return f.get() == filter; });
  if (it == filters_.end()) return errInvalidFilterHandle;
  // Erasing destroys the filter, so references obtained from Add end here.
  filters_.erase(it);
  return 0;
}

uint16_t TFilterList::SetActive(TIndexFilter* filter, bool active) {
  if (filter == nullptr) {
    for (auto& f : filters_) f->Active = active;
    return 0;
  }
  if (!Contains(filter)) return errInvalidFilterHandle;
  filter->Active = active;
  return 0;
}

uint16_t TFilterList::Activate(TIndexFilter* filter) { return SetActive(filter, true); }
uint16_t TFilterList::Deactivate(TIndexFilter* filter) { return SetActive(filter, false); }

bool TFilterList::AnyActive() const {
  return std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active; });
}

}  // namespace tarn
