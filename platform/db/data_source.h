// TDataSource connects a dataset to data links (the data-aware controls and the master
// links of detail datasets). The dataset reports its events to its data sources, each data
// source passes them to its links.
//
// TDataSource invariants:
//  - State() is the dataset's state while Enabled() and a dataset is set, else dsInactive;
//  - the source is in its dataset's source list exactly while DataSet() is set, and each
//    of its links names it as DataSource().
//
// TDataLink invariants:
//  - Active() == (DataSource() set and its State() != dsInactive);
//  - Editing() == Active() and the state is edit, insert or key editing and not ReadOnly().
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/dataset.h"

namespace platform {

class TDataLink;

class TDataSource : public TComponent {
 public:
  TDataSource() = default;
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool autoEdit) { autoEdit_ = autoEdit; }
  TDataSetState State() const { return state_; }
  // Puts the dataset into the edit state when AutoEdit and it is browsing.
  void Edit();
  // True when following master links from dataSet reaches this source.
  bool IsLinkedTo(const TDataSet* dataSet) const;

  // field: the changed field for a field or record change, else null.
  std::function<void(TDataSource&, TField* field)> OnDataChange;
  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;

  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  bool autoEdit_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> dataLinks_;

  void DataEvent(TDataEvent event, TField* field, int distance);
  void UpdateState();
  void NotifyDataLinks(TDataEvent event, TField* field, int distance);
};

class TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* dataSource);
  TDataSet* DataSet() const { return dataSource_ != nullptr ? dataSource_->DataSet() : nullptr; }
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  // Asks the data source to start an edit; returns whether the link is now editing.
  bool Edit();
  // Has the link write its pending value (UpdateData) without hearing its own change.
  void UpdateRecord();

 protected:
  // Notifications; by default a scroll and a layout change count as a data-set change,
  // and a data-set change as a change of the whole record (RecordChanged(nullptr)).
  virtual void ActiveChanged() {}
  virtual void EditingChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  // field: the changed field, or null when any may have changed.
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;

  TDataSource* dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;

  void DataEvent(TDataEvent event, TField* field, int distance);
  void UpdateState();
};

// The link of a control bound to one field: it finds the field by name while the dataset
// is active, tells the control when that field's value may have changed, and asks the
// control for its value (OnUpdateData) when the record is stored, if the control said it
// was modified.
//
// Invariants: Field() is null while the link is inactive or FieldName() names no field;
// modified_ is false after every change of the record from the dataset's side.
class TFieldDataLink : public TDataLink {
 public:
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(std::string_view name);
  TField* Field() const { return field_; }
  // The control changed its value: it is written back before the record is stored.
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Forgets the control's change and shows the field's value again.
  void Reset() { RecordChanged(nullptr); }

  std::function<void(TFieldDataLink&)> OnDataChange;
  std::function<void(TFieldDataLink&)> OnUpdateData;
  std::function<void(TFieldDataLink&)> OnActiveChange;
  std::function<void(TFieldDataLink&)> OnEditingChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override { UpdateField(); }
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  std::string fieldName_;
  TField* field_ = nullptr;
  bool modified_ = false;

  void UpdateField();
};

}  // namespace platform
