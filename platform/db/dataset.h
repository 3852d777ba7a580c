// TDataSet: the framework side of a dataset. It keeps the state, the active record buffer,
// Bof/Eof, the field objects and the data sources, runs navigation and editing with their
// events and notifications, and leaves every record access to a concrete dataset through
// the protected virtual operations below (open and close the cursor, fetch records into
// buffers, read and write field data in a buffer, post, delete, bookmarks, record numbers).
//
// One record buffer is active at a time; two more serve the framework (a spare into which
// navigation fetches, so that a failed fetch leaves the active record as it was) and the
// concrete dataset (TempBuffer, for searches and filters). Buffers are RecordBufferSize()
// zero-filled bytes; their layout belongs to the concrete dataset.
//
// A concrete dataset calls Destroying() and Close() in its destructor: once it is gone its
// operations can no longer be called. An InternalOpen that fails undoes its own work.
//
// Invariants:
//  - State() == dsInactive exactly when the dataset is closed; buffers are then empty;
//  - hasRecord_ is false when the dataset is empty (then Bof() and Eof() are both true),
//    and is true in dsEdit and dsInsert;
//  - cursorInSync_ is true only when the concrete cursor stands on the active record;
//  - calcBuffer_ is null or one of the buffers (or a buffer of the concrete dataset) last
//    given to CalculateFields; it is reset whenever the buffers are reallocated;
//  - disableCount_ counts DisableControls calls not yet matched; data sources hear nothing
//    while it or tempStateDepth_ is above 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/db/stream.h"
#include "platform/db/variant.h"

namespace platform {

class TDataSource;

enum TDataSetState : std::uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue
};
enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };
// Where a buffer's record stands: a fetched record, or a new one inserted before a record
// (bfInserted, the buffer holding that record's bookmark), into an empty set (bfBOF) or
// appended at the end (bfEOF).
enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataEvent : std::uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode
};
enum TDataAction : std::uint8_t { daFail, daAbort, daRetry };

enum TLocateOption : std::uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = std::uint8_t;
enum TFilterOption : std::uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = std::uint8_t;

using TRecordBuffer = std::byte*;
// A bookmark's bytes; empty for none.
using TBookmark = std::vector<std::byte>;

using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

class TDataSet : public TComponent {
 public:
  ~TDataSet() override;

  // Activation.
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by up to distance records; returns how many it moved.
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return !hasRecord_; }
  int RecNo() { return GetRecNo(); }
  int RecordCount() {
    CheckActive();
    return GetRecordCount();
  }
  virtual int GetRecNo() = 0;
  virtual void SetRecNo(int recNo) = 0;

  // Editing.
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Posts a modified edit or insert and cancels an unmodified one.
  void CheckBrowseMode();
  // Has the data-aware controls write their pending values into the fields.
  void UpdateRecord();
  bool Modified() const { return modified_; }
  void Refresh();
  bool CanModify() { return GetCanModify(); }
  // Whether RecNo and RecordCount describe positions in order (a scroll bar relies on it).
  virtual bool IsSequenced() { return true; }

  // Bookmarks.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark) = 0;
  // Negative, 0, positive as a stands before, at, after b; an empty bookmark stands after
  // every other one.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) = 0;
  std::size_t BookmarkSize() const { return bookmarkSize_; }

  // Data-aware controls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }

  // Fields.
  TFields& Fields() { return fields_; }
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  // Reads the field definitions, opening the cursor briefly when the dataset is closed.
  void InitFieldDefs();
  TField* FindField(std::string_view name) { return fields_.FindField(name); }
  TField& FieldByName(std::string_view name) { return fields_.FieldByName(name); }
  int FieldCount() const { return fields_.Count(); }
  // True when the fields were made from the field definitions at open.
  bool DefaultFields() const { return defaultFields_; }

  // Searching: a record whose key fields (names separated by ";") have the values.
  virtual bool Locate(std::string_view keyFields, const std::vector<Variant>& keyValues,
                      TLocateOptions options) = 0;
  // The result fields' values of that record, without moving; empty when none matches.
  virtual std::vector<Variant> Lookup(std::string_view keyFields,
                                      const std::vector<Variant>& keyValues,
                                      std::string_view resultFields) = 0;

  // Filters: stored here; a concrete dataset applies them.
  const std::string& Filter() const { return filterText_; }
  virtual void SetFilterText(std::string_view text) { filterText_ = text; }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool filtered) { filtered_ = filtered; }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions options) { filterOptions_ = options; }
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent event) { onFilterRecord_ = std::move(event); }

  // The master data source of a detail dataset; null for none.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // True when following master links from this dataset reaches dataSource.
  bool IsLinkedTo(const TDataSource* dataSource) const;

  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) = 0;
  // Closes the BLOB of the field in the active buffer after a post or cancel.
  virtual void CloseBlob(TField&) {}
  // Reads and writes a field's value in the buffer the state selects, in the dataset's
  // native form; GetFieldData returns false for a blank value (buffer may be null), and a
  // null buffer to SetFieldData makes the value blank.
  virtual bool GetFieldData(TField& field, void* buffer) = 0;
  virtual void SetFieldData(TField& field, const void* buffer) = 0;

  bool AutoCalcFields = true;
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

 protected:
  TDataSet();

  // Opening and closing. OpenCursor(false) runs InternalOpen, which must build the field
  // definitions, make and bind the fields (CreateFields, BindFields) and leave the cursor
  // before the first record; OpenCursor(true) only reads the field definitions.
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual bool IsCursorOpen() const = 0;

  // Record buffers.
  virtual std::size_t RecordBufferSize() const = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  // The framework's initialisation of a new record: InternalInitRecord, calculated fields
  // cleared, bookmark flag bfInserted.
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer buffer) = 0;
  // Fetches the current, next or prior record into buffer and moves the cursor there.
  // With doCheck, failures other than the two ends raise.
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalFirst() = 0;  // before the first record
  virtual void InternalLast() = 0;   // after the last record
  virtual int GetRecordCount() = 0;

  // Editing.
  virtual void InternalEdit() {}
  virtual void InternalCancel() {}
  virtual void InternalPost() = 0;    // stores the active buffer; the cursor then stands on it
  virtual void InternalDelete() = 0;  // the cursor then stands on the following record
  virtual void InternalRefresh() = 0;
  virtual void DoOnNewRecord();
  virtual bool GetCanModify() { return true; }

  // Bookmarks and positions.
  void SetBookmarkSize(std::size_t size) { bookmarkSize_ = size; }
  virtual void InternalGotoBookmark(const std::byte* bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, std::byte* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const std::byte* data) = 0;

  // Converts a date, time, date-and-time or BCD value between the field's buffer form and
  // the native form: a date is a day number (32 bits, 1 January of the year 1 = day 1), a
  // time milliseconds since midnight (32 bits), a date and time day number x 86400000 +
  // milliseconds (a double); a BCD value is kept as its currency amount.
  virtual void DataConvert(TField& field, const void* source, void* dest, bool toNative);

  // Handles a change (a field change marks the record modified and recalculates) and
  // passes it to the data sources unless controls are disabled. distance: records moved,
  // for deDataSetScroll.
  virtual void DataEvent(TDataEvent event, TField* field = nullptr, int distance = 0);

  // Helpers for concrete datasets.
  TRecordBuffer ActiveBuffer() { return hasRecord_ ? active_.data() : nullptr; }
  TRecordBuffer TempBuffer() { return temp_.data(); }
  TRecordBuffer CalcBuffer() { return calcBuffer_; }
  int CalcFieldsSize() const { return calcFieldsSize_; }
  void CheckActive() const;
  void CheckInactive() const;
  void SetState(TDataSetState state);
  // Reallocates the buffers for a new RecordBufferSize(); the active record is gone.
  // REQUIRES: the caller then fetches it again (Resync).
  void ReallocateBuffers();
  // Marks the concrete cursor as moved away from the active record.
  void CursorPosChanged() { cursorInSync_ = false; }
  void UpdateCursorPos();
  // Fetches the record at the cursor again (or the next or prior one when it is gone);
  // exact: it must be the record at the cursor (else SRecordNotFound).
  void Resync(bool exact = false);
  void GetCalcFields(TRecordBuffer buffer);
  // Computes the calculated fields of buffer in the calculated-fields state (OnCalcFields).
  // CalcBuffer() then stays on buffer, so that its values can be read in that state.
  void CalculateFields(TRecordBuffer buffer);
  void CreateFields();
  void DestroyFields();
  // Binds the fields to the field definitions (SFieldNotFound, SFieldTypeMismatch) and
  // lays out the calculated-field area; unbinding undoes it.
  void BindFields(bool binding);
  void DoBeforeScroll() { Fire(BeforeScroll); }
  void DoAfterScroll() { Fire(AfterScroll); }

  // Enters a state for an internal read or write (filtering, calculating) and restores the
  // previous state on leaving; no notification goes out meanwhile.
  class TTempState {
   public:
    TTempState(TDataSet& dataSet, TDataSetState state);
    ~TTempState();
    TTempState(const TTempState&) = delete;
    TTempState& operator=(const TTempState&) = delete;

   private:
    TDataSet& dataSet_;
    TDataSetState saved_;
    bool savedModified_;
  };

 private:
  friend class TField;
  friend class TDataSource;

  TDataSetState state_ = dsInactive;
  std::vector<std::byte> active_, spare_, temp_;
  TRecordBuffer calcBuffer_ = nullptr;
  bool hasRecord_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool cursorInSync_ = false;
  bool defaultFields_ = false;
  std::size_t bookmarkSize_ = 0;
  int calcFieldsSize_ = 0;
  int disableCount_ = 0;
  int tempStateDepth_ = 0;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;
  TFields fields_;
  TFieldDefs fieldDefs_;
  std::vector<TDataSource*> dataSources_;
  std::string filterText_;
  bool filtered_ = false;
  TFilterOptions filterOptions_ = 0;
  TFilterRecordEvent onFilterRecord_;

  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }
  void OpenDataSet();
  void CloseDataSet();
  void AllocateBuffers();
  void ClearBuffers();
  void CheckCanModify();
  // Fetches into the spare buffer and makes it active on success.
  bool FetchRecord(TGetMode mode, bool doCheck);
  void BeginInsertAppend();
  void EndInsertAppend();
  void FreeFieldBuffers();
  // Runs operation, offering a failure to the error event, which may retry or abort.
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& event);
  void AddDataSource(TDataSource& dataSource);
  void RemoveDataSource(TDataSource& dataSource);
};

}  // namespace platform
