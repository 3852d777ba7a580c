/*
 * Carries dataset events to links and handlers, and requests for editing from the links back to
 * the dataset. TDataSource::UpdateState derives the source's state from its dataset and sends
 * deUpdateState to the links, where TDataLink::UpdateState derives active_ and editing_ from it.
 * Other events pass through DataEvent and are dropped by an inactive source or link. On both paths
 * the links hear of a change before the source's own handlers. TFieldDataLink adds a field looked
 * up by name and a flag for a value not yet written.
 */
#include "platform/db/data_source.h"

#include <algorithm>

namespace platform {

// --- TDataSource --------------------------------------------------------------------------

TDataSource::~TDataSource() {
  // With this set, UpdateState still informs the links but skips the source's event handlers.
  Destroying();
  while (!dataLinks_.empty()) dataLinks_.back()->SetDataSource(nullptr);
  if (dataSet_ != nullptr) dataSet_->RemoveDataSource(*this);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_ != nullptr) dataSet_->RemoveDataSource(*this);
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) dataSet_->AddDataSource(*this);
  UpdateState();
}

void TDataSource::SetEnabled(bool enabled) {
  enabled_ = enabled;
  UpdateState();
}

void TDataSource::Edit() {
  if (autoEdit_ && state_ == dsBrowse) dataSet_->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  std::vector<const TDataSet*> visited;
  while (dataSet != nullptr) {
    const TDataSource* master = dataSet->GetDataSource();
    if (master == nullptr) break;
    if (master == this) return true;
    // Ends the walk in a ring of masters that leaves out this source: going from A to B and back
    // to A, the second visit finds A in visited and the answer is false.
    if (std::find(visited.begin(), visited.end(), dataSet) != visited.end()) break;
    visited.push_back(dataSet);
    dataSet = master->DataSet();
  }
  return false;
}

void TDataSource::UpdateState() {
  const TDataSetState state = enabled_ && dataSet_ != nullptr ? dataSet_->State() : dsInactive;
  if (state == state_) return;
  const TDataSetState prior = state_;
  // Stored before the links are told, because each link reads State() to work out its own flags.
  state_ = state;
  NotifyDataLinks(deUpdateState, nullptr, 0);
  if (IsDestroying()) return;
  if (OnStateChange) OnStateChange(*this);
  if (prior == dsInactive && OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int distance) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  NotifyDataLinks(event, field, distance);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (OnDataChange) OnDataChange(*this, field);
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

void TDataSource::NotifyDataLinks(TDataEvent event, TField* field, int distance) {
  // A link may detach itself (or others) while it is being notified.
  const std::vector<TDataLink*> links = dataLinks_;
  for (TDataLink* link : links) {
    // Only pointer values are compared, so a link destroyed by an earlier link's reaction is
    // skipped without being touched. A link added meanwhile is not in the copy and misses this
    // event.
    if (std::find(dataLinks_.begin(), dataLinks_.end(), link) != dataLinks_.end()) {
      link->DataEvent(event, field, distance);
    }
  }
}

// --- TDataLink ----------------------------------------------------------------------------

TDataLink::~TDataLink() {
  // The derived link is gone: detach without notifications.
  active_ = false;
  editing_ = false;
  if (dataSource_ != nullptr) {
    auto& links = dataSource_->dataLinks_;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
  }
}

void TDataLink::SetDataSource(TDataSource* dataSource) {
  if (dataSource == dataSource_) return;
  if (dataSource_ != nullptr) {
    auto& links = dataSource_->dataLinks_;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
  }
  dataSource_ = dataSource;
  if (dataSource_ != nullptr) dataSource_->dataLinks_.push_back(this);
  UpdateState();
}

void TDataLink::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  UpdateState();
}

bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_ != nullptr && DataSet() != nullptr && DataSet()->CanModify()) {
    dataSource_->Edit();
  }
  // Reports the resulting flag, not the request: with AutoEdit off, a browsing dataset stays as it
  // is and the result is false.
  return editing_;
}

void TDataLink::UpdateRecord() {
  updating_ = true;
  // The destructor clears the flag even when UpdateData throws; left set, it would mute later
  // field and record changes.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{updating_};
  UpdateData();
}

void TDataLink::UpdateState() {
  const TDataSetState state = dataSource_ != nullptr ? dataSource_->State() : dsInactive;
  const bool active = state != dsInactive;
  // Active is settled before editing: when a dataset closes during an edit, ActiveChanged runs
  // while Editing() is still true, and EditingChanged follows.
  if (active != active_) {
    active_ = active;
    ActiveChanged();
  }
  const bool editing =
      active && (state == dsEdit || state == dsInsert || state == dsSetKey) && !readOnly_;
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int distance) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(field);
      break;
    case deDataSetChange:
      DataSetChanged();
      break;
    case deDataSetScroll:
      DataSetScrolled(distance);
      break;
    case deLayoutChange:
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

// --- TFieldDataLink -----------------------------------------------------------------------

void TFieldDataLink::SetFieldName(std::string_view name) {
  if (name == fieldName_) return;
  fieldName_ = name;
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  TField* field = nullptr;
  if (Active() && !fieldName_.empty()) field = &DataSet()->FieldByName(fieldName_);
  // Field pointers are compared, so a layout change that yields the same field causes no
  // OnDataChange.
  if (field == field_) return;
  field_ = field;
  RecordChanged(nullptr);
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange(*this);
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange(*this);
}

void TFieldDataLink::RecordChanged(TField* field) {
  // A change of another field leaves modified_ alone, so the control's pending value survives it.
  if (field != nullptr && field != field_) return;
  modified_ = false;
  if (OnDataChange) OnDataChange(*this);
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ != nullptr && OnUpdateData) OnUpdateData(*this);
  // When the handler throws, this line is not reached and the value still counts as unwritten.
  modified_ = false;
}

}  // namespace platform
