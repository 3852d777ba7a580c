// Key editing and key ranges of the table cursor: the range start and end buffers (records
// whose first fields of the selected index give the bounds), their applied copies, and the
// range they set on the table.
#include <array>

#include "engine/dataset/tarn_table.h"

namespace tarn {

namespace {

bool SameKeyBuffer(const TKeyBuffer& a, const TKeyBuffer& b) {
  return a.Modified == b.Modified && a.FieldCount == b.FieldCount && a.Record == b.Record;
}

}  // namespace

void TTarnDataSet::PostKeyBuffer(bool commit) {
  DataEvent(platform::deCheckBrowseMode);
  if (keyBuffer_ != nullptr) {
    if (commit) {
      keyBuffer_->Modified = Modified();
    } else {
      *keyBuffer_ = KeyBuffer(kiSave);
    }
  }
  SetState(platform::dsBrowse);
}

// A buffer not marked modified gives no bound.
bool TTarnDataSet::ApplyKeyRange() {
  const TKeyBuffer& start = KeyBuffer(kiRangeStart);
  const TKeyBuffer& end = KeyBuffer(kiRangeEnd);
  if (SameKeyBuffer(start, KeyBuffer(kiCurRangeStart)) &&
      SameKeyBuffer(end, KeyBuffer(kiCurRangeEnd))) {
    return false;
  }
  std::array<uint8_t, kKeyBufferSize> low{};
  std::array<uint8_t, kKeyBufferSize> high{};
  if (!handle_->NaturalOrder()) {
    if (start.Modified) handle_->IndexFile().BuildKey(start.Record.data(), low.data());
    if (end.Modified) handle_->IndexFile().BuildKey(end.Record.data(), high.data());
  }
  handle_->SetKeyRange(start.Modified ? low.data() : nullptr, start.FieldCount,
                       end.Modified ? high.data() : nullptr, end.FieldCount);
  KeyBuffer(kiCurRangeStart) = start;
  KeyBuffer(kiCurRangeEnd) = end;
  FreeLookupHandle();
  return true;
}

bool TTarnDataSet::CancelRange() {
  TKeyBuffer& start = KeyBuffer(kiCurRangeStart);
  TKeyBuffer& end = KeyBuffer(kiCurRangeEnd);
  if (!start.Modified && !end.Modified) return false;
  handle_->ClearKeyRange();
  InitKeyBuffer(start);
  InitKeyBuffer(end);
  FreeLookupHandle();
  return true;
}

}  // namespace tarn
