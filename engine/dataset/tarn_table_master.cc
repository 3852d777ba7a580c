// Master-detail: a detail table restricted to the records whose leading fields of its
// selected index equal the master fields of the master's current record, through a key range
// that follows the master; new detail records take the master's values.
#include <algorithm>
#include <memory>

#include "engine/dataset/field_name_list.h"
#include "engine/dataset/tarn_master_link.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"

namespace tarn {

void TTarnMasterLinkDeleter::operator()(TTarnMasterLink* link) const {
  std::default_delete<TTarnMasterLink>()(link);
}

// ---- TTarnMasterLink ------------------------------------------------------------------------

TTarnMasterLink& TTarnMasterLink::Of(TTarnTable& table) {
  if (table.masterLink_ == nullptr) {
    table.masterLink_.reset(std::make_unique<TTarnMasterLink>(table).release());
  }
  return *table.masterLink_;
}

void TTarnMasterLink::SetFieldNames(std::string_view names) {
  fieldNames_ = names;
  Evaluate();
}

void TTarnMasterLink::Evaluate() {
  fields_.clear();
  if (Active()) {
    try {
      for (const std::string& name : SplitFieldNames(fieldNames_)) {
        fields_.push_back(&DataSet()->FieldByName(name));
      }
    } catch (...) {
      fields_.clear();
      throw;
    }
  }
  if (!table_.Active() || table_.IsDestroying()) return;
  if (Following()) {
    table_.MasterChanged();
  } else {
    table_.MasterDisabled();
  }
}

// A change of a field that is not a master field leaves the detail's range as it is.
void TTarnMasterLink::RecordChanged(platform::TField* field) {
  if (DataSet()->State() == platform::dsSetKey) return;
  if (!table_.Active() || fields_.empty()) return;
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  table_.MasterChanged();
}

// ---- The detail's side ----------------------------------------------------------------------

platform::TDataSource* TTarnTable::MasterSource() const {
  return masterLink_ != nullptr ? masterLink_->DataSource() : nullptr;
}

void TTarnTable::SetMasterSource(platform::TDataSource* source) {
  if (source != nullptr && IsLinkedTo(source)) {
    platform::DatabaseError(platform::SCircularDataLink, this);
  }
  TTarnMasterLink::Of(*this).SetDataSource(source);
}

std::string TTarnTable::MasterFields() const {
  return masterLink_ != nullptr ? masterLink_->FieldNames() : std::string();
}

void TTarnTable::SetMasterFields(std::string_view fields) {
  TTarnMasterLink::Of(*this).SetFieldNames(fields);
}

bool TTarnTable::MasterLinkActive() const {
  return masterLink_ != nullptr && masterLink_->Active();
}

void TTarnTable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRanges(masterLink_->Fields());
  if (ApplyKeyRange()) First();
}

void TTarnTable::MasterDisabled() {
  CheckBrowseMode();
  PositionOnActiveRecord();
  if (CancelRange()) Resync();
}

void TTarnTable::ApplyMasterRange() {
  if (handle_ == nullptr || masterLink_ == nullptr || !masterLink_->Following()) return;
  SetLinkRanges(masterLink_->Fields());
  ApplyKeyRange();
}

// The field object of the i-th field of the selected index.
platform::TField& TTarnTable::IndexField(size_t i) {
  if (i >= static_cast<size_t>(IndexInfo().FieldCount)) {
    platform::DatabaseError(platform::SFieldIndexError, this);
  }
  const int fieldNo = IndexInfo().FieldNumbers[i];
  for (platform::TField* field : Fields()) {
    if (field->FieldKind() == platform::fkData && field->FieldNo() == fieldNo) return *field;
  }
  platform::DatabaseErrorFmt(platform::SIndexFieldMissing,
                             {handle_->FieldDescriptorOf(fieldNo).FieldName}, this);
}

// The range start becomes a new record holding the master values in the leading fields of the
// selected index, and the range end a copy of it.
void TTarnTable::SetLinkRanges(const std::vector<platform::TField*>& masterFields) {
  TKeyBuffer& start = KeyBuffer(kiRangeStart);
  {
    struct TKeyBufferScope {
      TTarnTable& table;
      TKeyBuffer* saved;
      ~TKeyBufferScope() { table.SetCurrentKeyBuffer(saved); }
    } restore{*this, CurrentKeyBuffer()};
    TTempState editingKey(*this, platform::dsSetKey);
    InitKeyBuffer(start);
    start.Modified = true;
    SetCurrentKeyBuffer(&start);
    for (size_t i = 0; i < masterFields.size(); ++i) {
      IndexField(i).SetAsVariant(masterFields[i]->AsVariant());
    }
    start.FieldCount = static_cast<int32_t>(masterFields.size());
  }
  KeyBuffer(kiRangeEnd) = start;
}

void TTarnTable::DoOnNewRecord() {
  if (masterLink_ != nullptr && masterLink_->Following()) {
    const std::vector<platform::TField*>& masterFields = masterLink_->Fields();
    for (size_t i = 0; i < masterFields.size(); ++i) {
      IndexField(i).SetAsVariant(masterFields[i]->AsVariant());
    }
  }
  TTarnDBDataSet::DoOnNewRecord();
}

}  // namespace tarn
