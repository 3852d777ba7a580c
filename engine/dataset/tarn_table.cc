// TTarnTable: the table's name and open options, opening through the database's directory,
// and the selection of the index by name or by field names.
#include <algorithm>

#include "engine/dataset/tarn_master_link.h"
#include "engine/dataset/tarn_messages.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/database_error.h"

namespace tarn {

// Keeps a table's name, open options and index choice, and turns them into an open TDataFile. The
// name and the options that fix how the file is opened change only while closed, because
// NewTableHandle reads them; flush and lock settings also reach a handle that is already open.
// CreateTableHandle resolves the index, opens the handle and selects the index, and
// AfterHandleOpened then applies the master range. A later index change runs through SetIndex and
// SwitchToIndex on the same handle.
TTarnTable::TTarnTable() = default;

TTarnTable::~TTarnTable() {
  // Must run in this destructor: once it has finished, virtual calls no longer reach this class's
  // DestroyTableHandle.
  CloseForDestruction();
  lookupHandle_.reset();
}

// ---- Properties ----------------------------------------------------------------------------

void TTarnTable::SetTableName(std::string_view name) {
  // Setting the same name again returns before the closed check, so it is accepted on an open
  // table too.
  if (name == tableName_) return;
  CheckInactive();
  tableName_ = name;
  indexDefs_.SetUpdated(false);
}

void TTarnTable::SetExclusive(bool value) {
  CheckInactive();
  exclusive_ = value;
}

void TTarnTable::SetReadOnly(bool value) {
  CheckInactive();
  readOnly_ = value;
}

void TTarnTable::SetInMemory(bool value) {
  CheckInactive();
  inMemory_ = value;
}

void TTarnTable::SetStrictChangeDetection(bool value) {
  CheckInactive();
  strictChangeDetection_ = value;
}

void TTarnTable::SetForceBufferFlush(bool value) {
  CheckInactive();
  forceBufferFlush_ = value;
}

void TTarnTable::SetFlushIntervalChanges(int32_t value) {
  // Zero and negative values become 1. The handle takes both limits in one call, so the unchanged
  // one is passed along.
  flushIntervalChanges_ = std::max<int32_t>(value, 1);
  if (handle_ != nullptr) handle_->SetFlushInterval(flushIntervalChanges_, flushIntervalBytes_);
}

void TTarnTable::SetFlushIntervalBytes(int64_t value) {
  flushIntervalBytes_ = std::max<int64_t>(value, 1);
  if (handle_ != nullptr) handle_->SetFlushInterval(flushIntervalChanges_, flushIntervalBytes_);
}

void TTarnTable::SetLockRetryCount(uint8_t value) {
  lockRetryCount_ = value;
  if (handle_ != nullptr) handle_->SetLockRetryCount(value);
}

void TTarnTable::SetLockWaitTime(uint16_t value) {
  lockWaitTime_ = value;
  if (handle_ != nullptr) handle_->SetLockWaitTime(value);
}

bool TTarnTable::GetCanModify() { return TTarnDataSet::GetCanModify() && !readOnly_; }

// ---- Opening -------------------------------------------------------------------------------

std::string TTarnTable::TableFileName() const {
  std::string directory = Directory();
  // Windows paths in the tables' settings (".\") name the same places with "/".
  std::replace(directory.begin(), directory.end(), '\\', '/');
  // With directory "data\db" and table "Bookmark" the result is "data/db/Bookmark"; an empty
  // directory leaves the bare table name.
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory + tableName_;
}

std::unique_ptr<TDataFile> TTarnTable::NewTableHandle() const {
  auto handle = std::make_unique<TDataFile>();
  handle->SetFileName(TableFileName());
  handle->SetExclusive(exclusive_);
  handle->SetReadOnly(readOnly_);
  handle->SetInMemory(inMemory_);
  handle->SetStrictChangeDetection(strictChangeDetection_);
  handle->SetWriteThrough(forceBufferFlush_);
  handle->SetLockRetryCount(lockRetryCount_);
  handle->SetLockWaitTime(lockWaitTime_);
  handle->SetFlushInterval(flushIntervalChanges_, flushIntervalBytes_);
  return handle;
}

void TTarnTable::OpenTableHandle(TDataFile& handle) {
  TTarnSession& session = DBSession();
  TTarnSession::TEnter enter(session);
  handle.SetPasswordCallback([&session] { return session.PasswordRequest(); });
  try {
    handle.OpenTable();
  } catch (...) {
    // The callback captures the session by reference, so it is removed on failure as well as on
    // success.
    handle.SetPasswordCallback(nullptr);
    throw;
  }
  handle.SetPasswordCallback(nullptr);
}

std::unique_ptr<TDataFile> TTarnTable::CreateTableHandle() {
  if (tableName_.empty()) platform::DatabaseError(kNoTableName);
  indexDefs_.SetUpdated(false);
  const std::string indexName = ResolveIndexName();
  std::unique_ptr<TDataFile> handle = NewTableHandle();
  OpenTableHandle(*handle);
  // Replaces the requested option with the outcome of the open, which GetCanModify then reads.
  readOnly_ = handle->ReadOnly() || handle->ReadOnlyByAttribute();
  try {
    handle->SelectIndex(indexName);
  } catch (...) {
    // The handle is still local here, so the cursor's own closing path cannot reach it.
    handle->CloseTable();
    throw;
  }
  return handle;
}

void TTarnTable::DestroyTableHandle() {
  FreeLookupHandle();
  TTarnDataSet::DestroyTableHandle();
}

void TTarnTable::AfterHandleOpened() {
  ResolveIndexName();
  ApplyMasterRange();
}

// ---- Index selection -----------------------------------------------------------------------

std::string TTarnTable::ResolveIndexName() {
  return ResolveIndexName(indexValue_, indexIsFieldNames_);
}

std::string TTarnTable::ResolveIndexName(const std::string& value, bool fieldNames) {
  if (value.empty()) return {};
  // An index name is passed on unchecked; only field names are looked up in the definitions.
  if (!fieldNames) return value;
  UpdateIndexDefs();
  return indexDefs_.FindIndexForFields(value, this).Name;
}

void TTarnTable::SetIndexName(std::string_view name) { SetIndex(name, false); }

void TTarnTable::SetIndexFieldNames(std::string_view fieldNames) { SetIndex(fieldNames, true); }

void TTarnTable::SetIndex(std::string_view value, bool fieldNames) {
  if (value == indexValue_ && fieldNames == indexIsFieldNames_) return;
  const std::string newValue(value);
  if (Active()) {
    CheckBrowseMode();
    // The name is resolved before the switch starts, so field names without a matching index raise
    // while the selected index, the range and the stored choice are still the old ones.
    SwitchToIndex(ResolveIndexName(newValue, fieldNames));
    ApplyMasterRange();
  }
  indexValue_ = newValue;
  indexIsFieldNames_ = fieldNames;
  if (Active()) Resync();
}

// The cursor stays on its record in the new order; the framework's buffers change size with
// the bookmark.
void TTarnTable::SwitchToIndex(const std::string& indexName) {
  FreeLookupHandle();
  CancelRange();
  // Has to precede SelectIndex: the active record's bookmark is a position key of the old index.
  PositionOnActiveRecord();
  handle_->SelectIndex(indexName);
  LoadIndexInfo();
  try {
    // The bookmark ends each record buffer, so going from natural order (4 bytes) to a 20-byte key
    // needs 16 more bytes per buffer.
    ReallocateBuffers();
  } catch (...) {
    // Buffers that do not fit the new bookmark size cannot serve an open cursor.
    Close();
    throw;
  }
}

}  // namespace tarn
