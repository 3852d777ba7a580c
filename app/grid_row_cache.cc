/*
 * Turns the records of a table into rows of text through a second, read-only cursor and keeps an
 * index to the row where the dataset itself stands. A reload reads the stored rows, appends the
 * row being inserted, finds the current row by key and then overlays unsaved edits, in that order
 * because the later steps index into the rows. Cursor moves and field changes take cheaper paths
 * that leave the stored rows unread. Errors caught here go to the error callback.
 */
#include "app/grid_row_cache.h"

#include <stdexcept>
#include <utility>

#include "engine/dataset/tarn_table.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace tarvalo {
namespace {

// A missing field and a null one both read as an empty text, so an unknown column shows blank
// cells instead of failing.
std::string FieldText(platform::TDataSet& dataSet, const std::string& name) {
  platform::TField* field = dataSet.FindField(name);
  return field != nullptr && !field->IsNull() ? field->AsString() : std::string();
}

}  // namespace

TGridRowCache::TGridRowCache(std::string keyField,
                             std::function<void(std::exception_ptr)> onError)
    : keyField_(std::move(keyField)), onError_(std::move(onError)) {}

TGridRowCache::~TGridRowCache() {
  // The callbacks are dropped before detaching, so a reload set off by the detaching can't call
  // into listeners while the cache is being destroyed.
  OnRowsChanged = nullptr;
  OnCurrentChanged = nullptr;
  SetDataSource(nullptr);
}

void TGridRowCache::SetColumns(std::vector<std::string> fieldNames) {
  columns_ = std::move(fieldNames);
  Reload();
}

void TGridRowCache::Reload() {
  platform::TDataSet* dataSet = DataSet();
  if (!Active() || dataSet == nullptr) {
    rows_.clear();
    current_.reset();
    pending_ = false;
  } else {
    try {
      // The new rows are built in a local, so when reading throws, rows_ keeps its old contents;
      // OnRowsChanged is raised below either way.
      std::vector<TRow> rows = ReadStoredRows();
      pending_ = dataSet->State() == platform::dsInsert;
      if (pending_) rows.push_back(LiveRow());
      rows_ = std::move(rows);
      current_ = FindCurrent();
      // The separate reader saw the stored values; this puts the unsaved cells of a record in edit
      // back over them.
      RefreshLiveRow();
    } catch (...) {
      if (onError_) onError_(std::current_exception());
    }
  }
  if (OnRowsChanged) OnRowsChanged();
}

std::vector<TGridRowCache::TRow> TGridRowCache::ReadStoredRows() {
  auto* table = dynamic_cast<tarn::TTarnTable*>(DataSet());
  if (table == nullptr) throw std::logic_error("a grid's rows are read from a table cursor");
  // A reader of its own on the same table, in the same order.
  tarn::TTarnTable reader;
  reader.SetSessionName(table->SessionName());
  reader.SetDatabaseName(table->DatabaseName());
  reader.SetTableName(table->TableName());
  // Index field names take precedence; the index name is used only when they are empty.
  if (!table->IndexFieldNames().empty()) {
    reader.SetIndexFieldNames(table->IndexFieldNames());
  } else {
    reader.SetIndexName(table->IndexName());
  }
  reader.SetReadOnly(true);
  reader.Open();
  std::vector<TRow> rows;
  for (reader.First(); !reader.Eof(); reader.Next()) {
    TRow row;
    row.key = FieldText(reader, keyField_);
    for (const std::string& column : columns_) row.cells.push_back(FieldText(reader, column));
    rows.push_back(std::move(row));
  }
  return rows;
}

TGridRowCache::TRow TGridRowCache::LiveRow() {
  platform::TDataSet& dataSet = *DataSet();
  TRow row;
  const bool inserting = dataSet.State() == platform::dsInsert;
  if (!inserting) row.key = FieldText(dataSet, keyField_);
  // A new row has no key yet (an autoincrement value comes with the post): it shows none.
  for (const std::string& column : columns_) {
    row.cells.push_back(inserting && column == keyField_ ? std::string() : FieldText(dataSet, column));
  }
  return row;
}

std::optional<std::size_t> TGridRowCache::FindCurrent() {
  platform::TDataSet* dataSet = DataSet();
  if (!Active() || dataSet == nullptr) return std::nullopt;
  // Reload puts the pending row last: with three stored rows it is index 3. It has no key to
  // search for.
  if (pending_) return rows_.size() - 1;
  if (dataSet->IsEmpty()) return std::nullopt;
  const std::string key = FieldText(*dataSet, keyField_);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].key == key) return i;
  }
  return std::nullopt;
}

void TGridRowCache::FollowCursor() {
  const std::optional<std::size_t> current = FindCurrent();
  if (current == current_) return;
  current_ = current;
  if (OnCurrentChanged) OnCurrentChanged();
}

void TGridRowCache::RefreshLiveRow() {
  platform::TDataSet* dataSet = DataSet();
  if (!current_ || dataSet == nullptr) return;
  if (dataSet->State() != platform::dsInsert && dataSet->State() != platform::dsEdit) return;
  std::vector<std::string> cells = LiveRow().cells;
  // Unchanged cells raise no event, so listeners aren't told to redraw for nothing.
  if (cells == rows_[*current_].cells) return;
  rows_[*current_].cells = std::move(cells);
  if (OnRowsChanged) OnRowsChanged();
}

void TGridRowCache::SelectRow(std::size_t row) {
  platform::TDataSet* dataSet = DataSet();
  if (!Active() || dataSet == nullptr || row >= rows_.size() || !rows_[row].key) return;
  if (row == current_) return;
  try {
    // The key text is turned back into an integer for the search; a text that is no number throws
    // and ends in onError_.
    dataSet->Locate(keyField_, {platform::Variant(std::stoi(*rows_[row].key))},
                    platform::TLocateOptions{});
  } catch (...) {
    if (onError_) onError_(std::current_exception());
  }
}

}  // namespace tarvalo
