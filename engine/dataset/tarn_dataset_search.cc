// Locate and Lookup: the search of a record by the values of key fields, through an index
// that begins with those fields (the cursor's own, or a lookup handle with such an index
// selected), or, when no index suits, under a temporary filter over the cursor's view.
//
// The lookup handle (TTarnTable) is a second TDataFile on the same table, opened shared,
// with the cursor's range and copies of its filters, so that it sees the cursor's view in the
// order of another index. It is cached for the key fields and case flag it was made for, and
// freed when the cursor closes or its index, filters or range change.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/dataset/dataset_filter_fields.h"
#include "engine/dataset/field_name_list.h"
#include "engine/dataset/tarn_table.h"
#include "engine/filter/expression_filter.h"
#include "engine/filter/filter_expr.h"
#include "engine/index/index_cursor.h"
#include "platform/db/db_consts.h"
#include "platform/db/field.h"

namespace tarn {

namespace {

std::vector<platform::TField*> KeyFieldObjects(platform::TDataSet& dataSet,
                                               const std::vector<std::string>& names) {
  std::vector<platform::TField*> fields;
  for (const std::string& name : names) fields.push_back(&dataSet.FieldByName(name));
  return fields;
}

// One value per key field: a single value for one field, else as many as there are fields.
void CheckKeyValueCount(size_t fieldCount, size_t valueCount) {
  if (fieldCount == 0 || fieldCount != valueCount) {
    throw platform::EVariantError("Variant or safe array index out of bounds");
  }
}

// Whether the selected index begins with exactly the key fields, in order, with the case
// flag asked for.
bool IndexBeginsWith(const TTarnIndexInfo& index, const std::vector<platform::TField*>& fields,
                     bool caseInsensitive) {
  if (index.CaseInsensitive != caseInsensitive) return false;
  if (index.FieldCount < static_cast<int>(fields.size())) return false;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i]->FieldKind() != platform::fkData) return false;
    if (index.FieldNumbers[i] != fields[i]->FieldNo()) return false;
  }
  return true;
}

}  // namespace

// ---- Locate and Lookup ------------------------------------------------------------------------

bool TTarnDataSet::Locate(std::string_view keyFields,
                          const std::vector<platform::Variant>& keyValues,
                          platform::TLocateOptions options) {
  DoBeforeScroll();
  const bool found = SearchKeys(keyFields, keyValues, true, options);
  if (found) {
    Resync(true);
    DoAfterScroll();
  }
  return found;
}

// The found record stays in the temporary buffer: the framework's current record does not
// change, and the table's cursor returns to it before the next operation.
std::vector<platform::Variant> TTarnDataSet::Lookup(std::string_view keyFields,
                                                    const std::vector<platform::Variant>& keyValues,
                                                    std::string_view resultFields) {
  std::vector<platform::Variant> result;
  if (!SearchKeys(keyFields, keyValues, false, 0)) return result;
  CalculateFields(TempBuffer());
  TTempState calculating(*this, platform::dsCalcFields);
  for (const std::string& name : SplitFieldNames(resultFields)) {
    result.push_back(FieldByName(name).AsVariant());
  }
  return result;
}

bool TTarnDataSet::SearchKeys(std::string_view keyFields,
                              const std::vector<platform::Variant>& keyValues, bool moveCursor,
                              platform::TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<std::string> names = SplitFieldNames(keyFields);
  const std::vector<platform::TField*> fields = KeyFieldObjects(*this, names);
  CheckKeyValueCount(fields.size(), keyValues.size());
  const bool caseInsensitive = (options & platform::loCaseInsensitive) != 0;
  const bool partialKey = (options & platform::loPartialKey) != 0;
  auto* temp = reinterpret_cast<uint8_t*>(TempBuffer());

  TDataFile* handle = nullptr;
  if (IndexBeginsWith(indexInfo_, fields, caseInsensitive)) {
    handle = handle_.get();
  } else {
    handle = GetLookupHandle(keyFields, caseInsensitive);
  }
  if (handle == nullptr) return SearchByFilter(names, keyValues, caseInsensitive, partialKey);

  int partialLength = 0;
  int wholeFields = static_cast<int>(fields.size());
  {
    struct TFilterBufferScope {
      TTarnDataSet& dataSet;
      uint8_t* saved;
      ~TFilterBufferScope() { dataSet.SetFilterBuffer(saved); }
    } restore{*this, filterBuffer_};
    SetFilterBuffer(temp);
    TTempState filtering(*this, platform::dsFilter);
    std::vector<uint8_t> image;
    handle_->InitRecord(image);
    std::copy_n(image.begin(), std::min(image.size(), recordSize_), temp);
    for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetAsVariant(keyValues[i]);
    platform::TField& last = *fields.back();
    if (partialKey && last.DataType() == platform::ftString) {
      partialLength = static_cast<int>(last.AsString().size());
      --wholeFields;
    }
  }
  const bool lookupHandle = handle != handle_.get();
  if (lookupHandle) handle->Refresh();
  const bool found =
      handle->FindRecordByKey(temp, partialLength, partialLength > 0, wholeFields, temp);
  if (found && moveCursor && lookupHandle) MoveToLookupRecord(*handle);
  return found;
}

// No index begins with the key fields: the cursor's own table is searched from its first
// record under a filter of the key values, within the cursor's view.
bool TTarnDataSet::SearchByFilter(const std::vector<std::string>& names,
                                  const std::vector<platform::Variant>& keyValues,
                                  bool caseInsensitive, bool partialKey) {
  std::vector<TExprValue> values;
  for (const platform::Variant& value : keyValues) values.push_back(ExprValueOf(value));
  const TDataSetFilterFields source(*this, *handle_);
  const std::vector<uint8_t> filterData =
      BuildLocateFilter(source, names, values, caseInsensitive, partialKey);

  handle_->GotoFirst();
  const TAddedFilter added = AddTableFilter(handle_->Cursor(), handle_->IndexFile(),
                                            TFilterTable::FromContext(*handle_), filterData, {});
  Check(added.Result, handle_.get());
  int result = 0;
  try {
    Check(handle_->ActivateFilter(added.Filter), handle_.get());
    result = handle_->ReadNext(reinterpret_cast<uint8_t*>(TempBuffer()));
  } catch (...) {
    // The search's own failure is the one the caller sees.
    try {
      handle_->RemoveFilter(added.Filter);
    } catch (const platform::EDatabaseError&) {
    }
    throw;
  }
  Check(handle_->RemoveFilter(added.Filter), handle_.get());
  return result == 0;
}

// The cursor's own table goes to the record that the lookup handle found (held in the
// temporary buffer): the own index's key of it names exactly that record. The lookup handle
// looked at the table's latest state; when the own handle's caches do not know the record
// yet (another user added it), it looks as well and tries once more.
void TTarnDataSet::MoveToLookupRecord(TDataFile& lookup) {
  const int32_t recordNumber = lookup.CurrentRecordNumber();
  if (recordNumber == 0) RaiseEngineError(errRecordNotFound, handle_->FileName());
  std::array<uint8_t, kKeyBufferSize> key{};
  if (handle_->NaturalOrder()) {
    PutI32(key.data(), recordNumber);
  } else {
    handle_->IndexFile().BuildKey(reinterpret_cast<const uint8_t*>(TempBuffer()), key.data());
  }
  handle_->GotoPosition(key.data(), false);
  if (handle_->CurrentRecordNumber() == recordNumber) return;
  handle_->Refresh();
  handle_->GotoPosition(key.data(), false);
  if (handle_->CurrentRecordNumber() != recordNumber) {
    RaiseEngineError(errRecordNotFound, handle_->FileName());
  }
}

// ---- The lookup handle (TTarnTable) ---------------------------------------------------------

void TTarnTable::FreeLookupHandle() {
  if (lookupHandle_ != nullptr && lookupHandle_->TableOpen()) lookupHandle_->CloseTable();
  lookupHandle_.reset();
  lookupFieldNames_.clear();
  lookupCaseInsensitive_ = false;
}

TDataFile* TTarnTable::GetLookupHandle(std::string_view keyFields, bool caseInsensitive) {
  if (lookupHandle_ != nullptr && lookupCaseInsensitive_ == caseInsensitive &&
      platform::SameFieldList(lookupFieldNames_, keyFields)) {
    return lookupHandle_.get();
  }
  FreeLookupHandle();
  const platform::TIndexDef* index = LookupIndexFor(keyFields, caseInsensitive);
  if (index == nullptr || MasterLinkActive()) return nullptr;
  // A table open exclusively admits no second handle: the search then goes by a filter.
  if (Exclusive()) return nullptr;

  std::unique_ptr<TDataFile> lookup = NewTableHandle();
  lookup->SetExclusive(false);
  OpenTableHandle(*lookup);
  lookup->SelectIndex(handle_->SelectedIndex());
  CopyViewTo(*lookup);
  lookup->GotoPosition(handle_->GetPosition().data(), false);
  lookup->SelectIndex(index->Name);

  lookupHandle_ = std::move(lookup);
  lookupFieldNames_ = std::string(keyFields);
  lookupCaseInsensitive_ = caseInsensitive;
  return lookupHandle_.get();
}

// The first index definition whose fields begin with the key fields, with the case flag.
const platform::TIndexDef* TTarnTable::LookupIndexFor(std::string_view keyFields,
                                                      bool caseInsensitive) {
  UpdateIndexDefs();
  const std::vector<std::string> keys = SplitFieldNames(keyFields);
  for (const platform::TIndexDef& def : IndexDefs()) {
    if (((def.Options & platform::ixCaseInsensitive) != 0) != caseInsensitive) continue;
    const std::vector<std::string> fields = SplitFieldNames(def.Fields);
    if (fields.size() < keys.size()) continue;
    if (std::equal(keys.begin(), keys.end(), fields.begin(), SameFieldName)) return &def;
  }
  return nullptr;
}

// The applied range and the filters of the cursor, on another handle of the same table with
// the cursor's index selected.
void TTarnTable::CopyViewTo(TDataFile& lookup) {
  const TKeyBuffer& start = KeyBuffer(kiCurRangeStart);
  const TKeyBuffer& end = KeyBuffer(kiCurRangeEnd);
  if ((start.Modified || end.Modified) && !lookup.NaturalOrder()) {
    std::array<uint8_t, kKeyBufferSize> low{};
    std::array<uint8_t, kKeyBufferSize> high{};
    if (start.Modified) lookup.IndexFile().BuildKey(start.Record.data(), low.data());
    if (end.Modified) lookup.IndexFile().BuildKey(end.Record.data(), high.data());
    lookup.SetKeyRange(start.Modified ? low.data() : nullptr, start.FieldCount,
                       end.Modified ? high.data() : nullptr, end.FieldCount);
  }
  if (exprFilter_ != nullptr && exprFilter_->Active) {
    Check(lookup.ActivateFilter(AddExpressionFilter(lookup, Filter(), FilterOptions())), &lookup);
  }
  if (funcFilter_ != nullptr && funcFilter_->Active) {
    Check(lookup.ActivateFilter(AddCallbackFilter(lookup)), &lookup);
  }
}

}  // namespace tarn
