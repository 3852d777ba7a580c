// Filters of the table cursor: the expression filter made from Filter and FilterOptions, the
// callback filter that asks OnFilterRecord, their activation while Filtered, and the find
// operations that search with them.
//
// Both filters live in the table cursor's filter list from the moment their source is set on
// an open cursor; they are active exactly while Filtered is true (and for the duration of a
// find on a cursor that is not Filtered).
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "engine/dataset/application_exceptions.h"
#include "engine/dataset/dataset_filter_fields.h"
#include "engine/dataset/tarn_table.h"
#include "engine/filter/expr_parser.h"
#include "engine/filter/expression_filter.h"
#include "engine/index/index_cursor.h"

namespace tarn {

// ---- Making filters -----------------------------------------------------------------------

TIndexFilter* TTarnDataSet::AddExpressionFilter(TDataFile& handle, std::string_view text,
                                                platform::TFilterOptions options) {
  if (text.empty()) return nullptr;
  const TDataSetFilterFields fields(*this, handle);
  const TExprParser parser(fields, options, text);
  const TAddedFilter added =
      AddTableFilter(handle.Cursor(), handle.IndexFile(), TFilterTable::FromContext(handle),
                     parser.FilterData(), {});
  Check(added.Result, &handle);
  return added.Filter;
}

TIndexFilter* TTarnDataSet::AddCallbackFilter(TDataFile& handle) {
  if (!OnFilterRecord()) return nullptr;
  const TAddedFilter added = AddTableFilter(
      handle.Cursor(), handle.IndexFile(), TFilterTable::FromContext(handle), {},
      [this](const uint8_t* record, int32_t) { return RecordPassesFilterEvent(record); });
  Check(added.Result, &handle);
  return added.Filter;
}

// The event sees a copy of the record, so that fields it sets in the filter state never reach
// the table's record buffers.
bool TTarnDataSet::RecordPassesFilterEvent(const uint8_t* record) {
  const platform::TFilterRecordEvent& event = OnFilterRecord();
  if (!event || handle_ == nullptr) return true;
  std::vector<uint8_t> image(recordSize_, 0);
  std::copy_n(record, std::min<size_t>(handle_->TableRecordSize(), recordSize_), image.begin());

  struct TFilterBufferScope {
    TTarnDataSet& dataSet;
    uint8_t* saved;
    ~TFilterBufferScope() { dataSet.SetFilterBuffer(saved); }
  } restore{*this, filterBuffer_};
  SetFilterBuffer(image.data());
  TTempState filtering(*this, platform::dsFilter);
  bool accept = true;
  try {
    event(*this, accept);
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
  return accept;
}

// ---- Activation -----------------------------------------------------------------------------

// A filter that cannot be activated (its record numbers or fields no longer fit the table) is
// made anew from its source and activated again; a failure then passes on.
void TTarnDataSet::ActivateFilters() {
  auto activate = [this](TIndexFilter*& filter, const std::function<TIndexFilter*()>& remake) {
    if (filter == nullptr) return;
    try {
      if (handle_->ActivateFilter(filter) == 0) return;
    } catch (const platform::EDatabaseError&) {
      // Made anew below; the second failure is the one the caller sees.
    }
    // The list may have lost the filter already (10050), which is as good.
    handle_->RemoveFilter(filter);
    filter = nullptr;
    filter = remake();
    if (filter != nullptr) Check(handle_->ActivateFilter(filter), handle_.get());
  };
  activate(exprFilter_,
           [this] { return AddExpressionFilter(*handle_, Filter(), FilterOptions()); });
  activate(funcFilter_, [this] { return AddCallbackFilter(*handle_); });
}

void TTarnDataSet::DeactivateFilters() {
  for (TIndexFilter* filter : {exprFilter_, funcFilter_}) {
    if (filter != nullptr) Check(handle_->DeactivateFilter(filter), handle_.get());
  }
}

void TTarnDataSet::OpenFilters() {
  exprFilter_ = AddExpressionFilter(*handle_, Filter(), FilterOptions());
  funcFilter_ = AddCallbackFilter(*handle_);
  if (Filtered()) ActivateFilters();
}

void TTarnDataSet::CloseFilters() {
  if (handle_ != nullptr && handle_->TableOpen()) {
    for (TIndexFilter* filter : {exprFilter_, funcFilter_}) {
      if (filter != nullptr) handle_->Cursor().RemoveFilter(filter);
    }
  }
  exprFilter_ = nullptr;
  funcFilter_ = nullptr;
}

// `made` takes the place of `filter`: while Filtered the new one is active at once.
void TTarnDataSet::ReplaceFilter(TIndexFilter*& filter, TIndexFilter* made) {
  TIndexFilter* old = filter;
  if (Filtered()) {
    CursorPosChanged();
    FreeLookupHandle();
  }
  filter = made;
  if (old != nullptr) Check(handle_->RemoveFilter(old), handle_.get());
  if (Filtered() && made != nullptr) Check(handle_->ActivateFilter(made), handle_.get());
}

// ---- Setters ----------------------------------------------------------------------------------

void TTarnDataSet::SetFilterText(std::string_view text) {
  if (!Active()) {
    TDataSet::SetFilterText(text);
    return;
  }
  CheckBrowseMode();
  if (text != Filter()) {
    ReplaceFilter(exprFilter_, AddExpressionFilter(*handle_, text, FilterOptions()));
  }
  TDataSet::SetFilterText(text);
  if (Filtered()) First();
}

void TTarnDataSet::SetFilterOptions(platform::TFilterOptions options) {
  if (!Active()) {
    TDataSet::SetFilterOptions(options);
    return;
  }
  CheckBrowseMode();
  if (options != FilterOptions()) {
    ReplaceFilter(exprFilter_, AddExpressionFilter(*handle_, Filter(), options));
  }
  TDataSet::SetFilterOptions(options);
  if (Filtered()) First();
}

void TTarnDataSet::SetOnFilterRecord(platform::TFilterRecordEvent event) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(event));
    return;
  }
  CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(event));
  ReplaceFilter(funcFilter_, AddCallbackFilter(*handle_));
  if (Filtered()) First();
}

// Setting the value the cursor already has still goes to the first record.
void TTarnDataSet::SetFiltered(bool filtered) {
  if (!Active()) {
    TDataSet::SetFiltered(filtered);
    return;
  }
  CheckBrowseMode();
  if (filtered != Filtered()) {
    FreeLookupHandle();
    if (filtered) {
      ActivateFilters();
    } else {
      DeactivateFilters();
    }
    TDataSet::SetFiltered(filtered);
  }
  First();
}

// ---- Find -----------------------------------------------------------------------------------

bool TTarnDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  PositionOnActiveRecord();
  CursorPosChanged();
  const bool activated = !Filtered();
  const int32_t activeRecord = handle_->CurrentRecordNumber();
  if (activated) ActivateFilters();
  // A current record that the filters hide leaves the table's cursor on its successor in the
  // filtered view, which is then the next record.
  const bool onSuccessor = !restart && handle_->CurrentRecordNumber() != activeRecord;
  int result = 0;
  try {
    if (goForward) {
      if (restart) handle_->GotoFirst();
      result = onSuccessor ? handle_->ReadCurrent(nullptr, false) : handle_->ReadNext(nullptr);
    } else {
      if (restart) handle_->GotoLast();
      result = handle_->ReadPrior(nullptr);
    }
  } catch (...) {
    // The search's own failure is the one the caller sees.
    if (activated) {
      try {
        DeactivateFilters();
      } catch (const platform::EDatabaseError&) {
      }
    }
    throw;
  }
  if (activated) DeactivateFilters();
  if (result != 0) return false;
  Resync(true);
  DoAfterScroll();
  return true;
}

}  // namespace tarn
