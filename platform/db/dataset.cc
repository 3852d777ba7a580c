/*
 * Turns the primitive cursor operations of a derived class into opening, navigation, editing,
 * bookmarks and change notification. Records arrive through FetchRecord, which fills the spare
 * buffer and swaps it with the active one. Navigation, Edit, Insert and Append call
 * CheckBrowseMode to settle a pending edit before they touch the cursor. Post, Cancel and Delete
 * return to dsBrowse and then Resync to whatever record the cursor now stands on.
 */
#include "platform/db/dataset.h"

#include <algorithm>
#include <cmath>

#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"

namespace platform {

TDataSet::TDataSet() : fields_(*this) {}

TDataSet::~TDataSet() {
  Destroying();
  // A concrete dataset closes itself in its own destructor (its operations are gone by
  // now); what remains is to cut the links that outlive this object.
  state_ = dsInactive;
  while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
  for (TField* field : fields_.fields_) field->dataSet_ = nullptr;
  fields_.fields_.clear();
}

// --- Opening and closing ------------------------------------------------------------------

void TDataSet::SetActive(bool active) {
  if (active == Active()) return;
  if (active) {
    OpenDataSet();
  } else {
    CloseDataSet();
  }
}

void TDataSet::OpenDataSet() {
  Fire(BeforeOpen);
  // Decided before InternalOpen makes any fields; the failure path below uses it to destroy only
  // fields made by this open.
  defaultFields_ = fields_.Count() == 0;
  try {
    OpenCursor(false);
    AllocateBuffers();
    bof_ = true;
    eof_ = !FetchRecord(gmNext, true);
  } catch (...) {
    // state_ is still dsInactive here, so no state change has to be undone. Without an open
    // cursor, only the field bindings and default fields remain to be cleared.
    ClearBuffers();
    active_.clear();
    spare_.clear();
    temp_.clear();
    if (IsCursorOpen()) {
      CloseCursor();
    } else {
      BindFields(false);
      if (defaultFields_) DestroyFields();
    }
    throw;
  }
  SetState(dsBrowse);
  Fire(AfterOpen);
  if (hasRecord_) DoAfterScroll();
}

void TDataSet::CloseDataSet() {
  if (!IsDestroying()) Fire(BeforeClose);
  // Data sources hear of the closing while the cursor is still open. The buffer vectors are
  // emptied only after CloseCursor, which keeps record pointers valid during InternalClose.
  SetState(dsInactive);
  ClearBuffers();
  CloseCursor();
  calcBuffer_ = nullptr;
  active_.clear();
  spare_.clear();
  temp_.clear();
  if (!IsDestroying()) Fire(AfterClose);
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery) {
    InternalInitFieldDefs();
  } else {
    InternalOpen();
  }
}

void TDataSet::CloseCursor() { InternalClose(); }

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  OpenCursor(true);
  if (IsCursorOpen()) CloseCursor();
}

void TDataSet::AllocateBuffers() {
  // calcBuffer_ may point into vectors that assign is about to reallocate. The three buffers share
  // one size, which FetchRecord relies on when it swaps two of them.
  calcBuffer_ = nullptr;
  const std::size_t size = RecordBufferSize();
  active_.assign(size, std::byte{0});
  spare_.assign(size, std::byte{0});
  temp_.assign(size, std::byte{0});
}

void TDataSet::ReallocateBuffers() {
  AllocateBuffers();
  hasRecord_ = false;
  cursorInSync_ = false;
}

void TDataSet::ClearBuffers() {
  hasRecord_ = false;
  bof_ = true;
  eof_ = true;
  cursorInSync_ = false;
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (state_ != dsInactive) DatabaseError(SDataSetOpen, this);
}

void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(deUpdateState);
}

// --- Navigation ---------------------------------------------------------------------------

bool TDataSet::FetchRecord(TGetMode mode, bool doCheck) {
  std::fill(spare_.begin(), spare_.end(), std::byte{0});
  if (GetRecord(spare_.data(), mode, doCheck) != grOK) {
    cursorInSync_ = false;
    return false;
  }
  // Swapping vectors exchanges their storage, so a calcBuffer_ set on the spare bytes during
  // GetRecord now points at the active record.
  active_.swap(spare_);
  hasRecord_ = true;
  cursorInSync_ = true;
  return true;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  InternalFirst();
  eof_ = !FetchRecord(gmNext, true);
  bof_ = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  InternalLast();
  bof_ = !FetchRecord(gmPrior, true);
  eof_ = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

// Steps one record at a time and stops at the first failed fetch, which alone sets an end flag.
// With three records and the first active, MoveBy(2) lands on the third with eof_ false and
// returns 2; a further MoveBy(1) sets eof_ and returns 0. The count has no sign.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  DoBeforeScroll();
  int moved = 0;
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    for (; distance != 0; distance += distance > 0 ? -1 : 1) {
      // After a failed fetch or CursorPosChanged the cursor may be elsewhere; a Prior after
      // running into the end must count from the active record.
      if (!cursorInSync_) InternalSetToRecord(active_.data());
      if (!FetchRecord(distance > 0 ? gmNext : gmPrior, true)) {
        (distance > 0 ? eof_ : bof_) = true;
        break;
      }
      ++moved;
    }
    DataEvent(deDataSetScroll, nullptr, moved);
    DoAfterScroll();
  }
  return moved;
}

// Puts the concrete cursor where the active record belongs. A new record is not stored yet, so its
// flag gives the place: an end for bfEOF or bfBOF, or the neighbour whose bookmark it carries for
// bfInserted.
void TDataSet::UpdateCursorPos() {
  if (!hasRecord_) return;
  switch (GetBookmarkFlag(active_.data())) {
    case bfEOF:
      InternalLast();
      break;
    case bfBOF:
      InternalFirst();
      break;
    default:
      InternalSetToRecord(active_.data());
      break;
  }
  cursorInSync_ = GetBookmarkFlag(active_.data()) == bfCurrent;
}

// The order of the tolerant fetches matters: after the last of three records is deleted, the
// current and next fetches fail and gmPrior makes the second active. When all three fail the set
// counts as empty.
void TDataSet::Resync(bool exact) {
  if (exact) {
    if (!FetchRecord(gmCurrent, true)) DatabaseError(SRecordNotFound, this);
  } else if (!FetchRecord(gmCurrent, false) && !FetchRecord(gmNext, false) &&
             !FetchRecord(gmPrior, false)) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  bof_ = false;
  eof_ = false;
  DataEvent(deDataSetChange);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  Resync();
}

// --- Editing ------------------------------------------------------------------------------

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // The controls write their pending values here, and a changed data field sets modified_
      // through DataEvent, so the flag can be tested only afterwards.
      UpdateRecord();
      if (modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  switch (state_) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
      break;
    default:
      DatabaseError(SNotEditing, this);
  }
  DataEvent(deUpdateRecord);
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (!hasRecord_) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  UpdateCursorPos();
  // The state changes only after InternalEdit succeeds, so a failure leaves the dataset browsing.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(active_.data());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Fire(AfterEdit);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  hasRecord_ = true;
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // Must run before Resync, while active_ still holds the flag or bookmark that tells where the
    // abandoned record stood.
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync();
    throw;
  }
  // Data fields filled in by OnNewRecord may have set modified_. Clearing it lets CheckBrowseMode
  // cancel a new record in which nothing further was changed.
  modified_ = false;
  DataEvent(deDataSetChange);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // The new record goes before the current one, whose bookmark it carries until posted.
  const bool hadRecord = hasRecord_;
  TBookmark current(bookmarkSize_);
  if (hadRecord) {
    UpdateCursorPos();
    GetBookmarkData(active_.data(), current.data());
  }
  std::fill(active_.begin(), active_.end(), std::byte{0});
  InitRecord(active_.data());
  if (hadRecord) {
    SetBookmarkData(active_.data(), current.data());
  } else {
    // Replaces the bfInserted set by InitRecord, since there is no neighbour's bookmark to go by.
    // Both end flags are cleared because a record is now active.
    SetBookmarkFlag(active_.data(), bfBOF);
    bof_ = false;
    eof_ = false;
  }
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  InternalLast();
  std::fill(active_.begin(), active_.end(), std::byte{0});
  InitRecord(active_.data());
  // Must follow InitRecord, which sets bfInserted. eof_ stays true from ClearBuffers; only bof_ is
  // dropped.
  SetBookmarkFlag(active_.data(), bfEOF);
  bof_ = false;
  EndInsertAppend();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

// While browsing, UpdateRecord raises SNotEditing; in dsSetKey the call ends right after it. An
// exception from BeforePost or InternalPost leaves the dataset in its editing state, so the record
// can be corrected and posted again.
void TDataSet::Post() {
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Fire(BeforePost);
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync();
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Fire(BeforeCancel);
  // Done while the new record's flag is still in active_: for a cancelled append the cursor goes
  // behind the last record, and Resync can fall back to gmPrior.
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync();
  Fire(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (!hasRecord_) DatabaseError(SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode);
  Fire(BeforeDelete);
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync();
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::FreeFieldBuffers() {
  for (TField* field : fields_) field->FreeBuffers();
}

// Repeats operation until it succeeds or the handler gives up. With no handler, or with action
// left at daFail, the original exception passes on; daAbort replaces it with EAbort. daRetry runs
// the whole operation again, so it must tolerate repetition. Exceptions other than EDatabaseError
// bypass the handler.
void TDataSet::CheckOperation(const std::function<void()>& operation,
                              const TDataSetErrorEvent& event) {
  while (true) {
    try {
      operation();
      return;
    } catch (EDatabaseError& error) {
      TDataAction action = daFail;
      if (event) event(*this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
    }
  }
}

// --- Bookmarks ----------------------------------------------------------------------------

TBookmark TDataSet::GetBookmark() {
  // A new, unposted record has another flag and no bookmark of its own, so the result is empty,
  // which GotoBookmark ignores.
  const bool available = (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) &&
                         hasRecord_ && GetBookmarkFlag(active_.data()) == bfCurrent;
  if (!available) return {};
  TBookmark bookmark(bookmarkSize_);
  GetBookmarkData(active_.data(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync(true);
  DoAfterScroll();
}

// --- Controls and notifications -----------------------------------------------------------

void TDataSet::DisableControls() {
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ > 0) return;
  // If the dataset was closed and reopened meanwhile, the states are equal again and deUpdateState
  // is skipped, but DataEvent has turned enableEvent_ into deLayoutChange, so the controls still
  // hear of it.
  if (disableState_ != state_) DataEvent(deUpdateState);
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_);
}

void TDataSet::DataEvent(TDataEvent event, TField* field, int distance) {
  // Handled before the checks below, so modified_ and the calculated fields stay current while
  // controls are disabled.
  if (event == deFieldChange && field != nullptr) {
    if (field->FieldKind() == fkData) modified_ = true;
    if (state_ != dsSetKey && AutoCalcFields && hasRecord_) GetCalcFields(active_.data());
  }
  if (tempStateDepth_ > 0) return;
  if (disableCount_ > 0) {
    if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
      enableEvent_ = deLayoutChange;
    }
    return;
  }
  // A notified control may attach or detach data sources.
  const std::vector<TDataSource*> sources = dataSources_;
  for (TDataSource* source : sources) {
    // An earlier call may have detached or destroyed a source in the copy, so it is looked up
    // again before its pointer is used.
    if (std::find(dataSources_.begin(), dataSources_.end(), source) != dataSources_.end()) {
      source->DataEvent(event, field, distance);
    }
  }
}

void TDataSet::AddDataSource(TDataSource& dataSource) { dataSources_.push_back(&dataSource); }

void TDataSet::RemoveDataSource(TDataSource& dataSource) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), &dataSource),
                     dataSources_.end());
}

// Goes from data source to dataset to that dataset's master source until the chain ends or meets
// this dataset. visited stops the walk in a ring that does not include this one.
bool TDataSet::IsLinkedTo(const TDataSource* dataSource) const {
  std::vector<const TDataSet*> visited;
  while (dataSource != nullptr) {
    const TDataSet* dataSet = dataSource->DataSet();
    if (dataSet == nullptr) break;
    if (dataSet == this) return true;
    if (std::find(visited.begin(), visited.end(), dataSet) != visited.end()) break;
    visited.push_back(dataSet);
    dataSource = dataSet->GetDataSource();
  }
  return false;
}

// --- Temporary states and calculated fields -----------------------------------------------

TDataSet::TTempState::TTempState(TDataSet& dataSet, TDataSetState state)
    : dataSet_(dataSet), saved_(dataSet.state_), savedModified_(dataSet.modified_) {
  // Assigned directly, because SetState would clear modified_ and send deUpdateState.
  dataSet_.state_ = state;
  ++dataSet_.tempStateDepth_;
}

TDataSet::TTempState::~TTempState() {
  dataSet_.state_ = saved_;
  // Field writes made in the temporary state must not mark the record as changed. Being in a
  // destructor, this also runs when an exception leaves the scope.
  dataSet_.modified_ = savedModified_;
  --dataSet_.tempStateDepth_;
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calcFieldsSize_ > 0) CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calcBuffer_ = buffer;
  TTempState calculating(*this, dsCalcFields);
  // Starts from cleared values, so a field that OnCalcFields does not set keeps nothing from an
  // earlier calculation.
  ClearCalcFields(buffer);
  Fire(OnCalcFields);
}

// --- Fields -------------------------------------------------------------------------------

void TDataSet::CreateFields() {
  for (const TFieldDef& def : fieldDefs_) {
    TField& field = static_cast<TField&>(InsertComponent(def.CreateField()));
    field.SetDataSet(this);
  }
}

void TDataSet::DestroyFields() {
  const std::vector<TField*> fields = fields_.fields_;
  for (TField* field : fields) {
    if (field->Owner() == this) RemoveComponent(*field).reset();
  }
}

void TDataSet::BindFields(bool binding) {
  calcFieldsSize_ = 0;
  for (TField* field : fields_) {
    field->fieldNo_ = 0;
    field->offset_ = 0;
    if (!binding) continue;
    if (field->FieldKind() == fkCalculated) {
      // Offsets count from the start of the calculated area, with one extra byte per field: data
      // sizes 4 and 8 give offsets 0 and 5 and a total of 14.
      field->offset_ = calcFieldsSize_;
      calcFieldsSize_ += field->DataSize() + 1;
      continue;
    }
    const TFieldDef& def = fieldDefs_.Find(field->FieldName(), this);
    if (def.DataType != field->DataType()) {
      DatabaseErrorFmt(
          SFieldTypeMismatch,
          {field->DisplayName(), FieldTypeName(field->DataType()), FieldTypeName(def.DataType)},
          this);
    }
    field->fieldNo_ = def.FieldNo;
  }
}

void TDataSet::DataConvert(TField& field, const void* source, void* dest, bool toNative) {
  const auto* in = static_cast<const std::byte*>(source);
  auto* out = static_cast<std::byte*>(dest);
  switch (field.DataType()) {
    case ftDate:
      if (toNative) {
        field_buffer::Store(DateTimeToTimeStamp(field_buffer::Load<double>(in)).date, out);
      } else {
        field_buffer::Store(TimeStampToDateTime({field_buffer::Load<std::int32_t>(in), 0}), out);
      }
      return;
    case ftTime:
      if (toNative) {
        field_buffer::Store(DateTimeToTimeStamp(field_buffer::Load<double>(in)).time, out);
      } else {
        field_buffer::Store(TimeStampToDateTime({kDateDelta, field_buffer::Load<std::int32_t>(in)}),
                            out);
      }
      return;
    case ftDateTime:
      if (toNative) {
        const TTimeStamp stamp = DateTimeToTimeStamp(field_buffer::Load<double>(in));
        // Computed as a double because the product exceeds 32 bits; day 2 at 1000 ms becomes
        // 172801000.
        field_buffer::Store(static_cast<double>(stamp.date) * kMSecsPerDay + stamp.time, out);
      } else {
        const double msecs = field_buffer::Load<double>(in);
        // floor keeps the time part from going negative: -1 gives day -1 and 86399999 ms, where
        // truncation would give day 0 and -1 ms.
        const double days = std::floor(msecs / kMSecsPerDay);
        const TTimeStamp stamp{static_cast<std::int32_t>(days),
                               static_cast<std::int32_t>(msecs - days * kMSecsPerDay)};
        field_buffer::Store(TimeStampToDateTime(stamp), out);
      }
      return;
    default:
      std::copy_n(in, field.DataSize(), out);
      return;
  }
}

}  // namespace platform
